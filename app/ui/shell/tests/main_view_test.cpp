// The main window view over a live instance in a toolkit window: its panes and layout, its
// keys and menu, its stored state, and the control menus' Assign. The product view is a plain
// editor answered by the dispatcher; the Lirrow pane and the assignment editor are the
// recording fakes of testing/.
#include "app/ui/shell_hooks.h"

#include "app/constants.h"
#include "app/services.h"
#include "app/ui/control.h"
#include "app/ui/shell/main_view_impl.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/shell/tests/windowed_instance_fixture.h"
#include "app/ui/tutorial.h"
#include "app/utilities.h"
#include "engine/param_address.h"
#include "quib/settings.h"
#include "strova/data/codec.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/file/log.h"
#include "zove/transaction.h"
#include "quib/kit/prefs_dialog.h"
#include "testing/captured_channel.h"
#include "testing/fake_assignment_editor.h"
#include "testing/fake_nimbrel_view.h"
#include "testing/source_dir.h"
#include "testing/tool_runner.h"
#include "app/ui/drag_manager.h"
#include "dsp/sample_ref.h"
#include "strova/glx/desktop.h"
#include "quib/kit/notifications.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/tests/sheet_fixture.h"
#include "engine/players/tests/render_support.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::MainView;
using Tessaline::MainViewImpl;
using FakeLirrow = Testing::FakeNimbrelViewOf<Tessaline::iLirrowPane>;
using FakeAssignments = Testing::FakeAssignmentEditorOf<Tessaline::iAssignmentEditor, Tessaline::Engine::ParamAddress>;
using Bytes = std::vector<u8>;

FakeLirrow* g_lirrow = nullptr;
FakeAssignments* g_assignments = nullptr;
bool g_resizable = false;

Array<wchar_t> Wide(const std::string& text)
{
    Array<wchar_t> wide;
    for (char c : text)
        wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}
std::string Narrow(const Array<wchar_t>& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow.push_back(static_cast<char>(c));
    return narrow;
}

// The product view: an editor of the root that says whether it may be resized.
class ProductView : public Tessaline::Editor
{
public:
    explicit ProductView(Tessaline::Engine::Module& module) : Editor(module, 0)
    {
        RAZ::SetFlag(*this, RAZ::Detail::kResizeX, g_resizable);
    }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override
    {
        if (const System::KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown)) keys.push_back(code);
        return Editor::OnMessage(source, message);
    }
    std::vector<u32> keys;
};

class MainViewTest : public ShellTest::WindowedInstanceFixture
{
protected:
    void SetUp() override
    {
        WindowedInstanceFixture::SetUp();
        Tessaline::Styles::Aquire(Tessaline::kClass);
        saved = Tessaline::GetEditorServices();
        Tessaline::EditorServices services = saved;
        services.createRootView = [](Tessaline::Instance&, Tessaline::Engine::Root& root) -> Strova::Object* {
            return new (*Strova::Detail::kStandardAllocator) ProductView(root);
        };
        services.createPluginBrowser = nullptr;
        Tessaline::InstallEditorServices(services);
        Tessaline::g_createlirrowpane = [](Strova::Key, Strova::Key, const RAZ::Style&) {
            g_lirrow = new (*Strova::Detail::kStandardAllocator) FakeLirrow();
            return Reference<Tessaline::iLirrowPane>(g_lirrow);
        };
        Tessaline::g_createassignmenteditor = [](Tessaline::Instance&, Tessaline::HintFile&) {
            g_assignments = new (*Strova::Detail::kStandardAllocator) FakeAssignments();
            return Reference<Tessaline::iAssignmentEditor>(g_assignments);
        };
        g_resizable = false;
    }
    void TearDown() override
    {
        Close();
        Tessaline::g_createlirrowpane = nullptr;
        Tessaline::g_createassignmenteditor = nullptr;
        Tessaline::InstallEditorServices(saved);
        Tessaline::GetFeatures().entries.clear();
        WindowedInstanceFixture::TearDown();
    }

    MainViewImpl& Open()
    {
        view = MainView::Create(*instance, instance->GetRoot());
        window->SetContent(*view);
        return Impl();
    }
    void Close()
    {
        if (view.IsNull()) return;
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        view = Reference<MainView>();
    }
    MainViewImpl& Impl() { return static_cast<MainViewImpl&>(*view); }

