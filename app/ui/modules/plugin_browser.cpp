/*
 * Shows the plug-ins known to the module database as a list of collapsible groups, narrowed by
 * type, favourites and search text. Notices from the settings store or the database mark the pane
 * dirty, and the next update either covers it with a scan overlay or reconciles the kept groups
 * and rows with the database. An update ends in a filter pass that shows or hides existing rows,
 * so changing a filter needs no rebuild. Clicks and typing change the filter fields and then ask
 * for an update. A press on a row notes its record, and a following drag turns that record into a
 * module.
 */
#include "app/ui/modules/plugin_browser.h"

#include "app/ui/modules/module_database_impl.h"

#include "app/folders.h"
#include "app/ui/hints.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry.h"
#include "quib/kit/prefs_dialog.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/data/codec.h"
#include "strova/glx/animation.h"
#include "strova/glx/call_state.h"
#include "strova/glx/drag.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/desktop.h"
#include "strova/system/osx/keys.h"
#include "zove/core_module.h"
#include "zove/module.h"
#include "zove/network.h"

#include <cmath>
#include <cstdio>

namespace Tessaline
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;

const ObjectClass PluginBrowser::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<PluginBrowser>::value,
                                             "Tessaline::PluginBrowser", Key("Tessaline::PluginBrowser"));

namespace
{
constexpr u8 kPointerCursor = 8;
constexpr u8 kEnterFlags = RAZ::kEnterFade | RAZ::kEnterSize;
constexpr Key kAccordionOpen{"AccordionOpen"}, kAccordionClose{"AccordionClose"};
// The list's state while the Add VST Folder panel lies over the pane: its style ends the list
// above the panel's button.
constexpr Key kFolderPanel{"folder-panel"};

// A shared null object, so a missing style can still be passed on by reference and be asked for
// children in turn.
const RAZ::Style& Null() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
const RAZ::Style& Child(const RAZ::Style& style, const char* name)
{
    return *style.QueryChildByID(Key(std::string_view(name)), &Null());
}
// A style of the product's base set, or the null style before the set is made.
const RAZ::Style& Base(const RAZ::Style* Styles::*member)
{
    // Taking a member pointer lets the check for a missing set sit here, once, instead of at each
    // use of a base style.
    const RAZ::Style* chosen = styles ? styles->*member : nullptr;
    return chosen ? *chosen : Null();
}
PluginBrowser::WText Wide(const char* text)
{
    PluginBrowser::WText wide;
    // The step through unsigned char keeps a byte above 127 positive where char is signed: 0xE9
    // becomes 233, not -23. Bytes are widened one by one, with no UTF-8 decoding, so this suits
    // plain ASCII labels.
    for (; *text; ++text) wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
    return wide;
}
// Null while there is no Quib::global, so callers test the result before they read or write a
// setting.
File::PropertySet* GlobalStore() { return Quib::global ? &Quib::global->GetSettings() : nullptr; }


// GetParent returns a reference and cannot give a null pointer. A walk up the tree therefore ends
// by comparing addresses with the shared null instance.
bool IsNullObject(const RAZ::Object& o) { return &o == Strova::Detail::NullInstance<RAZ::Object>::instance; }
} // namespace

PluginBrowser::WText PluginBrowser::ScanText(float progress)
{
    // Rounded to the nearest whole number before the test for zero: 0.004 gives 0 and the text
    // without a figure, 0.426 gives "Scanning 43%".
    const long percent = std::lround(static_cast<double>(progress) * 100.0);
    if (percent == 0) return Wide("Scanning...");
    char text[32];
    std::snprintf(text, sizeof text, "Scanning %ld%%", percent);
    return Wide(text);
}

u64 PluginBrowser::GroupKey(WView name)
{
    // A multiply-by-33 hash that wraps at 64 bits. "A" gives 5381 * 33 + 65 = 177638 and "a" gives
    // 177670, so names that differ in case are separate groups.
    u64 h = 5381;
    for (wchar_t c : name) h = h * 33 + static_cast<u32>(c);
    return h;
}

