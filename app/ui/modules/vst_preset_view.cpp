/*
 * Adds the preset commands to a database view's menu and hooks the view up to package downloads
 * and tag chips. OnCreateView builds a manager for each database view and registers the download
 * class whose install step runs InstallChunkPackage; OnPopulateMenu then offers entries according
 * to the database's access rights. The result commands work on the query as it stands at the
 * click, turning row indexes into unique IDs and those into chunk paths. Populating the menu also
 * stores the paths function that a preview run looks up, so it has to come before such a run.
 */
#include "app/services.h"
#include "lirrow/views/view_manager.h"
#include "nimbrel/views/database_view.h"
#include "app/ui/modules/vst_presets.h"
#include "app/ui/modules/vst_presets_private.h"
#include "app/ui/styles.h"

#include "engine/global_notification.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "quib/clock.h"
#include "strova/data/hex.h"
#include "strova/glx/glx.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

#include <cstring>
#include <string>

namespace Tessaline
{
using namespace Strova;
namespace RAZ = Strova::RAZ;
using RAZ::Menu;
using RAZ::Style;
using Table = Quib::Database::Table;

namespace
{
using namespace VstPresetsDetail;
using WText = Array<wchar_t>;




// The files of one upload; held by the database view, so the next upload replaces it.
class Uploader final : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    Uploader(Nimbrel::Database& owner, Key key) : database(owner), chunk(key) { m_class = &kObjectType; }
    // The clock calls back with a bare pointer to this object, so it must be stopped before the
    // members go away.
    ~Uploader() override { clock.Stop(); }

    // Sending is not written yet: the list only empties once files are sent.
    static void OnClock(void* context)
    {
        Uploader& uploader = *static_cast<Uploader*>(context);
        // An upload that found no files ends here on its first tick, with the notice and without
        // further ticks.
        if (!uploader.files.Empty()) return;
        uploader.clock.Stop();
        Post(L"Uploading complete");
    }

    Nimbrel::Database& database;
    Key chunk;
    // The unique ID and chunk path of each listed item whose file was on disk when the command
    // ran.
    Array<Tuple<u32, WText>> files;
    Quib::Clock clock;
};

const ObjectClass Uploader::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Uploader>::value, "Uploader",
                                        Key("Uploader"));

// Counts the listed items whose chunk file is not on disk. With five rows and two files present,
// the notice asks for 3 items.
void DownloadResults(Nimbrel::DatabaseView& view, Key chunk)
{
    const Nimbrel::Database& database = view.GetDatabase();
    const Table::Results& results = view.GetQuery().GetResults();
    u32 count = 0;
    for (u32 row : results.rows)
        if (!System::Exists(database.GetChunkPath(UniqueIDOf(*results.table, row), chunk).GetView())) ++count;
    // The transfer itself is not written yet: the command ends with its notice.
    if (count == 0)
        Post(L"Nothing to Download");
    else
        Post(L"Requesting " + std::to_wstring(count) + L" items");
}

void UploadResults(Nimbrel::DatabaseView& view, Key chunk)
{
    Nimbrel::Database& database = view.GetDatabase();
    Reference<Uploader> uploader(new (*Strova::Detail::kStandardAllocator) Uploader(database, chunk));
    const Table::Results& results = view.GetQuery().GetResults();
    for (u32 row : results.rows)
    {
        const u32 id = UniqueIDOf(*results.table, row);
        // The path is tested first and moved into the list afterwards; it must not be read after
        // the move.
        WText path = database.GetChunkPath(id, chunk);
        if (System::Exists(path.GetView())) uploader->files.Push(Tuple<u32, WText>(id, std::move(path)));
    }
    uploader->clock.Start_(uploader.Get(), &Uploader::OnClock);
    Post(L"Uploading " + std::to_wstring(uploader->files.GetSize()) + L" previews");
    // The type index with an empty key gives one slot per view. The local reference ends with this
    // function, so the view's reference is what keeps the uploader and its running clock alive.
    view.OnStoreObject(Address(Data::Detail::TypeIndexOf<Uploader>(), Key()), Reference<Strova::Object>(uploader.Get()));
}

// The folder and the path of each plug-in's package; the packages are not written yet.
void WriteChunkPackages(const Nimbrel::Query& query)
{
    const Table::Results& results = query.GetResults();
    const Table& table = *results.table;
    // Null when the table has no such column; every row then falls into group 0, as do rows whose
    // field is shorter than four bytes.
    const Quib::Database::Column* column = table.FindColumn(Lirrow::kVstID);
    Sequence<u32, Array<u32>> groups;
    for (u32 row : results.rows)
    {
        const u32 plugin = column ? ReadU32(table.GetField(row, *column)) : 0;
        // Rows naming plug-ins 7, 9 and 7 give two groups: the first and third row's IDs under 7,
        // the second's under 9. The list is looked up anew for each row, so no pointer is kept
        // across an Insert.
        Array<u32>* list = groups.SearchValue(plugin);
        if (!list) list = &groups.Insert(plugin, Array<u32>());
        list->Push(UniqueIDOf(table, row));
    }
    WText folder(System::GetPath(System::kPathDesktop).GetView());
    folder.Push(ArrayViewOfType<const wchar_t>(L"vstpackages"));
    System::CreateDirectory(folder.GetView());
    for (const auto& group : groups)
    {
        WText path(folder);
        path.Push(L'/');
        const Array<char> hex = Data::BytesToHex(
            ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&group.key), 4), false);
        for (char c : hex)
            path.Push(static_cast<wchar_t>(c));
    }
}

