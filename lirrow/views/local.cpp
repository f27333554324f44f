/*
 * Narrows a local database's browser to files the product opens and adds its folder commands.
 * RegisterLocal stores the file types on the maker library's object and registers the factory that
 * makes a Local for a database. OnFilter then drops rows from the results, while OnCreateView
 * attaches a header manager and a menu handler to the view. A filter choice runs from the menu to
 * SetFilter, which stores it on the database and refreshes, and the next Local's constructor picks
 * it up there. The registry and the filter are found by address on their owner objects, so storing
 * and querying must use the same address functions.
 */
#include "lirrow/views/local.h"

#include "app/constants.h"
#include "app/ui/presses.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/main_view.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "lirrow/file_metadata.h"
#include "lirrow/library.h"
#include "nimbrel/metadata.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/focus.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/keys.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace Tessaline::Lirrow
{
using namespace Strova;
namespace RAZ = Strova::RAZ;
using WText = Array<wchar_t>;
using Table = Quib::Database::Table;
using Column = Quib::Database::Column;

namespace
{
constexpr Key kLocalExtension("local");

Address RegistryAddress() { return Address(Data::Detail::TypeIndexOf<LocalFileTypes>(), Key()); }
Address FilterAddress() { return Address(Data::Detail::TypeIndexOf<ObjectOf<Local::Filter>>(), Key()); }

// Gives callers a valid reference where no style is set, so they need no null check of their own.
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
const RAZ::Style& Styled(const RAZ::Style* style) { return style ? *style : NullStyle(); }

// Climbs from the object through its parents. GetParent returns a reference, so the end of the
// chain is recognised by the address of the shared null object; the result is null when no
// MainView lies above.
MainView* FindMainView(RAZ::Object& from)
{
    const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    for (RAZ::Object* o = &from; o && o != none; o = &o->GetParent())
        if (auto* main = dynamic_cast<MainView*>(o)) return main;
    return nullptr;
}

// The action runs on mouse down, without waiting for the button to be released.
void OnClick(RAZ::Object& entry, const FnOfType<void()>& action)
{
    RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, action);
}

WText Wide(ArrayViewOfType<const char> text) { return ToWString(text); }
CView AsText(ArrayViewOfType<const u8> bytes) { return CView(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()); }

// WriteSchema looks for the older text below byte for byte, so spaces and line ends count: a
// schema indented in another way is not matched.
constexpr std::string_view kNameFirst = "<Structure>\n  <CString id=\"Name\"/>\n  <CString id=\"Path\"/>\n";
// What earlier builds wrote: the folder before the name.
constexpr std::string_view kPathFirst = "<Structure>\n  <CString id=\"Path\"/>\n  <CString id=\"Name\"/>\n";

void SaveText(const WText& path, std::string_view text)
{
    // Exactly the text's bytes are written, with no terminating zero.
    File::Save(path.GetView(), ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), u32(text.size())));
}

// The shipped schemas: written where no schema of that class is, so a user's edits stay. The
// name is the first text column, so browsers sort and label the rows by it, not by the folder;
// a schema as an earlier build wrote it gets its two text columns the other way round and keeps
// the rest.
void WriteSchema(Key classKey, const char* name, const WText& types)
{
    const WText path = Nimbrel::Local::GetSchemaPath(classKey);
    if (System::Exists(path.GetView()))
    {
        const Array<u8> bytes = File::Open(path.GetView());
        std::string text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
        const size_t at = text.find(kPathFirst);
        // A schema already in the new order, or without this block, is left untouched, so running
        // this at each start changes a file at most once.
        if (at == std::string::npos) return;
        text.replace(at, kPathFirst.size(), kNameFirst);
        SaveText(path, text);
        return;
    }
    std::string typeList;
    for (wchar_t c : types)
        typeList.push_back(static_cast<char>(c));
    const std::string xml = std::string("<Properties name=\"") + name +
                            "\" extensions=\"local\" relevance=\"Tessaline\" types=\"" + typeList + "\"/>\n" +
                            std::string(kNameFirst) +
                            "  <Enum id=\"FileType\"/>\n"
                            "  <Enum id=\"Type\"/>\n  <Enum id=\"Company\"/>\n  <Enum id=\"Category\"/>\n"
                            "  <Enum id=\"SubCategory\"/>\n  <Tags id=\"Tags\"/>\n  <Float32 id=\"bpm\"/>\n"
                            "  <Binary id=\"loop\"/>\n</Structure>\n";
    // The folder part of the path is created first, as the schema's folder may not exist yet.
    File::CreatePath(File::SplitFilename(path.GetView()).Get<0>());
    SaveText(path, xml);
}

