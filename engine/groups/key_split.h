#pragma once
#include "engine/groups/class_registry.h"
#include "engine/module.h"
#include "zove/event.h"
#include "zove/event_stream.h"
#include "zove/transaction.h"

namespace Tessaline::Engine
{
// Distributes the notes and controllers of one event input over up to 16 layers, one event
// output each. A note-on goes to every enabled layer whose key range holds it, transposed by
// that layer; its release follows exactly where the note-on went, with the key it was sent
// as. Edits run on the main thread; the audio thread reads only the published process data
// and owns the note records.
class KeySplit : public Module
{
public:
    static inline const Class& kClass = kKeySplitClass;
    static constexpr Strova::u32 kMaxLayers = 16;
    static constexpr Strova::u32 kMaxNotes = 32;

    enum LayerFlag : Strova::u8
    {
        kLayerEnabled = 1,
        kLayerNotes = 2,
        kLayerControllers = 4,
        kLayerProgramChange = 8,
    };

    // One layer as its stored word: byte 0 flags, 1 transpose, 2 lowest key, 3 key count.
    struct Layer
    {
        static constexpr Strova::u32 kDefault = 0x8000000Fu;
        Layer() : Layer(kDefault) {}
        explicit Layer(Strova::u32 word)
            : flags(Strova::u8(word)), transpose(Strova::s8(word >> 8)), lowKey(Strova::u8(word >> 16)),
              keyCount(Strova::u8(word >> 24))
        {
        }
        Strova::u32 Word() const
        {
            return Strova::u32(flags) | (Strova::u32(Strova::u8(transpose)) << 8) | (Strova::u32(lowKey) << 16) |
                   (Strova::u32(keyCount) << 24);
        }
        Strova::u8 flags;
        Strova::s8 transpose;
        Strova::u8 lowKey;
        Strova::u8 keyCount;
    };

    // One note sent to one layer.
    struct Note
    {
        Strova::u16 id = 0;
        Strova::u8 layer = 0;
        Strova::u8 key = 0;
        Zove::EventStream* stream = nullptr;
    };

    class Component;
    class ProcessData;

    explicit KeySplit(Zove::Core::Network& network);
    ~KeySplit() override;

    // "Add Layer": a default layer and its pin; null (no record) at 16 layers.
    Zove::Core::Pin* AddLayer();
    // "Remove Layer": the layer and its pin; later layers move down. Nothing without outputs.
    void RemoveLayer(Strova::u32 index);
    Strova::u32 GetNumLayer() const;
    // "Edit Layer": the transpose is kept within -36..+36.
    void SetLayer(Strova::u32 index, const Layer& layer);
    const Layer& GetLayer(Strova::u32 index) const;
    // An edit that stays open while the caller holds it; layer edits meanwhile join it.
    Strova::Reference<Zove::Component::Record, false> CreateTransaction(Strova::ArrayViewOfType<const wchar_t> label);

    Component& GetComponent() const { return *m_component; }
    void OnSetMainThread() override {}
    void OnGetProperty2(Strova::Address address, void* value) override;

    // Audio thread only: the note pool, the held notes oldest first, the free ones.
    Note notes[kMaxNotes];
    Strova::u8 held[kMaxNotes];
    Strova::u32 heldCount = 0;
    Strova::u8 freeNotes[kMaxNotes];
    Strova::u32 freeCount = kMaxNotes;

private:
    Component* m_component;
};

class KeySplit::Component : public EngineComponent
{
public:
    explicit Component(Zove::Core::Access& access);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    WText GetClassName() const override { return WText(); }
    void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor) override;

    // Pins follow the layer count; the module and network recompile.
    void Compile();

    template <bool kFlushed, bool kAllNotes, bool kAllControllers, bool kAllPrograms> struct OnProcessBinder
    {
        static void Call(ProcessInfo& info);
    };

    Strova::Array<Layer> layers;

private:
    KeySplit& Owner() const { return static_cast<KeySplit&>(GetModule()); }
};

// What one refresh hands the audio thread: the enabled layers (index low, word high) and the
// mask of layers that are not disabled.
class KeySplit::ProcessData : public Strova::Object
{
public:
    Strova::Array<Strova::u64> enabled;
    Strova::u32 mask = ~0u;
};
} // namespace Tessaline::Engine
