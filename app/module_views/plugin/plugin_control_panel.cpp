/*
 * Builds the tabs from a list of keys and keeps key i matched with page i, which is how saving,
 * restoring and finding a browser reach their content. State travels in nested frames: each tab's
 * bytes become a record under its key, the records and the selected tab become one body, and that
 * body is framed with a version for the property set. Reading undoes the same layers. Signals from
 * the module's metadata trigger both directions. Beside this run two waits, one for the patch
 * library's first rows and one for a presets database that is busy.
 */
#include "app/module_views/plugin/plugin_control_panel.h"

#include "app/folders.h"
#include "app/interface/structure.h"
#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_styles.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/module_views/view_styles.h"
#include "app/services.h"
#include "engine/plugins/plugin.h"
#include "nimbrel/local.h"
#include "nimbrel/session.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/osx_app.h"

#include <optional>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key, Strova::u8, Strova::u16, Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using PluginStyles::Child;

namespace
{
constexpr Key kSelect{"Select"};

// A tab look of the product sheet's "Header" group.
const RAZ::Style& TabStyle(const char* name) { return PluginStyles::Product(&Styles::header, name); }

Strova::Address SessionAddress() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<Nimbrel::Session>(), Key()); }
Strova::Address ButtonAddress() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Button>(), Key()); }

// The online library's start-up when the program has one (it registers the patch library's
// namespace), then the process's session.
Strova::Reference<Nimbrel::Session> AquireSession(Strova::Reference<Strova::Object>& started)
{
    // Runs before the session is taken. The result goes out through the parameter so that the
    // caller decides how long it lives; it stays null when there is no start-up.
    if (const auto start = Lirrow::GetServices().startLirrow) started = start();
    return Nimbrel::Session::Aquire();
}

// The button a tab's content keeps for the tab bar, or null.
RAZ::Object* FindTabButton(RAZ::Object& content)
{
    Strova::Object* found = nullptr;
    content.OnQueryObject(ButtonAddress(), found);
    // The pointer is used only after the type check, so content that keeps no button simply leaves
    // the header slot empty.
    return found && found->Is<RAZ::Object>() ? static_cast<RAZ::Object*>(found) : nullptr;
}
} // namespace

PluginControlPanel::PluginControlPanel(PluginViewImpl& owner)
    : view(owner), parameters(new (*Strova::Detail::kStandardAllocator) PluginParameters(owner)),
      headerSlot(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      saveButton(new (*Strova::Detail::kStandardAllocator) RAZ::Button())
{
    chunkListener = [this](u32 code) { OnNotify(code); };
    chunkListener.Connect(view.plugin.GetMetaData().GetSignal());
    Strova::Reference<Strova::Object> started;
    Strova::Reference<Nimbrel::Session> session = AquireSession(started);
    // Has to be stored before the tabs are made: CreateDatabaseView gets the session back from
    // this address.
    OnStoreObject(SessionAddress(), Strova::Reference<Strova::Object>(session.Get()));
    // What the start-up handed back keeps its registrations while the panel lives.
    if (!started.IsNull() && started.Get() != session.Get())
        OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Object>(), Key()), std::move(started));
    SetStyle(Child(ModuleViewStyle(Key("Vst")), "Browser"));

    saveButton->SetStyle(PluginStyles::Product(&Styles::presetmenu, "save"));
    RAZ::SetEventHandlerVoid(*saveButton, RAZ::Keys::kMouseDown, [this] { SavePreset(); });
    // The list is complete before the first page exists, so code that pairs keys with pages bounds
    // its index by both counts.
    keys = PluginRecords::PanelTabKeys(view.plugin.GetProcessor().IsSynth());
    // Each key adds exactly one page, in key order. A branch that added none or two would shift
    // every later page against its key.
    for (u32 key : keys)
        if (key == PluginRecords::kParametersKey.value)
            AddItem_(TabStyle("Params"), WView(), *parameters);
        else if (key == PluginRecords::kPatchLibraryClass)
            CreateDatabaseView(kPatchLibraryDomain, Key(key), TabStyle("Cloud"));
        else
        {
            Nimbrel::DatabaseView& presets = CreateDatabaseView(kUserPresetsDomain, Key(key), TabStyle("Files"));
            // Kept in the browser under the button address, where FindTabButton looks once this
            // tab is selected. The panel holds its own reference as well, so the button outlives
            // its stays in the header slot.
            presets.OnStoreObject(ButtonAddress(), Strova::Reference<Strova::Object>(saveButton.Get()));
        }
    pages->EnableClip(true);
    SelectTab(0);
    headerSlot->SetAlignment(1, 2, 1);
    headerSlot->SetParent(*tabBar);
    // Comes last because it needs the finished tabs: it decodes into the pages and may replace the
    // tab selected above.
    Restore();
}