// The separator goes in only once the text holds something: types a, b and c give "a;b;c", a
// single type stands alone and an empty list gives empty text.
WText JoinTypes(const Array<WText>& types)
{
    WText joined;
    for (const WText& type : types)
    {
        if (!joined.Empty()) joined.Push(L';');
        joined.Push(type.GetView());
    }
    return joined;
}

// Returns a view of the name's bytes, not a copy, so it must not outlive the table's records.
std::string_view NameOf(const Table& table, u32 row, const Column& column)
{
    // The row is widened to 64 bits before the multiplication: row 3 of 40-byte records starts at
    // byte 120, and 100000 rows of 50000 bytes would already overflow 32 bits.
    const u8* data = table.GetRecords().GetData() + u64(row) * table.GetRecordSize();
    Nimbrel::ConstRecord record(table, const_cast<u8*>(data), true);
    ArrayViewOfType<const u8> block = Nimbrel::GetRecordBlock(record, column);
    return std::string_view(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}
} // namespace

const ObjectClass Local::kObjectType(&Nimbrel::Extension::kObjectType, &RunTimeTypeIndex<Local>::value,
                                     "Tessaline::Lirrow::Local", Key("Tessaline::Lirrow::Local"));

// The result is borrowed from the maker library's object. The cast is unchecked and relies on the
// address carrying the type's index, so nothing but a LocalFileTypes may be stored there.
const LocalFileTypes* FindLocalFileTypes()
{
    if (!Quib::global) return nullptr;
    Strova::Object* found = nullptr;
    Quib::global->OnQueryObject(RegistryAddress(), found);
    return static_cast<const LocalFileTypes*>(found);
}

// Without a maker library the registry is not stored anywhere and goes away with this call;
// OnFilter then finds no types and lets no row of a table with a file type column through.
void RegisterLocal(const Array<WText>& fileTypes)
{
    Reference<LocalFileTypes> registry(new (*Strova::Detail::kStandardAllocator) LocalFileTypes());
    // Called for the entry it makes; the callback it returns is not needed, as OnFilter asks only
    // whether a type is present.
    for (const WText& type : fileTypes)
        registry->GetValue().Retrieve(type);
    if (Quib::global) Quib::global->OnStoreObject(RegistryAddress(), Reference<Strova::Object>(registry.Get()));
    Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
    RegisterLocalClass(*session);
    session->RegisterExtension(
        kLocalExtension,
        [](Nimbrel::Database& database, ArrayViewOfType<const u8>) {
            return Reference<Nimbrel::Extension>(new (*Strova::Detail::kStandardAllocator) Local(database));
        },
        ArrayViewOfType<const u8>());
    const Array<WText> samples = {WText(DSP::kWav), WText(DSP::kAIF), WText(DSP::kAIFF)};
    // The samples schema names three fixed audio formats, while the patches schema lists whatever
    // types the caller passed in.
    WriteSchema(kMySamples, "My Samples", JoinTypes(samples));
    WriteSchema(kMyPatches, "My Patches", JoinTypes(fileTypes));
}