// The id passed in is the record's default version, while the browser's table files the row under
// record.id. Later record lookups for the row go by pluginID.
PluginBrowser::Item::Item(PluginBrowser& owner, PluginID id, Vendor& group, const Record& record)
    : browser(owner), pluginID(id), vendor(&group), favourite(record.favourite)
{
    SetID(kItemKey);
    RAZ::SetText(*this, WText(record.name));
    SetMouseCursor(kPointerCursor);
    // The height from the thumbnail, the width the list's: a missing thumbnail still leaves a
    // row the whole width to click and drag.
    EnableAutoFit(false, true, false);
    // Inline orientations are along the flow, then across it: the group's body flows along y.
    SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    // Set before the frame's style, which is looked up as a child of the row's own.
    SetStyle(Child(owner.paneStyle, "Item"));
    frame.SetStyle(Child(GetStyle(), "Frame"));
    // With the mouse off for the frame, and for the picture later put in it, the row itself is the
    // source of mouse messages. OnMessage and the browser's OnClick both test for that.
    frame.EnableMouse(false, false);
    frame.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    frame.SetParent(*this);
}

// Throws the old picture away and asks for a new one, then brings the star into line with the
// favourite field. Callers that change the field must do so before they call Update.
void PluginBrowser::Item::OnUpdate()
{
    frame.Clear();
    // The hook may be unset or return null. The frame then stays empty and the row still works.
    if (g_createpluginimage)
    {
        bool hasImage = false;
        Reference<RAZ::Object> image = g_createpluginimage(pluginID, false, hasImage);
        if (!image.IsNull())
        {
            // An eighth of full size: a picture 800 units wide takes 100 in the list.
            RAZ::SetMagnification(*image, Key(), 0.125f);
            image->EnableMouse(false, false);
            image->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
            image->SetParent(frame);
        }
    }
    if (favourite)
        ShowFavouriteButton();
    else
        RemoveFavouriteButton();
}

void PluginBrowser::Item::ShowFavouriteButton()
{
    // An existing star is found by its ID and used again, so repeated calls, such as hovering over
    // a row that is already a favourite, add no second button.
    RAZ::Object* star = nullptr;
    for (RAZ::Core::Object* c = GetFirstChild(); c && !star; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == kFavouriteKey) star = static_cast<RAZ::Object*>(c);
    if (!star)
    {
        Reference<RAZ::Button> made(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
        made->SetStyle(Child(GetStyle(), "Favourite"));
        made->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationNear);
        made->SetID(kFavouriteKey);
        made->SetParent(*this);
        RAZ::Enter(*made, kEnterFlags);
        star = made.Get();
    }
    // A selected star marks a favourite. On a row that is merely hovered it is shown unselected,
    // as an offer to make it one.
    star->Select(favourite != 0);
}

void PluginBrowser::Item::RemoveFavouriteButton()
{
    for (RAZ::Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& star = static_cast<RAZ::Object&>(*c);
        if (star.GetID() != kFavouriteKey) continue;
        // The ID is cleared first because a star that is still leaving may remain a child for a
        // while. ShowFavouriteButton would otherwise find it and select a button about to vanish,
        // instead of making a new one.
        star.SetID(Key(0u));
        RAZ::Exit(star, true);
        return;
    }
}

bool PluginBrowser::Item::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // A message from a child, such as a click on the star, is left unhandled here.
    // PluginBrowser::OnClick deals with it.
    if (&source != this) return false;
    if (message.key == RAZ::Keys::kMouseEnter)
    {
        frame.SetState(kHover, 1000);
        ShowFavouriteButton();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseLeave)
    {
        // Moving onto the star also counts as leaving the row. The walk up from the object under
        // the mouse finds this row among its parents and keeps the hover state, or the star would
        // disappear as the mouse reached it.
        const RAZ::Object* under = RAZ::Core::desktop ? &RAZ::Core::desktop->GetMouseOver() : nullptr;
        for (const RAZ::Object* o = under; o && !IsNullObject(*o); o = &o->GetParent())
            if (o == this) return true;
        frame.ClearState(kHover);
        if (!favourite) RemoveFavouriteButton();
        return true;
    }
    return false;
}

