#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/vec.h"
#include "zove/param.h"

#include <new>

namespace Zove::VoiceFX
{
using V4 = Strova::Vec::V4;
using WView = Strova::ArrayViewOfType<const wchar_t>;
struct StereoV4
{
    V4 left;
    V4 right;
};

// The per-block entry points of one effect instance on four voices at once.
struct Callbacks
{
    void (*InitVoice)(void* state, Strova::u32 lane);
    void (*Update)(void* state, const V4& key, const float* params, const V4* modulation);
    void (*ProcessMono)(void* state, V4* samples, Strova::u32 count);
    void (*ProcessStereo)(void* state, StereoV4* samples, Strova::u32 count);
    // Two blocks' instances of one type at once, for a type whose per-frame recursion would
    // otherwise leave the processor waiting (null: the two run one after the other).
    void (*ProcessMono2)(void* stateA, V4* samplesA, void* stateB, V4* samplesB, Strova::u32 count) = nullptr;
};

struct Type
{
    using ConstructFunction = void (*)(void* state, float sampleRate, Strova::u32 properties, Callbacks& callbacks);
    using DestructFunction = void (*)(void* state);

    Strova::Key id;
    WView name;
    WView shortCode;
    Strova::Array<Strova::Reference<Param::Properties, false>> parameters;
    Strova::Array<WView> propertyNames;
    Strova::u32 stateSize = 0;
    ConstructFunction construct = nullptr;
    DestructFunction destruct = nullptr;
    Strova::u8 stereo = 0;
};

// The effect types of one engine family, filled at start-up and read only afterwards.
class Map
{
public:
    Map(Strova::u32 paramsPerType, Strova::u32 slotCount);

    Strova::u32 GetNumType() const { return types.GetSize(); }
    const Type& GetType(Strova::u32 index) const { return types[index]; }
    // The null type when no type has the key.
    const Type& GetTypeByID(Strova::Key key) const;
    void Register(Type type) { types.Push(std::move(type)); }
    Strova::u32 GetParamsPerType() const { return paramsPerType; }
    Strova::u32 GetNumSlot() const { return slotCount; }
    const Type& GetNullType() const { return nullType; }

    // The adapters a registrant stores for an effect class T; the entry points T lacks stay
    // the do-nothing defaults.
    template <class T> static void Construct(void* state, float sampleRate, Strova::u32 properties, Callbacks& c)
    {
        if constexpr (requires { T(sampleRate, properties); })
            new (state) T(sampleRate, properties);
        else
            new (state) T(sampleRate);
        if constexpr (requires(T& t, Strova::u32 lane) { t.InitVoice(lane); })
            c.InitVoice = [](void* s, Strova::u32 lane) { static_cast<T*>(s)->InitVoice(lane); };
        if constexpr (requires(T& t, const V4& k, const float* p, const V4* m) { t.Update(k, p, m); })
            c.Update = [](void* s, const V4& k, const float* p, const V4* m) { static_cast<T*>(s)->Update(k, p, m); };
        if constexpr (requires(T& t, V4* x, Strova::u32 n) { t.ProcessMono(x, n); })
            c.ProcessMono = [](void* s, V4* x, Strova::u32 n) { static_cast<T*>(s)->ProcessMono(x, n); };
        if constexpr (requires(T& t, StereoV4* x, Strova::u32 n) { t.ProcessStereo(x, n); })
            c.ProcessStereo = [](void* s, StereoV4* x, Strova::u32 n) { static_cast<T*>(s)->ProcessStereo(x, n); };
        // A type whose entry points depend on the slot's options chooses them itself.
        if constexpr (requires(T& t, Callbacks& cb, Strova::u32 o) { t.Bind(cb, o); })
            static_cast<T*>(state)->Bind(c, properties);
    }
    template <class T> static void Destruct(void* state) { static_cast<T*>(state)->~T(); }

    Type nullType;
    Strova::u32 paramsPerType;
    Strova::u32 slotCount;
    Strova::Array<Type> types;
};

struct Slot
{
    Strova::Key type{5381u};
    Strova::u8 enabled = 1;
    Strova::u16 properties = 0;
};
static_assert(sizeof(Slot) == 8);

// The undoable state of one chain: its slots, a switch, and a page of parameters inside the
// group's parameter set. Main thread only.
class Component : public ::Zove::Component
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u32 kNoPage = 0xFFFFFFFFu;

    Component(Core::Access& access, const Map& map, Param::Component& parameters, Strova::Key key);

    Strova::u32 CreatePage(Param::Allocation& allocation, Strova::u8 flags);
    void Enable(bool enable);
    bool Enabled() const { return enabled != 0; }
    void Clear();
    // A chain holds at most the map's slot count: the page has no parameters for more.
    void SetNumSlot(Strova::u32 n);
    Strova::u32 GetNumSlot() const { return slots.GetSize(); }
    void SetSlot(Strova::u32 index, Slot slot);
    Slot GetSlot(Strova::u32 index) const { return slots[index]; }
    Strova::ArrayViewOfType<DSP::Integral32> GetPage() const;
    const Map& GetMap() const { return *map; }
    Strova::u32 GetPageBase() const { return pageBase; }

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    const Map* map;
    Strova::Reference<Param::Component, false> parameters;
    Strova::u32 pageBase = kNoPage;
    Strova::u8 enabled = 1;
    Strova::Array<Slot> slots;

private:
    // Points slot index's page parameters at the type's properties; with reset, parameters
    // whose names change take the new defaults.
    void Bind(Strova::u32 index, const Type& type, const Type* old);
};

Slot GetSlot(const Component& component, Strova::u32 index);
void SetSlot(Component& component, Strova::u32 index, Slot slot);

// The audio-thread form of a chain: one packed run of effect entries per voice block.
class Processor : public Strova::Object
{
public:
    static constexpr Strova::u32 kEntryOverhead = 80;
    struct Entry
    {
        Callbacks callbacks;
        Type::DestructFunction destruct;
        Strova::u16 size;
        Strova::u16 paramIndex;
        void* GetState() { return reinterpret_cast<Strova::u8*>(this) + kEntryOverhead; }
        Entry* GetNext() { return reinterpret_cast<Entry*>(reinterpret_cast<Strova::u8*>(this) + size); }
    };
    static_assert(sizeof(Entry) <= kEntryOverhead);

    struct VoiceBlock
    {
        static void InitVoice(void*, Strova::u32) {}
        static void Update(void*, const V4&, const float*, const V4*) {}
        static void ProcessMono(void*, V4*, Strova::u32) {}
        static void ProcessStereo(void*, StereoV4*, Strova::u32) {}
    };

    Processor(Core::Access& access, const Component& component, Strova::u32 blockCount, float sampleRate);
    ~Processor() override;

    Entry* GetChain(Strova::u32 block) const { return chains[block]; }

    Strova::u32 blockCount;
    Strova::u32 activeEntryCount = 0;
    Strova::u8 active = 0;
    Strova::u8 stereo = 0;
    Strova::u32 chainSize = 0;
    // In 16-byte units, so that every state starts 16-byte aligned.
    struct alignas(16) Unit
    {
        Strova::u8 bytes[16];
    };
    Strova::Array<Unit> storage;
    Strova::Array<Entry*> chains;
};
} // namespace Zove::VoiceFX
