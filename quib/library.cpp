/*
 * Sets up and tears down the one shared Library: its settings, file locators, resource pool, web
 * client and IDE. The constructor keeps the settings file's bytes as read in m_stored, and
 * SaveSettings compares them with the file as it is then, so a save changes just the entries that
 * this process changed. Bytes that do not decode whole are copied aside and the settings start
 * empty. While the Library lives, a clock callback refreshes the resources under the file system's
 * lock. The functions at the end format version numbers and keep one keyed clipboard inside the
 * Library.
 */
#include "quib/library.h"

#include "quib/hooks.h"
#include "quib/product_folders.h"
#include "quib/settings.h"
#include "quib/settings_file.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/the.h"
#include "strova/data/codec.h"
#include "strova/file/log.h"
#include "strova/file/native.h"
#include "strova/file/path.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/files/system_info.h"
#include "strova/system/base/time.h"
#include "strova/system/null_object.h"

#include <atomic>
#include <cstring>

namespace Quib
{
const ObjectClass Library::kObjectType{&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Library>::value,
                                       "Quib::Library", Key("Quib::Library")};

// Does not own the object: the constructor sets it and the destructor clears it last.
Library* global = nullptr;

namespace
{
using Holder = Strova::Detail::The<Library>;

Array<char> Utf8(ArrayViewOfType<const wchar_t> text)
{
    Array<char> out;
    EncodeUTF8(text, out);
    return out;
}

// Our builds name no server: the configuration's server is empty.
const velmo::Configuration kConfiguration{};

// Kept to the end of this library: the settings library may go at exit, after other statics.
std::atomic<Array<wchar_t>*> g_failedSettingsPath{nullptr};
// The pointer is stored twice: the local one serves callers, the atomic one lets
// EndFailedSettingsPath find it. The local one is not reset there, so this must not be called
// afterwards.
Array<wchar_t>& FailedSettingsPath()
{
    static Array<wchar_t>* const path = g_failedSettingsPath = new Array<wchar_t>();
    return *path;
}
// The exchange leaves null behind, so a second call, or one when the path was never asked for,
// deletes nothing.
void EndFailedSettingsPath() { delete g_failedSettingsPath.exchange(nullptr); }
// With a priority this object is constructed before the statics of this file that have none, and
// so destroyed after them.
__attribute__((init_priority(105))) System::Detail::AtLibraryEnd<&EndFailedSettingsPath> g_endFailedSettingsPath;

// A whole set from bytes, or false when they are not one.
bool DecodeWhole(ArrayViewOfType<const u8> bytes, File::PropertySet& set)
{
    Data::Decoder decoder(bytes);
    set.Decode(decoder);
    // Bytes left over count as failure too. On false the set may hold the entries decoded so far,
    // so the caller has to reset or drop it.
    return !decoder.HasFailed() && decoder.IsAtEnd();
}

// One entry of a set or of a store in it, as the set's format writes it (empty when there is
// none), to tell entries apart.
Array<u8> EntryBytes(const Data::Dynamic& set, Address address, const File::StreamableFormat& format)
{
    Array<u8> bytes;
    const Reference<Object>* object = set.GetEntries().SearchValue(address);
    if (!object) return bytes;
    File::PropertySet one(format);
    one.OnStoreObject(address, Reference<Object>(*object));
    Data::Encoder encoder(bytes);
    one.Encode(encoder);
    return bytes;
}

// "prefs.damaged", then "prefs.damaged.1" and on, oldest last.
Array<wchar_t> DamagedCopy(const Array<wchar_t>& newest, u32 age)
{
    Array<wchar_t> path(newest);
    if (age)
    {
        path.Push(L'.');
        path.Push(ToWString(age).GetView());
    }
    return path;
}

// What was read of a damaged settings file goes beside it before anything is written over it,
// so that what the user had can still be looked at or mended. Earlier damaged files move one
// place down rather than being written over; the oldest of kDamagedCopies goes. The copy's
// path, or empty when none could be written.
Array<wchar_t> KeepDamagedSettings(const Array<wchar_t>& prefs, const Array<u8>& bytes,
                                   ArrayViewOfType<const char> part)
{
    // Cuts the file name off the end to get the folder, so the path passed in must end in
    // kSettingsFile.
    Array<wchar_t> kept(ArrayViewOfType<const wchar_t>(prefs.GetData(), prefs.GetSize() - kSettingsFile.GetSize()));
    kept.Push(ToWString(kDamagedSettingsFile).GetView());
    // Goes from old to new, so that no file is moved onto one that has yet to move. With three
    // copies the body runs for ages 1 and 0: "prefs.damaged.1" becomes ".2", then "prefs.damaged"
    // becomes ".1". kDamagedCopies must be at least 1, as the unsigned start value would wrap at
    // 0.
    for (u32 age = kDamagedCopies - 1; age-- > 0;)
    {
        const Array<wchar_t> older = DamagedCopy(kept, age);
        if (System::Exists(older.GetView())) File::Detail::ReplaceFile(older.GetView(), DamagedCopy(kept, age + 1).GetView());
    }
    if (WritePrivateFile(kept.GetView(), bytes.GetView()))
    {
        Debug::Print(File::log, "Quib::Library: the stored session does not read whole:", part, "; kept as", kept);
        return kept;
    }
    Debug::Print(File::log, "Quib::Library: the stored session does not read whole:", part, "; could not keep",
                 kept);
    return Array<wchar_t>();
}

// Takes what is written while there is no Library; GetClipboard does not read it back.
Array<u8> g_clipboardWithoutLibrary;
} // namespace

Library::Library() : Library(0, {}, {}, Key("Standard")) {}

// The order matters: the product must be registered before GetProductFolder can use it, the
// settings read before the hook for the edited locator gets them, and the resource pool and web
// client made before EnableIDE uses them.
Library::Library(u32 productId, ArrayViewOfType<const wchar_t> makerName, ArrayViewOfType<const wchar_t> productName,
                 Key edition)
    : m_productId(productId), m_makerName(Utf8(makerName)), m_productName(Utf8(productName)), m_edition(edition)
{
    m_class = &kObjectType;
    global = this;
    // The null objects are members of this Library, so these pointers hold only as long as it
    // lives; the destructor sets them back to null.
    Strova::Detail::NullInstance<Clock>::instance = &m_nullClock;
    Strova::Detail::NullInstance<FolderMonitor>::instance = &m_nullFolderMonitor;
    Strova::Detail::NullInstance<Database>::instance = &m_nullDatabase;
    Strova::Detail::NullInstance<Database::Table>::instance = &m_nullTable;
    Strova::Detail::NullInstance<Database::Table::Results>::instance = &m_nullResults;

    m_product = &velmo::Product::Register(productId, m_makerName.GetView(), m_productName.GetView(), edition);
    m_webClient = velmo::Library::Acquire(kConfiguration);
    m_webClient->SetProduct(*m_product);

    Array<wchar_t> prefs = GetProductFolder();
    prefs.Push(ToWString(kSettingsFile).GetView());
    RemoveStalePrivateFiles(prefs.GetView());
    // These bytes serve twice: as the base for telling changes apart when saving, and as the
    // source of the damaged copy. A missing file and an empty one both lead to an empty set.
    m_stored = File::Open(prefs.GetView());
    File::PropertySet& settings = GetSettings();
    if (m_stored.Empty())
        settings.Reset();
    else
    {
        Data::Decoder decoder(m_stored.GetView());
        settings.Decode(decoder);
        // Bytes past the end are no part of what this program wrote: something else did.
        if (decoder.HasFailed() || !decoder.IsAtEnd())
        {
            if (decoder.HasFailed())
                KeepDamagedSession("the settings");
            else
                KeepDamagedSession("bytes past the end of the settings");
            // Drops the entries decoded before the failure. m_stored keeps the damaged bytes; if
            // the file still holds the same ones at the next save, nothing is merged and the new
            // settings replace them.
            settings.Reset();
        }
    }

    m_analytics = Analytics::Session::Aquire();

    m_fileSystem = File::FileSystem::Create(true);
    m_standardLocator = File::CreateStandardLocator();
    m_resourceLocator = File::CreateResourceLocator();
    if (GetIdeHooks().createEditedResourceLocator)
        m_editedLocator = GetIdeHooks().createEditedResourceLocator(settings);
    m_resources = File::ResourcePool::Create("Products", *m_fileSystem);

    SetRefresh(false);
    Debug::Print(File::log, "Quib::Library");
    // Held to the end of the constructor, so a refresh that has to wait for this lock finds all
    // the locators attached.
    File::FileSystem::Lock lock(*m_fileSystem);
    m_resourceLocator->Attach(lock, true);
    m_standardLocator->Attach(lock, true);
    if (!m_editedLocator.IsNull()) m_editedLocator->Attach(lock, true);
    m_analytics->SetProperty(Key("Product"), m_productName.GetView());
    // Takes up the state that the destructor stored last time; without a stored flag the IDE stays
    // off.
    EnableIDE(Detail::GetFlag(settings, kDebug, false));
}

Library::~Library()
{
    // Stored while m_ide is still held and before the settings are saved below.
    Detail::StoreFlag(GetSettings(), kDebug, IsIDEEnabled());
    Clear();
    m_ide = Reference<Object>();
    m_analytics = Reference<Analytics::Session>();
    m_resources = Reference<File::ResourcePool>();
    m_fileSystem->Clear();
    m_editedLocator = Reference<File::FileSystem::Locator>();
    m_resourceLocator = Reference<File::FileSystem::Locator>();
    m_standardLocator = Reference<File::FileSystem::Locator>();
    m_fileSystem = Reference<File::FileSystem>();
    m_webClient = Reference<velmo::Library>();
    // Comes after the releases above, so a setting stored by an object on its way out is still
    // written. It needs m_product for the folder, which is why that one is not released before.
    SaveSettings();
    m_refreshListener = Reference<System::Common::Callback>();

    Strova::Detail::NullInstance<Clock>::instance = nullptr;
    Strova::Detail::NullInstance<FolderMonitor>::instance = nullptr;
    Strova::Detail::NullInstance<Database>::instance = nullptr;
    Strova::Detail::NullInstance<Database::Table>::instance = nullptr;
    Strova::Detail::NullInstance<Database::Table::Results>::instance = nullptr;
    global = nullptr;
}

// Asks IsAwake first, so that a mere query does not go on to Acquire. Callers must expect null.
Library* Library::Get() { return Holder::IsAwake() ? &Holder::Acquire() : nullptr; }

Reference<Library> Library::Acquire(u32 productId, ArrayViewOfType<const wchar_t> makerName,
                                    ArrayViewOfType<const wchar_t> productName, Key edition)
{
    return Reference<Library>(&Holder::Acquire(productId, makerName, productName, edition));
}

namespace
{
// A slot is in use while its merge is not null; the key of a free slot means nothing.
struct SettingMerges
{
    static constexpr u32 kMost = 8;
    Key keys[kMost];
    Detail::SettingMerge merges[kMost] = {};
};

// Constructed on the first call, so merges can be installed from static initialisers in other
// files, whatever order those run in.
SettingMerges& GetSettingMerges()
{
    static SettingMerges merges;
    return merges;
}

// Only byte arrays and nested stores can be joined; for other types null is returned and this
// process's value is taken whole. The key alone is compared, so one merge serves both types under
// the same key.
Detail::SettingMerge FindSettingMerge(Address address)
{
    if (address.GetTypeIndex() != File::ByteArray::GetTypeIndex() &&
        address.GetTypeIndex() != Data::Detail::TypeIndexOf<Data::Dynamic>())
        return nullptr;
    const SettingMerges& all = GetSettingMerges();
    for (u32 i = 0; i < SettingMerges::kMost; ++i)
        if (all.merges[i] && all.keys[i] == address.GetKey()) return all.merges[i];
    return nullptr;
}
// The cast relies on the address carrying the type of Data::Dynamic, so callers check the type
// first. Null when the set has no such store.
Data::Dynamic* FindStore(const Data::Dynamic& set, Address address)
{
    Object* found = nullptr;
    set.OnQueryObject(address, found);
    return static_cast<Data::Dynamic*>(found);
}

// A store of lists (one per module class, say): each list this process changed is joined with
// the file's by the store's merge, the others stay as the file has them.
void JoinStore(const Data::Dynamic* read, const Data::Dynamic& ours, Data::Dynamic& now, Detail::SettingMerge merge,
               const File::StreamableFormat& format)
{
    // When the file had no such store as it was read, our lists are compared with an empty one.
    const Data::Dynamic none;
    const Data::Dynamic& before = read ? *read : none;
    const auto& entries = ours.GetEntries();
    for (u32 i = 0; i < entries.GetSize(); ++i)
    {
        const Address address = entries.GetKey(i);
        // A list not changed here is left alone even if the file has lost it since, so another
        // process's removal stands.
        if (EntryBytes(ours, address, format).GetView() == EntryBytes(before, address, format).GetView()) continue;
        Array<u8> joined;
        // Joining needs a list on the file's side and a merge that succeeds; otherwise ours
        // replaces or adds the entry.
        if (address.GetTypeIndex() == File::ByteArray::GetTypeIndex() && Detail::FindSetting(now, address.GetKey()) &&
            merge(Detail::GetSetting(before, address.GetKey()), Detail::GetSetting(ours, address.GetKey()),
                  Detail::GetSetting(now, address.GetKey()), joined))
            Detail::StoreSetting(now, address.GetKey(), joined.GetView());
        else
            now.OnStoreObject(address, Reference<Object>(entries.GetValue(i)));
    }
    const auto& readEntries = before.GetEntries();
    // A list that was read but is no longer in ours was removed here, and is removed from the
    // result even if another process has changed it.
    for (u32 i = 0; i < readEntries.GetSize(); ++i)
        if (!entries.SearchValue(readEntries.GetKey(i))) now.OnRemoveObject(readEntries.GetKey(i));
}
} // namespace

// Returns the merge the key had before, so that a caller can put it back; a null merge frees the
// key's slot. A new key takes the first free slot and returns null, and so does one that finds all
// eight taken, which is then not installed.
Detail::SettingMerge Detail::InstallSettingMerge(Key key, SettingMerge merge)
{
    SettingMerges& all = GetSettingMerges();
    u32 free = SettingMerges::kMost;
    for (u32 i = 0; i < SettingMerges::kMost; ++i)
    {
        if (all.merges[i] && all.keys[i] == key)
        {
            const SettingMerge earlier = all.merges[i];
            all.merges[i] = merge;
            return earlier;
        }
        if (!all.merges[i] && free == SettingMerges::kMost) free = i;
    }
    if (merge && free < SettingMerges::kMost)
    {
        all.keys[free] = key;
        all.merges[free] = merge;
    }
    return nullptr;
}

// The product's other processes (a host's plug-in, the program, a scanner) share "prefs": what
// one of them saved since this one read the file stays, except where this one changed the same
// entry since (so a guide finished in one is not offered again because another ends later).
bool Detail::MergeSavedMeanwhile(const File::PropertySet& ours, ArrayViewOfType<const u8> read, ArrayViewOfType<const u8> now,
                         File::PropertySet& merged)
{
    // False tells the caller to write its own set as it is: the file is missing or empty, holds
    // just what was read, or (next line) does not decode whole.
    if (now.size == 0 || (now.size == read.size && std::memcmp(now.data, read.data, now.size) == 0)) return false;
    if (!DecodeWhole(now, merged)) return false;
    File::PropertySet base(ours.GetFormat());
    // With no readable base, as after a first start or a damaged file, entries of ours count as
    // changed and nothing counts as removed.
    if (!DecodeWhole(read, base)) base.Reset();
    const auto& entries = ours.GetEntries();
    for (u32 i = 0; i < entries.GetSize(); ++i)
    {
        const Address address = entries.GetKey(i);
        const Array<u8> mine = EntryBytes(ours, address, ours.GetFormat());
        const Array<u8> before = EntryBytes(base, address, ours.GetFormat());
        // Say the file was read with 1. If it now has 2 and ours is still 1, the 2 stays; if ours
        // is 3, the 3 is stored, unless a merge joins the two.
        if (mine.GetSize() == before.GetSize() && std::memcmp(mine.GetData(), before.GetData(), mine.GetSize()) == 0)
            continue;
        // A list both changed is joined, so neither process's additions are lost.
        Array<u8> joined;
        const SettingMerge merge = FindSettingMerge(address);
        Data::Dynamic* theirStore = nullptr;
        // A merge that returns false falls through to the last branch, where ours wins. For a
        // nested store, theirStore points into merged, so JoinStore changes the result in place.
        if (merge && address.GetTypeIndex() == File::ByteArray::GetTypeIndex() && FindSetting(merged, address.GetKey()) &&
            merge(GetSetting(base, address.GetKey()), GetSetting(ours, address.GetKey()), GetSetting(merged, address.GetKey()), joined))
            StoreSetting(merged, address.GetKey(), joined.GetView());
        else if (merge && address.GetTypeIndex() == Data::Detail::TypeIndexOf<Data::Dynamic>() &&
                 (theirStore = FindStore(merged, address)) != nullptr)
            JoinStore(FindStore(base, address), *static_cast<const Data::Dynamic*>(entries.GetValue(i).Get()), *theirStore,
                      merge, ours.GetFormat());
        else
            merged.OnStoreObject(address, Reference<Object>(entries.GetValue(i)));
    }
    const auto& readEntries = base.GetEntries();
    // Entries that were read but are missing from ours were removed by this process, so they must
    // not come back from the file.
    for (u32 i = 0; i < readEntries.GetSize(); ++i)
        if (!entries.SearchValue(readEntries.GetKey(i))) merged.OnRemoveObject(readEntries.GetKey(i));
    return true;
}

// Callers append a file name directly, so the path has to end with a separator.
Array<wchar_t> Library::GetProductFolder() const { return velmo::Detail::GetPath(System::kPathUserSupport, *m_product); }

bool Library::SaveSettings()
{
    Array<wchar_t> folder = GetProductFolder();
    File::CreatePath(folder.GetView());
    folder.Push(ToWString(kSettingsFile).GetView());
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    // Read again right before writing, to pick up what other processes saved in the meantime.
    // m_stored is not renewed here, so a second save still compares with the state at the start.
    const Array<u8> now = File::Open(folder.GetView());
    File::PropertySet merged(GetSettings().GetFormat());
    if (Detail::MergeSavedMeanwhile(GetSettings(), m_stored.GetView(), now.GetView(), merged))
        merged.Encode(encoder);
    else
        GetSettings().Encode(encoder);
    if (WritePrivateFile(folder.GetView(), bytes.GetView()))
    {
        FailedSettingsPath().Clear();
        return true;
    }
    Debug::Print(File::log, "Quib::Library: could not save the settings; the previous file is kept");
    // Kept outside the object, because the destructor's save is followed by the end of the object
    // itself.
    FailedSettingsPath() = folder;
    return false;
}

Array<wchar_t> Library::GetFailedSettingsPath() { return FailedSettingsPath(); }

// The copy is tried once for each Library; later calls return the first outcome and their part is
// not logged. The wish to tell the user adds up, though: one call with tell set is enough, even if
// it comes after the copy was made.
bool Library::KeepDamagedSession(ArrayViewOfType<const char> part, bool tell)
{
    m_damageTold = m_damageTold || tell;
    if (m_damageTried) return !m_damagedCopy.Empty();
    m_damageTried = true;
    if (m_stored.Empty()) return false;
    Array<wchar_t> prefs = GetProductFolder();
    prefs.Push(ToWString(kSettingsFile).GetView());
    m_damagedCopy = KeepDamagedSettings(prefs, m_stored, part);
    return !m_damagedCopy.Empty();
}

Array<wchar_t> Library::TakeDamageNotice()
{
    // Gives the text once, and only if a damaged part was reported with tell set; otherwise the
    // result is empty.
    if (!m_damageTried || !m_damageTold || m_damageNoticed) return Array<wchar_t>();
    m_damageNoticed = true;
    if (m_damagedCopy.Empty())
        return Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"The stored session is damaged; no copy of it could be kept"));
    Array<wchar_t> text(ArrayViewOfType<const wchar_t>(L"The stored session is damaged; a copy of it was kept as "));
    text.Push(m_damagedCopy.GetView());
    return text;
}