// Starts with the filter that lets everything pass, the empty key and 0, then takes over the one
// an earlier extension left on the database. The database is held by a bare pointer, so it must
// outlive this object.
Local::Local(Nimbrel::Database& database)
    : m_database(&database), m_filter(Key(), 0)
{
    m_class = &kObjectType;
    Strova::Object* stored = nullptr;
    database.OnQueryObject(FilterAddress(), stored);
    if (stored) m_filter = static_cast<ObjectOf<Filter>*>(stored)->GetValue();
}

// A row stays only if it passes every test in force: file type, then empty field, then duplicate
// name. The rows that stay keep their order.
void Local::OnFilter(Table::Results& results)
{
    const Key column = Get<0>(m_filter);
    const bool duplicates = Get<1>(m_filter) != 0;
    const Table& table = *results.table;
    const Column* fileType = Nimbrel::GetColumnByID(table, kFileType);
    const Column* name = duplicates ? Nimbrel::GetColumnByID(table, kName) : nullptr;
    const Column* empty = column != Key() ? Nimbrel::GetColumnByID(table, column) : nullptr;
    // When a column that the filter needs is absent from this table, the results are left whole
    // instead of being emptied.
    if (!fileType || (duplicates && !name) || (column != Key() && !empty)) return;
    const LocalFileTypes* registry = FindLocalFileTypes();

    // The enumeration keys whose labels the product opens, sorted for bisection.
    Array<u32> types;
    // Rows store the file type as an enumeration key, not as text. Looking up each label once here
    // lets the row loop compare numbers only. With no registry or no column data the list stays
    // empty and no row passes.
    if (registry)
        if (const Nimbrel::ColumnData* data = Nimbrel::GetColumnData(*fileType))
            for (const auto& tag : data->IterateTags())
                if (registry->GetValue().Search(Wide(tag.value.GetView())) >= 0) types.Push(tag.key.value);
    std::sort(types.begin(), types.end());

    // Names counted by hashing; equal bytes, case kept.
    std::unordered_map<std::string_view, u32> counts;
    // Counts run over all incoming rows, before the tests below: a name on two rows counts 2 even
    // when one of them is then dropped for its file type.
    if (duplicates)
        for (u32 row : results.rows)
            ++counts[NameOf(table, row, *name)];

    // Keeps the table alive through the loop, as the names in the map point into its records.
    Reference<Table> keep(const_cast<Table*>(&table));
    Array<u32> kept;
    for (u32 row : results.rows)
    {
        u32 type = 0;
        const ArrayViewOfType<const u8> field = table.GetField(row, *fileType);
        // The copy takes at most four bytes and the rest stays zero, so an empty field reads as 0
        // and a one-byte field holding 5 reads as 5 on a little-endian machine.
        std::memcpy(&type, field.GetData(), std::min<u32>(4, field.GetSize()));
        if (!std::binary_search(types.begin(), types.end(), type)) continue;
        if (empty)
        {
            const ArrayViewOfType<const u8> raw = table.GetField(row, *empty);
            const u32 width = std::min<u32>(8, raw.GetSize());
            // A field is empty when its first eight bytes, or all of a narrower one, are zero. A
            // field of no width counts as empty too, since a test over nothing is true.
            if (!std::all_of(raw.GetData(), raw.GetData() + width, [](u8 b) { return b == 0; })) continue;
        }
        // Each row was counted above, so this lookup always finds an entry. A name seen once has 1
        // and is dropped; one seen twice keeps both rows.
        if (duplicates && counts[NameOf(table, row, *name)] < 2) continue;
        kept.Push(row);
    }
    // Assigned only after the loop, which still reads the old rows.
    results.rows = std::move(kept);
}

