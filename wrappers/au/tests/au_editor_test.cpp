#include "wrappers/au/tests/au_fixture.h"

#include "platform/runloop/application.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "wrappers/au/plugin_view.h"

#include <algorithm>

namespace AuTest
{
namespace
{
class AuEditor : public AuFixture
{
protected:
    // The log is emptied after the open, so the calls that started the client don't mix with those
    // of the editor.
    void SetUp() override
    {
        AuFixture::SetUp();
        m_block = Open();
        ASSERT_NE(m_block, nullptr);
        The().log.clear();
    }
    // A test that closes the instance itself must set m_block to null, or it would be closed a
    // second time here.
    void TearDown() override
    {
        if (m_block) Close(m_block);
        AuFixture::TearDown();
    }
    // Reading the private property makes a new view each time and opens its editor. The value is a
    // pointer, hence the 8 bytes. The caller owns the view; null comes back if the property fails.
    PluginView* MakeView()
    {
        void* view = nullptr;
        EXPECT_EQ(GetProperty(m_block, kAudioUnitProperty_FirstPrivate, kAudioUnitScope_Global, 0, &view, 8), 0);
        return static_cast<PluginView*>(view);
    }
    // Compares whole entries, so it finds only calls that are logged without arguments.
    long Count(const char* call) const { return std::count(The().log.begin(), The().log.end(), call); }
    // An Up arrow press. Each event is stamped one second after the last (2, 3, 4 and so on), so
    // no two of them carry the same time.
    static Platform::Windowing::Event Arrow()
    {
        static double time = 1;
        Platform::Windowing::Event e;
        e.type = Platform::Windowing::EventType::kKeyDown;
        e.timestamp = time += 1;
        e.charactersIgnoringModifiers.assign(1, U'\U0000F700');
        e.characters = e.charactersIgnoringModifiers;
        return e;
    }