    static bool Press(MainViewImpl& impl, u32 code, bool repeat = false, u8 modifiers = 0)
    {
        RAZ::KeyDownMsg message(static_cast<System::KeyCode>(code), repeat, Flags<u8>{modifiers});
        return impl.OnMessage(impl, message);
    }
    static std::vector<std::string> Names(MainViewImpl& impl)
    {
        std::vector<std::string> names;
        for (const Array<char>& name : impl.names)
            names.emplace_back(name.GetData(), name.GetSize());
        return names;
    }
    static std::vector<const RAZ::Core::Object*> Children(const RAZ::Core::Object& object)
    {
        std::vector<const RAZ::Core::Object*> children;
        for (const RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
            children.push_back(c);
        return children;
    }
    Bytes Stored()
    {
        const ArrayViewOfType<const u8> bytes = Quib::Detail::GetSetting(instance->GetState(), MainView::kStateKey);
        return Bytes(bytes.data, bytes.data + bytes.size);
    }

    static constexpr u8 kControl = System::kModifierCommand, kShift = System::kModifierShift,
                        kAlt = System::kModifierOption;
    Tessaline::EditorServices saved;
    Reference<MainView> view;
};

TEST_F(MainViewTest, ItsTypeRecordIsASplitNamedMainView)
{
    EXPECT_EQ(MainView::kObjectType.parent, &RAZ::Split::kObjectType);
    EXPECT_STREQ(MainView::kObjectType.name, "MainView");
    MainViewImpl& impl = Open();
    EXPECT_TRUE(impl.Is<RAZ::Split>());
    EXPECT_TRUE(impl.Is<MainView>());
    // The widgets find the hooks on their nearest ancestor.
    EXPECT_EQ(Tessaline::FindShellHooks(impl.undo), &impl);
    EXPECT_EQ(Tessaline::FindShellHooks(impl.undo)->GetValueDisplay(), &impl.valueDisplay);
}

TEST_F(MainViewTest, TheFourPanesStandInOrderAndTheFirstIsShown)
{
    MainViewImpl& impl = Open();
    EXPECT_EQ(Names(impl), (std::vector<std::string>{"Lirrow", "Files", "AsgnMngr", "History"}));
    EXPECT_EQ(impl.paneStack.GetNumItems(), 4u);
    EXPECT_EQ(impl.paneStack.GetIndex(), 0u);
    EXPECT_EQ(&impl.paneStack.GetItem(0), g_lirrow);
    EXPECT_EQ(impl.tabStrip.GetNumChildren(), 4u);
    EXPECT_TRUE(impl.tabs[0]->CheckState(RAZ::Object::kSelected));
    // Side bar first, the hint pane last; the head row reads close button, separator, tabs.
    const auto children = Children(impl);
    ASSERT_GE(children.size(), 3u);
    EXPECT_EQ(children.front(), &impl.sideBar);
    EXPECT_EQ(children.back(), &impl.hintPane);
    const auto head = Children(impl.headRow);
    ASSERT_GE(head.size(), 3u);
    EXPECT_EQ(head[0], &impl.closeBrowser);
    EXPECT_EQ(head[1], &impl.browserSeparator);
    EXPECT_EQ(head[2], &impl.tabStrip);
    EXPECT_TRUE(impl.GetPrefsDialog() != nullptr);
}

TEST_F(MainViewTest, ThePaneTheDispatcherAddsComesFirstAndAStoredIndexThenNamesAnother)
{
    Tessaline::EditorServices services = Tessaline::GetEditorServices();
    // The pane keeps the style of its tab (here the sheet's "History" tab stands in for it).
    services.createPluginBrowser = [](Strova::Object&, bool) -> Reference<Strova::Object> {
        Reference<RAZ::Object> pane(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        pane->OnStoreObject(Tessaline::SidePaneTabStyle(),
                            Reference<Strova::Object>(const_cast<RAZ::Style*>(Tessaline::styles->headerHistory)));
        return Reference<Strova::Object>(pane.Get());
    };
    Tessaline::InstallEditorServices(services);
    // The program's table: the dispatcher reaches the main view through it.
    ASSERT_NE(saved.createMainView, nullptr);
    ASSERT_NE(saved.addSidePane, nullptr);
    MainViewImpl& impl = Open();
    EXPECT_EQ(Names(impl), (std::vector<std::string>{"PluginBrowser", "Lirrow", "Files", "AsgnMngr", "History"}));
    EXPECT_EQ(impl.paneStack.GetNumItems(), 5u);
    EXPECT_EQ(impl.tabStrip.GetNumChildren(), 5u);
    EXPECT_EQ(impl.paneStack.GetIndex(), 0u);
    ASSERT_EQ(impl.tabs.GetSize(), 5u);
    EXPECT_EQ(&impl.tabs[0]->GetStyle(), Tessaline::styles->headerHistory) << "the pane's own tab style";
    EXPECT_EQ(&impl.tabs[1]->GetStyle(), Tessaline::styles->headerCloud);
}

TEST_F(MainViewTest, F8HidesTheSideBarOnceAndTheHeaderThenStartsWithTheOpenButton)
{
    MainViewImpl& impl = Open();
    Tessaline::Editor::Header& header = impl.productView->EnableHeader();
    EXPECT_TRUE(Press(impl, 8));
    EXPECT_EQ(impl.modeBits & MainViewImpl::kSidePaneShown, 0);
    const auto first = Children(header);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], &impl.openBrowser);
    EXPECT_EQ(first[1], &impl.browserSeparator);
    EXPECT_TRUE(impl.browserSeparator.CheckState(Strova::Key("special")));
    // A repeat of a first-press key does nothing.
    EXPECT_FALSE(Press(impl, 8, true));
    EXPECT_EQ(impl.modeBits & MainViewImpl::kSidePaneShown, 0);
    EXPECT_TRUE(Press(impl, 8));
    EXPECT_EQ(impl.modeBits, MainViewImpl::kSidePaneShown);
    EXPECT_EQ(&impl.browserSeparator.GetParent(), &impl.headRow);
    EXPECT_FALSE(impl.browserSeparator.CheckState(Strova::Key("special")));
    EXPECT_FALSE(impl.openBrowser.IsLinked());
}