PluginControlPanel::~PluginControlPanel()
{
    // Must run before Clear, since the encoding reads the pages and the selected tab.
    Store();
    // The browsers hold databases of the session in this panel's store: they go first.
    lirrowListener.Leave();
    Clear();
}

Nimbrel::DatabaseView& PluginControlPanel::CreateDatabaseView(Key domain, Key classKey, const RAZ::Style& tabStyle)
{
    Strova::Object* found = nullptr;
    OnQueryObject(SessionAddress(), found);
    Nimbrel::Session& session = *static_cast<Nimbrel::Session*>(found);
    Strova::Reference<Nimbrel::Database> database = session.Retrieve(domain, classKey);
    database->GetTable().GetContent();
    Strova::Reference<Nimbrel::DatabaseView> browser = Nimbrel::DatabaseView::Create(*database);
    AddItem_(tabStyle, WView(), *browser);
    browser->SetID(classKey);
    browser->SetStyle(PluginStyles::Product(&Styles::lirrow, "Content"));
    const bool library = domain == kPatchLibraryDomain;
    Nimbrel::Query& query = browser->GetQuery();
    // The first results install the table's default stages: the plug-in's come after them.
    query.GetResults();
    // Fitted even when there are no rows yet; for the patch library OnUpdateLirrow does it again
    // once the first rows arrive.
    PrepareQuery(view.plugin.GetProcessor(), library, query);
    // Only the patch library waits. A user presets tab without rows is left as it is, for its list
    // changes through ListUserPresets.
    if (library && query.GetResults().rows.Empty())
    {
        waitingForLirrow = true;
        // Without this the attach and detach passes that connect and drop the listener would not
        // be asked for.
        EnableOnAttachDetachWindow(true);
    }
    return *browser;
}

void PluginControlPanel::PrepareQuery(const Engine::PluginProcessor& processor, bool patchLibrary, Nimbrel::Query& query)
{
    const u32 word = PluginRecords::IdentifierWord(processor.GetPluginID());
    // The column keys are gathered first because RemoveStage changes the very list this loop
    // walks. An empty stage has no first entry to take a key from and is passed over.
    Strova::Array<Key> columns;
    for (const Nimbrel::Query::Stage& stage : query.GetStages())
        if (!stage.Empty()) columns.Push(stage[0].key);
    for (Key column : columns)
        query.RemoveStage(column);
    // The stage keeps the records of exactly this plug-in: the range is [word, word + 1).
    query.SetStage(Key("VSTs"), word, word + 1);
    query.SetStage(patchLibrary ? Key("Category") : Key("Type"), Strova::Array<Strova::Array<Key>>());
    query.SetStage(Key("Tags"), Strova::Array<Strova::Array<Key>>());
    // Saved after the three stages are set, so the default includes them and a return to it stays
    // narrowed to this plug-in.
    query.SaveAsDefault();
}

Nimbrel::DatabaseView* PluginControlPanel::FindDatabaseView(u32 key) const
{
    for (u32 i = 0; i < keys.GetSize() && i < pages->GetNumItems(); ++i)
        if (keys[i] == key && pages->GetItem(i).Is<Nimbrel::DatabaseView>())
            return static_cast<Nimbrel::DatabaseView*>(&pages->GetItem(i));
    return nullptr;
}

void PluginControlPanel::OnAttachWindow()
{
    TabGroup::OnAttachWindow();
    if (!waitingForLirrow) return;
    // Called directly rather than waiting for a message, since rows may have arrived while the
    // panel had no window. The same call connects the listener if there are still none.
    if (Nimbrel::DatabaseView* library = FindDatabaseView(PluginRecords::kPatchLibraryClass)) OnUpdateLirrow(*library);
}

void PluginControlPanel::OnDetachWindow()
{
    // Only the listener goes; the waiting flag stays set, so the next attach takes the wait up
    // again.
    lirrowListener.Leave();
    TabGroup::OnDetachWindow();
}

void PluginControlPanel::OnUpdateLirrow(Nimbrel::DatabaseView& library)
{
    // Held until the function returns, because the query work below may touch the interface from a
    // notification. With no desktop or renderer it stays empty.
    std::optional<RAZ::Core::Context> access;
    if (RAZ::Core::desktop && RAZ::Core::desktop->renderer) access.emplace();
    // Each message leads back into this function, so the test keeps a wait from connecting a
    // second time.
    if (!lirrowListener.IsConnected())
    {
        // The browser is one of the pages, which live as long as the panel.
        Nimbrel::DatabaseView* shown = &library;
        lirrowListener = [this, shown](WView) { OnUpdateLirrow(*shown); };
        lirrowListener.Connect(library.GetDatabase().messages);
    }
    // Still nothing to show: the listener stays connected and the next message asks again.
    if (library.GetQuery().GetResults().rows.Empty()) return;
    // The wait ends completely before the query is fitted: flag, window passes and listener all
    // go, so later messages no longer reset the stages.
    waitingForLirrow = false;
    EnableOnAttachDetachWindow(false);
    lirrowListener.Leave();
    PrepareQuery(view.plugin.GetProcessor(), true, library.GetQuery());
}

