// The host view under a private X server: the host embeds the view's window in a window of its
// own, as an Audio Unit host puts a view in its own, and hears the keys the editor leaves.
#include "wrappers/au/tests/au_fixture.h"

#include "platform/volumes/volumes.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/x11_fixture.h"
#include "wrappers/au/plugin_view.h"
#include "wrappers/au/tests/x_parent.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace AuTest
{
namespace
{
// Plays the host over an X connection of its own. It stands on the X11 fixture instead of
// AuFixture, so it resets the product record, holds the App and checks for leftovers itself. A
// test calls Embed first, then works with the view in m_view, which the fixture deletes.
class AuEditorX11 : public Testing::X11Fixture
{
protected:
    void SetUp() override
    {
        // The product record is shared by the whole process; a new one drops what an earlier test
        // logged or set.
        The() = Product();
        Testing::X11Fixture::SetUp();
        // A fatal failure in the base's SetUp only leaves that function, so it has to be asked for
        // here before going on without a server.
        if (HasFatalFailure()) return;
        Platform::Volumes::SetEnvironment(&machine);
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
        m_holding = true;
        m_block = AudioUnitFactory(nullptr);
        ASSERT_NE(m_block, nullptr);
        ASSERT_EQ(m_block->Open(m_block, m_instance), 0);
        // A second connection to the same server, so windows and events are seen as another X
        // client sees them.
        m_host = XOpenDisplay(s_server->GetDisplay().c_str());
        ASSERT_NE(m_host, nullptr);
    }
    // This runs also after a SetUp that stopped halfway, hence the checks on each resource;
    // deleting a null view does nothing. The view goes before its instance, and the App's
    // reference is given back only when both are gone. The checks for leftovers come after that,
    // while the record still holds its counts.
    void TearDown() override
    {
        delete m_view;
        if (m_block) m_block->Close(m_block);
        // The record outlives the test, so its reference would keep the window client alive.
        The().windowClient = Reference<Strova::System::Window::Client>();
        if (m_host) XCloseDisplay(m_host);
        if (m_holding) Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
        EXPECT_FALSE(AU::IsAwake()) << "an instance was left open";
        EXPECT_EQ(The().clientsAlive, 0);
        Platform::Runloop::Application::Shared().Reset();
        Platform::Volumes::SetEnvironment(nullptr);
        Testing::X11Fixture::TearDown();
    }
    // The host's window, with the view's window embedded in it at (0, 0).
    ::Window Embed()
    {
        using Get = OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*);
        void* view = nullptr;
        UInt32 size = sizeof view;
        // Uses the method from Lookup directly, with the size passed by address. EXPECT is used
        // throughout because ASSERT can't leave a function that returns a value.
        EXPECT_EQ(reinterpret_cast<Get>(m_block->Lookup(kAudioUnitGetPropertySelect))(
                      m_block, kAudioUnitProperty_FirstPrivate, kAudioUnitScope_Global, 0, &view, &size),
                  0);
        m_view = static_cast<PluginView*>(view);
        // The callers assert on the 0 and stop before they touch m_view.
        if (!m_view) return 0;
        const ::Window handle = m_view->GetWindowHandle();
        EXPECT_NE(handle, 0u) << "the editor's window is on X";
        const ::Window host = XCreateSimpleWindow(m_host, DefaultRootWindow(m_host), 0, 0, 800, 600, 0, 0, 0);
        // Key events are asked for before the window is mapped, so none can be missed; NextPress
        // picks them from this connection's queue.
        XSelectInput(m_host, host, KeyPressMask | KeyReleaseMask);
        XMapWindow(m_host, host);
        // From here the view's window moves and is clipped with the host's, at its top left
        // corner.
        XReparentWindow(m_host, handle, host, 0, 0);
        XSync(m_host, False);
        const bool embedded = Wait(
            [&]
            {
                XSync(m_host, False);
                return ParentOf(handle) == host;
            });
        EXPECT_TRUE(embedded) << "the view's window became a child of the host's";
        return host;
    }
    ::Window ParentOf(::Window window) { return AuTest::ParentOf(m_host, window); }
    // Stamps each event one second after the last, as no two presses share a time, and gives the
    // same character with and without modifiers.
    static Platform::Windowing::Event Key(char32_t character, std::uint64_t flags = 0)
    {
        static double time = 1;
        Platform::Windowing::Event e;
        e.type = Platform::Windowing::EventType::kKeyDown;
        e.timestamp = time += 1;
        e.modifierFlags = flags;
        e.charactersIgnoringModifiers = std::u32string(1, character);
        e.characters = e.charactersIgnoringModifiers;
        return e;
    }
    // The next key press the host's window got, waiting for it.
    bool NextPress(::Window host, XKeyEvent& press)
    {
        XEvent event{};
        // The check doesn't block, so Wait can give up when no key comes. It takes the press out
        // of the queue, so each case reads its own one, and leaves other kinds of event, such as
        // releases, where they are.
        const bool got = Wait([&] { return XCheckTypedWindowEvent(m_host, host, KeyPress, &event) != 0; });
        // Without an event this copies zeros, so the caller must look at the result first.
        press = event.xkey;
        return got;
    }

    Platform::Volumes::Fake machine;
    AudioComponentPlugInInterface* m_block = nullptr;
    // A made-up handle; the fixture only passes it on to Open.
    AudioComponentInstance m_instance = reinterpret_cast<AudioComponentInstance>(0x1000);
    PluginView* m_view = nullptr;
    ::Display* m_host = nullptr;
    // True once the App's reference is taken, so TearDown gives back only what SetUp got.
    bool m_holding = false;
};

TEST_F(AuEditorX11, KeysTheEditorLeavesReachTheHostsWindowAsXKeys)
{
    const ::Window host = Embed();
    ASSERT_NE(host, 0u);
    OSX::ApptsinV2_View& editor = *m_view->GetContentView();
    struct Case
    {
        char32_t character;
        std::uint64_t flags;
        KeySym key;
        unsigned state;
    };
    // A Right arrow with Shift, for example, comes in as U+F703 with kFlagShift and must reach the
    // host as XK_Right with ShiftMask. Option becomes Mod1Mask, and a key without flags has a
    // state of 0.
    const Case cases[] = {
        {U'\U0000F700', 0, XK_Up, 0},
        {U'\U0000F703', Platform::Windowing::kFlagShift, XK_Right, ShiftMask},
        {U'\U0000F702', Platform::Windowing::kFlagOption, XK_Left, Mod1Mask},
    };
    for (const Case& c : cases)
    {
        const Platform::Windowing::Event key = Key(c.character, c.flags);
        // The editor must refuse the key as an equivalent first; KeyDown with the same event then
        // hands it to the host.
        EXPECT_FALSE(editor.PerformKeyEquivalent(key));
        editor.KeyDown(key);
        XKeyEvent press{};
        ASSERT_TRUE(NextPress(host, press)) << "the host's window got the key " << c.key;
        // Index 0 asks for the key's symbol without modifiers, so Shift can't change the answer;
        // the state is compared on its own, and in full, so a stray modifier fails too.
        EXPECT_EQ(XLookupKeysym(&press, 0), c.key);
        EXPECT_EQ(press.state, c.state);
        EXPECT_EQ(press.window, host);
    }
}

TEST_F(AuEditorX11, ADialogOpenedMeanwhileIsAWindowOfItsOwn)
{
    const ::Window host = Embed();
    ASSERT_NE(host, 0u);
    Reference<Strova::System::Window> dialog(Strova::System::Window::Create(kWindowTitleBar, false));
    dialog->SetRect(10, 20, 300, 200);
    dialog->SendTop();
    OSX::ApptsinV2_View& content = static_cast<OSX::Window&>(*dialog).GetView();
    // The window shows some time after SendTop; its handle and parent are read only once it is
    // visible.
    ASSERT_TRUE(Wait([&] { return content.GetNative()->IsVisible(); }));
    const ::Window handle = content.GetNative()->GetHandle();
    EXPECT_NE(handle, m_view->GetWindowHandle());
    EXPECT_EQ(ParentOf(handle), DefaultRootWindow(m_host)) << "a top-level window, not in the host's";
    EXPECT_EQ(content.m_plugin, nullptr);
    EXPECT_EQ(ParentOf(m_view->GetWindowHandle()), host) << "the view stays where the host put it";
    XWindowAttributes a{};
    // Asks the server over the host's connection, so the size is the one X has and not the one the
    // dialog remembers.
    ASSERT_TRUE(XGetWindowAttributes(m_host, handle, &a));
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 200);
    dialog = Reference<Strova::System::Window>();
}
} // namespace
} // namespace AuTest