TEST_F(MainViewTest, KeysOutsideTheTablesAndF11OfAFixedViewGoOn)
{
    MainViewImpl& impl = Open();
    const struct
    {
        u32 code;
        u8 modifiers;
        bool repeat, handled;
    } cases[] = {
        {11, 0, false, false},                              // F11 on a view that is not resizable
        {1, kAlt, false, false},                            // Alt rules every chord out
        {1, 0, true, false},                                // F1 acts on the first press only
        {15, 0, false, false},                              // Escape is never consumed
        {System::kKeyA + ('Y' - 'A'), kControl, false, true}, // Control+Y: handled, does nothing here
        {System::kKeyA + ('Z' - 'A'), kControl, true, true},  // Control+Z undoes on every repeat
        {System::kKeyA + ('Z' - 'A'), kControl | kShift, true, true},
        {System::kKeyA + ('Q' - 'A'), kControl, false, false},
        {System::kKeyA + ('W' - 'A'), kControl, false, true}, // behind "ScreenCapture" (off), still handled
        {16, 0, false, true},                               // Space: the root keeps a transport, the header shows it
    };
    for (const auto& c : cases)
        EXPECT_EQ(Press(impl, c.code, c.repeat, c.modifiers), c.handled) << c.code << " " << int(c.modifiers);
    // The Control key in the chord is the shortcut modifier: Control+P keeps the player view
    // off while the feature is off.
    EXPECT_TRUE(Press(impl, System::kKeyA + ('P' - 'A'), false, kControl));
    EXPECT_EQ(impl.modeBits & MainViewImpl::kPlayerViewShown, 0);
}

// The Setup dialog lies over the view without being modal: the keys it does not use reach the
// view's own commands (F9 closes it), but nothing that would edit the session behind it.
TEST_F(MainViewTest, KeysTheSetupDialogLeavesNeverEditTheSessionBehindIt)
{
    MainViewImpl& impl = Open();
    auto& product = static_cast<ProductView&>(*impl.productView);
    Zove::Network& network = instance->GetNetwork();
    for (const wchar_t* label : {L"Edit 1", L"Edit 2"})
    {
        Zove::Module::Transaction step(instance->GetRoot(), ArrayViewOfType<const wchar_t>(label));
        Zove::Internal::ModuleRecord record(step.GetModuleTransaction());
    }
    instance->Undo();
    ASSERT_TRUE(network.CanUndo() && network.CanRedo());
    const u32 position = network.GetPosition();
    Quib::PrefsDialog& prefs = *impl.GetPrefsDialog();
    const auto emit = [](RAZ::Object& from, u32 code, u8 modifiers = 0)
    {
        RAZ::KeyDownMsg message(static_cast<System::KeyCode>(code), false, Flags<u8>{modifiers});
        from.Emit(message);
    };
    // A key from the view itself still reaches the product view.
    emit(impl.sideBar, System::kKeyDelete);
    ASSERT_FALSE(product.keys.empty());
    EXPECT_EQ(product.keys.front(), u32(System::kKeyDelete));
    product.keys.clear();

    prefs.Show();
    ASSERT_TRUE(prefs.IsVisible());
    for (u32 code : {u32(System::kKeyDelete), u32(System::kKeyBackspace), u32(System::kKeyA + ('B' - 'A')),
                     u32(System::kKeyLeft)})
        emit(prefs, code);
    EXPECT_TRUE(product.keys.empty()) << product.keys.size() << " keys reached the view behind";
    // Undo (Control+Z) and redo (Control+Y, Control+Shift+Z) leave the session as it was.
    for (u8 shifted : {u8(0), kShift})
    {
        emit(prefs, System::kKeyA + ('Z' - 'A'), kControl | shifted);
        EXPECT_EQ(network.GetPosition(), position) << int(shifted);
    }
    emit(prefs, System::kKeyA + ('Y' - 'A'), kControl);
    EXPECT_EQ(network.GetPosition(), position);
    ASSERT_TRUE(prefs.IsVisible());
    emit(prefs, 9);
    EXPECT_FALSE(prefs.IsVisible()) << "F9 closes it";
    // Closed, it leaves the focus on the window's foreground: keys go to the view again.
    emit(window->GetForeground(), System::kKeyDelete);
    ASSERT_FALSE(product.keys.empty());
    EXPECT_EQ(product.keys.front(), u32(System::kKeyDelete));
}

TEST_F(MainViewTest, TheStateRecordHoldsTheTenFieldsAndComesBackOnReopening)
{
    MainViewImpl& impl = Open();
    impl.ShowSidePane(impl.history);
    EXPECT_EQ(impl.sidePaneIndex, 3u);
    g_assignments->state = 3;
    Close();
    const Bytes bytes = Stored();
    // prefs (2), Lirrow (2 fixed), folder list, level, assignments (1), mode, pane, reserved, split.
    ASSERT_GE(bytes.size(), 2u + 2u + 4u + 4u + 1u + 3u + 4u);
    EXPECT_EQ(bytes[2], 0x4E);
    EXPECT_EQ(bytes[3], 0x56);
    u32 count = 0;
    std::memcpy(&count, &bytes[4], 4);
    const size_t tail = bytes.size() - 7;
    EXPECT_EQ(bytes[tail - 1], 3u) << "assignment editor's byte";
    EXPECT_EQ(bytes[tail], MainViewImpl::kSidePaneShown);
    EXPECT_EQ(bytes[tail + 1], 3u);
    EXPECT_EQ(bytes[tail + 2], 0u);
    (void)count;

    MainViewImpl& again = Open();
    EXPECT_EQ(again.sidePaneIndex, 3u);
    EXPECT_EQ(again.paneStack.GetIndex(), 3u);
    EXPECT_EQ(g_assignments->state, 3u);
    EXPECT_NE(std::find(g_lirrow->calls.begin(), g_lirrow->calls.end(), "Decode 4E 56"), g_lirrow->calls.end());
}