void Library::EnableIDE(bool on)
{
    if (on)
    {
        Array<wchar_t> folder(System::GetPath(System::kPathDesktop));
        folder.Push(L"Logs/");
        Array<wchar_t> name;
        DecodeUTF8(m_productName.GetView(), name);
        folder.Push(name.GetView());
        folder.Push(L'/');
        File::CreatePath(folder.GetView());
        u64 n = System::GetTime();
        Array<wchar_t> path;
        // Starts at the current time and counts up until the name is free: if 1000.txt exists,
        // 1001.txt is used. Thus an earlier log is not picked again.
        do
        {
            path = folder;
            path.Push(ToWString(n++).GetView());
            path.Push(L".txt");
        } while (System::Exists(path.GetView()));
        // Without an installed hook m_ide keeps the value it had, so on a first call it stays null
        // and the debug object below is not created.
        if (GetIdeHooks().enable) m_ide = GetIdeHooks().enable(GetSettings(), *m_resources, path);
        // The IDE's log already holds the debug output; otherwise it goes to the console.
        if (!m_ide.IsNull())
        {
            Reference<Object> debug(
                &Debug::Enable(System::GetLibrary(), *Strova::Detail::NullInstance<System::File>::instance));
            // The web client holds the debug object from here on, so switching the IDE off does
            // not by itself release it.
            m_webClient->OnStoreObject(Address(Object::kObjectType.GetTypeIndex(), Key("debug")), std::move(debug));
        }
    }
    else
    {
        // Has to come before m_ide is dropped, since it lists the sheets through it.
        ReleaseStyleSheetsFromIDE();
        m_ide = Reference<Object>();
        Detail::RemoveSetting(GetSettings(), kDebug);
    }
    if (st_editors > 0 && GetToolkitHooks().restart) GetToolkitHooks().restart();
}