    AudioComponentPlugInInterface* m_block = nullptr;
};

TEST_F(AuEditor, TheHostViewHoldsTheEditorsContentViewAtItsSize)
{
    PluginView* view = MakeView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Count("OnOpenEditor"), 1);
    // The base named the plug-in while the editor was made, and only then.
    EXPECT_EQ(The().editorPluginSet, std::vector<bool>{true});
    EXPECT_EQ(Common::AudioPluginImplementation::st_plugin, nullptr);
    ASSERT_NE(view->GetContentView(), nullptr);
    EXPECT_EQ(view->GetContentView(), OSX::g_pluginview);
    EXPECT_EQ(view->GetContentView()->m_plugin, &UnitOf(m_block));
    EXPECT_EQ(view->GetWidth(), 640);
    EXPECT_EQ(view->GetHeight(), 480);
    // The host places the editor: the product's position is not taken.
    EXPECT_EQ(view->GetContentView()->m_xywh, (Rect<int>{0, 0, 640, 480}));
    EXPECT_EQ(UnitOf(m_block).GetEditorView(), view);
    delete view;
    EXPECT_EQ(Count("OnCloseEditor"), 1);
    EXPECT_EQ(UnitOf(m_block).GetEditorView(), nullptr);
}

// MakeView has opened the editor already, so the first OpenEditor changes nothing. After the close
// a new open counts again, and deleting the open view brings the second close.
TEST_F(AuEditor, OpenAndCloseTwiceReachTheClientOnce)
{
    PluginView* view = MakeView();
    Strova::System::AudioUnit& unit = UnitOf(m_block);
    unit.OpenEditor();
    EXPECT_EQ(Count("OnOpenEditor"), 1);
    unit.CloseEditor();
    unit.CloseEditor();
    EXPECT_EQ(Count("OnCloseEditor"), 1);
    EXPECT_FALSE(view->IsOpen());
    unit.OpenEditor();
    EXPECT_EQ(Count("OnOpenEditor"), 2);
    delete view;
    EXPECT_EQ(Count("OnCloseEditor"), 2);
}

// Of the three closes one comes from deleting the older view and two from closing the instance,
// which detaches the views still there. The host still owns those two and deletes them afterwards.
TEST_F(AuEditor, AnInstanceClosedBeforeItsViewsLeavesThemClean)
{
    PluginView* older = MakeView();
    PluginView* newer = MakeView();
    EXPECT_EQ(UnitOf(m_block).GetEditorView(), newer);
    // The older one going leaves the record of the newer.
    delete older;
    EXPECT_EQ(UnitOf(m_block).GetEditorView(), newer);
    PluginView* third = MakeView();
    Close(m_block);
    m_block = nullptr;
    EXPECT_EQ(newer->GetInstance(), nullptr);
    EXPECT_EQ(third->GetInstance(), nullptr);
    EXPECT_EQ(Count("OnCloseEditor"), 3);
    // Their destruction touches no instance (ASan).
    delete newer;
    delete third;
}

TEST_F(AuEditor, AWindowMadeOutsideTheEditorIsAWindowOfItsOwn)
{
    PluginView* view = MakeView();
    OSX::ApptsinV2_View* editor = OSX::g_pluginview;
    Reference<Window> dialog(Window::Create(kWindowTitleBar, false));
    OSX::ApptsinV2_View& content = static_cast<OSX::Window&>(*dialog).GetView();
    EXPECT_EQ(content.m_plugin, nullptr);
    EXPECT_NE(content.GetNative(), nullptr);
    EXPECT_EQ(OSX::g_pluginview, editor);
    // The dialog keeps its position of 10, 20, where the editor's content view stays at 0, 0
    // whatever the product asks.
    dialog->SetRect(10, 20, 300, 200);
    EXPECT_EQ(content.m_xywh, (Rect<int>{10, 20, 300, 200}));
    EXPECT_EQ(view->GetWidth(), 640);
    dialog = Reference<Window>();
    delete view;
}

TEST_F(AuEditor, AKeyTheEditorDoesNotHandleGoesOnToTheHost)
{
    PluginView* view = MakeView();
    Reference<Window> dialog(Window::Create(kWindowTitleBar, false));
    // The dialog gets the same client as the editor, one that refuses keys, so a difference in the
    // outcome can only come from the kind of window.
    dialog->SetClient(*The().windowClient);
    OSX::ApptsinV2_View& standalone = static_cast<OSX::Window&>(*dialog).GetView();
    // Static because the hook is a plain function pointer and its lambda can capture nothing;
    // emptied in case the test runs more than once in a process.
    static std::vector<std::pair<void*, char32_t>> passed;
    passed.clear();
    TsGetAudioUnitHooks().keyPassed = [](void* to, char32_t c, std::uint64_t) { passed.emplace_back(to, c); };
    // Neither client handles keys: the editor lets the arrow go up to the host, a window of its
    // own keeps it.
    const Platform::Windowing::Event arrow = Arrow();
    EXPECT_FALSE(view->GetContentView()->PerformKeyEquivalent(arrow));
    view->GetContentView()->KeyDown(arrow);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].first, view);
    EXPECT_EQ(passed[0].second, U'\U0000F700');
    EXPECT_TRUE(standalone.PerformKeyEquivalent(Arrow()));
    standalone.KeyDown(Arrow());
    EXPECT_EQ(passed.size(), 1u);
    dialog = Reference<Window>();
    delete view;
}

TEST_F(AuEditor, TheFactoryOfTheClassTableMakesViewsForItsInstances)
{
    const TsViewFactory* factory = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->description(), "Default View");
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    // No open instance has this handle, so the factory makes no view.
    EXPECT_EQ(factory->viewForAudioUnit(reinterpret_cast<::AudioUnit>(0x999), 400, 300), nullptr);
    void* view = factory->viewForAudioUnit(m_instance, 400, 300);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<PluginView*>(view)->GetInstance(), &UnitOf(m_block));
    EXPECT_EQ(Count("OnOpenEditor"), 1);
    // The factory's release stands in for delete: it closes the editor, and the view must not be
    // used afterwards.
    factory->releaseView(view);
    EXPECT_EQ(Count("OnCloseEditor"), 1);
}

TEST_F(AuEditor, QuitIsTheHostsMatter)
{
    Quit();
    // Runs the loop once after the request, so that a termination left to the loop would show as
    // well.
    loop.Advance(0);
    EXPECT_FALSE(Platform::Runloop::Application::Shared().IsTerminated());
}
} // namespace
} // namespace AuTest