TEST_F(MainViewTest, AStoredPaneIndexPastTheListIsClampedAndThePlayerBitDroppedWhileTheFeatureIsOff)
{
    {
        MainViewImpl& impl = Open();
        Close();
        (void)impl;
    }
    Bytes bytes = Stored();
    const size_t tail = bytes.size() - 7;
    bytes[tail] = MainViewImpl::kSidePaneShown | MainViewImpl::kPlayerViewShown;
    bytes[tail + 1] = 7;
    const float split = 123.0f;
    std::memcpy(&bytes[tail + 3], &split, 4);
    Quib::Detail::StoreSetting(instance->GetState(), MainView::kStateKey, ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size())));
    MainViewImpl& impl = Open();
    EXPECT_EQ(impl.sidePaneIndex, 3u);
    EXPECT_EQ(impl.modeBits, MainViewImpl::kSidePaneShown);
    // A view that is not resizable keeps the sheet's side bar size.
    EXPECT_NE(impl.GetSplitSize(impl.sideBar), split);
}

TEST_F(MainViewTest, ARestoredStateReadsBackIntoTheOpenViewAndASavedOneWritesFirst)
{
    MainViewImpl& impl = Open();
    impl.ShowSidePane(impl.fileBrowser);
    // About to be encoded: the view state is written into the set first.
    Array<u8> saved;
    Data::Encoder encoder(saved);
    instance->GetState().Encode(encoder);
    Bytes stored = Stored();
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored[stored.size() - 6], 1u) << "the pane shown when the set was saved";
    impl.ShowSidePane(impl.history);
    Data::Decoder decoder(saved.GetView());
    instance->GetState().Decode(decoder);
    EXPECT_EQ(impl.sidePaneIndex, 1u);
}

TEST_F(MainViewTest, TheLibraryRecordSeedsANewInstanceWithItsPaneAndFolder)
{
    const std::string folder = home.Native("documents/patches/");
    ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const Array<u8> record = Tessaline::EncodeLastPane(2, Wide(folder).GetView());
    Quib::Detail::StoreSetting(library->GetSettings(), MainView::kStateKey, record.GetView());
    MainViewImpl& impl = Open();
    EXPECT_EQ(impl.sidePaneIndex, 2u);
    EXPECT_EQ(Narrow(impl.fileBrowser.GetPath()), folder);
    impl.ShowSidePane(impl.history);
    Close();
    // The detach wrote the pane back with the folder.
    const ArrayViewOfType<const u8> written = Quib::Detail::GetSetting(library->GetSettings(), MainView::kStateKey);
    ASSERT_GE(written.size, 3u);
    EXPECT_EQ(written[0], 3u);
    u8 pane = 0;
    Array<wchar_t> read;
    Tessaline::DecodeLastPane(written, pane, read);
    EXPECT_EQ(Narrow(read), folder);
}

TEST_F(MainViewTest, AssignShowsTheEditorOnTheKindSelectsTheParameterAndStartsTheCommand)
{
    MainViewImpl& impl = Open();
    for (const u32 kind : {Tessaline::ShellHooks::kMidiAssignment, Tessaline::ShellHooks::kAutomationAssignment})
    {
        g_assignments->calls.clear();
        impl.ShowSidePane(impl.history);
        Tessaline::Control control;
        Tessaline::Assign(impl, control, kind);
        const std::string command = kind == 0 ? "StartMidiLearn 0" : "AssignAutomationID 0";
        EXPECT_EQ(g_assignments->calls, (std::vector<std::string>{"SetView " + std::to_string(kind), "Select", command}));
        EXPECT_EQ(impl.sidePaneIndex, 2u);
        EXPECT_EQ(impl.modeBits, MainViewImpl::kSidePaneShown);
    }
}

TEST_F(MainViewTest, TheApplicationMenuEndsWithManualSoundPackSetupAndQuitWhenFeaturesAreOff)
{
    MainViewImpl& impl = Open();
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
    impl.PopulateApplicationMenu(*menu);
    std::vector<std::string> lines = menu->Lines();
    // The editor's own file entries come first; ours follow its last one.
    const auto manual = std::find(lines.begin(), lines.end(), "User Manual");
    ASSERT_NE(manual, lines.end());
    EXPECT_EQ(std::vector<std::string>(manual - 1, lines.end()),
              (std::vector<std::string>{"-", "User Manual", "-", "Install SoundPack", "Setup", "-", "Quit"}));
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Window Size >"), lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Start ScreenCapture"), lines.end());
}

// Without the manual installed, "User Manual" says so in a notice naming the manual.
TEST_F(MainViewTest, TheUserManualNotInstalledIsSaidInANotice)
{
    MainViewImpl& impl = Open();
    while (!instance->GetNetwork().GetNextMessage().Empty())
    {
    }
    Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
    impl.PopulateApplicationMenu(*menu);
    const EditorTest::RecordingMenu::Entry* manual = menu->Find("User Manual");
    ASSERT_NE(manual, nullptr);
    RAZ::Event::Send(impl, *manual->object, RAZ::Keys::kMouseDown, Data::Dynamic());
    EXPECT_EQ(Narrow(instance->GetNetwork().GetNextMessage()), "Could not open User Manual [File not found]");
}

