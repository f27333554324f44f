#pragma once
#include "strova/system/base/atomic.h"
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/core/tuple.h"
#include "strova/file/resource_pool.h"
#include "zove/component.h"
#include "zove/transaction.h"

namespace Zove
{
class Network;

namespace Param
{
using WText = Strova::Array<wchar_t>;
using ToText = Strova::FnOfType<void(DSP::Integral32, WText&)>;
using FromText = Strova::FnOfType<DSP::Integral32(const WText&)>;
// A value's display text and back; shared by every parameter made with it.
using Converter = Strova::ObjectOf<Strova::Tuple<ToText, FromText>>;

enum Kind : Strova::u8
{
    kReal = 0,
    kInteger = 1,
    kEnumeration = 2,
    kBoolean = 3,
};

// What a parameter is: kind, range, step, default, flags and how its values read as text.
// Never changed once made; a change of flags makes a copy.
class Properties : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    Properties();
    Properties(WText name, float min, float max, float step, float def, Converter& converter, Strova::u8 flags);
    Properties(WText name, Strova::s32 min, Strova::s32 max, Strova::s32 def, Strova::u8 flags);
    Properties(WText name, Strova::Array<WText> labels, Strova::u32 def, Strova::u8 flags);
    Properties(WText name, bool def, Strova::u8 flags);
    Properties(const Properties& existing, WText name, Strova::u8 flags);

    const WText& GetName() const { return name; }
    Strova::u8 GetType() const { return type; }
    Strova::u8 GetFlags() const { return flags; }
    WText GetValueLabel(DSP::Integral32 value) const;
    void GetValueLabel(DSP::Integral32 value, WText& text) const;
    DSP::Integral32 FromValueLabel(const WText& text) const;
    Converter& GetConverter() const { return *converter; }

    Strova::u8 type = kReal;
    Strova::u8 flags = 0;
    WText name;
    DSP::Integral32 min;
    DSP::Integral32 max;
    DSP::Integral32 step;
    DSP::Integral32 def;
    Strova::Reference<Converter, false> converter;
};

// A value from outside (a chunk, a pasted blob) as the parameter's own edits would leave it: held
// to its range, a real value that is no number as its default, a switch other than 0 as on.
DSP::Integral32 Admitted(const Properties& properties, DSP::Integral32 value);

class Component;

// A module's parameter values with their keys, properties and change masks. Any thread may
// write a value; the real-time reader takes the changed byte once per block.
class Allocation : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    explicit Allocation(Strova::u32 capacity);
    ~Allocation() override;

    void AddParam(Core::Access& access, Strova::u8 mask, Strova::Key key, Strova::Reference<Properties, false> properties);
    // False when the stored value already has these bits. Loses no mask bit and no count
    // when threads write at once.
    bool SetValueMT(Strova::u32 index, DSP::Integral32 value) const;
    void UpdateMT(Strova::u32 index) const;
    void UpdateMT() const;
    // Audio thread: the masks written since the last call.
    Strova::u8 TakeChanged() const { return Strova::System::AtomicExchange(changed, Strova::u8(0), Strova::System::kAcquireRelease); }
    // Audio thread: masks taken that this block could not apply, for the next call to give again.
    void PutBackChanged(Strova::u8 masks) const
    {
        if (masks) Strova::System::AtomicFetchOr(changed, masks, Strova::System::kRelease);
    }

    DSP::Integral32 GetValue(Strova::u32 index) const
    {
        return DSP::Integral32(Strova::System::AtomicLoad(values[index].bits, Strova::System::kRelaxed));
    }
    const Properties& GetProperties(Strova::u32 index) const { return *properties[index]; }
    Strova::u32 GetCount() const { return count; }
    Strova::u8 GetChanged() const { return Strova::System::AtomicLoad(changed, Strova::System::kAcquire); }
    Strova::u32 GetChangeCounter() const { return Strova::System::AtomicLoad(counter, Strova::System::kAcquire); }
    // The write of a marking value without the test; main thread.
    void Store(Strova::u32 index, DSP::Integral32 value) const;

    Component* owner;
    Strova::u32 count = 0;
    Strova::Array<Strova::Key> keys;
    Strova::Array<Strova::Reference<Properties, false>> properties;
    Strova::Array<Strova::u8> masks;
    Strova::u8 allMasks = 0;
    mutable Strova::Array<DSP::Integral32> values;
    mutable Strova::u8 changed = 0;
    mutable Strova::u32 counter = 0;
    bool bound = false;
};

enum Notification : Strova::u32
{
    kBegin = 0,
    kChange = 1,
    kEnd = 2,
};