class View final : public Lirrow::ViewManager
{
public:
    View(VstPresets& extension, Nimbrel::DatabaseView& view)
        : ViewManager(extension, view), databaseView(view), database(&view.GetDatabase())
    {
    }

    void OnPopulateMenu(Menu& menu, Key) override;

    // A plain reference, unlike the database below, which the manager retains.
    Nimbrel::DatabaseView& databaseView;
    Reference<Nimbrel::Database> database;
};

void OnEntry(RAZ::Object& entry, const FnOfType<void()>& action) { RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, action); }

void View::OnPopulateMenu(Menu& menu, Key)
{
    // The entries keep the view alive: a menu may outlive it.
    Reference<Nimbrel::DatabaseView> view(&databaseView);
    Reference<Nimbrel::Database> owner = database;
    // Without write access the menu gains just the installed-only option at the end.
    if (owner->CheckAccess(Nimbrel::kWrite))
    {
        // The view's results menu ends with a separator after its own entries.
        if (RAZ::Core::Object* last = menu.GetContent().GetLastChild()) last->Detach();
        RAZ::AddMenuSection(menu, ArrayViewOfType<const wchar_t>(L"Results"));
        OnEntry(menu.AddItem(ArrayViewOfType<const wchar_t>(L"Download Presets"), RAZ::Text::Clip(0)),
                [view] { DownloadResults(*view, Lirrow::kContent); });
        OnEntry(menu.AddItem(ArrayViewOfType<const wchar_t>(L"Download Previews"), RAZ::Text::Clip(0)),
                [view] { DownloadResults(*view, Lirrow::kPreview); });
        // The function is fetched while the menu is built, not at the click. With no session, no
        // holder or an empty holder it stays null, and the entry is still listed but does nothing.
        VstPresets::RenderPreviewsFn render = nullptr;
        if (Nimbrel::session)
            if (const ObjectOf<VstPresets::RenderPreviewsFn>* holder = VstPresets::FindRenderPreviewsHolder(*Nimbrel::session))
                render = holder->GetValue();
        // The preview run finds its paths function through the database and gives up with a notice
        // when there is none, so it has to be stored before "Generate Previews" can be chosen.
        // Repeated menus reuse the same holder.
        VstPresets::StorePathsFn(*owner, &VstPresets::GetItemPaths);
        menu.AddSeparator();
        OnEntry(menu.AddItem(ArrayViewOfType<const wchar_t>(L"Generate Previews"), RAZ::Text::Clip(0)),
                [view, render] {
                    if (render) render(view->GetQuery());
                });
        OnEntry(menu.AddItem(ArrayViewOfType<const wchar_t>(L"Upload Previews"), RAZ::Text::Clip(0)),
                [view] { UploadResults(*view, Lirrow::kPreview); });
        // Nested in the write check, so this entry needs both rights.
        if (owner->CheckAccess(Nimbrel::kAdmin))
        {
            menu.AddSeparator();
            OnEntry(menu.AddItem(ArrayViewOfType<const wchar_t>(L"Create Previews Package"), RAZ::Text::Clip(0)),
                    [view] { WriteChunkPackages(view->GetQuery()); });
        }
        menu.AddSeparator();
    }
    // One reading serves both as the state shown and as the value the click inverts: a menu built
    // while the setting was true stores false.
    const bool shown = VstPresets::ReadInstalledOnly();
    OnEntry(RAZ::AddMenuOption(menu, ArrayViewOfType<const wchar_t>(L"Show installed VSTs only"), shown), [owner, shown] {
        VstPresets::StoreInstalledOnly(!shown);
        owner->Refresh();
    });
}

// The fallback wherever a style reference is required but no style is found.
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }

// A new chip for the tag cloud, which keeps it.
RAZ::Object& GetTagImage(const Quib::Database::Column&, Key)
{
    RAZ::Object& icon = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    // Both the style table and its entry may be null; either case gives the chip the null style
    // instead of a failed lookup.
    const Style* lirrow = styles ? styles->lirrow : nullptr;
    icon.SetStyle(lirrow ? *lirrow->QueryChildByID(Key(0x7C86CB0Eu), &NullStyle()) : NullStyle());
    return icon;
}
} // namespace

void VstPresets::OnCreateView(Strova::Object& object, Key)
{
    // The cast below is unchecked, so objects of other types have to be turned away here.
    if (!object.Is<Nimbrel::DatabaseView>()) return;
    Nimbrel::DatabaseView& view = static_cast<Nimbrel::DatabaseView&>(object);
    Reference<View> manager(new (*Strova::Detail::kStandardAllocator) View(*this, view));
    Nimbrel::Database* owner = &database;
    Lirrow::DownloadClass functions;
    functions.confirm = [](Key, ArrayViewOfType<const char>, Array<u8>&) { return true; };
    // The view's database, retained by the install function while the manager holds it.
    Reference<Nimbrel::Database> keep(owner);
    // Capturing the reference by value keeps the database alive for an install that runs after the
    // view has closed. The result and the progress are those of InstallChunkPackage.
    functions.install = [keep](const Quib::DownloadManager::Item& item, ArrayViewOfType<const wchar_t> path,
                               float& progress) { return InstallChunkPackage(item, path, progress, *keep); };
    functions.done = [](const Quib::DownloadManager::Item&) {};
    manager->RegisterDownloadClass(kKey, functions);
    view.RegisterTagVisualiser(Lirrow::kProduct, &GetTagImage);
    manager->SetAlignment(0, 0, 3);
    manager->SetParent(view.GetClientArea(0));
}
} // namespace Tessaline