TEST_F(MainViewTest, WithScreenCaptureOnTheWindowSizesShowOnlyForAResizableView)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("ScreenCapture").value, true}};
    for (const bool resizable : {false, true})
    {
        g_resizable = resizable;
        MainViewImpl& impl = Open();
        EXPECT_EQ(impl.resizable, resizable);
        Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
        impl.PopulateApplicationMenu(*menu);
        const EditorTest::RecordingMenu::Entry* sizes = menu->Find("Window Size >");
        EXPECT_EQ(sizes != nullptr, resizable);
        if (sizes)
        {
            std::vector<std::string> lines = sizes->submenu->Lines();
            EXPECT_EQ(lines, (std::vector<std::string>{"1920 x 1080", "1366 x 768", "1280 x 720", "1152 x 648", "1024 x 576"}));
        }
        EXPECT_NE(menu->Find("Start ScreenCapture"), nullptr);
        Close();
    }
}

// A recorder that only answers its status.
struct StatusRecorder final : Quib::ScreenRecorder
{
    explicit StatusRecorder(u32 s) : status(s) {}
    void Start(RAZ::Window&, Flags<u8>) override {}
    void Stop(bool) override {}
    u32 GetStatus() const override { return status; }
    u32 status;
};

// The view keeps its recorder after the video is made: the menu offers Stop and Abort only
// while it records, and Start again once it is done.
TEST_F(MainViewTest, TheScreenCaptureItemsFollowWhatTheRecorderDoes)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("ScreenCapture").value, true}};
    MainViewImpl& impl = Open();
    const struct
    {
        u32 status;
        bool start, stop;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}, {3, false, false}};
    for (const auto& c : cases)
    {
        impl.recorder = Reference<Quib::ScreenRecorder>(new (*Strova::Detail::kStandardAllocator) StatusRecorder(c.status));
        Reference<EditorTest::RecordingMenu> menu(new (*Strova::Detail::kStandardAllocator) EditorTest::RecordingMenu());
        impl.PopulateApplicationMenu(*menu);
        EXPECT_EQ(menu->Find("Start ScreenCapture") != nullptr, c.start) << c.status;
        EXPECT_EQ(menu->Find("Stop ScreenCapture") != nullptr, c.stop) << c.status;
        EXPECT_EQ(menu->Find("Abort ScreenCapture") != nullptr, c.stop) << c.status;
    }
    impl.recorder = Reference<Quib::ScreenRecorder>();
}

// Control+R while a recorder prepares, records or makes its video keeps it: a new one would
// throw the recording away or block the view until the encoder has finished.
TEST_F(MainViewTest, ControlRLeavesARecorderThatIsNotDone)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("ScreenCapture").value, true}};
    MainViewImpl& impl = Open();
    for (u32 status : {1u, 2u, 3u, 4u, 5u})
    {
        Reference<Quib::ScreenRecorder> busy(new (*Strova::Detail::kStandardAllocator) StatusRecorder(status));
        impl.recorder = busy;
        EXPECT_TRUE(Press(impl, System::kKeyA + ('R' - 'A'), false, kControl)) << status;
        EXPECT_EQ(impl.recorder.Get(), busy.Get()) << status;
    }
    impl.recorder = Reference<Quib::ScreenRecorder>();
}
// What a drop from another program hands on as an internal drag: the payload at its start.
struct DropProbe
{
    DropProbe()
        : started(RAZ::Core::desktop->dragStartSignal, [this](RAZ::Object& source) {
              if (const auto* samples = RAZ::GetDragPayload<DSP::SampleRefList>(source))
                  for (const DSP::SampleRef& ref : samples->GetValue())
                      this->samples.push_back(Narrow(ref.sample->GetName()));
              if (const auto* paths = RAZ::GetDragPayload<Tessaline::DragFilesPayload>(source))
                  for (const Array<wchar_t>& path : paths->GetValue())
                      this->paths.push_back(Narrow(path));
          })
    {
    }
    SignalListener<RAZ::Object&> started;
    std::vector<std::string> samples, paths;
};

TEST_F(MainViewTest, ADroppedFolderAndWaveDropOnlyTheSampleAndAFolderAloneItsPath)
{
    MainViewImpl& impl = Open();
    const std::string folder = home.Native("drops/");
    const std::string wave = folder + "tone.wav";
    ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -b 16 " + wave + " synth 0.1 sine 440"), 0) << "sox (scripts/setup)";
    const auto drop = [&](std::vector<std::string> items) {
        DropProbe probe;
        Tessaline::DragFilesPayload paths;
        for (const std::string& item : items)
            paths.GetValue().Push(Wide(item));
        EXPECT_TRUE(impl.OnDropExternal(paths));
        EXPECT_EQ(RAZ::Detail::FindDragPayload(impl), nullptr) << "the payload is let go";
        return probe;
    };
    const std::string bare = folder.substr(0, folder.size() - 1);
    DropProbe both = drop({bare, wave});
    ASSERT_EQ(both.samples.size(), 1u);
    EXPECT_NE(both.samples[0].find("tone.wav"), std::string::npos);
    EXPECT_TRUE(both.paths.empty());
    DropProbe alone = drop({bare});
    EXPECT_TRUE(alone.samples.empty());
    EXPECT_EQ(alone.paths, std::vector<std::string>{folder}) << "a folder path ends in /";
    // An instrument file goes on as a path without being tried as a sample.
    std::ofstream(folder + "piano.sfz") << "<region> sample=tone.wav\n";
    Testing::CapturedChannel log(Strova::File::log);
    DropProbe instrument = drop({folder + "piano.sfz"});
    EXPECT_EQ(instrument.paths, std::vector<std::string>{folder + "piano.sfz"});
    EXPECT_EQ(log.Count("not loaded"), 0);
}

