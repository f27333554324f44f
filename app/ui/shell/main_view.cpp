/*
 * Assembles an editor window's content in the MainViewImpl constructor, then arranges it in
 * BuildLayout from two values, modeBits and sidePaneIndex. The first attachment to a window builds
 * the dialogs, and each attachment reads the stored values before laying out; ShowSidePane changes
 * both values and lays out again. OnUpdate refreshes the header buttons and takes posted notices,
 * which come back through ShowNotice. The view state goes into the instance's state when that is
 * encoded and when the view is destroyed. The last pane and folder go to the library settings on
 * detach, and are read back only for an instance that holds no view state. A static initialiser at
 * the end registers the creating functions with the editor services.
 */
#include "app/ui/shell/main_view_impl.h"

#include "app/constants.h"
#include "app/folders.h"
#include "app/instance.h"
#include "app/services.h"
#include "app/ui/presses.h"
#include "app/ui/control.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/device_pages.h"
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/shell/info_dialog.h"
#include "app/ui/tutorial.h"
#include "app/utilities.h"
#include "dsp/sample.h"
#include "dsp/sample_ref.h"
#include "engine/assignment_manager.h"
#include "engine/callback.h"
#include "engine/param_address.h"
#include "quib/kit/graphics_prefs.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/log.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/osx_app.h"
#include "zove/network.h"

#include <cmath>
#include <cstring>

namespace Tessaline
{
using namespace Strova;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;
using CView = ArrayViewOfType<const char>;

const ObjectClass MainView::kObjectType(&RAZ::Split::kObjectType, &RunTimeTypeIndex<MainView>::value, "MainView",
                                        Key("MainView"));

MainView::MainView(Instance& owner, Engine::Module& engineModule) : instance(owner), module(engineModule)
{
    m_class = &kObjectType;
}

MainView::~MainView() = default;

namespace
{
// These texts are shared with data outside the code: kBrowser is both the side bar's ID and the
// hint key of the open and close buttons, and kQuickStart names a library setting. Renaming
// kQuickStart would leave a user's stored choice unfound, and the guide would count as wanted
// again.
constexpr Key kScreenCapture{"ScreenCapture"}, kBrowser{"Browser"}, kSpecial{"special"},
    kResizable{"resizable"}, kQuickStart{"QuickStart"}, kNotification{"Notification"}, kBrowseTo{"BrowseTo"},
    kOpenFile{"OpenFile"}, kPath{"path"};

const RAZ::Style& Styled(const RAZ::Style* style)
{
    // A missing style becomes the one shared null instance, so callers can bind a reference
    // without a test. OnUpdate recognises "no style" by comparing addresses with this same
    // instance, so a freshly made empty style would not do here.
    return style ? *style : *Strova::Detail::NullInstance<RAZ::Style>::instance;
}
const RAZ::Style& HeaderChild(Key name)
{
    // Works before any style set is loaded: a null styles pointer gives the null style as header,
    // and the lookup is handed the null style as its fallback for a name the header lacks.
    const RAZ::Style& header = Styled(styles ? styles->header : nullptr);
    return *header.QueryChildByID(name, Strova::Detail::NullInstance<RAZ::Style>::instance);
}

void Place(RAZ::Object& object, u8 positioning, u8 x, u8 y) { object.SetAlignment(positioning, x, y); }

// The empty pane the program holds while no online library pane is installed.
class NullLirrowPane final : public iLirrowPane
{
public:
    void EnableBigView(bool) override {}
    // Every index answers the same area, so BuildLayout can place the player button in
    // GetClientArea(1) whichever pane is installed.
    RAZ::Object& GetClientArea(u32) override { return area; }
    void StartQuickSearch() override {}
    void Encode(Data::Encoder&) const override {}
    void Decode(Data::Decoder&) override {}