// Both types are checked first because the casts are unchecked; for other databases or views
// nothing is added.
void Local::OnCreateView(Strova::Object& object, Key)
{
    if (!m_database->Is<Nimbrel::Local::Database>() || !object.Is<Nimbrel::DatabaseView>()) return;
    Nimbrel::DatabaseView& view = static_cast<Nimbrel::DatabaseView&>(object);
    Reference<ViewManager> manager(new (*Strova::Detail::kStandardAllocator) ViewManager(*this, view));
    // Asks for the window events that OnAttachWindow depends on to show its invitation.
    manager->EnableOnAttachDetachWindow(true);
    manager->SetAlignment(0, 0, 3);
    manager->SetParent(view.GetClientArea(Nimbrel::DatabaseView::kHeaderArea));
    // The handler holds the extension by counted reference, as a refresh may replace it while the
    // view stays open. The view is captured by address instead: a counted reference inside its own
    // handler would keep the view alive for good.
    Reference<Local> self(this);
    RAZ::SetDelegate<Nimbrel::PopulateMenu>(view, [self, &view](RAZ::Object&, Nimbrel::PopulateMenu& message) {
        self->PopulateMenu(view, message.Arg1());
        return true;
    });
}

void Local::SetFilter(const Filter& filter)
{
    m_filter = filter;
    Strova::Object* stored = nullptr;
    m_database->OnQueryObject(FilterAddress(), stored);
    // A filter already stored is changed in place; only the first choice for a database stores a
    // new object.
    if (stored)
        static_cast<ObjectOf<Filter>*>(stored)->GetValue() = filter;
    else
        m_database->OnStoreObject(FilterAddress(), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                                 ObjectOf<Filter>(filter)));
    // Must come after the store: the refresh makes new extensions that read the stored filter, and
    // would otherwise bring back the previous one. This object may have been replaced by then, so
    // nothing of it is used afterwards.
    m_database->Refresh();
}

void Local::AddFolder(Nimbrel::DatabaseView&)
{
    const WText folder = RAZ::ShowFolderDialog(WText(L"Add Folder"), System::GetPath(System::kPathDesktop));
    // An empty path means no folder was chosen. The database's type is checked because the cast
    // below is not.
    if (folder.Empty() || !m_database->Is<Nimbrel::Local::Database>()) return;
    Nimbrel::Local::AddPath(static_cast<Nimbrel::Local::Database&>(*m_database), folder);
}

// Does nothing when the view is in no main view, or when the preferences have no folder page. The
// first such page is used.
void Local::ManagePaths(Nimbrel::DatabaseView& view)
{
    MainView* main = FindMainView(view);
    if (!main) return;
    Quib::PrefsDialog* prefs = main->GetPrefsDialog();
    if (!prefs) return;
    for (u32 i = 0; i < prefs->GetNumPages(); ++i)
        if (auto* folders = dynamic_cast<FolderDialog*>(&prefs->GetPage(i)))
        {
            // The page is selected before the dialog is shown, so it opens on the folders; the
            // class key then points it at this database's paths.
            prefs->SetIndex(i);
            main->ShowPrefsDialog();
            folders->ShowPaths(FolderDialog::kRepositoryPaths, m_database->GetClassKey());
            return;
        }
}

// Nothing is put between Path and Name, so the Path column has to end in its own separator:
// "C:/Kits/", "Kick" and "wav" give "C:/Kits/Kick.wav". A missing column adds nothing.
WText Local::GetItemPath(const Nimbrel::ConstRecord& record) const
{
    // The columns of the record's own table: a refresh may have rebuilt the one seen at first.
    const Table& table = record.GetTable();
    const Column* pathColumn = Nimbrel::GetColumnByID(table, kPath);
    const Column* nameColumn = Nimbrel::GetColumnByID(table, kName);
    Array<char> path;
    if (pathColumn) path.Push(AsText(Nimbrel::GetRecordBlock(record, *pathColumn)));
    if (nameColumn) path.Push(AsText(Nimbrel::GetRecordBlock(record, *nameColumn)));
    path.Push('.');
    path.Push(GetFileType(record, Nimbrel::GetColumnByID(table, kFileType), *m_database));
    // The columns hold UTF-8: widened byte by byte, a name with accents would name no file.
    WText wide;
    DecodeUTF8(path.GetView(), wide);
    return wide;
}