// Our own drag export hands the system its files empty, for a render to fill while the drag
// lasts; dropped back on our window before that render has run, the drop waits for it and
// carries the real sample, not the empty placeholder.
TEST_F(MainViewTest, ADropOfAFileStillBeingRenderedCarriesItsAudio)
{
    MainViewImpl& impl = Open();
    RenderTest::Rig rig(instance->GetNetwork().GetResourcePool(), 16);
    auto* source = new (*Strova::Detail::kStandardAllocator) RenderTest::Source(rig.renderer->GetNetwork(), 0.25f, 0.25f, true);
    const std::string wave = rig.folder.Native("slice.wav");
    rig.renderer->AddJob(Tessaline::Engine::OfflineRenderer::kJobClock, Wide(wave), rig.Properties(2.0, 0.5));
    rig.folder.Write("slice.wav", "");
    bool done = false;
    rig.renderer->Render(*source, [&done](float) { done = true; });
    DropProbe probe;
    Tessaline::DragFilesPayload paths;
    paths.GetValue().Push(Wide(wave));
    EXPECT_TRUE(impl.OnDropExternal(paths));
    EXPECT_TRUE(done);
    ASSERT_EQ(probe.samples.size(), 1u) << "paths " << probe.paths.size();
    // Half a beat at 2 beats a second.
    EXPECT_EQ(DSP::Sample::Retrieve(Wide(wave)).GetFrameCount(), 11025u);
}

TEST_F(MainViewTest, ADroppedTextGivesThePathInsideItsFilenameTag)
{
    MainViewImpl& impl = Open();
    const struct
    {
        const char* text;
        const char* path;
    } cases[] = {
        {"x<FILENAME>/a/b.wav</f>", "/a/b.wav"},
        {"<filename>/c/d.aif", ""}, // no closing tag
        {"no tag at all", ""},
    };
    for (const auto& c : cases)
    {
        DropProbe probe;
        ObjectOf<Array<char>> text;
        text.GetValue() = Array<char>(ArrayViewOfType<const char>(c.text, static_cast<u32>(std::strlen(c.text))));
        EXPECT_TRUE(impl.OnDropExternal(text));
        EXPECT_EQ(probe.paths, std::vector<std::string>{c.path}) << c.text << " samples " << probe.samples.size();
    }
    // Another program's text names a file by its bytes, here a Latin-1 name that is no UTF-8.
    const std::string folder = home.Native("latin1/"), wave = folder + "caf\xe9.wav";
    ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -b 16 " + wave + " synth 0.1 sine 440"), 0) << "sox (scripts/setup)";
    const std::string tagged = "<filename>" + wave + "</filename>";
    DropProbe probe;
    ObjectOf<Array<char>> text;
    text.GetValue() = Array<char>(ArrayViewOfType<const char>(tagged.data(), static_cast<u32>(tagged.size())));
    EXPECT_TRUE(impl.OnDropExternal(text));
    EXPECT_EQ(probe.samples.size(), 1u) << "paths " << probe.paths.size();
}

TEST_F(MainViewTest, ThePlayerViewCoversTheWindowWithTheLibraryAndLeavesTheProductViewOut)
{
    Tessaline::GetFeatures().entries = {{Tessaline::kPlayer.value, true}};
    MainViewImpl& impl = Open();
    ASSERT_FALSE(impl.playerButton.IsNull());
    EXPECT_TRUE(Press(impl, System::kKeyA + ('P' - 'A'), false, kControl));
    EXPECT_EQ(impl.modeBits & MainViewImpl::kPlayerViewShown, MainViewImpl::kPlayerViewShown);
    EXPECT_EQ(&g_lirrow->GetParent(), &impl);
    EXPECT_FALSE(impl.productView->IsLinked());
    EXPECT_EQ(Children(impl).back(), &impl.hintPane);
    EXPECT_EQ(&impl.playerButton->GetParent(), &g_lirrow->clientArea);
    EXPECT_TRUE(impl.playerButton->CheckState(RAZ::Object::kSelected));
    EXPECT_NE(std::find(g_lirrow->calls.begin(), g_lirrow->calls.end(), "EnableBigView 1"), g_lirrow->calls.end());
    // Showing a pane ends the player view.
    impl.ShowSidePane(impl.fileBrowser);
    EXPECT_EQ(impl.modeBits, MainViewImpl::kSidePaneShown);
    EXPECT_EQ(&impl.productView->GetParent(), &impl);
    EXPECT_FALSE(g_lirrow->IsLinked());
    // The player bit survives a reopening while the feature is on.
    EXPECT_TRUE(Press(impl, System::kKeyA + ('P' - 'A'), false, kControl));
    Close();
    EXPECT_EQ(Open().modeBits & MainViewImpl::kPlayerViewShown, MainViewImpl::kPlayerViewShown);
}