    RAZ::Object area;
};

Reference<iLirrowPane> CreateLirrowPane()
{
    // Key 11 answers the library's (domain, class) pair; nothing answered is (5381, 5381).
    const Array<u8> answer = Callback(Key(11u), ArrayViewOfType<const u8>());
    // Both words start as the empty key's value, so an answer shorter than eight bytes reads like
    // no answer at all. A longer answer is accepted and only its first eight bytes count.
    u32 words[2] = {Key().value, Key().value};
    if (answer.GetSize() >= 8) std::memcpy(words, answer.GetData(), 8);
    if (g_createlirrowpane)
    {
        Reference<iLirrowPane> made = g_createlirrowpane(Key(words[0]), Key(words[1]), Styled(styles ? styles->lirrow : nullptr));
        if (!made.IsNull()) return made;
    }
    // Reached when no creator is installed or when the creator returns null. The result is
    // therefore never null, and the rest of the view calls through lirrow without testing it,
    // unlike assignments.
    return Reference<iLirrowPane>(new (*Strova::Detail::kStandardAllocator) NullLirrowPane());
}

Reference<iAssignmentEditor> CreateAssignmentEditor(Instance& instance, HintFile& hints)
{
    // Null is a valid result here: the constructor then adds no assignment tab, and the forwarding
    // methods below test the reference before each call.
    return g_createassignmenteditor ? g_createassignmenteditor(instance, hints) : Reference<iAssignmentEditor>();
}

// The product view the dispatcher makes for the instance (key 9: the instance and the main view).
Editor* CreateProductView(Instance& instance, MainView& view)
{
    u8 arguments[16];
    Instance* instancePointer = &instance;
    // The conversion to Strova::Object* comes before the bytes are copied, because a base pointer
    // may differ from the derived one and the receiver gets nothing but raw bytes. The layout is
    // two 8-byte pointers: the instance at offset 0, the view at offset 8.
    Strova::Object* viewPointer = &view;
    std::memcpy(arguments, &instancePointer, 8);
    std::memcpy(arguments + 8, &viewPointer, 8);
    const Array<u8> answer = Callback(Key(9u), ArrayViewOfType<const u8>(arguments, 16));
    if (answer.GetSize() < 8) return nullptr;
    Strova::Object* made = nullptr;
    std::memcpy(&made, answer.GetData(), 8);
    // An answer that is too short, null or not an Editor ends as null, which makes the constructor
    // fall back to a plain Editor.
    return made ? dynamic_cast<Editor*>(made) : nullptr;
}

const velmo::Product& ProductOf(const Engine::Module& module)
{
    // A product number of 0 means the module's class names none, and the number from kClass is
    // used in its place.
    const u32 id = module.GetClass().parent->product;
    return velmo::Product::Retrieve(id ? id : kClass.parent->product);
}

// Both conditions must hold: the global switch and a resizable view. A fixed-size view changes its
// layout at once.
bool AnimationsAllowed(bool resizable) { return RAZ::AnimationScope::st_enabled && resizable; }

// The quick-start guide holds every click while it shows: whatever the layout brings up
// (a pane by its key, the player view) goes behind it, or the guide would hold the clicks
// of controls drawn over it.
void KeepGuideInFront(RAZ::Object& view)
{
    for (RAZ::Core::Object* c = view.GetFirstChild(); c; c = c->GetNextSibling())
        if (dynamic_cast<Tutorial*>(c))
        {
            // Raising the child reorders the sibling list being walked, so the loop must end here
            // and not go on to GetNextSibling. Only the first guide found is raised.
            c->SendTop();
            return;
        }
}
} // namespace

Reference<MainView> MainView::Create(Instance& instance, Engine::Module& module)
{
    return Reference<MainView>(new (*Strova::Detail::kStandardAllocator) MainViewImpl(instance, module));
}

// The order of the initialisers matters to the arguments: the file browser and the assignment
// editor are handed *hints, so hints must be set before them. Both listeners capture this; the
// root's metadata signal calls Update, which is how the undo and redo buttons follow a change in
// the network.
MainViewImpl::MainViewImpl(Instance& owner, Engine::Module& engineModule)
    : MainView(owner, engineModule),
      sessionListener(owner.GetState().GetSignal(), [this](u32 type) { OnSessionNotification(type, *this); }),
      rootListener(owner.GetNetwork().GetRoot().GetMetaData().GetSignal(), [this](u32) { Update(); }),
      hints(&HintFile::Retrieve(WView(kTessalineHintsTxt))), productStyles(&Styles::Aquire(engineModule.GetClass())),
      lirrow(CreateLirrowPane()), fileBrowser(owner, *hints), assignments(CreateAssignmentEditor(owner, *hints)),
      history(owner)
{
    // The product view; one the dispatcher did not initialise yet is initialised as an editor
    // initialises itself.
    productView = CreateProductView(owner, *this);
    if (productView.IsNull()) productView = Reference<Editor>(new (*Strova::Detail::kStandardAllocator) Editor(engineModule, 0));
    // The test keeps a view that the dispatcher has already initialised from being initialised
    // twice.
    if (!productView->initialised) productView->Initalise(kViewContextNone, 0);
    // Key presses that reach this view are forwarded to the product view, so it must exist by this
    // point.
    RAZ::Detail::BeginForwarding(*this, *productView, RAZ::Keys::kKeyDown);

    // The edit group before the header's right container; the info button at its end.
    Editor::Header& header = productView->EnableHeader();
    editGroup.InsertBefore(header.right);
    for (RAZ::Object* part : {&editSeparator, static_cast<RAZ::Object*>(&undo), static_cast<RAZ::Object*>(&redo),
                              &valueSeparator, static_cast<RAZ::Object*>(&valueDisplay)})
    {
        // Near and fit on each part: they line up inline in the order of this list, which is also
        // their order in the header.
        Place(*part, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        part->SetParent(editGroup);
    }
    Place(editGroup, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Place(infoSeparator, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    Place(info, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    infoSeparator.SetParent(header);
    info.SetParent(header);

    // The product's file types get the file item style unless the browser has one for them.
    const Editor::FileTypes types = productView->GetSupportedFileTypes();
    // Search gives a negative result for an unknown type, and only then is the generic file style
    // registered; a type the browser already knows keeps its own item style.
    for (const WText& type : types)
        if (fileBrowser.GetFileTypes().Search(type) < 0) fileBrowser.RegisterFileType(type.GetView(), Styled(styles ? styles->browserFileItem : nullptr));
    if (g_registerlocal) g_registerlocal(types);
    productView->SetParent(*this);

    // The order of these calls fixes the pane indices that are stored as sidePaneIndex: Lirrow 0,
    // Files 1, then the assignment editor 2 and History 3, or History 2 when there is no
    // assignment editor. Reordering them would make stored records open a different pane.
    AddSidePane(Styled(styles ? styles->headerCloud : nullptr), *lirrow, *hints, CView("Lirrow"));
    AddSidePane(Styled(styles ? styles->headerFiles : nullptr), fileBrowser, *hints, CView("Files"));
    if (!assignments.IsNull()) AddSidePane(Styled(styles ? styles->headerParams : nullptr), *assignments, *hints, CView("AsgnMngr"));
    AddSidePane(Styled(styles ? styles->headerHistory : nullptr), history, *hints, CView("History"));
    lirrow->Detach();

    // The product view's style before its properties are read.
    productView->ApplyStyle();
    // The product view's resize property decides for the whole window. It is copied to this view
    // and the side bar, and kept in resizable, which later governs animation, the split size, the
    // minimum size and AutoFit.
    resizable = RAZ::Detail::HoldsTrue(*productView, RAZ::Detail::kResizeX);
    if (resizable)
        sideBar.SetState(kResizable, 0);
    else
        sideBar.ClearState(kResizable);
    RAZ::SetFlag(*this, RAZ::Detail::kResizeX, resizable);
    RAZ::SetFlag(*this, RAZ::Detail::kResizeY, resizable);
    RAZ::SetFlag(sideBar, RAZ::Detail::kResizeX, resizable);

    // The application's "Preferences" command, whatever its key, toggles the dialog.
    commandListener.emplace(owner.GetSignal(), [this](Key) {
        // The dialog is built at the first window attachment, so a command arriving earlier does
        // nothing.
        if (prefs) prefs->Toggle();
    });

    SetLeftPressHandler(openBrowser, [this] { OnClickBrowserButton(); });
    SetLeftPressHandler(undo, [this] { instance.Undo(); });
    SetLeftPressHandler(redo, [this] { instance.Redo(); });
    SetLeftPressHandler(info, [this] { OnClickInfo(); });
    SetHint(openBrowser, *hints, kBrowser);
    SetHint(closeBrowser, *hints, kBrowser);
    SetHint(mainMenu, *hints, Key("MainMenu"));
    SetHint(undo, *hints, GetUndoHintID(false));
    SetHint(redo, *hints, GetUndoHintID(true));
    SetHint(info, *hints, Key("Info"));
    sideBar.SetID(kBrowser);
    sideBar.SetStyle(Styled(styles ? styles->browser : nullptr));
    headRow.SetStyle(Styled(styles ? styles->header : nullptr));
    mainMenu.SetStyle(Styled(styles ? styles->headerPopup : nullptr));
    paneStack.SetStyle(Styled(styles ? styles->browserSelector : nullptr));
    closeBrowser.SetStyle(Styled(styles ? styles->headerBrowser : nullptr));
    openBrowser.SetStyle(Styled(styles ? styles->headerBrowser : nullptr));
    undo.SetStyle(Styled(styles ? styles->headerUndo : nullptr));
    redo.SetStyle(Styled(styles ? styles->headerRedo : nullptr));
    info.SetStyle(Styled(styles ? styles->headerInfo : nullptr));
    for (RAZ::Object* separator : {&browserSeparator, &editSeparator, &valueSeparator, &infoSeparator})
        separator->SetStyle(Styled(styles ? styles->headerSeparator : nullptr));

    // Without the player feature no button is made here, and GetPlayerButton later supplies a bare
    // one.
    if (CheckFeature(kPlayer))
    {
        playerButton = Reference<RAZ::Button>(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
        playerButton->SetStyle(HeaderChild(kPlayer));
        SetLeftPressHandler(*playerButton, [this] { TogglePlayerView(); });
    }

    // Every sample format gets the sample item style.
    for (const WText& format : DSP::Sample::GetFormats())
        fileBrowser.RegisterFileType(format.GetView(), Styled(styles ? styles->browserSampleItem : nullptr));

    // The fixed parts: close button, separator, tabs and the menu in the head row; the head
    // row over the pane stack in the side bar; the hint pane over everything.
    sideBar.SetAxis(true, false, false, false);
    Place(headRow, RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    headRow.SetParent(sideBar);
    Place(paneStack, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    paneStack.EnableAutoSize(true, false);
    paneStack.SetParent(sideBar);
    tabStrip.SetParent(headRow);
    browserSeparator.SetParent(headRow);
    // The two SendBottom calls work as a pair. Each moves its part ahead of its siblings, so the
    // separator goes first and the close button then passes it, giving close button, separator,
    // tabs. Swapping the pairs would put the separator at the very front.
    browserSeparator.SendBottom();
    closeBrowser.SetParent(headRow);
    closeBrowser.SendBottom();
    Place(mainMenu, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    mainMenu.SetParent(headRow);
    Place(hintPane, RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationNear);
    hintPane.SetParent(*this);

    EnableOnAttachDetachWindow(true);
    // Whoever takes the network's notices (this view's update, or the program's clock for
    // what a worker posted), they show here.
    owner.SetNoticeViewer(&MainViewImpl::ShowNotice, this);
    Update();
}

MainViewImpl::~MainViewImpl()
{
    // The viewer goes first, so that no notice reaches a view that is being taken apart. The state
    // is written next, while the panes, the side bar's split and the preferences dialog it encodes
    // still exist.
    instance.RemoveNoticeViewer(this);
    WriteViewState();
    // Children and the pane list go before the panes held by value.
    Clear();
    sideBar.Clear();
    panes.Clear();
    tabs.Clear();
    playerButton = Reference<RAZ::Button>();
    // The pages were created on the preferences dialog, so their references are dropped before the
    // dialog itself is destroyed.
    pages.Clear();
    missingSamples.reset();
    prefs.reset();
}

// -- side panes and layout --

void MainViewImpl::AddSidePane(const RAZ::Style& style, RAZ::Object& pane, HintFile& file, CView name)
{
    // The index is the pane's place in three parallel lists, panes, tabs and names, and the tab's
    // press handler captures it. The lists must grow together, and removing or reordering entries
    // would send existing tabs to the wrong pane. A pane added after a layout gets its place in
    // the stack and strip at the next BuildLayout, which refills both.
    const u32 n = panes.GetSize();
    Reference<RAZ::Button> tab(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
    tab->SetStyle(style);
    SetLeftPressHandler(*tab, [this, n] { SelectSidePane(n); });
    SetHint(*tab, file, Key(std::string_view(name.data, name.size)));
    panes.Push(Reference<RAZ::Object>(&pane));
    tabs.Push(std::move(tab));
    names.Push(Array<char>(name));
}

void MainViewImpl::SelectSidePane(u32 index)
{
    if (index >= panes.GetSize()) return;
    // The old tab is cleared before the new one is marked, so choosing the current pane again
    // still ends with its tab selected. The bound is tested because a pane index read from a
    // record is not checked when it is read.
    if (sidePaneIndex < tabs.GetSize()) RAZ::Select(*tabs[sidePaneIndex], false);
    sidePaneIndex = static_cast<u8>(index);
    RAZ::Object& shown = paneStack.SetIndex(index);
    module.GetUsage().SetState(CView("Browser"), names[index].GetView());
    RAZ::Select(*tabs[index], true);
    shown.Focus();
}

void MainViewImpl::ShowPrefsDialog()
{
    if (prefs) prefs->Show();
}

void MainViewImpl::ShowSidePane(RAZ::Object& pane)
{
    for (u32 i = 0; i < paneStack.GetNumItems(); ++i)
        if (&paneStack.GetItem(i) == &pane)
        {
            SelectSidePane(i);
            // Assigned, not combined with the old bits: this also clears kPlayerViewShown, so the
            // rebuild leaves the player view and brings the product view back.
            modeBits = kSidePaneShown;
            BuildLayoutAnimated();
            return;
        }
}

RAZ::Button& MainViewImpl::GetPlayerButton()
{
    // BuildLayout selects and places the button without asking for the feature, so one must exist.
    // A button made here has no style and no press handler.
    if (playerButton.IsNull()) playerButton = Reference<RAZ::Button>(new (*Strova::Detail::kStandardAllocator) RAZ::Button());
    return *playerButton;
}

void MainViewImpl::BuildLayoutAnimated()
{
    // The scope object covers the whole of BuildLayout and must stay a named local; a temporary
    // would end before the layout runs.
    RAZ::AnimationScope scope(AnimationsAllowed(resizable));
    BuildLayout();
}

void MainViewImpl::BuildLayout()
{
    RAZ::Button& player = GetPlayerButton();
    RAZ::Select(player, (modeBits & kPlayerViewShown) != 0);
    // The player layout returns early and leaves the stack and the tab strip as they were. The
    // other branch rebuilds both, so nothing has to be undone here.
    if (modeBits & kPlayerViewShown)
    {
        // The library fills the window; the product view leaves the tree.
        lirrow->EnableBigView(true);
        player.SetParent(lirrow->GetClientArea(1));
        Place(*lirrow, RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        lirrow->SetParent(*this);
        productView->Detach();
        hintPane.SendTop();
        KeepGuideInFront(*this);
        return;
    }
    // The library may still hang directly on this view from the player layout. It is detached and
    // put back to its small form before it is added to the stack as an ordinary pane.
    lirrow->Detach();
    lirrow->EnableBigView(false);
    // Refilled from the lists on each pass, which is how panes added since the last layout appear.
    paneStack.Clear();
    tabStrip.Clear();
    for (u32 i = 0; i < panes.GetSize(); ++i)
    {
        tabs[i]->SetParent(tabStrip);
        paneStack.AddItem(*panes[i]);
    }
    // A pane index past the list (a stored one, or one kept from a longer list) is clamped.
    const u8 count = static_cast<u8>(panes.GetSize());
    // With the three panes Lirrow, Files and History, a stored index of 3 becomes min(3, 2) = 2
    // and opens History. The subtraction relies on at least one pane, which the constructor's
    // unconditional AddSidePane calls provide.
    sidePaneIndex = std::min<u8>(sidePaneIndex, static_cast<u8>(count - 1));
    SelectSidePane(sidePaneIndex);

    Editor::Header& header = productView->EnableHeader();
    if (modeBits & kSidePaneShown)
    {
        browserSeparator.InsertAfter(closeBrowser);
        browserSeparator.ClearState(kSpecial);
        openBrowser.Detach();
        sideBar.SetParent(*this);
        sideBar.SendBottom();
        if (sidePaneIndex < panes.GetSize())
        {
            paneStack.SetIndex(sidePaneIndex);
            module.GetUsage().SetState(CView("Browser"), names[sidePaneIndex].GetView());
            panes[sidePaneIndex]->Focus();
        }
        RAZ::Enter(sideBar, RAZ::kEnterFade | RAZ::kEnterSize);
    }
    else
    {
        // SelectSidePane above runs even when the side bar is hidden, and it records the pane as
        // in use and gives it the focus. This branch takes both back: the usage entry is cleared
        // and the product view is focused.
        module.GetUsage().ClearState(CView("Browser"));
        openBrowser.SetParent(header);
        openBrowser.SendBottom();
        browserSeparator.InsertAfter(openBrowser);
        browserSeparator.SetState(kSpecial, 0);
        productView->Focus();
        RAZ::Exit(sideBar, true);
    }
    RAZ::Select(closeBrowser, (modeBits & kSidePaneShown) != 0);
    player.SetParent(header);
    Place(*productView, RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    productView->SetParent(*this);
    hintPane.SendTop();
    KeepGuideInFront(*this);
    // A fixed-size window cannot be adjusted by the user, so it is fitted to its content after the
    // side bar has come or gone.
    if (!resizable && HasWindow()) GetWindow().AutoFit();
}

// -- window attach, detach, update --

void MainViewImpl::OnAttachWindow()
{
    // Attachment can happen more than once, while the dialogs, pages and guide are built a single
    // time. They cannot be built in the constructor because the dialogs need the window's
    // foreground.
    if (!dialogsBuilt)
    {
        dialogsBuilt = true;
        RAZ::Object& foreground = GetWindow().GetForeground();
        prefs.emplace(foreground, instance);
        missingSamples.emplace(instance, foreground);
        if constexpr (System::kApplicationType == 0)
        {
            pages.Push(Reference<RAZ::Object>(&CreateAudioDialog(*prefs)));
            pages.Push(Reference<RAZ::Object>(&CreateMidiDialog(*prefs)));
        }
        pages.Push(Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) FolderDialog(*prefs, module)));
        Quib::AddGraphicsDialog(*prefs, System::kApplicationType == 0 && resizable);
        pages.Push(Reference<RAZ::Object>(&CreateInfoDialog(*prefs)));
        // Notices raised inside the dialog go to the network and show at the next update.
        RAZ::SetEventHandler(*prefs, kNotification, [this](RAZ::Object&, RAZ::Msg& message) {
            // The text is looked up under the empty key; a message without one posts an empty
            // view, not a null pointer.
            const WText* text = RAZ::FindArgument<WText>(message, Key());
            instance.GetNetwork().PostMessage(text ? text->GetView() : WView());
            Update();
            return true;
        });
        // Offered once, when the view first opens; it waits while the preferences are shown.
        CreateTutorial(*this, GetProductHints(), false);
    }
    // This comes after the dialogs are built because the record's first field is decoded into the
    // preferences dialog; without one, DecodePrefs would skip the stored bytes. The library's last
    // pane is used only when the instance has no record at all, since a damaged one still returns
    // true.
    if (!ReadViewState()) ReadLastPane();
    RAZ::AnimationScope scope(false);
    // A stored mode may ask for the player view where the feature is off, so the bit is dropped
    // before the layout. The scope above it makes this layout appear without animation.
    if (!CheckFeature(kPlayer)) modeBits &= static_cast<u8>(~kPlayerViewShown);
    BuildLayout();
}

HintFile* MainViewImpl::GetProductHints() const
{
    // The product view fills the pointer if it answers for the HintFile type. It stays null
    // otherwise, and CreateTutorial then shows no guide.
    Strova::Object* found = nullptr;
    productView->OnQueryObject(Address(Data::Detail::TypeIndexOf<HintFile>(), Key()), found);
    return dynamic_cast<HintFile*>(found);
}

void MainViewImpl::OnDetachWindow() { WriteLastPane(); }

void MainViewImpl::OnUpdate()
{
    // The style the view came with gives the window its first size only: once the window has
    // its frame, the view measures what its parts need, and the window takes that as its
    // minimum. A window that cannot be resized keeps the size it opened at.
    const RAZ::Style& none = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    if (resizable && HasWindow() && &GetStyle() != &none)
    {
        const RAZ::Size frame = GetWindow().GetRect().size;
        // Setting the null style makes the address test above fail on later updates, so the switch
        // happens once. A frame with a zero side is passed over, and the next update tries again.
        if (frame.width > 0.0f && frame.height > 0.0f) SetStyle(none);
    }
    const Zove::Network& network = instance.GetNetwork();
    RAZ::Select(redo, network.CanRedo());
    RAZ::Select(undo, network.CanUndo());
    RAZ::Select(info, hintPane.Enabled());
    instance.TakeNotices();
    productView->Update();
}

void MainViewImpl::ShowNotice(void* context, WView text)
{
    // The context is the pointer given to SetNoticeViewer, so it must be a MainViewImpl* and
    // nothing else.
    auto& view = *static_cast<MainViewImpl*>(context);
    // The log keeps what the notice shows only for a few seconds; as UTF-8, since the log's
    // own narrowing keeps a name's non-ASCII letters as bytes no reader decodes.
    Strova::Array<char> utf8;
    Strova::EncodeUTF8(text, utf8);
    Strova::Debug::Print(RAZ::log, "Notice:", utf8);
    Quib::ShowNotification(*view.productView, WText(text));
}

void MainViewImpl::CreateTutorial(MainViewImpl& view, HintFile* file, bool force)
{
    if (!file) return;
    Quib::Library* library = Quib::Library::Get();
    // The guide is wanted when there is no library to ask, or when its setting is absent or true.
    // A stored false stops it unless force is set.
    const bool wanted = !library || Quib::Detail::GetFlag(library->GetSettings(), kQuickStart, true);
    if (!wanted && !force) return;
    auto* tutorial = new (*Strova::Detail::kStandardAllocator) Tutorial(view, view.GetPrefsDialog(), force);
    tutorial->RegisterHintFile(*file);
    tutorial->RegisterHintFile(*view.hints);
}

// -- the assignment editor, for the controls --

void Assign(MainView& view, Control& control, u32 kind)
{
    iAssignmentEditor* editor = view.GetAssignmentEditor();
    if (!editor) return;
    // The editor is switched to the kind and brought into view before the parameter is selected,
    // and learning starts last, so that it applies to the parameter just selected.
    editor->SetView(kind);
    view.ShowSidePane(*editor);
    Reference<Engine::ParamAddress, false> address = Engine::ParamAddress::Create(view.module, control.GetComponent(), control.GetIndex());
    editor->Select(*address);
    if (kind == ShellHooks::kMidiAssignment)
        editor->StartMidiLearn(false);
    else
        editor->AssignAutomationID(false);
}

void MainViewImpl::AssignFromContextMenu(RAZ::Object& control, u32 kind)
{
    // An object that is not a Control has no parameter to assign, and is ignored.
    if (auto* bound = dynamic_cast<Control*>(&control)) Assign(*this, *bound, kind);
}
void MainViewImpl::Select(const Engine::ParamAddress& address)
{
    // This and the next three forwarding calls do nothing while no assignment editor exists, so
    // callers need no test of their own.
    if (!assignments.IsNull()) assignments->Select(address);
}
void MainViewImpl::SetView(u32 kind)
{
    if (!assignments.IsNull()) assignments->SetView(kind);
}
void MainViewImpl::StartMidiLearn(bool flag)
{
    if (!assignments.IsNull()) assignments->StartMidiLearn(flag);
}
void MainViewImpl::AssignAutomationID(bool flag)
{
    if (!assignments.IsNull()) assignments->AssignAutomationID(flag);
}
const Zove::Module* MainViewImpl::GetMainModule() { return &module; }

// The controls' menus read and remove the instance's assignments of their parameter.
namespace
{
const Engine::AssignmentManager::Source* FindSource(MainView& view, const Zove::Param::Component& component, u32 index,
                                                    u32 kind)
{
    // The address is built only for the lookup and released on return. The pointer returned leads
    // into the manager's table and must not be kept across a change to it; null means the
    // parameter has no assignment of that kind.
    Reference<Engine::ParamAddress, false> address =
        Engine::ParamAddress::Create(view.module, component, index);
    const auto type = kind == ShellHooks::kMidiAssignment ? Engine::AssignmentManager::kMidi : Engine::AssignmentManager::kHost;
    return view.instance.GetAssignments().GetSource(type, *address);
}
} // namespace

s32 MainViewImpl::GetAssignment(const Zove::Param::Component& component, u32 index, u32 kind)
{
    const Engine::AssignmentManager::Source* source = FindSource(*this, component, index, kind);
    // -1 stands for no assignment, which leaves 0 free as a real source number.
    return source ? s32(source->GetNumber()) : -1;
}

void MainViewImpl::Unassign(const Zove::Param::Component& component, u32 index, u32 kind)
{
    // A copy: the source lives in the table the removal changes.
    if (const Engine::AssignmentManager::Source* source = FindSource(*this, component, index, kind))
        instance.GetAssignments().Unassign(Engine::AssignmentManager::Source(*source));
}

// -- the stored state --

void MainViewImpl::EncodePrefs(Data::Encoder& encoder) const
{
    if (prefs)
        prefs->Encode(encoder);
    else
        encoder.Append(u16(0));
}
void MainViewImpl::DecodePrefs(Data::Decoder& decoder)
{
    if (prefs)
        prefs->Decode(decoder);
    else
        decoder.Skip(2);
}
void MainViewImpl::EncodeAssignments(Data::Encoder& encoder) const
{
    if (!assignments.IsNull()) assignments->Encode(encoder);
}
void MainViewImpl::DecodeAssignments(Data::Decoder& decoder)
{
    if (!assignments.IsNull()) assignments->Decode(decoder);
}

void MainViewImpl::OnSessionNotification(u32 type, MainViewImpl& view)
{
    // The signal arrives while the state is being encoded, so the current view is written into it
    // in time to be part of the result.
    if (type == File::PropertySet::kEncoding)
        view.WriteViewState();
    else if (type == File::PropertySet::kRestored)
    {
        view.ReadViewState();
        view.Update();
    }
}

void MainViewImpl::WriteViewState()
{
    ViewStateFields fields;
    fields.mode = modeBits;
    fields.pane = sidePaneIndex;
    fields.split = GetSplitSize(sideBar);
    const Array<u8> bytes = EncodeViewState(*this, fields);
    sideBar.Realign();
    // Stored without a change notice of our own: the set is being encoded or the view closes.
    Quib::Detail::StoreSetting(instance.GetState(), kStateKey, bytes.GetView());
}

bool MainViewImpl::ReadViewState()
{
    const File::ByteArray* stored = Quib::Detail::FindSetting(instance.GetState(), kStateKey);
    if (!stored) return false;
    // A copy: the parts' decoders may store into the same set.
    const Array<u8> bytes = stored->GetValue();
    Data::Decoder decoder(bytes.GetView());
    ViewStateFields fields;
    fields.mode = modeBits;
    fields.pane = sidePaneIndex;
    // Bytes left over after a complete read count as damage too, not just a field cut short. The
    // fields that did read whole are still applied.
    if (!DecodeViewState(decoder, *this, fields) || !decoder.IsAtEnd())
    {
        instance.NoteDamagedState("the editor's view");
        instance.PostDamageNotice();
    }
    modeBits = fields.mode;
    sidePaneIndex = fields.pane;
    // A stored split from a resizable view is not applied to a fixed one.
    if (fields.splitRead && resizable) SetSplitSize(sideBar, fields.split);
    sideBar.Realign();
    return true;
}

void MainViewImpl::WriteLastPane()
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return;
    // The folder is taken from the browser even when another pane is selected, so both halves of
    // the record are current.
    const WText folder = fileBrowser.GetPath();
    const Array<u8> bytes = EncodeLastPane(sidePaneIndex, folder.GetView());
    Quib::Detail::StoreSetting(library->GetSettings(), kStateKey, bytes.GetView());
}

void MainViewImpl::ReadLastPane()
{
    // The product's factory presets folder is the default, and decoding replaces it only when the
    // record holds a whole folder. The pane index is not checked here; BuildLayout clamps it
    // afterwards.
    WText folder = GetFactoryPresetsFolder(ProductOf(module));
    if (Quib::Library* library = Quib::Library::Get())
        if (const File::ByteArray* stored = Quib::Detail::FindSetting(library->GetSettings(), kStateKey))
            DecodeLastPane(stored->GetValue().GetView(), sidePaneIndex, folder);
    fileBrowser.Open(folder.GetView(), false);
}
} // namespace Tessaline

namespace Tessaline
{
namespace
{
Strova::Object* CreateMainView(Instance& instance, Engine::Root& root)
{
    return new (*Strova::Detail::kStandardAllocator) MainViewImpl(instance, root);
}

// A pane the dispatcher adds (the plug-in browser): its tab takes the style the pane keeps, else
// the header style of its name.
void AddDispatchedPane(Strova::Object& view, Strova::Object& pane, CView name)
{
    auto* mainView = dynamic_cast<MainView*>(&view);
    auto* object = dynamic_cast<RAZ::Object*>(&pane);
    if (!mainView || !object) return;
    // A pane needs a hint file for its tab, so nothing is added while the main view has none, or
    // when either object is of the wrong type.
    HintFile* file = mainView->GetHints();
    if (!file) return;
    Strova::Object* tab = nullptr;
    object->OnQueryObject(SidePaneTabStyle(), tab);
    const RAZ::Style* style = dynamic_cast<const RAZ::Style*>(tab);
    // The name serves three ends: the ID of the fallback style in the header, the tab's hint key,
    // and the usage name recorded when the pane is selected.
    mainView->AddSidePane(style ? *style : HeaderChild(Key(std::string_view(name.data, name.size))), *object, *file, name);
}

// Linking the shell installs the main view, whatever the editor's table holds meanwhile.
const bool g_installed = [] {
    // The current table is fetched, two entries are replaced and the whole is put back, so
    // services installed by others survive. Starting from an empty table would erase them.
    EditorServices services = GetEditorServices();
    services.createMainView = &CreateMainView;
    services.addSidePane = &AddDispatchedPane;
    InstallEditorServices(services);
    return true;
}();
} // namespace
} // namespace Tessaline
