#pragma once
#include "strova/core/array.h"
#include "strova/core/list.h"
#include "strova/core/sequence.h"
#include "strova/core/weak_reference.h"
#include "strova/file/property_set.h"
#include "zove/component.h"
#include "zove/core_module.h"
#include "zove/file_format.h"

namespace Zove
{
class Network;
namespace Internal
{
class NetworkTransaction;
class ModuleTransaction;
} // namespace Internal

// A processing node that is also a document: class key, components, metadata, the preset
// file it came from, an edit count and its link to undo. Main thread only.
class Module : public Core::Module, public Detail::iFileFormat, public Strova::Detail::WeakReferenceTarget<Module>
{
public:
    static const Strova::ObjectClass kObjectType;
    using Components = Strova::List<Component, Strova::ListPolicy<true, true>>;
    using Resources = Strova::Sequence<Strova::Array<wchar_t>, Strova::u32>;
    using Relocation = Strova::Sequence<Strova::Array<wchar_t>, Strova::Array<wchar_t>>;
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    class Transaction;

    // The metadata set; its signal is the module's change signal.
    class PropertySet : public Strova::File::PropertySet
    {
    };

    Module(Core::Network& network, Strova::Key classKey);
    ~Module() override;

    void Initalise(WView path);
    void Reset();
    void Attach(Core::Access& parent);
    void Detach(Core::Access& access);

    Components& GetComponents() { return m_components; }
    const Components& GetComponents() const { return m_components; }
    void CollectResources(Resources& resources) const;

    Internal::ModuleTransaction& AquireTransaction(Internal::NetworkTransaction& transaction);
    bool IsDuringTransaction() const { return m_openTransaction != nullptr; }

    void Paste(Strova::ArrayViewOfType<const Strova::u8> blob);
    void Encode(Strova::Data::Encoder& encoder) const;
    bool Decode(Strova::Data::Decoder& decoder);

    bool Open(WView path);
    bool Save(WView path, bool monolith);
    bool CollectAndSave(WView path);
    void RelocateResources(const Relocation& map);
    // Gives the module back the file it belonged to before it was saved elsewhere as a copy,
    // with that file's edit count.
    void RestoreFile(WView path, bool monolith, Strova::u32 editCount);

    // Marks the module for recompilation, tells its listeners and sends "Update" up the tree.
    static void Notify(Module& module, Strova::u32 code);

    void OnSetMainThread() override;

    Strova::Key OnGetClassID() const override { return m_classKey; }
    Strova::u32 OnEncodeChunk(Strova::Data::Encoder&) const override { return 0; }
    void OnResetComponents() override {}
    bool OnDecodeChunk(Strova::u32, Strova::Data::Decoder&, bool, Strova::Array<wchar_t>&) override { return false; }
    bool OnImportChunk(Strova::Key, Strova::u32, Strova::Data::Decoder&, bool, Strova::Array<wchar_t>&) override
    {
        return false;
    }
    bool OnImport(WView, Strova::Array<wchar_t>&) override { return false; }
    virtual void OnCollectResources(Resources&) const {}
    virtual void OnRelocateResources(const Relocation&) {}

    Module* GetParentModule() const { return static_cast<Module*>(GetParent()); }
    Network& GetTopNetwork() const;
    PropertySet& GetMetaData() { return *m_metadata; }
    const PropertySet& GetMetaData() const { return *m_metadata; }
    const Strova::Array<wchar_t>& GetFileName() const { return m_fileName; }
    bool IsMonolith() const { return m_monolith != 0; }
    bool IsInitialised() const { return m_initialised != 0; }
    Strova::u32 GetEditCount() const { return m_editCount; }
    Strova::u32& EditCount() { return m_editCount; }
    Internal::ModuleTransaction* GetOpenTransaction() const { return m_openTransaction; }
    void SetOpenTransaction(Internal::ModuleTransaction* transaction) { m_openTransaction = transaction; }

private:
    Components m_components;
    Strova::Key m_classKey;
    PropertySet* m_metadata;
    PropertySet m_metadataSet;
    Strova::Array<wchar_t> m_fileName;
    Strova::u32 m_editCount = 0;
    Strova::u8 m_monolith = 0;
    Strova::u8 m_initialised = 0;
    // Set by an Initalise whose preset could not be opened: a second call, on the way into
    // a group, neither tries it again nor says so twice.
    Strova::u8 m_initaliseFailed = 0;
    Internal::ModuleTransaction* m_openTransaction = nullptr;
};

namespace Detail
{
// The message address type of module messages.
struct Message
{
};
// Delivers a module message to the module and each of its ancestors, stopping early when a
// handler destroys the module it was given.
void EmitMessage(Module& module, Strova::Key key);

// A module chunk made of its persistent components' chunks in component order.
void EncodeComponents(const Module& module, Strova::Data::Encoder& encoder);
// Each persistent component consumes one chunk; false when the input ran short or broke.
bool DecodeComponents(Module& module, Strova::Data::Decoder& decoder, bool session);
} // namespace Detail
} // namespace Zove
