/*
 * Carries a module through its life as a document: start, reset, joining and leaving a parent,
 * preset files, and encoded state. Open and Decode let the functions in Detail do the reading,
 * then bring the monolith flag and edit count into line and finish with Notify. Reset, Open,
 * Paste, CollectAndSave and RelocateResources first create a Transaction and then a ModuleRecord
 * from it, so their changes are made with an undo step open. Resources are keyed by path:
 * CollectResources gathers them, a monolith save embeds them in the archive, and CollectAndSave
 * copies them next to the preset and remaps the paths.
 */
#include "zove/module.h"

#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/core/debug.h"
#include "strova/file/path.h"
#include "strova/system/files/file_system.h"
#include "zove/network.h"
#include "zove/preset.h"
#include "zove/session.h"
#include "zove/transaction.h"

#include <string>

namespace Zove
{
using WText = Strova::Array<wchar_t>;

const Strova::ObjectClass Module::kObjectType(&Strova::Data::Dynamic::kObjectType, &Strova::RunTimeTypeIndex<Module>::value,
                                              "Zove::Module", Strova::Key("Zove::Module"));

namespace
{
// The value every edit scope of open, save and reset pushes.
unsigned int g_fileScope = 0;

// Builds head, name and bracketed reason: "Could not open ", "a" and "bad header" give "Could not
// open a [bad header]".
WText Composed(Strova::ArrayViewOfType<const wchar_t> head, Strova::ArrayViewOfType<const wchar_t> name,
               const WText& reason)
{
    WText text(head);
    text.Push(name);
    text.Push(Strova::ArrayViewOfType<const wchar_t>(L" ["));
    text.Push(reason.GetView());
    text.Push(L']');
    return text;
}

// Callers build the message from network.lastError, so afterwards lastError holds the whole
// sentence with the earlier reason inside it. Taking the message by value keeps that text
// independent of the string being overwritten.
void Report(Network& network, WText message)
{
    network.lastError = message;
    network.PostMessage(message.GetView());
}

// "Could not embed a.wav; saved without it", or "... and 2 more files; saved without them".
WText LeftOut(Strova::ArrayViewOfType<const wchar_t> head, const WText& first, Strova::u32 count)
{
    // The count includes the file named by first and must be at least 1, as count - 1 is unsigned
    // and would wrap at 0. Callers test for a nonzero count before they come here.
    WText message(head);
    message.Push(first.GetView());
    if (count == 1)
        message.Push(Strova::ArrayViewOfType<const wchar_t>(L"; saved without it"));
    else
    {
        // A count of 2 gives "and 1 more file", a count of 3 gives "and 2 more files".
        message.Push(Strova::ArrayViewOfType<const wchar_t>(L" and "));
        message.Push(Strova::ToWString(count - 1).GetView());
        message.Push(Strova::ArrayViewOfType<const wchar_t>(count == 2 ? L" more file; saved without them"
                                                                       : L" more files; saved without them"));
    }
    return message;
}
} // namespace

// m_metadata is declared before m_metadataSet, so the set is not yet constructed here; taking its
// address is fine, using it would not be.
Module::Module(Core::Network& network, Strova::Key classKey)
    : Core::Module(network), m_classKey(classKey), m_metadata(&m_metadataSet)
{
    m_class = &kObjectType;
}

Module::~Module()
{
    // Runs in the destructor body because the members, m_components among them, are destroyed
    // after it.
    for (Component& component : m_components)
        component.Orphan();
    m_fileName.Clear();
}

// The cast is unchecked: the constructor accepts any Core::Network, so whoever creates a module
// must pass a Zove::Network.
Network& Module::GetTopNetwork() const { return static_cast<Network&>(GetNetwork()); }

void Module::OnSetMainThread()
{
    const Strova::Key key("SetMainThread");
    for (Component& component : m_components)
        component(key, Strova::Detail::gNullObject);
}

void Module::Notify(Module& module, Strova::u32 code)
{
    // The recompile mark and the change counter are updated before the signal, so a listener that
    // looks at them already sees the change.
    module.MarkRecompile();
    ++module.GetNetwork().changeCounter;
    module.m_metadata->GetSignal().Notify(code);
    // Code 3 still marks, counts and signals but sends no "Update" up the tree. The message goes
    // last because a handler may destroy the module.
    if (code != 3) Detail::EmitMessage(module, Strova::Key("Update"));
}

void Module::Initalise(WView path)
{
    // Only a module without a parent starts itself, and only once, whether that attempt succeeded
    // or failed. Detach clears both flags, which allows another attempt.
    if (GetParent() || m_initialised || m_initaliseFailed) return;
    Network& network = GetTopNetwork();
    // Held until the function returns, so it covers both the Reset for an empty path and the
    // loading of a preset.
    Strova::Reference<Internal::NetworkTransaction, false> transaction(&network.AquireNullTransaction());
    if (path.Empty())
    {
        Reset();
        return;
    }
    bool monolith = false;
    if (Detail::OpenPreset(network.GetFileSystem(), *this, path, monolith, *m_metadata, network.lastError))
    {
        m_monolith = monolith ? 1 : 0;
        m_initialised = 1;
        m_fileName = path;
        return;
    }
    // m_initialised stays 0 here, so a later Attach still runs Reset before the module joins its
    // parent.
    m_initaliseFailed = 1;
    Report(network, Composed(L"Could not open ", Strova::File::SplitFilename(path).Get<1>(), network.lastError));
}

void Module::Reset()
{
    // Does nothing while a step is open on this module, and the caller is not told.
    if (m_openTransaction) return;
    Transaction transaction(*this, Strova::ArrayViewOfType<const wchar_t>(L"Reset"));
    // Declared after the transaction it comes from, so it is destroyed first. The other methods
    // that open a step keep the same order.
    Internal::ModuleRecord record(transaction.GetModuleTransaction());
    {
        Strova::Detail::ScopeOf<unsigned int> scope(g_fileScope);
        OnResetComponents();
        m_fileName.Clear();
        m_monolith = 0;
        m_metadata->Reset();
        m_initialised = 1;
        // Cleared after the components have been reset, so edits counted during that reset do not
        // remain.
        m_editCount = 0;
        Notify(*this, 0);
    }
}

void Module::Attach(Core::Access& parent)
{
    // A parent from another network is ignored without an error, and the module stays as it was.
    if (&parent.module->GetNetwork() != &GetNetwork()) return;
    if (!m_initialised)
    {
        Strova::Reference<Internal::NetworkTransaction, false> transaction(&GetTopNetwork().AquireNullTransaction());
        Reset();
    }
    Core::Module::Attach(parent);
}

void Module::Detach(Core::Access& access)
{
    // With both flags cleared, the next Attach resets the module again and Initalise may open a
    // preset again.
    m_initialised = 0;
    m_initaliseFailed = 0;
    for (Component& component : m_components)
        component.ReleaseDataOnce();
    Core::Module::Detach(access);
}

void Module::CollectResources(Resources& resources) const
{
    using Collector = Strova::ObjectOf<Strova::FnOfType<void(Resources&)>>;
    // Resources come from two places: entries of this module whose value is a function taking
    // Resources, and the virtual hook. Both add to what the caller passed in; nothing is cleared
    // first.
    const Strova::u32 type = Collector::GetTypeIndex();
    for (const auto& entry : GetEntries())
    {
        // The type index has to match before the static_cast below, since entries can hold values
        // of other types.
        if (entry.key.GetTypeIndex() != type) continue;
        static_cast<Collector*>(entry.value.GetObject())->GetValue()(resources);
    }
    OnCollectResources(resources);
    // A slot without a file names the empty path: nothing to embed, collect or relocate.
    Strova::RemoveKey(resources, WView());
}

Internal::ModuleTransaction& Module::AquireTransaction(Internal::NetworkTransaction& transaction)
{
    // An open step wins: the argument is used only when a new module transaction has to be
    // created.
    if (m_openTransaction) return *m_openTransaction;
    return *new (*Strova::Detail::kStandardAllocator) Internal::ModuleTransaction(transaction, *this);
}

void Module::Paste(Strova::ArrayViewOfType<const Strova::u8> blob)
{
    if (m_openTransaction) return;
    Transaction transaction(*this, Strova::ArrayViewOfType<const wchar_t>(L"Reset"));
    Internal::ModuleRecord record(transaction.GetModuleTransaction());
    Strova::Data::Decoder decoder(blob);
    // The result needs no check here, as Decode itself reports a failure to the user and notifies.
    Decode(decoder);
}

void Module::Encode(Strova::Data::Encoder& encoder) const
{
    // The file name, monolith flag and edit count are stored along with the content, and Decode
    // reads the same three back.
    Detail::StoreSession(*this, *m_metadata, m_fileName.GetView(), m_monolith != 0, m_editCount, encoder);
}

bool Module::Decode(Strova::Data::Decoder& decoder)
{
    Network& network = GetTopNetwork();
    bool monolith = m_monolith != 0;
    // Restoring a state is no edit of it: what the components record on the way in, when a
    // step is open (a paste), must not count on top of the stored edits.
    Strova::u32 editCount = m_editCount;
    const bool ok = Detail::RestoreSession(network.GetFileSystem(), *this, decoder, m_fileName, monolith, editCount,
                                           *m_metadata, network.lastError);
    m_monolith = monolith ? 1 : 0;
    // Overwrites whatever the components counted while loading: with 4 stored edits and 2 recorded
    // on the way in, the result is 4, not 6.
    m_editCount = editCount;
    if (ok)
    {
        m_initialised = 1;
        Notify(*this, 0);
        return true;
    }
    WText message(Strova::ArrayViewOfType<const wchar_t>(L"Could not restore state ["));
    message.Push(network.lastError.GetView());
    message.Push(L']');
    Report(network, std::move(message));
    // Listeners are told after a failure too, because components decoded before the error may
    // already have changed.
    Notify(*this, 0);
    return false;
}

bool Module::Open(WView path)
{
    // Refused without a message while a step is open; the failure further down does post one.
    if (IsDuringTransaction()) return false;
    const WView name = Strova::File::SplitFilename(path).Get<1>();
    WText label(Strova::ArrayViewOfType<const wchar_t>(L"Open '"));
    label.Push(name);
    label.Push(L'\'');
    Transaction transaction(*this, label.GetView());
    Internal::ModuleRecord record(transaction.GetModuleTransaction());
    Strova::Detail::ScopeOf<unsigned int> scope(g_fileScope);
    Network& network = GetTopNetwork();
    bool monolith = false;
    if (Detail::OpenPreset(network.GetFileSystem(), *this, path, monolith, *m_metadata, network.lastError))
    {
        m_monolith = monolith ? 1 : 0;
        m_initialised = 1;
        // The file name, flags and edit count change only on success, so after a failed open the
        // module still belongs to its previous file.
        m_fileName = path;
        m_editCount = 0;
        Notify(*this, 0);
        return true;
    }
    // A failed open leaves nothing to undo.
    record.Cancel();
    Report(network, Composed(L"Could not open ", name, network.lastError));
    return false;
}

bool Module::Save(WView path, bool monolith)
{
    const WText target = Strova::File::CorrectExtension(path, OnGetFileExtension().GetView());
    Strova::Detail::ScopeOf<unsigned int> scope(g_fileScope);
    if (!monolith)
    {
        // Returning here leaves the file name, flag and edit count untouched, so a failed save
        // does not make the module look saved.
        if (!Detail::SavePreset(*this, *m_metadata, target.GetView())) return false;
    }
    else
    {
        const Detail::LegacyServices& services = Detail::GetLegacyServices();
        Strova::Reference<Detail::LegacyMonolith, false> archive = services.openMonolith(target.GetView(), true);
        if (!archive->Status()) return false;
        Strova::File::FileSystem& fileSystem = GetTopNetwork().GetFileSystem();
        // The module's current file is opened as well, and attached to the file system while the
        // resources are read.
        Strova::Reference<Detail::LegacyMonolith, false> source = services.openMonolith(m_fileName.GetView(), false);
        bool written = true;
        // Resources that could not be read are left out and the save goes on; the user is
        // told which, so a preset without its samples does not pass for a whole one.
        WText notEmbedded;
        Strova::u32 notEmbeddedCount = 0;
        {
            // One lock spans attaching the source, reading each resource and detaching again;
            // those calls all take it.
            Strova::File::FileSystem::Lock lock(fileSystem);
            source->Attach(lock, true);
            Resources resources;
            CollectResources(resources);
            // Walks from the last partition to the first, so a removal cannot shift an index still
            // to be visited. With 3 partitions i is 2, 1, 0, and with none the body never runs.
            for (Strova::u32 i = archive->GetNumPartition(); i-- > 0;)
            {
                const WText name = archive->GetPartitionID(i);
                // Drops what the archive holds under names the module no longer uses.
                if (resources.Search(name.GetView()) < 0) archive->RemovePartition(name.GetView());
            }
            for (const auto& item : resources)
            {
                // A partition already in the archive is kept as it is and its resource is not read
                // again.
                if (archive->Search(item.key.GetView()) >= 0) continue;
                WText opened(item.key);
                Strova::u64 fileTime = 0;
                Strova::Key key;
                Strova::File::InStream stream = fileSystem.Open(lock, opened, fileTime, key);
                Strova::Array<Strova::u8> bytes = stream.ReadAll();
                // Checked after ReadAll, so a failed read counts as well as a failed open. An
                // unreadable resource is merely left out, whereas a failed write clears written
                // and makes the whole save fail. The write stands left of && so that it is still
                // attempted after an earlier failure.
                if (stream.file->Status())
                    written = archive->WritePartition(item.key.GetView(), bytes.GetView(), true) && written;
                else
                {
                    Strova::Debug::Detail::Print(Core::GetLog(), Strova::Debug::kLogMessage, "Could not embed", item.key);
                    // The post-increment lets only the first name through while counting every
                    // one.
                    if (notEmbeddedCount++ == 0) notEmbedded = item.key;
                }
            }
            written = Detail::SavePreset(*this, *m_metadata, *archive) && written;
            source->Detach(lock);
        }
        // Until the commit the file holds the preset it held; a save that failed anywhere
        // never commits.
        if (!written || !archive->Commit()) return false;
        // Comes after the commit, so the message about files left out is posted only for a save
        // that succeeded.
        if (notEmbeddedCount)
            Report(GetTopNetwork(), LeftOut(Strova::ArrayViewOfType<const wchar_t>(L"Could not embed "), notEmbedded,
                                            notEmbeddedCount));
    }
    m_fileName = target;
    m_monolith = monolith ? 1 : 0;
    m_editCount = 0;
    Notify(*this, 0);
    return true;
}

bool Module::CollectAndSave(WView path)
{
    Transaction transaction(*this, Strova::ArrayViewOfType<const wchar_t>(L"Relocate Files"));
    Internal::ModuleRecord record(transaction.GetModuleTransaction());
    // The folder part must keep its trailing separator, since "Samples/" is appended directly:
    // "presets/a" gives "presets/Samples/".
    WText folder(Strova::File::SplitFilename(path).Get<0>());
    folder.Push(Strova::ArrayViewOfType<const wchar_t>(L"Samples/"));
    Strova::File::CreatePath(folder.GetView());
    // A collection that stops before the move leaves nothing to undo.
    if (!Strova::System::Exists(folder.GetView()))
    {
        record.Cancel();
        return false;
    }
    Network& network = GetTopNetwork();
    Detail::MonolithScope scope(network.GetFileSystem(), m_fileName.GetView(), m_monolith != 0);
    Resources resources;
    CollectResources(resources);
    // Maps each plain target name to the next number to try, so resources with the same file name
    // from different folders do not collide.
    Strova::Sequence<WText, Strova::u32> used;
    Relocation map;
    WText notCollected;
    Strova::u32 notCollectedCount = 0;
    for (const auto& item : resources)
    {
        WText name(folder);
        name.Push(Strova::File::SplitFilename(item.key.GetView()).Get<1>());
        Strova::u32& count = used.Retrieve(name.GetView());
        WText target;
        // Number 0 is the plain name. If "Samples/kick" is taken by another file, the next try is
        // "Samples/kick 1", and a further resource called "kick" starts at 2.
        for (;;)
        {
            const Strova::u32 n = count++;
            target = name;
            if (n > 0)
            {
                target.Push(L' ');
                for (wchar_t c : std::to_wstring(n))
                    target.Push(c);
            }
            // A resource collected before is in its place already; a file another preset
            // collected into the same folder keeps its name and its bytes.
            if (target == item.key || !Strova::System::Exists(target.GetView())) break;
        }
        // Already in place, so it is neither copied nor entered in the map.
        if (target == item.key) continue;
        // A sample that cannot be copied (gone, unreadable) keeps its path and the rest are
        // still collected; the user is told which were left behind.
        if (!Strova::File::Copy(network.GetFileSystem(), item.key.GetView(), target.GetView()))
        {
            if (notCollectedCount++ == 0) notCollected = item.key;
            continue;
        }
        // Entered only after the copy succeeded, so no resource is pointed at a file that was not
        // written.
        map.Insert(item.key.GetView(), std::move(target));
    }
    // Nothing moved: no step to undo.
    if (map.Empty()) record.Cancel();
    // Has to precede the save, so that the preset is written with the new paths. An empty map
    // makes this call return at once.
    RelocateResources(map);
    if (!Save(path, false)) return false;
    if (notCollectedCount)
        Report(network, LeftOut(Strova::ArrayViewOfType<const wchar_t>(L"Could not collect "), notCollected, notCollectedCount));
    return true;
}

// Sets only what the module remembers about its file and notifies; no file is opened and the
// components are not touched.
void Module::RestoreFile(WView path, bool monolith, Strova::u32 editCount)
{
    m_fileName = path;
    m_monolith = monolith ? 1 : 0;
    m_editCount = editCount;
    Notify(*this, 0);
}

void Module::RelocateResources(const Relocation& map)
{
    // An empty map opens no step and sends no notification.
    if (map.Empty()) return;
    Transaction transaction(*this, Strova::ArrayViewOfType<const wchar_t>(L"Relocate Files"));
    Internal::ModuleRecord record(transaction.GetModuleTransaction());
    OnRelocateResources(map);
    Notify(*this, 0);
}

namespace Detail
{
void EmitMessage(Module& module, Strova::Key key)
{
    static const Message message{};
    const Strova::Address address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Message>::value), key);
    // Held weakly because a handler may destroy the module it is called on.
    Strova::Detail::WeakReference<Module> current(module);
    while (Module* target = current.Get())
    {
        target->OnSetProperty2(address, &message);
        // Fetched again after the handler has run: null means the module is gone and the walk
        // ends. The parent is read only after that, so a module moved by its handler passes the
        // message to its new parent.
        target = current.Get();
        if (!target) break;
        Module* parent = target->GetParentModule();
        if (!parent) break;
        current = *parent;
    }
}

void EncodeComponents(const Module& module, Strova::Data::Encoder& encoder)
{
    // Chunks carry the order of the component list, and DecodeComponents relies on meeting the
    // same order.
    for (const Component& component : module.GetComponents())
        component.Encode(encoder);
}

bool DecodeComponents(Module& module, Strova::Data::Decoder& decoder, bool session)
{
    for (Component& component : module.GetComponents())
        component.Decode(decoder, session);
    // Failure is read once, after the loop, so a short input does not stop the remaining
    // components from being called.
    return !decoder.HasFailed();
}
} // namespace Detail
} // namespace Zove