void PluginControlPanel::SavePreset()
{
    view.SaveAs(0u);
    ListUserPresets();
}

void PluginControlPanel::ListUserPresets()
{
    Nimbrel::DatabaseView* presets = FindDatabaseView(PluginRecords::kUserPresetsClass);
    if (!presets) return;
    // The save dialog opens in the user presets folder, the database's first folder or, while it
    // has none, the default one: that folder becomes the database's, so the tab lists the save.
    Nimbrel::Database& database = presets->GetDatabase();
    // Only a local database has a list of folders to extend; any other kind goes straight on to
    // the scan.
    if (database.Is<Nimbrel::Local::Database>())
    {
        auto& local = static_cast<Nimbrel::Local::Database&>(database);
        const WText folder = GetUserCommonPresetsFolder();
        bool held = false;
        for (const WText& path : local.GetPaths())
            held = held || (path.GetSize() <= folder.GetSize() &&
                            Strova::CaseInsensitive::Equal(
                                path.GetView(), Strova::ArrayViewOfType<const wchar_t>(folder.GetData(), path.GetSize())));
        // A folder that is unnamed or not yet on disk is not added. The check runs again at each
        // call, so it is taken in once it exists.
        if (!held && !folder.Empty() && Strova::System::IsFolder(folder.GetView())) Nimbrel::Local::AddPath(local, folder);
    }
    // A busy database drops the request, and the scan under way may have missed the new file.
    if (database.IsBusy())
    {
        // One clock listener serves any number of requests: three saves during a busy scan lead to
        // a single rescan afterwards.
        if (rescanWaiting.IsNull())
            rescanWaiting = Strova::System::CreateListener(Strova::System::kNotificationClock, this, &OnRescanClock);
        return;
    }
    database.Synchronise();
}

void PluginControlPanel::OnRescanClock(void* context)
{
    PluginControlPanel& panel = *static_cast<PluginControlPanel*>(context);
    Nimbrel::DatabaseView* presets = panel.FindDatabaseView(PluginRecords::kUserPresetsClass);
    // Still busy, so the listener is kept and the next tick tries again. If the presets tab cannot
    // be found, the wait ends without a scan.
    if (presets && presets->GetDatabase().IsBusy()) return;
    // Released last: it is the listener running now.
    Strova::Reference<Strova::System::Common::Callback> done(std::move(panel.rescanWaiting));
    if (presets) presets->GetDatabase().Synchronise();
}

bool PluginControlPanel::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The slot sits in the tab bar but is no tab.
    if (&source == headerSlot.Get()) return false;
    if (&source == pages.Get() && message.key == kSelect)
    {
        // A message without an index reads as 0xFFFFFFFF, which fails the bounds tests below: the
        // slot is emptied and nothing takes its place.
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        // The old button has to leave before the new one is parented, so the slot shows one at
        // most. Each pass must remove the first child or the loop would not end.
        while (RAZ::Core::Object* shown = headerSlot->GetFirstChild())
        {
            RAZ::Object& leaving = static_cast<RAZ::Object&>(*shown);
            RAZ::SkipExit(leaving, true);
            // An object that never entered has no exit to skip: it goes all the same.
            if (headerSlot->GetFirstChild() == shown) leaving.Detach();
        }
        if (index < pages->GetNumItems())
            if (RAZ::Object* button = FindTabButton(pages->GetItem(index)))
            {
                button->SetAlignment(0, 0, 3);
                button->SetParent(*headerSlot);
                RAZ::Enter(*button, 1);
            }
        // What was saved since the last scan is listed when the tab is looked at.
        if (index < keys.GetSize() && index < pages->GetNumItems() && keys[index] == PluginRecords::kUserPresetsClass)
            ListUserPresets();
    }
    // The base class still gets the message after the slot has been changed; only messages from
    // the slot itself stop above.
    return TabGroup::OnMessage(source, message);
}

void PluginControlPanel::OnUpdate() { parameters->Update(); }

u32 PluginControlPanel::GetTab() const { return pages->GetIndex(); }

void PluginControlPanel::SelectTab(u32 index)
{
    // An index past the last page leaves the selection alone. This matters for stored state: a
    // saved 2 does nothing on a panel with two tabs.
    if (index < pages->GetNumItems()) pages->SetIndex(index);
}

