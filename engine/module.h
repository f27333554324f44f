#pragma once
#include "engine/class.h"
#include "quib/analytics.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "zove/module.h"

namespace Tessaline
{
// What a module is, from its pins: 0 none, 1 event generator, 2 event processor,
// 3 audio generator, 4 audio processor.
using ModuleCategory = Strova::u8;
struct ModuleCategoryTag
{
};
} // namespace Tessaline

namespace Tessaline::Engine
{
using WText = Strova::Array<wchar_t>;

// The engine's view of a component: its undo name, where its process function runs among the
// module's, and the function it supplies at each connection.
class iComponent
{
public:
    struct ProcessInfo;
    using ProcessFunction = void (*)(ProcessInfo& info);
    struct ProcessInfo
    {
        Zove::Core::Module* module;
        Zove::Core::Stream** inputs;
        Strova::u32 numInputs;
        Zove::Core::Stream** outputs;
        Strova::u32 numOutputs;
        Strova::u32 frames;
        Zove::Component* component;
        // A function may store another one here; it runs from the next block on.
        ProcessFunction process;
        Strova::Object* processor;
    };
    static constexpr Strova::Key kKey{"iComponent"};

    virtual WText GetClassName() const { return WText(); }
    virtual Strova::s32 GetPriority() const { return 0; }
    // Main thread, at every connection.
    virtual void OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor);

protected:
    ~iComponent() = default;
};

// A component that answers the engine interface query with itself.
class EngineComponent : public Zove::Component, public iComponent
{
public:
    using Zove::Component::Component;
    void OnGetProperty2(Strova::Address address, void* value) override;
};

class StandardComponent;

// The base of every module of the product: class record, identity within its group, keyed
// components, the engine chunk and delay-compensated processing. Main thread, apart from the
// process functions.
class Module : public Zove::Module
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kProcessingDelay{"ProcessingDelay"};

    struct ComponentRef
    {
        Strova::Reference<Zove::Component, false> component;
        iComponent* interface = nullptr;
        iComponent::ProcessFunction process = nullptr;
        iComponent::ProcessFunction current = nullptr;
        Strova::Reference<Strova::Object> processor;
    };
    using Dynamics = Strova::Sequence<Strova::u64, ComponentRef>;
    // Components switched on (true) or off (false) while a chunk is read, by 64-bit key;
    // kept in the module's own store under (its type index, 5381) for the decode's length.
    using PendingTable = Strova::ObjectOf<Strova::Sequence<Strova::u64, Strova::Tuple<Strova::Key, Strova::Key, bool>>>;
    // A chunk that stands for a preset held in the record database.
    static constexpr Strova::Key kContentReference{"Preload"};

    Module(Zove::Core::Network& network, const Class& record);
    ~Module() override;
    static void Init(Zove::Core::Network&) {}

    const Class& GetClass() const { return *m_record; }
    // The module's handle on the usage report: its states and events.
    Quib::Analytics::Instance& GetUsage() { return m_usage; }
    Strova::u32 GetUID() const { return m_uid; }
    void SetUID(Strova::u32 uid) { m_uid = uid; }
    StandardComponent& GetStandard() const { return *m_standard; }
    // An undoable rename through the standard component; the same text records nothing.
    void SetLabel(const WText& label);
    bool IsDecoding() const { return m_decoding != 0; }
    const Dynamics& GetDynamicComponents() const { return m_dynamic; }
    Strova::u64 GetProcessingDelay() const { return m_delay; }

    void RegisterStaticComponent_(Zove::Component& component);
    Zove::Component* EnableComponent2(Strova::Key component, Strova::Key instance);
    void DisableComponent2(Strova::Key component, Strova::Key instance);
    Zove::Component* QueryComponent(Strova::Key component, Strova::Key instance);
    const Zove::Component* QueryComponent(Strova::Key component, Strova::Key instance) const;
    void ClearDynamicComponents();
    static ComponentRef MakeComponentRef(Zove::Component& component);

    virtual Zove::Component* OnCreateComponent(Strova::Key component, Strova::Key instance);
    virtual bool OnMessage(Zove::Module&, Strova::Key, Strova::ArrayViewOfType<const Strova::u8>) { return false; }

    ModuleCategory GetCategory();

    // Resource paths in the preset resolve against its folder; an opened module shows the
    // file's name, not a label.
    bool Open(WView path);
    // These refresh the "metadata" entry first.
    bool Save(WView path, bool monolith);
    bool CollectAndSave(WView path);
    bool SaveWithProductID(WView path, bool monolith, Strova::u32 product);
    // Label and dynamic components go, without undo; importers call it before they decode.
    void ClearPresetProductID();
    static void PrepareMetaDataForSave(Module& module);
    const PendingTable* GetPendingTable() const;

    Strova::Array<wchar_t> OnGetFileExtension() const override;
    Strova::u32 OnEncodeChunk(Strova::Data::Encoder& encoder) const override;
    void OnResetComponents() override;
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;
    bool OnImportChunk(Strova::Key key, Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    // A script's "type" always reads back as the class name.
    void OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object) override;
    // Every component hears it, static ones first, then dynamic ones in key order.
    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;
    void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info) override;

    // Older chunks: one entry of a 12-byte header and a version-0 body.
    static void LegacyImportComponentChunk(Zove::Component& component, Strova::Data::Decoder& decoder, bool session);
    // A version-0 body at the cursor, without header.
    static void LegacyDecodeComponent(Zove::Component& component, Strova::Data::Decoder& decoder, bool session);
    // The older label form of the standard component at the cursor.
    void ImportRasChunk(Strova::Data::Decoder& decoder);
    // One older property-set entry: false only when it holds "Enabled" with a first byte 0.
    static bool DecodeLegacyBypass(Zove::Core::Access& access, Strova::Data::Decoder& decoder);

    // Relinks the dynamic components after the last static one, in key order.
    void RelinkDynamics();
    Dynamics& DynamicTable() { return m_dynamic; }