// The widgets are built first, then the stored filter and collapsed groups are read, and Rebuild
// comes last, so the first update already works with the restored state.
PluginBrowser::PluginBrowser(RAZ::Object& view, Zove::Module& rootModule, HintFile* hints, const RAZ::Style& style)
    : registry(&Engine::PluginRegistry::Aquire(true)), rootView(view), root(rootModule),
      database(&ModuleDatabaseHolder::Acquire()), searchField(false),
      clearButton(), addFolderButton(Wide("Add VST Folder")), paneStyle(style)
{
    m_class = &kObjectType;
    // The argument is ignored: any signal from the store marks the list for a rebuild, whichever
    // setting it concerns.
    settingsListener = [this](u32) { Rebuild(); };
    if (File::PropertySet* store = GlobalStore()) settingsListener.Connect(store->GetSignal());
    databaseListener = [this]() { Rebuild(); };
    databaseListener.Connect(database->GetChangeSignal());

    SetStyle(style);
    SetFlow(RAZ::kFlowY);
    const RAZ::Style& headerStyle = Child(style, "Header");
    header.SetStyle(headerStyle);
    header.SetFlow(RAZ::kFlowX);
    // An inline child's first orientation runs along its parent's flow: the row keeps its own
    // height down the pane and spans its width.
    header.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    header.SetParent(*this);
    searchField.SetStyle(Child(headerStyle, "search"));
    // Fit along the row's flow gives the field the width that the buttons leave.
    searchField.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationNear);
    searchField.EnableAutoFit(false, true, false);
    searchField.SetParent(header);
    clearButton.SetStyle(Child(headerStyle, "clear"));
    clearButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    clearButton.SetParent(searchField);
    instrumentsButton.SetStyle(Child(headerStyle, "instruments"));
    instrumentsButton.SetParent(header);
    fxButton.SetStyle(Child(headerStyle, "fx"));
    fxButton.SetParent(header);
    separator.SetStyle(Child(headerStyle, "separator"));
    separator.SetParent(header);
    favouritesButton.SetStyle(Child(headerStyle, "favourites"));
    favouritesButton.SetParent(header);
    if (hints)
    {
        SetHint(instrumentsButton, *hints, Key("Instruments"));
        SetHint(fxButton, *hints, Key("FX"));
        SetHint(favouritesButton, *hints, Key("Favourites"));
    }

    scroller.SetStyle(Child(style, "Scroller"));
    scroller.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    scroller.GetContent().SetFlow(RAZ::kFlowY);
    scroller.SetParent(*this);

    // The panel gets its style here but no parent. OnUpdate links it to the pane when there is
    // nothing to list.
    emptyPanel.SetStyle(Base(&Styles::browserOverlay));
    emptyPanel.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    // The built-ins stay listed under it: only its button takes the mouse.
    emptyPanel.EnableMouse(false, false);
    addFolderButton.SetStyle(Base(&Styles::browserOverlayFolder));
    // At the foot of the pane: the panel lies over the list, and the built-ins stay readable.
    addFolderButton.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationFar);
    addFolderButton.SetParent(emptyPanel);

    const Zove::Module& module = root;
    // The filter lives in the root module's metadata and so belongs to that root, while the
    // collapsed groups further down come from the global store and are shared.
    if (File::ByteArray* stored = Quib::Detail::FindSetting(module.GetMetaData(), kFilterKey))
    {
        const Array<u8>& bytes = stored->GetValue();
        Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
        // Decoded into a temporary, so data that fails part way leaves the filter fields as they
        // were. The order of mask, type and text must match StoreFilter.
        Tuple<u8, u8, WText> filter;
        Data::Decode(decoder, filter);
        if (!decoder.HasFailed())
        {
            filterMask = filter.Get<0>();
            filterType = filter.Get<1>();
            searchText = std::move(filter.Get<2>());
        }
    }
    if (File::PropertySet* store = GlobalStore())
        if (File::ByteArray* stored = Quib::Detail::FindSetting(*store, kCollapsedKey))
        {
            const Array<u8>& bytes = stored->GetValue();
            Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
            Data::Decode(decoder, collapsedGroups);
            // This set is decoded in place and may be half filled after a failure. Emptying it
            // means that groups start open.
            if (decoder.HasFailed()) collapsedGroups = decltype(collapsedGroups)();
        }
    Rebuild();
}

PluginBrowser::~PluginBrowser()
{
    // Rows hold a plain reference to this browser. They are taken out of the tree before it goes,
    // in case something else still holds them.
    for (auto& item : items) item.value->Detach();
    for (auto& vendor : vendors) vendor.value->Detach();
}

void PluginBrowser::Rebuild()
{
    // Not shown with a rebuild waiting: the database tells of each rebuild of its own, many
    // in a scan, and a change marked each time would draw the whole window again. The waiting
    // update runs as the browser is shown.
    dirty = true;
    UpdateFromNotice();
}