u16 PluginControlPanel::OnEncode(Strova::Data::Encoder& encoder) const
{
    Strova::Array<Strova::Array<u8>> bodies;
    for (u32 i = 0; i < keys.GetSize(); ++i)
    {
        // Each key yields a body, even an empty one, so bodies and keys share their index in the
        // loop that builds the records.
        Strova::Array<u8> body;
        RAZ::Object& content = i < pages->GetNumItems() ? pages->GetItem(i) : *Strova::Detail::NullInstance<RAZ::Object>::instance;
        if (content.Is<Nimbrel::DatabaseView>())
        {
            Strova::Data::Encoder own(body);
            static_cast<const Nimbrel::DatabaseView&>(content).Encode(own);
        }
        else if (keys[i] == PluginRecords::kParametersKey.value)
        {
            // The parameter list's bytes get a frame of their own carrying its version, which
            // OnDecode must unwrap; a browser's bytes are stored without this frame.
            Strova::Array<u8> own;
            Strova::Data::Encoder inner(own);
            const u16 version = parameters->OnEncode(inner);
            body = PluginRecords::FrameChunk(version, own.GetView());
        }
        bodies.Push(std::move(body));
    }
    // The records only view the bytes in the bodies, so the bodies must stay alive and unchanged
    // until EncodePanel has run.
    Strova::Array<PluginRecords::PanelRecord> records;
    for (u32 i = 0; i < keys.GetSize(); ++i) records.Push(PluginRecords::PanelRecord{keys[i], bodies[i].GetView()});
    const u32 tab = GetTab();
    // The tab is stored in one byte: 255 still fits, while 256 is written as 0 and not cut down by
    // the cast.
    const Strova::Array<u8> bytes = PluginRecords::EncodePanel(u8(tab < 256 ? tab : 0), records.GetView());
    encoder.Append(bytes.GetData(), bytes.GetSize());
    return PluginRecords::kControlPanelVersion;
}

bool PluginControlPanel::OnDecode(u16 version, Strova::Data::Decoder& decoder)
{
    // Another version is refused before any byte is taken, leaving tabs and selection as they are.
    if (version != PluginRecords::kControlPanelVersion) return false;
    const u32 size = decoder.GetRemaining();
    PluginRecords::PanelState state;
    if (!PluginRecords::DecodePanel(Strova::ArrayViewOfType<const u8>(decoder.Take(size), size), state)) return false;
    // Records are matched by key and not by position, so state from a panel with other tabs still
    // restores the shared ones; a record with an unknown key is ignored.
    if (!keys.Empty())
        for (const PluginRecords::PanelRecord& record : state.records)
            for (u32 i = 0; i < keys.GetSize() && i < pages->GetNumItems(); ++i)
            {
                if (keys[i] != record.key) continue;
                RAZ::Object& content = pages->GetItem(i);
                if (content.Is<Nimbrel::DatabaseView>())
                {
                    Strova::Data::Decoder inner(record.body.data, record.body.size);
                    static_cast<Nimbrel::DatabaseView&>(content).Decode(inner);
                    continue;
                }
                if (keys[i] != PluginRecords::kParametersKey.value) continue;
                PluginRecords::Chunk chunk;
                // A damaged frame costs only this tab its state; the other records are still
                // applied.
                if (!PluginRecords::ReadChunk(record.body, chunk)) continue;
                Strova::Data::Decoder inner(chunk.body.data, chunk.body.size);
                parameters->OnDecode(chunk.version, inner);
            }
    SelectTab(state.tab);
    return true;
}

void PluginControlPanel::Store() const
{
    Strova::Array<u8> body;
    Strova::Data::Encoder encoder(body);
    const u16 version = OnEncode(encoder);
    const Strova::Array<u8> chunk = PluginRecords::FrameChunk(version, body.GetView());
    StoreBytes(view.plugin.GetMetaData(), PluginRecords::kControlPanelKey, chunk.GetView());
}

void PluginControlPanel::Restore()
{
    const Strova::Array<u8>* stored = QueryBytes(view.plugin.GetMetaData(), PluginRecords::kControlPanelKey);
    if (!stored)
    {
        // Nothing stored means defaults, whereas a chunk that cannot be read, below, leaves the
        // panel as it stands.
        OnReset();
        return;
    }
    PluginRecords::Chunk chunk;
    if (!PluginRecords::ReadChunk(stored->GetView(), chunk)) return;
    Strova::Data::Decoder decoder(chunk.body.data, chunk.body.size);
    OnDecode(chunk.version, decoder);
}

void PluginControlPanel::OnNotify(u32 code)
{
    if (code == kReset)
        OnReset();
    else if (code == kDecoded)
        Restore();
    else if (code == kEncoding)
        Store();
}
} // namespace Tessaline