// The persistent component holding a module's parameter set; its chunk is matched by key.
class Component : public ::Zove::Component
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kClassID{"ParameterSet"};
    static constexpr Strova::Key kEdit{"Edit"};
    using Legacy = Strova::Sequence<Strova::u64, DSP::Integral32>;
    using RemapTable = Strova::Sequence<Strova::u64, Strova::Key>;
    class Transaction;
    class View;

    Component(Core::Access& access, Strova::Key key);
    ~Component() override;

    // A set that keeps a chunk arriving before its parameters and applies it when populated.
    static Component* CreateDynamic(Core::Access& access, Strova::Key key);
    static void ExportLegacy64(Strova::Data::Decoder& decoder, Legacy& map);

    virtual void Populate(Core::Access& access, Allocation& storage);

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    Allocation& GetStorage() const { return *storage; }
    Core::Access& GetAccess() const { return *access; }

    Strova::Signal<Notification, unsigned int> signal;
    Core::Access* access;
    Strova::Reference<Allocation, false> storage;

protected:
    void Bind(Allocation& next);
    void Match(const Strova::Array<Strova::Key>& keys, const Strova::Array<DSP::Integral32>& values);
};

// One undoable edit of one parameter: a knob drag from press to release.
class Component::Transaction : public ::Zove::Component::Record
{
public:
    Transaction(Component& component, Strova::u32 index, bool notify);
    // The null edit: on a transaction of its own that records nothing and that no scope joins.
    Transaction(Component& component, Strova::u32 index, bool notify, Internal::NetworkTransaction::Detached detached);
    ~Transaction() override;

    void SetReal(float value, bool fine);
    void SetDiscrete(Strova::s32 value);
    void Reset();
    static WText GetParamLabel(const Component& component, Strova::u16 index);

private:
    void Write(DSP::Integral32 value);

    Strova::Reference<Component, false> m_component;
    Strova::Reference<Allocation, false> m_storage;
    Strova::u16 m_index;
    Core::Access* m_access;
    bool m_notify;
};

// A read view of a set's values, cached when bound. Any thread may read.
class Component::View : public Strova::Object
{
public:
    View();
    explicit View(Component& component);
    void Bind(Component& component);

    DSP::Integral32 Get(Strova::u32 index) const
    {
        return DSP::Integral32(Strova::System::AtomicLoad(values[index].bits, Strova::System::kRelaxed));
    }
    Strova::u32 GetCount() const { return count; }

    Allocation* storage = nullptr;
    Strova::Reference<Allocation, false> hold;
    const DSP::Integral32* values = nullptr;
    Strova::u32 count = 0;

private:
    void BindStorage(Allocation& next);
};
} // namespace Param

// The library's converters and the stand-ins for missing network objects.
class Library : public Strova::Object
{
public:
    explicit Library(Strova::File::ResourcePool& pool);
    ~Library() override;

    Strova::Reference<Param::Converter, false> real, percent, integer, boolean;
    Strova::Reference<Core::Stream, false> NullStream;
    Strova::Reference<Network, false> NullNetwork;
    Strova::Reference<Module, false> NullModule;
    Strova::Reference<Param::Properties, false> NullProperties;
    Strova::Reference<Param::Allocation, false> Allocation;
    Strova::Reference<Param::Component, false> ParameterSet;
    Strova::Reference<Param::Component::View, false> View;
    // Parameter 0 of the null set; it records nothing and holds no transaction open.
    Strova::Reference<Param::Component::Transaction, false> NullEdit;

private:
    // The library's set-up is an edit scope of its own (1) on the thread that made it, below
    // every later one, for as long as the library lives.
    unsigned int m_setupScopeValue = 1;
    std::optional<Strova::Detail::ScopeOf<unsigned int>> m_setupScope;
};

// Made by the first call (whose pool the null network uses); main thread, before any other
// thread uses the network.
Library& AquireLibrary(Strova::File::ResourcePool& pool);

extern const wchar_t kPercent[2];
// The real and percent converters; they exist from program start.
extern Param::Converter& kAsReal;
extern Param::Converter& kAsPercent;
Param::Converter& GetIntegerConverter();
Param::Converter& GetBooleanConverter();

// The djb2 key of a legacy identifier's characters, unless the table maps it.
Strova::Key RemapLegacyID(Strova::u64 id, const Param::Component::RemapTable& table);

void SetReal(Param::Component& component, Strova::u32 index, float value);
float GetReal(const Param::Component& component, Strova::u32 index);
void SetBool(Param::Component& component, Strova::u32 index, bool value);
bool GetBool(const Param::Component& component, Strova::u32 index);
void ToggleBool(Param::Component& component, Strova::u32 index);
Param::WText GetEnumValue(const Param::Component& component, Strova::u32 index);
void SetFlags(Core::Access& access, Param::Component& component, Strova::u32 index, Strova::u8 flags);
} // namespace Zove