// Groups under the new scheme have other names, so a filter pass is not enough. RebuildList moves
// the kept rows into the new groups and drops the old ones.
void PluginBrowser::SetGrouping(bool category)
{
    byCategory = category;
    Rebuild();
}

// Ends in Update and not Rebuild: the dirty flag stays as it is, so the buttons and the visible
// rows change while the groups and rows are kept.
void PluginBrowser::StoreFilter()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Encode(encoder, Tuple<u8, u8, WText>(filterMask, filterType, searchText));
    Quib::Detail::StoreSetting(root.GetMetaData(), kFilterKey, bytes.GetView());
    Update();
}

// Without a global store the set still works, but just for the life of this browser.
void PluginBrowser::StoreCollapsed()
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    Data::Encode(encoder, collapsedGroups);
    if (File::PropertySet* store = GlobalStore()) Quib::Detail::StoreSetting(*store, kCollapsedKey, bytes.GetView());
}

void PluginBrowser::AddFolder()
{
    // An empty result means no folder was chosen, and the list is left alone.
    const WText chosen = RAZ::ShowFolderDialog(Wide("Add VST Folder"), GetDefaultUserPath(true));
    if (chosen.GetSize() == 0) return;
    File::PropertySet* store = GlobalStore();
    if (!store) return;
    // The chosen folder is left out of the copy and then added at its end, so it is listed once:
    // with A, B and C stored, choosing B gives A, C, B.
    FolderList kept;
    for (WText& folder : GetUserFolders(*store, true))
        // Compared as spelled: "/VST/" and "/vst/" are two folders, and adding one must not drop
        // the other (and with it every plug-in the registry had from it).
        if (!(folder.GetView() == chosen.GetView())) kept.Push(std::move(folder));
    kept.Push(chosen);
    SetUserFolders(*store, true, kept);
}

void PluginBrowser::ManageFolders()
{
    // Animations are off for the length of this method, so the dialog and its page switch at once.
    RAZ::AnimationScope still(false);
    // The dialog belongs to some ancestor of the pane. The search stops at the nearest owner, and
    // nothing opens if that owner has no dialog or no FolderDialog page.
    for (RAZ::Object* o = this; o && !IsNullObject(*o); o = &o->GetParent())
    {
        auto* owner = dynamic_cast<PrefsDialogOwner*>(o);
        if (!owner) continue;
        Quib::PrefsDialog* dialog = owner->GetPrefsDialog();
        if (!dialog) return;
        for (u32 i = 0; i < dialog->GetNumPages(); ++i)
        {
            auto* page = dynamic_cast<FolderDialog*>(&dialog->GetPage(i));
            if (!page) continue;
            dialog->SetIndex(i);
            owner->ShowPrefsDialog();
            page->ShowPaths(FolderDialog::kVstPaths, Key());
            return;
        }
        return;
    }
}

void PluginBrowser::Refresh()
{
    // Read when the action runs, so Shift has to be held while the menu entry is chosen.
    const bool shift = (System::GetModifierKeys() & System::kModifierShift) != 0;
    registry->Refresh(false, false, shift);
}

PluginID PluginBrowser::MakeTarget(const Record& record) const
{
    // True when the type filter is on and set to FX. With the filter off, or set to instruments,
    // the other pin set is used, so one record can yield different versions depending on the
    // filter.
    const bool effect = (filterMask & kTypeBit) && (filterType & 2);
    Array<ModulePins> targets;
    targets.Push(effect ? ModulePins::Make(0, 0, 1, 1) : ModulePins::Make(1, 0, 0, 1));
    return FilterTargetVersion(record, targets, effect);
}

