// Platform windows under a private X server: what the X tools see of them, and what the
// client hears when the X tools drive them.
#include "platform/runloop/menu.h"
#include "platform/runloop/x_connection.h"
#include "strova/system/osx/tests/window/window_fixture.h"
#include "testing/x11_fixture.h"

#include <gtest/gtest.h>

#include <optional>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

namespace WindowTest
{
namespace
{
using Strings = std::vector<std::string>;

// The base fixture brings up the X server and its connection; this class adds a fake machine, a
// reset Application and a held App. TearDown undoes these in reverse, after dropping the recording
// clients.
class X11Windows : public Testing::X11Fixture
{
protected:
    void SetUp() override
    {
        Testing::X11Fixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        Platform::Volumes::SetEnvironment(&machine);
        // The Application is shared by all tests, and the key test leaves a menu and a terminated
        // state in it, hence a reset at both ends.
        Platform::Runloop::Application::Shared().Reset();
        Strova::Detail::Retain<OSX::App>(&OSX::App::Acquire());
    }
    void TearDown() override
    {
        m_clients.clear();
        Strova::Detail::Release<OSX::App>(&OSX::App::Acquire());
        // Windows are locals of the test bodies, so their references have ended by now, and the
        // fixture's own App reference has just been given back.
        EXPECT_FALSE(OSX::Window::Global::IsAwake()) << "a window outlived its test";
        Platform::Runloop::Application::Shared().Reset();
        // The environment points at a member of this fixture and must be unset before that member
        // is destroyed.
        Platform::Volumes::SetEnvironment(nullptr);
        Testing::X11Fixture::TearDown();
    }

    // A titled window whose content's top-left corner is at (x, y), shown and focused.
    Reference<System::Window> Show(int x, int y, int width, int height)
    {
        // Style 7 is 1 + 2 + 4: title bar, minimise button and resizable.
        Reference<System::Window> window(System::Window::Create(7, false));
        Reference<RecordingClient> client(new (*Strova::Detail::kStandardAllocator) RecordingClient());
        window->SetClient(*client);
        // The fixture's own reference keeps the client valid until TearDown, whatever the window
        // does with it.
        m_clients.push_back(client);
        window->SetRect(x, y, width, height);
        window->SendTop();
        // Focus comes back from the server as an event, so tests may send keys only after this
        // wait. EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(Wait([&] { return NativeOf(*window).IsKeyWindow(); }));
        return window;
    }
    Platform::Windowing::NativeWindow& NativeOf(System::Window& window)
    {
        return *static_cast<OSX::Window&>(window).GetView().GetNative();
    }
    // The cast holds only for windows made by Show, which gives each one a RecordingClient.
    RecordingClient& ClientOf(System::Window& window)
    {
        return static_cast<RecordingClient&>(window.GetClient());
    }
    std::string Id(System::Window& window) { return std::to_string(NativeOf(window).GetHandle()); }

    Platform::Volumes::Fake machine;

private:
    std::vector<Reference<RecordingClient>> m_clients;
};

TEST_F(X11Windows, SetRectIsWhatXwininfoSees)
{
    Reference<System::Window> window = Show(100, 50, 320, 200);
    Testing::ToolResult info = Run({"xwininfo", "-id", Id(*window)});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left X"), 100);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left Y"), 50);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Width"), 320);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Height"), 200);
    EXPECT_TRUE(Wait([&] { return !ClientOf(*window).Only("OnSetRect 0 100 50 320 200").empty(); }))
        << ::testing::PrintToString(ClientOf(*window).calls);

    window->SetRect(400, 300, 640, 480);
    info = Run({"xwininfo", "-id", Id(*window)});
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left X"), 400);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Absolute upper-left Y"), 300);
    EXPECT_EQ(Testing::XwininfoField(info.output, "Width"), 640);
    // The report of the first rectangle is still in the list, so only the last entry counts.
    EXPECT_TRUE(
        Wait([&] { return ClientOf(*window).Only("OnSetRect").back() == "OnSetRect 0 400 300 640 480 1"; }));
}