// A pane brought up while the quick-start guide is showing opens behind it: the guide stays
// in front, where its OK and exit buttons can be reached.
TEST_F(MainViewTest, TheQuickStartGuideStaysInFrontOfAPaneOpenedByItsKey)
{
    Tessaline::GetFeatures().entries = {{Tessaline::kPlayer.value, true}};
    MainViewImpl& impl = Open();
    Reference<Tessaline::Tutorial, false> guide(new (*Strova::Detail::kStandardAllocator)
                                                    Tessaline::Tutorial(impl, nullptr, true));
    guide->RegisterHintFile(*impl.hints);
    RAZ::Core::desktop->clockSignal.Notify(1.0f / 30);
    ASSERT_EQ(&guide->GetParent(), &impl);
    ASSERT_EQ(Children(impl).back(), guide.Get());
    struct Case
    {
        const char* name;
        u32 key;
    } cases[] = {{"Control+F", System::kKeyA + ('F' - 'A')}, {"Control+P", System::kKeyA + ('P' - 'A')},
                 {"Control+P back", System::kKeyA + ('P' - 'A')}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Press(impl, c.key, false, kControl));
        EXPECT_EQ(Children(impl).back(), guide.Get());
    }
}

TEST_F(MainViewTest, F1SwitchesTheHintPaneAndTheInfoButtonFollows)
{
    MainViewImpl& impl = Open();
    const bool before = impl.hintPane.Enabled();
    EXPECT_TRUE(Press(impl, 1));
    EXPECT_EQ(impl.hintPane.Enabled(), !before);
    EXPECT_EQ(impl.info.CheckState(RAZ::Object::kSelected), !before);
    EXPECT_TRUE(Press(impl, 1));
    EXPECT_EQ(impl.hintPane.Enabled(), before);
}

std::vector<std::string> Notices(const RAZ::Object& host);

Reference<RAZ::Object> Carrying(std::vector<std::string> paths)
{
    Reference<RAZ::Object> source(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Reference<Tessaline::DragFilesPayload> list(new (*Strova::Detail::kStandardAllocator) Tessaline::DragFilesPayload());
    for (const std::string& path : paths)
        list->GetValue().Push(Wide(path));
    RAZ::Detail::DragPayload& slot = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(slot.GetValue()) = Strova::Key(RunTimeTypeIndex<Tessaline::DragFilesPayload>::value);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(list.Get());
    return source;
}

TEST_F(MainViewTest, ADragIsTakenWhenOneOfItsPathsIsASoundPackAndADropOfNoneChangesNothing)
{
    MainViewImpl& impl = Open();
    EXPECT_TRUE(impl.OnDragOver(*Carrying({"/a/one.wav", "/a/two.SNDPAK"})));
    EXPECT_FALSE(impl.OnDragOver(*Carrying({"/a/one.wav"})));
    EXPECT_FALSE(impl.OnDragOver(*Carrying({})));
    RAZ::Object bare;
    EXPECT_FALSE(impl.OnDragOver(bare)) << "no path list";
    impl.ShowSidePane(impl.history);
    impl.OnDragDrop(*Carrying({"/a/one.wav", "/nowhere/pack.sndpak"}));
    EXPECT_EQ(impl.sidePaneIndex, 3u) << "nothing opened: the panes stay";
}

// A folder named as an instrument file, dropped on the window, is said to be no file, as a
// failed open is; a folder of any other name is dropped without a word.
TEST_F(MainViewTest, ADroppedFolderNamedAsAnInstrumentGetsTheFailedOpensNotice)
{
    MainViewImpl& impl = Open();
    for (const char* name : {"x.sfz", "plain"})
        std::filesystem::create_directories(home.Native(name));
    impl.OnDragDrop(*Carrying({home.Native("x.sfz") + "/", home.Native("plain") + "/"}));
    impl.OnUpdate();
    EXPECT_EQ(Notices(*impl.productView), (std::vector<std::string>{"Could not open x.sfz [Not a file]"}));
}

TEST_F(MainViewTest, ControlWTogglesTheWindowBetween720pAnd1080pWhileScreenCaptureIsOn)
{
    Tessaline::GetFeatures().entries = {{Strova::Key("ScreenCapture").value, true}};
    MainViewImpl& impl = Open();
    const struct
    {
        float width, height, toWidth, toHeight;
    } cases[] = {{1280, 720, 1920, 1080}, {1920, 1080, 1280, 720}, {1000, 700, 1280, 720}};
    for (const auto& c : cases)
    {
        RAZ::Rect rect = window->GetRect();
        rect.size.width = c.width;
        rect.size.height = c.height;
        window->SetRect(rect);
        ASSERT_EQ(window->GetRect().size.width, c.width);
        EXPECT_TRUE(Press(impl, System::kKeyA + ('W' - 'A'), false, kControl));
        EXPECT_EQ(window->GetRect().size.width, c.toWidth) << c.width;
        EXPECT_EQ(window->GetRect().size.height, c.toHeight) << c.width;
        EXPECT_EQ(window->GetRect().origin.x, rect.origin.x);
    }
    // The 1366 entry's height is the nearest integer of 1366 x 0.5625.
    MainViewImpl::SetWindowSize(impl, 1366);
    EXPECT_EQ(window->GetRect().size.height, 768.0f);
}

// The sheet's first size is the size the window opens at. Once the window has its frame, a
// resizable view measures only what its parts need, and the window gives that as its minimum;
// a view that cannot be resized keeps the size it opened at.
TEST_F(MainViewTest, TheFirstSizeGoesOnceTheWindowHasItsFrameUnlessTheViewIsFixed)
{
    const RAZ::Size firstSize(1000.0f, 700.0f);
    Reference<RAZ::Style, false> first(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("window")));
    Data::Detail::Setter<const RAZ::Size>::Store(*first, Key("size"), firstSize);
    for (const bool resizable : {true, false})
    {
        SCOPED_TRACE(resizable ? "resizable" : "fixed");
        g_resizable = resizable;
        // The product view asks for a size of its own, as the root view's parts do.
        const auto sized = [](MainViewImpl& impl) {
            RAZ::SetBounds(*impl.productView, Key("parts"), RAZ::Size(400.0f, 300.0f), RAZ::kLarge);
            return &impl;
        };
        // What the parts need: the same view made without the first size.
        MainViewImpl& plain = *sized(Open());
        UpdateNow(plain);
        const RAZ::Size parts = plain.layoutData.measured;
        Close();
        ASSERT_GT(parts.width * parts.height, 0.0f);
        ASSERT_LT(parts.width, firstSize.width);
        ASSERT_LT(parts.height, firstSize.height);

        window->SetRect(RAZ::Rect());
        view = MainView::Create(*instance, instance->GetRoot());
        sized(Impl());
        view->SetStyle(*first);
        window->SetContent(*view);
        UpdateNow(*view);
        EXPECT_EQ(view->layoutData.measured, firstSize) << "what the window opens at";
        window->SetRect(RAZ::Rect(RAZ::Point(128.0f, 64.0f), firstSize));
        view->Update();
        System::Size<int> minimum{0, 0}, maximum{32767, 32767};
        window->OnClipSize(minimum, maximum);
        const RAZ::Size expected = resizable ? parts : firstSize;
        EXPECT_EQ(minimum.width, int(expected.width));
        EXPECT_EQ(minimum.height, int(expected.height));
        Close();
    }
}