void Library::ReleaseStyleSheetsFromIDE()
{
    IdeHooks& ide = GetIdeHooks();
    if (m_ide.IsNull() || !ide.enumerateFiles || !ide.addFile || !GetToolkitHooks().isStyleSheet) return;
    // The paths are gathered first, so that addFile is not called while the IDE is still
    // enumerating its files.
    Array<Array<wchar_t>> sheets;
    ide.enumerateFiles(*m_ide, [&sheets](const Array<wchar_t>& path, Object& object)
                       {
                           if (GetToolkitHooks().isStyleSheet(object)) sheets.Push(path);
                       });
    for (const Array<wchar_t>& path : sheets)
        ide.addFile(*m_ide, path, Strova::Detail::gNullObject);
}

void Library::SetGraphicsConfiguration(const GraphicsConfiguration& configuration, bool restart)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Encode(encoder, configuration);
    // Changes the set in memory only; the file follows with the next SaveSettings.
    Detail::StoreSetting(GetSettings(), kGraphicsConfig, bytes.GetView());
    if (restart && st_editors > 0 && GetToolkitHooks().restart) GetToolkitHooks().restart();
}

Library::GraphicsConfiguration Library::GetGraphicsConfiguration() const
{
    GraphicsConfiguration configuration;
    ArrayViewOfType<const u8> bytes = Detail::GetSetting(GetSettings(), kGraphicsConfig);
    if (bytes.Empty()) return configuration;
    Data::Decoder decoder(bytes);
    Data::Decode(decoder, configuration);
    // A decode that fails midway may have filled some fields, so they are cleared rather than
    // returned half read.
    if (decoder.HasFailed()) configuration.Clear();
    return configuration;
}