// The entry in the side file goes only after its file is deleted, so a file that stays keeps its
// metadata. Failures don't stop the loop; their names are gathered into one text such as "Could
// not delete a.wav, b.wav".
void Local::DeleteFiles(const Array<WText>& paths)
{
    WText failed;
    for (const WText& path : paths)
        if (!System::Delete(path.GetView()))
        {
            failed.Push(failed.Empty() ? WView(L"Could not delete ") : WView(L", "));
            failed.Push(File::SplitFilename(path.GetView()).Get<1>());
        }
        else
            RemoveSideFileEntry(path.GetView());
    if (!failed.Empty()) m_database->messages.Notify(failed.GetView());
}

void Local::PopulateMenu(Nimbrel::DatabaseView& view, RAZ::Menu& menu)
{
    // The menu's actions run after this call has returned, so they hold the extension and the view
    // by counted reference.
    Reference<Local> self(this);
    Reference<Nimbrel::DatabaseView> held(&view);
    const Nimbrel::DatabaseView::Selection& selection = view.GetSelection();
    if (selection.GetSize() != 0)
    {
        const Nimbrel::Query::Results& results = view.GetQuery().GetResults();
        Array<WText> paths;
        for (const auto& entry : selection)
        {
            // Selection keys are positions in the result rows, not row numbers of the table: with
            // rows 4, 7 and 9, key 2 means row 9. A key past the end of the current results is
            // skipped.
            if (entry.key >= results.rows.GetSize()) continue;
            const Table& table = *results.table;
            Nimbrel::ConstRecord record(table, const_cast<u8*>(table.GetRecords().GetData()) +
                                                   u64(results.rows[entry.key]) * table.GetRecordSize(), true);
            paths.Push(GetItemPath(record));
        }
        if (!paths.Empty())
        {
            // The actions capture copies of the paths, so a query that replaces the results before
            // the click does not affect them. "Show Location" uses the first path only, "Delete"
            // all of them.
            const WText first = paths[0];
            OnClick(menu.AddItem(WView(L"Show Location"), RAZ::Text::Clip(0)), [held, first] {
                MainView* main = FindMainView(*held);
                if (!main) return;
                FileBrowser& files = main->GetFileBrowser();
                main->ShowSidePane(files);
                files.Open(first.GetView(), false);
            });
            // Shift is read while the menu is being filled, so it must be held when the menu
            // opens; pressing it later adds no entry.
            if (System::GetModifierKeys() & System::kModifierShift)
                OnClick(menu.AddItem(WView(L"Delete"), RAZ::Text::Clip(0)), [self, paths] { self->DeleteFiles(paths); });
            menu.AddSeparator();
        }
    }
    OnClick(menu.AddItem(WView(L"Add Folder"), RAZ::Text::Clip(0)), [self, held] { self->AddFolder(*held); });
    OnClick(menu.AddItem(WView(L"Manage Folders"), RAZ::Text::Clip(0)), [self, held] { self->ManagePaths(*held); });
    menu.AddSeparator();

    const Key column = Get<0>(m_filter);
    const u32 duplicates = Get<1>(m_filter);
    RAZ::Menu& filters = menu.AddSubMenu(WView(L"Filter"), RAZ::Text::Clip(0));
    const struct
    {
        const wchar_t* text;
        Key column;
    } options[] = {{L"Show All", Key()},          {L"No Product", kCompany},        {L"No Type", kType},
                   {L"No Category", kCategory}, {L"No SubCategory", kSubCategory}, {L"No Tags", kTags}};
    for (const auto& option : options)
    {
        // Each entry carries the whole filter it will set. Only the column changes here and the
        // duplicates flag is passed on, so the two choices stay independent.
        const Filter next(option.column, duplicates);
        OnClick(RAZ::AddMenuOption(filters, WView(option.text), column == option.column),
                [self, next] { self->SetFilter(next); });
    }
    const bool extras = CheckFeature(kDuplicatesFeature) && m_database->GetClassKey() != kMySamples && kIsTessaline;
    if (extras)
    {
        filters.AddSeparator();
        // The reverse case: the column is kept and the flag flips between 0 and 1.
        const Filter next(column, duplicates == 0 ? 1u : 0u);
        OnClick(RAZ::AddMenuOption(filters, WView(L"Duplicates"), duplicates != 0), [self, next] { self->SetFilter(next); });
        menu.AddSeparator();
        menu.AddSubMenu(WView(L"Upload to..."), RAZ::Text::Clip(0));
    }
}