// The notices shown on the product view, oldest first.
std::vector<std::string> Notices(const RAZ::Object& host)
{
    std::vector<std::string> texts;
    for (const RAZ::Core::Object* c = host.GetFirstChild(); c; c = c->GetNextSibling())
        if (c->Is<Quib::Notifications>())
            for (const RAZ::Core::Object* row = static_cast<const Quib::Notifications*>(c)->list.GetFirstChild(); row;
                 row = row->GetNextSibling())
                texts.push_back(Narrow(RAZ::GetText(static_cast<const RAZ::Object&>(*row->GetFirstChild()))));
    return texts;
}

TEST_F(MainViewTest, TheNetworksMessagesAndNotificationMessagesShowOnTheProductViewInOrder)
{
    MainViewImpl& impl = Open();
    instance->GetNetwork().PostMessage(Wide("first").GetView());
    instance->GetNetwork().PostMessage(Wide("second").GetView());
    impl.OnUpdate();
    EXPECT_EQ(Notices(*impl.productView), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(instance->GetNetwork().GetNextMessage().GetSize(), 0u) << "the queue is taken";
    EXPECT_FALSE(impl.undo.CheckState(RAZ::Object::kSelected)) << "nothing to undo";
    EXPECT_FALSE(impl.redo.CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(RAZ::Event::Send(impl, impl, Strova::Key("Notification"), Data::Dynamic()));
    EXPECT_EQ(Notices(*impl.productView).size(), 3u) << "a notice without text shows an empty one";
}

// The log keeps a notice as its UTF-8 text: a name beyond ASCII (as file names are) reads as shown.
TEST_F(MainViewTest, TheLogKeepsANoticesTextAsUtf8)
{
    MainViewImpl& impl = Open();
    Testing::CapturedChannel log(Strova::RAZ::log);
    const std::wstring text = L"Found Hallgr\u00f6\u00dfe \u97f3.so";
    instance->GetNetwork().PostMessage(Array<wchar_t>(ArrayViewOfType<const wchar_t>(text.data(), u32(text.size()))).GetView());
    impl.OnUpdate();
    EXPECT_EQ(log.Count("Notice: Found Hallgr\xc3\xb6\xc3\x9f" "e \xe9\x9f\xb3.so"), 1);
}

// The product sheet names every style the main view asks for, and still compiles whole.
class MainViewSheet : public RazTest::SheetFixture
{
};

TEST_F(MainViewSheet, TheHeaderButtonsTabsAndSideBarAreInTheProductSheet)
{
    std::ifstream product(std::string(Testing::SourceDir()) + "/app/ui/resources/tessaline-styles.txt");
    std::stringstream text;
    text << product.rdbuf();
    ASSERT_FALSE(text.str().empty());
    files[L"product.txt"] = text.str();
    const RAZ::StyleSheet& sheet = Sheet(L"product.txt");
    EXPECT_EQ(sheet.GetError(), nullptr);
    for (const char* name : {"Browser", "Cloud", "Files", "Params", "History", "Popup", "Undo", "Redo", "Info", "Player",
                             "separator", "ValueDisplay"})
        EXPECT_NE(Child(sheet, {"Header", name}), nullptr) << name;
    EXPECT_NE(Child(sheet, {"Browser", "header"}), nullptr) << "the browser's own block is kept";
}
} // namespace