private:
    struct ContentImport;
    void NotePending(Strova::u64 key, Strova::Key c, Strova::Key i, bool keep);
    void ApplyPending();
    Strova::Array<Strova::u8> ComponentChunks(bool all) const;
    void FillMetaData(Strova::Data::Dynamic& metadata);
    bool OpenFrom(WView path);

    const Class* m_record;
    Quib::Analytics::Instance m_usage;
    Strova::u32 m_uid = 0;
    StandardComponent* m_standard;
    Strova::Array<ComponentRef> m_static;
    Dynamics m_dynamic;
    Strova::u64 m_delay = 0;
    Strova::u8 m_decoding = 0;
    // No stream fold gives this, so the first connection tells the event outputs' readers.
    Strova::u64 m_eventFingerprint = ~0ull;
};

// A body no class in the program reads, kept byte for byte.
class UnknownComponent : public Zove::Component
{
public:
    UnknownComponent(Zove::Core::Access& access, Strova::Key key) : Zove::Component(access, key, kPersistent) {}
    void OnReset() override {}
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    Strova::u16 version = 0;
    Strova::Array<Strova::u8> bytes;
};

// The first component of every engine module: its label, and the list of its dynamic
// components, which a decode recreates before their chunks follow.
class StandardComponent : public EngineComponent
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kKey{Strova::u32(0x75646F4D)}; // "Modu"

    explicit StandardComponent(Zove::Core::Access& access);

    const WText& GetLabel() const { return m_label; }
    void SetLabel(const WText& label);
    // No undo record: opening a file clears the label this way.
    void ClearLabel() { m_label.Clear(); }

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    // Kinds "EnableComponent" (the dynamic components with their chunks) and "SetLabel".
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    static constexpr Strova::Key kEnableComponent{"EnableComponent"};
    static constexpr Strova::Key kSetLabel{"SetLabel"};

private:
    void Capture(Strova::Data::Decoder& arguments, Strova::Data::Encoder& out) const;
    Module& Owner() const { return static_cast<Module&>(GetModule()); }
    WText m_label;
};

// The display label: the standard component's label, else the class name, else the fallback.
WText GetLabel(Zove::Module& module, Strova::ArrayViewOfType<const wchar_t> fallback);
Module* GetChildByID(Zove::Module& module, Strova::u32 uid);
Strova::ArrayViewOfType<const wchar_t> GetInitPreset(const Module& module);
// Opens the class's init preset into the module, or resets it to its defaults when it has none.
void Reset(Module& module);
extern const char* const kCategories[5];
} // namespace Tessaline::Engine