void PluginBrowser::OnUpdate()
{
    bool rebuilt = false;
    if (dirty)
    {
        // Cleared before the work, so a Rebuild that arrives meanwhile is kept for the next
        // update. During a scan the old rows stay under the overlay, and it takes a further
        // Rebuild to refresh the percentage or bring the new list.
        dirty = false;
        if (registry->IsScanning())
        {
            RAZ::Object& overlay =
                Quib::ShowProgressOverlay(*this, ScanText(registry->GetProgress()), Base(&Styles::browserOverlay), Quib::kOverlayID);
            // The handler holds the registry itself and not the browser, so Abort Scan does not
            // depend on the browser still being there.
            Reference<Engine::PluginRegistry> scanned(registry);
            // Presses with either button are consumed, so they do not act on what lies under the
            // overlay. The right one also opens the menu.
            RAZ::SetEventHandler(overlay, RAZ::Keys::kMouseDown, [scanned](RAZ::Object&, RAZ::Msg& message) {
                if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
                {
                    Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(Base(&Styles::menu));
                    menu->AddItem(WView(L"Abort Scan"), RAZ::Text::Clip(0));
                    RAZ::SetOnMenuSelect(*menu, [scanned](RAZ::Object&, u32) { scanned->AbortScan(); });
                }
                return true;
            });
        }
        else
        {
            Quib::DiscardOverlay(*this, Quib::kOverlayID);
            RebuildList();
            rebuilt = true;
        }
    }
    // After a rebuild the whole filter pass runs without animation, or a long list would fade in
    // row by row. For a plain filter change the current setting is kept.
    RAZ::AnimationScope animations(rebuilt ? false : RAZ::AnimationScope::st_enabled != 0);

    // Both must be missing: a user folder in which nothing was found, or a single known plug-in,
    // is enough to keep the panel away.
    const bool empty = GetUserFolders(GlobalStore() ? *GlobalStore() : File::PropertySet(), true).GetSize() == 0 &&
                       registry->GetPlugins().GetSize() == 0;
    if (empty)
    {
        if (&emptyPanel.GetParent() != this) emptyPanel.SetParent(*this);
        RAZ::Enter(emptyPanel, kEnterFlags);
        scroller.SetState(kFolderPanel, 0);
    }
    else
    {
        if (emptyPanel.IsLinked()) RAZ::Exit(emptyPanel, true);
        scroller.ClearState(kFolderPanel);
    }

    // Both are switched off first, then at most one is lit. With the type bit clear neither is,
    // whatever filterType holds.
    instrumentsButton.Select(false);
    fxButton.Select(false);
    if (filterMask & kTypeBit)
    {
        if (filterType == 1) instrumentsButton.Select(true);
        if (filterType == 2) fxButton.Select(true);
    }
    // The field refreshes only for a search set from outside: its own edits are already shown,
    // and the refresh would drop the selection that an undo step brings back.
    if (RAZ::GetText(searchField.GetContent()) != searchText)
    {
        RAZ::SetText(searchField.GetContent(), searchText);
        RAZ::Detail::CallVoid(*searchField.behaviour, Key("Update"));
    }
    if (searchText.GetSize() == 0)
        clearButton.SetState(kDisabled, -1);
    else
        clearButton.ClearState(kDisabled);
    favouritesButton.Select((filterMask & kFavouritesBit) != 0);

    FilterPass();
}

void PluginBrowser::FilterPass()
{
    // Headers are hidden first and brought back by their first matching row. A group with one
    // match out of three shows its header and that row, and a group with no match stays hidden.
    for (auto& vendor : vendors) RAZ::SkipExit(*vendor.value->header, false);
    // The record serves as a pattern and filterMask tells which of its fields count. The favourite
    // field can therefore be set to 1 regardless, since it matters just when kFavouritesBit is on.
    Record filter;
    filter.typeFlags = filterType;
    filter.favourite = 1;
    const ModuleDatabase::RecordsByID shown = database->GetRecordsByID(filterMask, filter, searchText.GetView());
    for (auto& entry : items)
    {
        Item& item = *entry.value;
        if (const Record* const* record = shown.SearchValue(entry.key))
        {
            RAZ::Enter(*item.vendor->header, kEnterFlags);
            // Copied before Update, because the row's OnUpdate reads it to decide on the star.
            item.favourite = (*record)->favourite;
            item.Update();
            RAZ::Enter(item, kEnterFlags);
        }
        else
            RAZ::SkipExit(item, false);
    }
}