TEST_F(X11Windows, PointerAndKeysArriveAsTheClientsCalls)
{
    auto menu = std::make_unique<Platform::Runloop::Menu>();
    // Must be in place before Control+Q is sent at the end of the test.
    menu->Add(Platform::Runloop::MenuItem("Quit", U'q', Platform::Runloop::MenuAction::kTerminate));
    Platform::Runloop::Application::Shared().SetMainMenu(std::move(menu));

    Reference<System::Window> window = Show(100, 100, 400, 300);
    RecordingClient& client = ClientOf(*window);
    // Puts the pointer over the content, at 110, 120 on the screen, so that the clicks below land
    // in this window.
    Do({"mousemove", "--window", Id(*window), "10", "20"});
    ASSERT_TRUE(Wait([&] { return !client.Only("OnMouseMove 10 20").empty(); }));
    client.calls.clear();
    Do({"click", "1"});
    // Long enough that the single click is not taken as the first half of the double click that
    // follows 30 ms apart.
    m_tools->Idle(0.6);
    Do({"click", "--repeat", "2", "--delay", "30", "1"});
    Do({"click", "3"});
    // X reports the wheel as buttons 4 (up) and 5 (down); they must arrive as wheel calls with no
    // mouse down or up.
    Do({"click", "4"});
    Do({"click", "5"});
    Do({"key", "a", "Return"});
    // Take also empties the list, so the next comparison starts from here. Return gives a press
    // and a release but no character.
    EXPECT_EQ(client.Take(), (Strings{
                                 "OnMouseDown left",
                                 "OnMouseUp left",
                                 "OnMouseDown left",
                                 "OnMouseUp left",
                                 "OnMouseDown left double",
                                 "OnMouseUp left",
                                 "OnMouseDown right",
                                 "OnMouseUp right",
                                 "OnMouseWheel 0 1",
                                 "OnMouseWheel 0 -1",
                                 "OnKeyPress 44",
                                 "OnCharacter 97",
                                 "OnKeyRelease 44",
                                 "OnKeyPress 14",
                                 "OnKeyRelease 14",
                             }));

    // Losing focus with a key held lets go of it.
    Do({"keydown", "1"});
    XSetInputFocus(m_x->GetDisplay(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(m_x->GetDisplay(), False);
    ASSERT_TRUE(Wait([&] { return !client.Only("OnLoseFocus").empty(); }));
    // The release was already reported before OnLoseFocus, so this one must add nothing to the
    // list.
    Do({"keyup", "1"});
    EXPECT_EQ(client.Take(), (Strings{"OnKeyPress 33", "OnCharacter 49", "OnKeyRelease 33", "OnLoseFocus"}));

    // Control+Q: the client declines it, the menu quits.
    window->SendTop();
    ASSERT_TRUE(Wait([&] { return !client.Only("OnSetFocus").empty(); }));
    client.handlesKeys = false;
    client.calls.clear();
    Do({"key", "ctrl+q"});
    EXPECT_TRUE(Platform::Runloop::Application::Shared().IsTerminated());
    // The client is offered both keys, Control first, before the menu acts. Q is 60, sixteen
    // letters after A at 44.
    EXPECT_EQ(client.Only("OnKeyPress"), (Strings{"OnKeyPress 0", "OnKeyPress 60"}));
}

TEST_F(X11Windows, ExportedBitmapIsWhatXwdCaptures)
{
    Reference<System::Window> window = Show(10, 10, 64, 48);
    ::Display* painter = XOpenDisplay(s_server->GetDisplay().c_str());
    ASSERT_NE(painter, nullptr);
    ::Window target = NativeOf(*window).GetHandle();
    GC gc = XCreateGC(painter, target, 0, nullptr);
    // The last colour has three different bytes, so swapped channels would show.
    const unsigned long colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xfedcba};
    for (int i = 0; i < 4; ++i)
    {
        XSetForeground(painter, gc, colours[i]);
        // Stripe i starts at x = 16i, y = 12i and reaches the bottom: the last covers x 48 to 63,
        // y 36 to 47. The staircase makes a flipped image differ.
        XFillRectangle(painter, target, gc, i * 16, i * 12, 16, 48 - i * 12);
    }
    XSync(painter, False);
    XFreeGC(painter, gc);
    XCloseDisplay(painter);
    XSync(m_x->GetDisplay(), False);

    Reference<BitmapBuffer> buffer(window->CreateExportBitmapBuffer(0));
    window->ExportBitmap(*buffer);
    const BitmapInfo& info = Get<0>(buffer->GetValue());
    const Array<u8>& bytes = Get<1>(buffer->GetValue());
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.density, 1u);
    EXPECT_EQ(info.format, 0u);
    // Format 0 takes kBPP[0] = 3 bytes a pixel, with no row padding: 9216 bytes.
    ASSERT_EQ(bytes.GetSize(), 64u * 48 * 3);

    Testing::ToolResult dump = Run({"xwd", "-silent", "-id", Id(*window)});
    ASSERT_EQ(dump.status, 0) << dump.output;
    Testing::XwdImage xwd = Testing::ReadXwd(dump.output);
    ASSERT_TRUE(xwd.error.empty()) << xwd.error;
    // std::equal below reads as many bytes as xwd has, so the sizes must agree first.
    ASSERT_EQ(xwd.rgb.size(), std::size_t(bytes.GetSize()));
    EXPECT_TRUE(std::equal(xwd.rgb.begin(), xwd.rgb.end(), bytes.begin()));
    // Byte 9213 is the red of the bottom right pixel, 0xfe of 0xfedcba; two equally blank images
    // would fail here.
    EXPECT_EQ(bytes[(47 * 64 + 63) * 3], 0xfe) << "the last stripe is there";
}

TEST_F(X11Windows, FilesDroppedThroughXdndArriveAsPaths)
{
    Reference<System::Window> window = Show(200, 200, 300, 200);
    RecordingClient& client = ClientOf(*window);
    Testing::ToolResult drop = Run({TESSALINE_XDND_SOURCE, s_server->GetDisplay(), Id(*window), "250", "230",
                                    "files", "/tmp/kick 1.wav", "/tmp/caf\xc3\xa9.aif", "/tmp/caf\xe9.aif"});
    EXPECT_EQ(drop.status, 0);
    // The last name is Latin-1, no UTF-8: it still arrives as the bytes of its file.
    EXPECT_EQ(client.Only("OnDrop"), (Strings{"OnDrop files /tmp/kick 1.wav /tmp/caf\xc3\xa9.aif /tmp/caf\xe9.aif"}));
    // The drop point is given in screen coordinates: 250 - 200 = 50 and 230 - 200 = 30 in the
    // content.
    EXPECT_EQ(client.Only("OnMouseMove").back(), "OnMouseMove 50 30");

    drop = Run({TESSALINE_XDND_SOURCE, s_server->GetDisplay(), Id(*window), "250", "230", "text",
                "\xe2\x82\xac 5 \xf0\x9f\x8e\xb9"});
    EXPECT_EQ(drop.status, 0);
    EXPECT_EQ(client.Only("OnDrop").back(), "OnDrop text \xe2\x82\xac 5 \xf0\x9f\x8e\xb9");
}
} // namespace
} // namespace WindowTest