Local::ViewManager::ViewManager(Local& extension, Nimbrel::DatabaseView& view)
    : Lirrow::ViewManager(extension, view), local(extension)
{
}

WText Local::ViewManager::GetItemPath(const Table::ConstRecord& record, bool) { return local.GetItemPath(record); }

// Runs at each attachment to a window. The invitation appears only inside a main view, for a local
// database that has no folders yet.
void Local::ViewManager::OnAttachWindow()
{
    Nimbrel::DatabaseView& view = GetDatabaseView();
    // Removed before any of the returns below, so an invitation from an earlier attachment does
    // not stay once a folder has been added.
    RAZ::DiscardOverlay(view, kLocalOverlay);
    if (!FindMainView(view) || !GetDatabase().Is<Nimbrel::Local::Database>()) return;
    if (!static_cast<Nimbrel::Local::Database&>(GetDatabase()).GetPaths().Empty()) return;
    // A refresh gives the database new extensions, so a manager may belong to a replaced one. Only
    // a manager whose extension the database still holds puts up the overlay.
    bool ours = false;
    for (const Reference<Nimbrel::Extension>& extension : GetDatabase().GetExtensions())
        ours = ours || extension.Get() == &local;
    if (!ours) return;
    RAZ::Object& overlay = RAZ::AquireOverlay(view, kLocalOverlay, true, false);
    overlay.SetStyle(Styled(styles ? styles->browserOverlay : nullptr));
    auto* button = new (*Strova::Detail::kStandardAllocator) RAZ::Button(WText(L"Drop Folders Here"));
    button->SetStyle(Styled(styles ? styles->browserOverlayButton : nullptr));
    RAZ::SetTextClip(*button, RAZ::Text::Clip(0));
    button->SetAlignment(1, 1, 1);
    button->SetParent(overlay);
    Local* owner = &local;
    Nimbrel::DatabaseView* shown = &view;
    // A right press is no click on the invitation; the modal overlay keeps it.
    SetLeftPressHandler(*button, [owner, shown] { owner->AddFolder(*shown); });
}

Nimbrel::Database* GetCurrentDatabase(RAZ::Window& window)
{
    auto* main = dynamic_cast<MainView*>(&window.GetContent());
    if (!main) return nullptr;
    // The browser the repository view shows: the first one in the pane.
    RAZ::Core::Object* node = &main->GetDatabaseView();
    // Walks the tree depth first with its own stack instead of recursion. The starting object is
    // tested too, and the search ends at the first DatabaseView it meets.
    Array<RAZ::Core::Object*> stack;
    stack.Push(node);
    while (!stack.Empty())
    {
        RAZ::Core::Object* at = stack.GetLast();
        stack.Remove(stack.GetSize() - 1);
        if (auto* browser = dynamic_cast<Nimbrel::DatabaseView*>(at)) return &browser->GetDatabase();
        for (RAZ::Core::Object* child = at->GetFirstChild(); child; child = child->GetNextSibling())
            stack.Push(child);
    }
    return nullptr;
}
} // namespace Tessaline::Lirrow