void PluginBrowser::RebuildList()
{
    // Marks the groups and rows as dead, revives those the database still lists, and removes the
    // rest at the end. Objects that survive are used again and not remade.
    for (auto& vendor : vendors) vendor.value->alive = 0;
    for (auto& item : items) item.value->alive = 0;
    RAZ::Object& content = scroller.GetContent();
    // Mask 0 and an empty search ask for the unfiltered list. Rows that the filter excludes still
    // get an object, which FilterPass hides.
    const ModuleDatabase::RecordsByGroup groups = database->GetRecordsByGroup(0, Record(), WView(), byCategory);
    for (const auto& group : groups)
    {
        WText name = group.key;
        // Named before the key is made, so records without a vendor or category share one ordinary
        // group whose title can be remembered as collapsed.
        if (name.GetSize() == 0) name = Wide(byCategory ? "Uncategorised" : "No Vendor");
        const u64 key = GroupKey(name.GetView());
        Vendor* vendor;
        if (Reference<Vendor>* held = vendors.SearchValue(key))
        {
            vendor = held->Get();
            vendor->SetParent(content);
        }
        else
        {
            // Search gives a negative index for a title that is not in the set, so a group seen
            // for the first time starts open.
            const bool open = collapsedGroups.Search(Data::Legacy<WText>(name)) < 0;
            Reference<Vendor> made(new (*Strova::Detail::kStandardAllocator) Vendor(open));
            RAZ::SetText(*made->header, name);
            made->SetStyle(Child(paneStyle, "section"));
            made->EnableAutoFit(false, true, false);
            made->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            RAZ::SkipEnter(*made->header, kEnterFlags);
            made->SetParent(content);
            vendor = made.Get();
            vendors.Insert(key, std::move(made));
        }
        vendor->alive = 1;
        for (const auto& entry : group.value)
        {
            const Record& record = *entry.value;
            if (Reference<Item>* held = items.SearchValue(record.id))
            {
                Item& item = **held;
                // The kept row may belong to another group now, for instance after a switch from
                // vendor to category. Both the pointer and the parent must follow, since
                // FilterPass shows the header through item.vendor.
                item.vendor = vendor;
                item.SetParent(*vendor->body);
                item.alive = 1;
                item.Update();
                continue;
            }
            Reference<Item> made(new (*Strova::Detail::kStandardAllocator)
                                     Item(*this, database->GetDefaultVersion(record), *vendor, record));
            made->SetParent(*vendor->body);
            items.Insert(record.id, std::move(made));
        }
    }
    // Runs from the end because Remove shifts the later entries down. Going forward, removing
    // entry 1 would move entry 2 into its place and skip it.
    for (u32 i = items.GetSize(); i-- > 0;)
        if (!items.GetValue(i)->alive)
        {
            items.GetValue(i)->Detach();
            items.Remove(i);
        }
    // Rows go before groups. Each row left by now was pointed at a living group in the pass above,
    // so none refers to a group removed here.
    for (u32 i = vendors.GetSize(); i-- > 0;)
        if (!vendors.GetValue(i)->alive)
        {
            vendors.GetValue(i)->Detach();
            vendors.Remove(i);
        }
}

// Looked up afresh at each use, since a row can outlast the record it was made from. The result
// may be null, and callers check for that.
const PluginBrowser::Record* PluginBrowser::FindRecord(const Item& item) const
{
    return database->GetRecordByPluginID(item.pluginID, nullptr);
}

bool PluginBrowser::OnClick(RAZ::Object& source, u8 click)
{
    if (&source == &instrumentsButton || &source == &fxButton)
    {
        // The two buttons exclude each other and each switches itself off. With instruments on
        // (1), FX finds 1 & 2 = 0 and sets 2; pressing FX again finds its bit and clears both type
        // and mask.
        const u8 bit = &source == &instrumentsButton ? 1 : 2;
        if (filterType & bit)
        {
            filterType = 0;
            filterMask &= u8(~kTypeBit);
        }
        else
        {
            filterType = bit;
            filterMask |= kTypeBit;
        }
        StoreFilter();
        return true;
    }
    if (&source == &favouritesButton)
    {
        filterMask ^= kFavouritesBit;
        StoreFilter();
        return true;
    }
    if (&source == &clearButton)
    {
        // The press focused the button, which leaves with the text: typing goes on in the field.
        RAZ::Core::desktop->SetFocus(searchField.GetContent());
        searchText.Clear();
        filterMask &= u8(~kSearchBit);
        StoreFilter();
        return true;
    }
    if (&source == &addFolderButton)
    {
        AddFolder();
        return true;
    }
    // The test on browser ignores rows that belong to another instance.
    if (auto* item = dynamic_cast<Item*>(&source); item && &item->browser == this)
    {
        const Record* record = FindRecord(*item);
        if (!record) return true;
        // With bit 4 set the module is made at once and sent to the root view. Otherwise the
        // record is copied, not pointed to, so a drag that starts later does not depend on the
        // database keeping it.
        if (click & 4)
        {
            Reference<Zove::Module> module = database->CreateModule(static_cast<Zove::Network&>(root.GetNetwork()), MakeTarget(*record));
            if (!module.IsNull())
            {
                Data::Dynamic arguments;
                arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<Zove::Module>(), Key("module")),
                                        Reference<Strova::Object>(module.Get()));
                RAZ::Event::Send(*this, rootView, kOpenModule, std::move(arguments));
            }
        }
        else
            dragRecord = *record;
        return true;
    }
    if (source.GetID() == kFavouriteKey)
    {
        auto* item = dynamic_cast<Item*>(&source.GetParent());
        if (!item || &item->browser != this) return false;
        if (const Record* record = FindRecord(*item))
        {
            // A built-in module has no merged set: its stored user entry keeps its other values.
            ModuleDatabase::Properties edited(record->origin == 0 ? database->GetUserProperties(item->pluginID)
                                                                  : database->GetProperties(item->pluginID));
            // Flips the current value, taking it from the record and not from the row's own copy,
            // which may lag behind.
            const u8 value = record->favourite ? 0 : 1;
            Engine::PluginRecord::SetField(edited, kFavouriteKey, {&value, 1});
            // The row's favourite field is not written here. FilterPass copies it from the record
            // on a later update.
            database->SetProperties(item->pluginID, edited);
        }
        item->Update();
        return true;
    }
    return false;
}