// Runs on the clock notification. The Library is looked up again through Get instead of taken from
// the context, so a call that finds none does nothing.
template <bool kBracketed> void Library::OnClock(void* context)
{
    (void)context;
    Library* library = Get();
    if (!library) return;
    ToolkitHooks& toolkit = GetToolkitHooks();
    // Both hooks are required and the answer is kept, so that beginAccess is not called without
    // its endAccess.
    const bool bracket = kBracketed && toolkit.beginAccess && toolkit.endAccess;
    if (bracket) toolkit.beginAccess();
    {
        // The inner scope releases the lock before endAccess, so the two are nested: access, lock,
        // refresh, unlock, end of access.
        File::FileSystem::Lock lock(*library->m_fileSystem);
        library->m_resources->Refresh();
    }
    if (bracket) toolkit.endAccess();
}
template void Library::OnClock<false>(void*);
template void Library::OnClock<true>(void*);

void Library::SetRefresh(bool bracketed)
{
    // The new listener is created before the assignment lets go of the previous one, so calling
    // this again switches between the two forms.
    m_refreshListener = System::CreateListener(System::kNotificationClock, this,
                                               bracketed ? &Library::OnClock<true> : &Library::OnClock<false>);
}

// The top 8 bits are the first number, the next 10 the second and the low 14 the third: 0x01008005
// gives 1, 2 and 5.
Array<char> GetVersionString(u32 version)
{
    Array<char> text = ToCString(version >> 24);
    text.Push('.');
    text.Push(ToCString((version >> 14) & 0x3FFu).GetView());
    text.Push('.');
    text.Push(ToCString(version & 0x3FFFu, 3).GetView());
    return text;
}

void SetClipboard(Key key, ArrayViewOfType<const u8> bytes)
{
    // Copied before the clipboard is emptied, because the view may point into the clipboard's own
    // bytes, as one from GetClipboard does.
    Array<u8> copy(bytes);
    SetClipboard(key) = std::move(copy);
}

// Empties the clipboard at once and returns the array for the caller to fill. There is one array
// for all keys, so setting one key discards what another had stored. The reference holds only
// while the Library lives.
Array<u8>& SetClipboard(Key key)
{
    Library* library = Library::Get();
    if (!library)
    {
        g_clipboardWithoutLibrary.SetSize(0);
        return g_clipboardWithoutLibrary;
    }
    library->GetClipboard().key = key;
    library->GetClipboard().bytes.SetSize(0);
    return library->GetClipboard().bytes;
}

// Empty when the clipboard was last set under another key. The view points into the Library's
// array, so it must not be used after the next SetClipboard.
ArrayViewOfType<const u8> GetClipboard(Key key)
{
    Library* library = Library::Get();
    if (!library || !(library->GetClipboard().key == key)) return {};
    return library->GetClipboard().bytes.GetView();
}
} // namespace Quib