bool PluginBrowser::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (const u8 click = RAZ::IsClick(message))
    {
        // Forgotten at each click, so a drag that begins on a button or a header cannot carry the
        // row pressed before it.
        dragRecord = Record();
        if (click & 2)
        {
            OpenMenu(source);
            return true;
        }
        return OnClick(source, click);
    }
    if (const RAZ::Point* delta = RAZ::IsDrag(message))
    {
        // A record without versions means that no row was pressed, and the drag is left to others.
        if (dragRecord.versions.GetSize() == 0) return false;
        if (RAZ::IsInitiatingDrag(*delta, 2.0f))
        {
            // The version is settled as the drag begins, under the filter in force then.
            const PluginID version = MakeTarget(dragRecord);
            Reference<RAZ::Object> picture;
            if (g_createpluginimage)
            {
                bool hasImage = false;
                picture = g_createpluginimage(version, true, hasImage);
                if (!picture.IsNull())
                    RAZ::SetMagnification(*picture, Key(), hasImage ? 0.25f : 0.125f);
            }
            // A plain object stands in when there is no picture, because StartDrag below
            // dereferences it.
            if (picture.IsNull()) picture = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
            OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key()), Reference<Strova::Object>(picture.Get()));
            Reference<Zove::Module> module = database->CreateModule(static_cast<Zove::Network&>(root.GetNetwork()), version);
            if (!module.IsNull()) RAZ::StartDrag(*picture, module, 1, 1);
        }
        return true;
    }
    if (message.key == RAZ::Keys::kTransaction && &source == &searchField.GetContent())
    {
        searchText = RAZ::GetText(searchField.GetContent());
        // The bit follows the text: typing the first letter sets it and deleting the last one
        // clears it.
        if (searchText.GetSize() != 0)
            filterMask |= kSearchBit;
        else
            filterMask &= u8(~kSearchBit);
        // The list narrows with each step of an edit, but the setting is written just once, when
        // the edit ends.
        if (RAZ::IsTransaction(message) == RAZ::kTransactionEnd)
            StoreFilter();
        else
            Update();
        return true;
    }
    if (message.key == kAccordionClose || message.key == kAccordionOpen)
    {
        auto* group = dynamic_cast<RAZ::Accordion*>(&source);
        if (!group) return false;
        Data::Legacy<WText> title(RAZ::GetText(*group->header));
        // Negative when the title is not in the set. The tests below use this to write the store
        // only when the set really changes.
        const s32 at = collapsedGroups.Search(title);
        if (message.key == kAccordionClose && at < 0)
        {
            collapsedGroups.Insert(title);
            StoreCollapsed();
        }
        else if (message.key == kAccordionOpen && at >= 0)
        {
            collapsedGroups.Remove(u32(at));
            StoreCollapsed();
        }
        return true;
    }
    return false;
}

Reference<RAZ::Menu> PluginBrowser::OpenMenu(RAZ::Object& clicked)
{
    Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(Base(&Styles::menu));
    using Action = FnOfType<void()>;
    // The callbacks sit in a shared array that the select handler keeps alive after this method
    // returns.
    auto actions = Reference<ObjectOf<Array<Action>>>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<Action>>());
    const auto add = [&](const wchar_t* text, bool enabled, Action action) {
        RAZ::Object& entry = menu->AddItem(WView(text), RAZ::Text::Clip(0));
        // The ID is the action's index: the size before the push, so 0 for the first entry and 1
        // for the second. Separators and the submenu take no number, so a position in the menu
        // would not match.
        entry.id = actions->GetValue().GetSize();
        if (!enabled) RAZ::Enable(entry, false);
        actions->GetValue().Push(std::move(action));
    };
    // The entries capture this reference, so the browser stays alive until the menu lets go of
    // them.
    Reference<PluginBrowser> self(this);
    add(L"Expand All", true, [self]() {
        // Emptied before the groups open, so OnMessage finds no title to remove and does not write
        // the store for each group. This also drops titles of groups not listed at present, such
        // as vendors while grouping by category.
        self->collapsedGroups = decltype(self->collapsedGroups)();
        for (auto& vendor : self->vendors) vendor.value->Open(true, false);
        self->collapsedGroups = decltype(self->collapsedGroups)();
        self->StoreCollapsed();
    });
    // Nothing is stored here: remembering the titles falls to the kAccordionClose branch of
    // OnMessage.
    add(L"Collapse All", true, [self]() {
        for (auto& vendor : self->vendors) vendor.value->Close(true);
    });
    menu->AddSeparator();
    if (CheckFeature(kGroupByFeature))
    {
        RAZ::Menu& groupBy = menu->AddSubMenu(WView(L"Group By"), RAZ::Text::Clip(0));
        RAZ::AddMenuOption(groupBy, WView(L"Company"), !byCategory);
        RAZ::AddMenuOption(groupBy, WView(L"Category"), byCategory);
        // Index 1 is the second option, Category, and index 0 is Company.
        RAZ::SetOnMenuSelect(groupBy, [self](RAZ::Object&, u32 index) { self->SetGrouping(index == 1); });
        menu->AddSeparator();
    }
    if (auto* item = dynamic_cast<Item*>(&clicked); item && &item->browser == this)
        if (const Record* record = FindRecord(*item); record && record->origin == 1)
        {
            // The IDs are copied out because the record pointer may no longer hold when an entry
            // is chosen.
            Array<u64> ids;
            // One version with user values is enough: with none on the first and two on the
            // second, Reset Properties is enabled and clears both versions.
            bool userProperties = false;
            for (const auto& version : record->versions)
            {
                ids.Push(version.value);
                if (database->GetUserProperties(version.value).GetEntries().GetSize() != 0) userProperties = true;
            }
            add(L"Reset Properties", userProperties, [self, ids]() {
                for (u64 id : ids) self->database->ClearUserProperties(id);
            });
            add(L"Edit Properties", true, [self, ids]() {
                if (g_showpluginpropertyeditor) g_showpluginpropertyeditor(*self, ids);
            });
            if (userProperties && database->CanUpdateDatabase())
                add(L"Update Database", true, [self, ids]() {
                    for (u64 id : ids) self->database->UpdateDatabase(id);
                });
            menu->AddSeparator();
        }
    // Sampled as the menu opens. Adding a folder and refreshing are disabled during a scan, while
    // managing folders stays available.
    const bool scanning = registry->IsScanning();
    add(L"Add VST Folder", !scanning, [self]() { self->AddFolder(); });
    add(L"Manage VST Folders", true, [self]() { self->ManageFolders(); });
    const bool folders = GlobalStore() && GetUserFolders(*GlobalStore(), true).GetSize() != 0;
    add(L"Refresh", folders && !scanning, [self]() { self->Refresh(); });
    RAZ::SetOnMenuSelect(*menu, [actions](RAZ::Object& entry, u32) {
        // An ID beyond the end of the array is ignored.
        const u64 index = entry.id;
        if (index < actions->GetValue().GetSize()) actions->GetValue()[u32(index)]();
    });
    Update();
    return menu;
}

// The constructor has already asked for a rebuild, so the caller has just to place the browser in
// a view and keep the reference.
Reference<PluginBrowser> CreatePluginBrowser(RAZ::Object& rootView, Zove::Module& root, HintFile* hints,
                                             const RAZ::Style& style)
{
    return Reference<PluginBrowser>(new (*Strova::Detail::kStandardAllocator) PluginBrowser(rootView, root, hints, style));
}
} // namespace Tessaline
