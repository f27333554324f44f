// Windows on the fake window system: what reaches the native window, and what the client
// hears.
#include "platform/runloop/menu.h"
#include "strova/system/files/native_path.h"
#include "strova/system/osx/cursor.h"
#include "strova/system/osx/tests/window/window_fixture.h"

namespace WindowTest
{
namespace
{
using Platform::Windowing::EventType;
using Platform::Windowing::kFlagCommand;
using Platform::Windowing::kFlagControl;
using Platform::Windowing::kFlagShift;
using Strings = std::vector<std::string>;

using Windows = WindowFixture;

TEST_F(Windows, StyleFlagsChooseTheNativeWindow)
{
    using namespace Platform::Windowing;
    // Bits 1, 2 and 4 each bring a title bar with a close button; 2 adds minimising and 4
    // resizing. Of these cases just 7, with the three bits together, may become a full screen
    // window.
    struct Case
    {
        u32 flags;
        unsigned mask;
        bool fullScreenPrimary;
    } cases[] = {
        {0, kStyleBorderless, false},
        {1, kStyleTitled | kStyleClosable, false},
        {2, kStyleTitled | kStyleClosable | kStyleMiniaturizable, false},
        {4, kStyleTitled | kStyleClosable | kStyleResizable, false},
        {7, kStyleTitled | kStyleClosable | kStyleMiniaturizable | kStyleResizable, true},
        {8, kStyleBorderless, false}, // higher bits are ignored
    };
    for (const Case& c : cases)
    {
        Reference<System::Window> window(System::Window::Create(c.flags, false));
        EXPECT_EQ(NativeOf(*window).GetStyleMask(), c.mask) << c.flags;
        EXPECT_EQ(NativeOf(*window).IsFullScreenPrimary(), c.fullScreenPrimary) << c.flags;
        EXPECT_EQ(NativeOf(*window).GetLevel(), kNormalWindowLevel);
        EXPECT_FALSE(NativeOf(*window).IsVisible()) << "windows start hidden";
        // Dragged types are registered on creation, before a client is set.
        EXPECT_EQ(NativeOf(*window).GetDraggedTypes(), unsigned(kDragFileNames | kDragRichText | kDragText));
    }
    Reference<System::Window> onTop(System::Window::Create(0, true));
    EXPECT_EQ(NativeOf(*onTop).GetLevel(), OSX::kOnTopWindowLevel);
}

TEST_F(Windows, SetRectPutsTheContentsTopLeftCornerWhereAsked)
{
    Reference<System::Window> window = Make();
    window->SetRect(100, 50, 800, 600);
    // The native origin is the bottom-left corner counted up from the bottom of the screen: 1080 -
    // 50 - 600 = 430. The size is set before the origin, which depends on the height, and the
    // window is shown last.
    EXPECT_EQ(windows.TakeCalls(), (Strings{"#1 SetContentSize 800 600", "#1 SetTrackingRect 0 0 800 600",
                                            "#1 SetFrameOrigin 100 430", "#1 OrderFront"}));
    EXPECT_TRUE(NativeOf(*window).IsVisible());
    // The report is back in the caller's terms, y counted down from the top. The leading 0 is the
    // mode of a window that was never given one, the final 1 the density.
    EXPECT_EQ(ClientOf(*window).Only("OnSetRect").back(), "OnSetRect 0 100 50 800 600 1");
}

TEST_F(Windows, SetRectAndTheReportMeasureFromTheSameScreen)
{
    // A second screen taller than the main one, to its left: measuring one way from the main
    // screen and back from the largest made windows jump by the difference.
    display.Reconfigure({Platform::Display::Screen{0, 0, 1920, 1080, 1},
                         Platform::Display::Screen{-2560, -360, 2560, 1440, 1}});
    // Both directions must use the main screen's 1080. With 1440 on the way out, the origin would
    // be 1440 - 50 - 600 = 790, which reads back as 1080 - 790 - 600 = -310, off by 360.
    Reference<System::Window> window = Make();
    window->SetRect(100, 50, 800, 600);
    EXPECT_TRUE(windows.HasCall("#1 SetFrameOrigin 100 430"));
    EXPECT_EQ(ClientOf(*window).Only("OnSetRect").back(), "OnSetRect 0 100 50 800 600 1");
    // A window on the second screen, left of the main one: x stays negative and the y of 700
    // survives the way there and back.
    window->SetRect(-2000, 700, 300, 200);
    EXPECT_EQ(ClientOf(*window).Only("OnSetRect").back(), "OnSetRect 0 -2000 700 300 200 1");
}

TEST_F(Windows, CursorTableAndReadBack)
{
    Reference<System::Window> window(System::Window::Create(7, false));
    // The table is made once, by the first window, from the embedded images.
    Strings cursors;
    // TakeCalls empties the fake's list, so the loop after the second window sees that window's
    // calls alone. rfind with position 0 is a test for a prefix.
    for (const std::string& call : windows.TakeCalls())
        if (call.rfind("CreateCursor", 0) == 0) cursors.push_back(call);
    // Eleven native cursors are made for the thirteen values. The hot spot is the centre of the
    // plain images, 9 9 for 18 x 18, and 4 4 for the two made at 2x.
    EXPECT_EQ(cursors, (Strings{
                           "CreateCursor empty 1 1 hot 0 0",
                           "CreateCursor arrow 0 0 hot 0 0",
                           "CreateCursor image 18 18 hot 9 9",
                           "CreateCursor image 16 8 hot 8 4",
                           "CreateCursor image 8 16 hot 4 8",
                           "CreateCursor image 12 12 hot 6 6",
                           "CreateCursor image 12 12 hot 6 6",
                           "CreateCursor image 20 20 hot 4 4 2x",
                           "CreateCursor image 20 20 hot 4 4 2x",
                           "CreateCursor open-hand 0 0 hot 0 0",
                           "CreateCursor i-beam 0 0 hot 0 0",
                       }));
    Reference<System::Window> second(System::Window::Create(7, false));
    for (const std::string& call : windows.TakeCalls())
        EXPECT_NE(call.rfind("CreateCursor", 0), 0u) << "a second table was made";

    EXPECT_EQ(window->GetMouseCursor(), kCursorArrow);
    for (u32 c = 0; c < kMouseCursorCount; ++c)
    {
        window->SetMouseCursor(static_cast<MouseCursor>(c));
        // The second and third arrow read back as the plain arrow; the other values come back as
        // they were set.
        u32 expected = c == kCursorSecondArrow || c == kCursorThirdArrow ? u32(kCursorArrow) : c;
        EXPECT_EQ(u32(window->GetMouseCursor()), expected) << c;
        // The window shows it over the whole view at once.
        EXPECT_EQ(NativeOf(*window).GetCursorRectCursor(),
                  &OSX::Window::Global::Acquire().GetCursor(MouseCursor(c)));
    }
    window->SetMouseCursor(kCursorText);
    // 13 is the first value past the table. It must be ignored, not used as an index, so the text
    // cursor stays.
    window->SetMouseCursor(static_cast<MouseCursor>(13));
    EXPECT_EQ(window->GetMouseCursor(), kCursorText) << "values past 12 are not cursors";
}

TEST_F(Windows, ExportBitmapSizesAndPixels)
{
    using Platform::Windowing::Image;
    // Builds a capture whose pixels tell their own position, in the byte order blue, green, red,
    // alpha. A row may be given fewer bytes than its width needs, to see that the export does not
    // read past it.
    auto capture = [](int width, int height, int bytesPerRow)
    {
        Image image{width, height, bytesPerRow, {}};
        image.bytes.resize(std::size_t(bytesPerRow) * height);
        // Each pixel says where it is: blue = column, green = row, red = 7.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x * 4 + 3 < bytesPerRow && x < width; ++x)
            {
                // The loop's x * 4 + 3 < bytesPerRow keeps the write inside its row: 40 bytes hold
                // 10 pixels, whatever the width says.
                std::uint8_t* p = &image.bytes[std::size_t(y) * bytesPerRow + x * 4];
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = 7;
                p[3] = 255;
            }
        return image;
    };
    // The info holds width and height in points, then format and density. Bytes are three per
    // pixel and pixels grow with the density in both directions: 400 x 300 at 2 is 800 * 600 * 3 =
    // 1440000, and 40 x 30 at 1 is 3600.
    struct Case
    {
        const char* name;
        double scale;
        int width, height;
        std::optional<Image> image;
        BitmapInfo info;
        u32 bytes;
        // A capture with more rows than the content is used from its lower end: 50 rows for 30
        // start at row 20. A shorter one starts at row 0 and leaves the rest black.
        int firstRowInCapture; // -1: nothing checked
        bool lastPixelBlack;
    } cases[] = {
        {"dense screen", 2, 400, 300, std::nullopt, {400, 300, 0, 2}, 1440000, -1, true},
        {"plain screen", 1, 40, 30, std::nullopt, {40, 30, 0, 1}, 3600, -1, true},
        {"capture taller than the content", 1, 40, 30, capture(40, 50, 160), {40, 30, 0, 1}, 3600, 20, false},
        {"capture smaller than the content", 1, 40, 30, capture(10, 5, 40), {40, 30, 0, 1}, 3600, 0, true},
        {"capture rows shorter than its width",
         1,
         40,
         30,
         capture(40, 30, 40),
         {40, 30, 0, 1},
         3600,
         0,
         true},
        {"capture narrower than the content", 1, 40, 30, capture(20, 30, 80), {40, 30, 0, 1}, 3600, 0, true},
        {"no content", 1, 0, 0, std::nullopt, {0, 0, 0, 1}, 0, -1, false},
        {"content without width", 1, 0, 30, capture(10, 30, 40), {0, 0, 0, 1}, 0, -1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        windows.backingScaleFactor = c.scale;
        Reference<System::Window> window = Make();
        window->SetRect(0, 0, c.width, c.height);
        // Set after SetRect, so the capture can disagree with the content size the window has by
        // then.
        NativeOf(*window).capture = c.image;
        Reference<BitmapBuffer> buffer(window->CreateExportBitmapBuffer(0));
        window->ExportBitmap(*buffer);
        const BitmapInfo& info = Get<0>(buffer->GetValue());
        const Array<u8>& bytes = Get<1>(buffer->GetValue());
        EXPECT_EQ(info.width, c.info.width);
        EXPECT_EQ(info.height, c.info.height);
        EXPECT_EQ(info.format, 0u);
        EXPECT_EQ(info.density, c.info.density);
        // An assertion that ends the test, since the checks below index into the bytes.
        ASSERT_EQ(bytes.GetSize(), c.bytes);
        if (c.firstRowInCapture >= 0)
        {
            // Red, green, blue from the capture's blue, green, red: the first exported pixel
            // is column 0 of the first row used.
            EXPECT_EQ(bytes[0], 7);
            EXPECT_EQ(bytes[1], c.firstRowInCapture);
            EXPECT_EQ(bytes[2], 0);
            // Pixel 3 starts at byte 9 and its blue is at 11, which holds the column.
            EXPECT_EQ(bytes[3 * 3 + 2], 3) << "column 3";
        }
        // What the capture lacks is black.
        if (c.lastPixelBlack)
        {
            // This is the red of the last pixel. Captured pixels have red 7, so 0 shows that
            // nothing was copied there.
            EXPECT_EQ(bytes[bytes.GetSize() - 3], 0);
        }
    }

    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 40, 30);
    NativeOf(*window).captureFails = true;
    Reference<BitmapBuffer> buffer(window->CreateExportBitmapBuffer(0));
    // Twelve bytes are put in beforehand, so an empty array afterwards shows that the failed
    // export cleared the buffer and did not just leave it alone.
    Get<1>(buffer->GetValue()) = Array<u8>(12);
    window->ExportBitmap(*buffer);
    EXPECT_EQ(Get<0>(buffer->GetValue()).width, 0);
    EXPECT_EQ(Get<0>(buffer->GetValue()).density, 1u);
    EXPECT_EQ(Get<1>(buffer->GetValue()).GetSize(), 0u) << "no capture, no bytes";
    Reference<BitmapBuffer> fresh(window->CreateExportBitmapBuffer(0));
    EXPECT_EQ(Get<0>(fresh->GetValue()).format, 0u) << "a new buffer already says RGB, unlike the null window's";
}

TEST_F(Windows, PointerPositionsInClientTerms)
{
    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 400, 300);
    RecordingClient& client = ClientOf(*window);
    client.calls.clear();
    // y is turned over against the height of 300 and the fraction cut: 300 - 290.6 = 9.4 gives 9.
    // The second move is to the same place and is not reported; a drag is reported as a move.
    NativeOf(*window).Deliver(Mouse(EventType::kMouseMoved, 10.4, 290.6));
    NativeOf(*window).Deliver(Mouse(EventType::kMouseMoved, 10.4, 290.6));
    NativeOf(*window).Deliver(Mouse(EventType::kLeftMouseDragged, 0, 0));
    EXPECT_EQ(client.Take(), (Strings{"OnMouseMove 10 9", "OnMouseMove 0 300"}));

    // A move or resize reports the rectangle, then where the pointer now is.
    windows.mouseLocation = {150, 700};
    // The pointer did not move, but its place in the window did: x is 150 - 100 = 50, and y is
    // 1080 - 700 = 380 from the top of the screen, less 200 gives 180.
    window->SetRect(100, 200, 400, 300);
    EXPECT_EQ(client.Take(), (Strings{"OnSetRect 0 100 200 400 300 1", "OnMouseMove 50 180"}));

    // The client forgets the pointer when it leaves; coming back where it went out (a panel
    // over it closed) tells the client where it is, so a press without a move lands.
    Platform::Windowing::OffscreenWindow& native = NativeOf(*window);
    // These events share the point 5, 5, which is 300 - 5 = 295 from the top. Leaving makes the
    // window forget the last place, so entering reports it again although it is the same.
    for (EventType type : {EventType::kMouseMoved, EventType::kMouseExited, EventType::kMouseEntered,
                           EventType::kLeftMouseDown, EventType::kLeftMouseUp, EventType::kMouseMoved})
        native.Deliver(Mouse(type, 5, 5));
    EXPECT_EQ(client.Take(), (Strings{"OnMouseMove 5 295", "OnMouseLeave", "OnMouseEnter", "OnMouseMove 5 295",
                                      "OnMouseDown left", "OnMouseUp left"}))
        << "one report on entering, none for the move to the same place";
    // Leaving reports no position, so the 500 does not show up. Entering at 20, 30 gives 300 - 30
    // = 270.
    native.Deliver(Mouse(EventType::kMouseExited, 500, 5));
    native.Deliver(Mouse(EventType::kMouseEntered, 20, 30));
    EXPECT_EQ(client.Take(), (Strings{"OnMouseLeave", "OnMouseEnter", "OnMouseMove 20 270"}));
}

TEST_F(Windows, MouseButtonsAndCapture)
{
    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 400, 300);
    RecordingClient& client = ClientOf(*window);
    Platform::Windowing::OffscreenWindow& native = NativeOf(*window);
    OSX::App& app = GetApp();
    client.calls.clear();

    native.Deliver(Mouse(EventType::kLeftMouseDown, 5, 5, 1, kFlagControl));
    // The held button is kept as a bit: 1 for the left, 2 for the right.
    EXPECT_EQ(app.m_mouseButtons, 2) << "a Control-click is the right button";
    EXPECT_EQ(windows.suppressionInterval, 0);
    // The release comes as a plain left one without Control, yet the client must hear the right
    // button go up, because that is what it was told went down. The suppression interval is 0
    // while the button is held and 0.25 again afterwards.
    native.Deliver(Mouse(EventType::kLeftMouseUp, 5, 5));
    EXPECT_EQ(windows.suppressionInterval, 0.25);

    // While the left button is held, the right one is ignored, both its press and its release, and
    // so are leaving and entering. The client therefore sees one double click and its release; the
    // last exit, with nothing held, is the one it hears about.
    native.Deliver(Mouse(EventType::kLeftMouseDown, 5, 5, 2));
    native.Deliver(Mouse(EventType::kRightMouseDown, 5, 5));
    native.Deliver(Mouse(EventType::kMouseExited, 500, 5));
    native.Deliver(Mouse(EventType::kMouseEntered, 5, 5));
    native.Deliver(Mouse(EventType::kRightMouseUp, 5, 5));
    native.Deliver(Mouse(EventType::kLeftMouseUp, 5, 5));
    native.Deliver(Mouse(EventType::kRightMouseUp, 5, 5));
    native.Deliver(Mouse(EventType::kMouseExited, 500, 5));
    EXPECT_EQ(client.Take(), (Strings{"OnMouseDown right", "OnMouseUp right", "OnMouseDown left double",
                                      "OnMouseUp left", "OnMouseLeave"}));
    EXPECT_EQ(app.m_mouseButtons, 0);
    EXPECT_FALSE(ViewOf(*window).m_mousedownevent);

    // A second window does not take a press while the first holds one.
    Reference<System::Window> other = Make();
    // The press is shared through the application object, so the second window can tell that the
    // first holds the pointer and drops its own press.
    native.Deliver(Mouse(EventType::kRightMouseDown, 5, 5));
    NativeOf(*other).Deliver(Mouse(EventType::kLeftMouseDown, 5, 5));
    EXPECT_TRUE(ClientOf(*other).Only("OnMouseDown").empty());
    EXPECT_EQ(app.m_mouseView, &ViewOf(*window));

    // Wheel steps; a zero step says nothing.
    Platform::Windowing::Event wheel = Mouse(EventType::kScrollWheel, 5, 5);
    // The zero step after this one must leave no line, so a single entry is expected.
    wheel.deltaY = -1;
    native.Deliver(wheel);
    wheel.deltaY = 0;
    native.Deliver(wheel);
    EXPECT_EQ(client.Only("OnMouseWheel"), (Strings{"OnMouseWheel 0 -1"}));
}

TEST_F(Windows, MinimisingAndRestoringReportTheDisplayMode)
{
    Reference<System::Window> window = Make();
    window->SetRect(10, 20, 300, 200);
    window->SetDisplayMode(kWindowNormal);
    RecordingClient& client = ClientOf(*window);
    client.calls.clear();
    // Minimising through the native window is told to the client as mode 0 and the return as mode
    // 1, with the rectangle unchanged.
    NativeOf(*window).Miniaturize();
    NativeOf(*window).Deminiaturize();
    EXPECT_EQ(client.Only("OnSetRect"),
              (Strings{"OnSetRect 0 10 20 300 200 1", "OnSetRect 1 10 20 300 200 1"}));
    client.calls.clear();
    window->SetDisplayMode(kWindowMinimised);
    EXPECT_TRUE(NativeOf(*window).IsMiniaturized());
    window->SetDisplayMode(kWindowNormal);
    EXPECT_FALSE(NativeOf(*window).IsMiniaturized());
    // Asked for through SetDisplayMode, minimising is not reported back; the return to normal
    // still is.
    EXPECT_EQ(client.Only("OnSetRect"), (Strings{"OnSetRect 1 10 20 300 200 1"}));
}

TEST_F(Windows, FullScreenReleasesHeldButtonsFirst)
{
    Reference<System::Window> window = Make();
    window->SetRect(10, 20, 300, 200);
    RecordingClient& client = ClientOf(*window);
    // A button is held on purpose: its release might never arrive once the window changes, so it
    // has to be let go first.
    NativeOf(*window).Deliver(Mouse(EventType::kLeftMouseDown, 5, 5));
    client.calls.clear();
    window->SetDisplayMode(kWindowFullScreen);
    Strings calls = client.Only("On");
    // Ends the test if there are too few calls, since the first and last are looked at below.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "OnMouseUp left");
    // Mode 2 covers the whole 1920 x 1080 screen.
    EXPECT_EQ(client.Only("OnSetRect").front(), "OnSetRect 2 0 0 1920 1080 1");
    EXPECT_EQ(calls.back(), "OnSetFocus");
    EXPECT_EQ(GetApp().m_mouseButtons, 0);
    EXPECT_TRUE(windows.panelsHidden);

    client.calls.clear();
    window->SetDisplayMode(kWindowFullScreen);
    EXPECT_TRUE(client.calls.empty()) << "already full screen";
    window->SetDisplayMode(kWindowNormal);
    // The window returns to the rectangle it had before full screen.
    EXPECT_EQ(client.Only("OnSetRect"), (Strings{"OnSetRect 1 10 20 300 200 1"}));
    EXPECT_FALSE(windows.panelsHidden);

    // Without true full screen the panels stay.
    g_truefullscreen = false;
    window->SetDisplayMode(kWindowFullScreen);
    EXPECT_FALSE(windows.panelsHidden);
    // A global that TearDown does not reset, so it is put back here for later tests.
    g_truefullscreen = true;
    // A window that goes while full screen leaves full screen before it closes.
    windows.calls.clear();
    // Dropping the last reference destroys the window, which is still full screen at this point.
    // Close is the last call, so the toggle checked below came before it.
    window = Reference<System::Window>();
    EXPECT_EQ(windows.calls.back(), "#1 Close");
    EXPECT_TRUE(windows.HasCall("#1 ToggleFullScreen"));
}

TEST_F(Windows, DropsOfFilesAndText)
{
    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 400, 300);
    RecordingClient& client = ClientOf(*window);
    client.calls.clear();
    Platform::Windowing::DragInfo files;
    files.location = {20, 280};
    // A name that is no UTF-8 (Latin-1 "caf\xe9") stays the bytes of its file.
    files.fileNames = {"/tmp/one.wav", "/tmp/two words.wav", "/tmp/caf\xe9 \xff.wav"};
    // The pointer is reported before the files, so the client knows where they land: 300 - 280 =
    // 20. Focus follows the drop.
    EXPECT_TRUE(NativeOf(*window).Drop(files));
    // Text keeps every character, those above 255 too.
    Platform::Windowing::DragInfo text;
    text.location = {20, 280};
    text.text = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9";
    // Dropped at the same place, so no new position is reported, and the focus is not told a
    // second time.
    EXPECT_TRUE(NativeOf(*window).Drop(text));
    Platform::Windowing::DragInfo rich;
    rich.richText = true;
    // Rich text without plain text is accepted, but the client gets no OnDrop. It hears just the
    // position, 0 300 for the default location at the bottom-left corner.
    EXPECT_TRUE(NativeOf(*window).Drop(rich));
    EXPECT_EQ(client.Take(),
              (Strings{"OnMouseMove 20 20", "OnDrop files /tmp/one.wav /tmp/two words.wav /tmp/caf\xe9 \xff.wav", "OnSetFocus",
                       "OnDrop text caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9", "OnMouseMove 0 300"}));
}

TEST_F(Windows, LosingFocusReleasesHeldKeysInOrder)
{
    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 400, 300);
    window->SendTop();
    RecordingClient& client = ClientOf(*window);
    Platform::Windowing::OffscreenWindow& native = NativeOf(*window);
    native.Deliver(Key(EventType::kFlagsChanged, U"", U"", kFlagShift));
    // A is key 44 and 1 is key 33. Neither is let go before the focus is lost.
    native.Deliver(Key(EventType::kKeyDown, U"A", U"A", kFlagShift));
    native.Deliver(Key(EventType::kKeyDown, U"1", U"1", 0));
    client.calls.clear();
    native.ResignKey();
    // The client would otherwise think the keys still down, since their releases go elsewhere. 33
    // comes before 44, though it was pressed later, and both come before the loss of focus.
    EXPECT_EQ(client.Take(), (Strings{"OnKeyRelease 33", "OnKeyRelease 44", "OnLoseFocus"}));
    // Shift gets no release here and stays in the modifier state.
    EXPECT_EQ(GetModifierKeys(), kModifierShift) << "modifiers stay as last seen";
}

TEST_F(Windows, KeysReachTheClientThenTheMenu)
{
    auto menu = std::make_unique<Platform::Runloop::Menu>();
    menu->Add(Platform::Runloop::MenuItem("Quit", U'q', Platform::Runloop::MenuAction::kTerminate));
    Platform::Runloop::Application::Shared().SetMainMenu(std::move(menu));

    Reference<System::Window> window = Make();
    window->SendTop();
    RecordingClient& client = ClientOf(*window);
    Platform::Windowing::OffscreenWindow& native = NativeOf(*window);
    client.calls.clear();
    // The cases run in this order on one window, and a modifier change shows up in the case where
    // it happens: the "return" case starts with a release of key 0 because the Shift of "shift a"
    // ends there. Return and F1 give a key but no character, e acute gives key 0 with its
    // character, and a Command key gives no character.
    struct Case
    {
        const char* name;
        std::u32string unmodified, characters;
        std::uint64_t flags;
        Strings calls;
    } cases[] = {
        {"a", U"a", U"a", 0, {"OnKeyPress 44", "OnCharacter 97", "OnKeyRelease 44"}},
        {"shift a",
         U"A",
         U"A",
         kFlagShift,
         {"OnKeyPress 0", "OnKeyPress 44", "OnCharacter 65", "OnKeyRelease 44"}},
        {"return", U"\r", U"\r", 0, {"OnKeyRelease 0", "OnKeyPress 14", "OnKeyRelease 14"}},
        {"e acute", U"\u00e9", U"\u00e9", 0, {"OnKeyPress 0", "OnCharacter 233", "OnKeyRelease 0"}},
        {"F1", U"\uF704", U"\uF704", 0, {"OnKeyPress 1", "OnKeyRelease 1"}},
        {"handled command x", U"x", U"x", kFlagCommand, {"OnKeyPress 0", "OnKeyPress 67", "OnKeyRelease 67"}},
        {"a key without characters", U"", U"", 0, {"OnKeyRelease 0"}},
    };
    for (const Case& c : cases)
    {
        // Delivered for each case, but heard by the client just when the flags differ from the
        // last ones.
        native.Deliver(Key(EventType::kFlagsChanged, U"", U"", c.flags));
        native.Deliver(Key(EventType::kKeyDown, c.unmodified, c.characters, c.flags));
        native.Deliver(Key(EventType::kKeyUp, c.unmodified, c.characters, c.flags));
        EXPECT_EQ(client.Take(), c.calls) << c.name;
    }

    // Command and a key the client declines and the menu lacks: offered once, not again as
    // a plain key.
    client.handlesKeys = false;
    // The press of Command itself is key 0; it is cleared from the list so that the offers of x
    // can be counted alone.
    native.Deliver(Key(EventType::kFlagsChanged, U"", U"", kFlagCommand));
    client.calls.clear();
    native.Deliver(Key(EventType::kKeyDown, U"x", U"x", kFlagCommand));
    EXPECT_EQ(client.Take(), (Strings{"OnKeyPress 67"}));
    EXPECT_FALSE(Platform::Runloop::Application::Shared().IsTerminated());
    // Command and q: the client declines, so the key goes on to the menu, which quits.
    native.Deliver(Key(EventType::kKeyDown, U"q", U"q", kFlagCommand));
    // Letters run on from 44 for a, so q is 44 + 16 = 60.
    EXPECT_EQ(client.Take(), (Strings{"OnKeyPress 60"}));
    EXPECT_TRUE(Platform::Runloop::Application::Shared().IsTerminated());
    // Clears the terminated state, without which the check that a handled Command and q does not
    // quit would fail.
    Platform::Runloop::Application::Shared().Reset();
    loop.TakeStopRequest();

    // A client that takes Command and q keeps it from the menu.
    menu = std::make_unique<Platform::Runloop::Menu>();
    // The first menu was moved into the application, so a new one is built for this part.
    menu->Add(Platform::Runloop::MenuItem("Quit", U'q', Platform::Runloop::MenuAction::kTerminate));
    Platform::Runloop::Application::Shared().SetMainMenu(std::move(menu));
    client.handlesKeys = true;
    // The q pressed above was not let go yet. Its release comes first so that the next press is a
    // new one.
    native.Deliver(Key(EventType::kKeyUp, U"q", U"q", kFlagCommand));
    native.Deliver(Key(EventType::kKeyDown, U"q", U"q", kFlagCommand));
    EXPECT_FALSE(Platform::Runloop::Application::Shared().IsTerminated());

    // Modifiers: each one pressed is key 0.
    native.Deliver(Key(EventType::kFlagsChanged, U"", U"", 0));
    client.calls.clear();
    native.Deliver(Key(EventType::kFlagsChanged, U"", U"", kFlagShift));
    EXPECT_EQ(GetModifierKeys(), kModifierShift);
    // Shift is still down, so Command is the one new key and adds one press.
    native.Deliver(Key(EventType::kFlagsChanged, U"", U"", kFlagShift | kFlagCommand));
    EXPECT_EQ(GetModifierKeys(), kModifierShift | kModifierCommand);
    EXPECT_EQ(client.Take(), (Strings{"OnKeyPress 0", "OnKeyPress 0"}));
}

TEST_F(Windows, FocusBringsTheModifiersUpToDate)
{
    Reference<System::Window> window = Make();
    // Shift goes down while the window has no focus, so no event tells it. The flags are read when
    // focus arrives, and the press is reported before OnSetFocus so that the client starts with
    // the right state.
    windows.modifierFlags = kFlagShift;
    window->SendTop();
    EXPECT_EQ(ClientOf(*window).Take(), (Strings{"OnKeyPress 0", "OnSetFocus"}));
    Reference<System::Window> other = Make();
    other->SendTop();
    // Giving focus to the other window takes it from this one, and Shift, still held, is not
    // reported as released.
    EXPECT_EQ(ClientOf(*window).Take(), (Strings{"OnLoseFocus"}));
    EXPECT_TRUE(NativeOf(*other).IsKeyWindow());
}

TEST_F(Windows, CloseButtonAsksTheClient)
{
    Reference<System::Window> window = Make();
    // False refuses the native close. The client is asked and decides by itself whether the window
    // goes.
    EXPECT_FALSE(NativeOf(*window).RequestClose()) << "the window stays open";
    EXPECT_EQ(ClientOf(*window).Take(), (Strings{"OnRequestClose"}));
}

TEST_F(Windows, LiveResizeAsksForTheMinimum)
{
    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 400, 300);
    RecordingClient& client = ClientOf(*window);
    client.minimum = {200, 100};
    client.calls.clear();
    // 50 x 50 is below the client's minimum of 200 x 100, so the window ends at 200 x 100. The
    // client is offered the range 0 to 32767 to narrow down.
    NativeOf(*window).ResizeByUser({50, 50});
    EXPECT_EQ(client.Only("OnClipSize"), (Strings{"OnClipSize 0 0 32767 32767"}));
    EXPECT_EQ(NativeOf(*window).GetMinContentSize(), (Platform::Windowing::Size{200, 100}));
    // The native bottom-left corner stays where it was, at 1080 - 300 = 780. With a height of 100
    // the top is then 1080 - 780 - 100 = 200 down the screen.
    EXPECT_EQ(client.Only("OnSetRect").back(), "OnSetRect 0 0 200 200 100 1");
}

TEST_F(Windows, DraggingFilesNeedsAPressAndPaths)
{
    Reference<System::Window> window = Make();
    window->SetRect(0, 0, 400, 300);
    Array<Array<wchar_t>> paths;
    paths.Push(Array<wchar_t>(L"/tmp/a.wav"));
    paths.Push(Array<wchar_t>(L"/tmp/\u00e9.wav"));
    // A name that is no UTF-8, as the file system gave it: its byte codes go out as those bytes.
    paths.Push(System::Detail::FromNativePath("/tmp/caf\xe9.wav"));
    // Drops what SetRect did, so that an empty list means DragFiles did nothing.
    windows.calls.clear();
    window->DragFiles(paths);
    EXPECT_TRUE(windows.calls.empty()) << "no press in progress";

    // The drag needs a press in progress, and its location is where the drag image starts: 20 280
    // in native terms.
    NativeOf(*window).Deliver(Mouse(EventType::kLeftMouseDown, 20, 280));
    NativeOf(*window).Deliver(Mouse(EventType::kLeftMouseDragged, 20, 280));
    windows.calls.clear();
    // A press alone is not enough: an empty list starts no drag.
    window->DragFiles(Array<Array<wchar_t>>());
    EXPECT_TRUE(windows.calls.empty());
    // Kept to compare with later: a restarted clock has another timer id.
    Platform::Runloop::TimerId clock = GetApp().GetClockTimer();
    window->DragFiles(paths);
    // The icon is that of the first path, and the names go out as file system bytes, so \xe9 stays
    // a single byte while the é of the second path becomes \xc3\xa9.
    EXPECT_EQ(windows.TakeCalls(),
              (Strings{"#1 DragFiles /tmp/a.wav /tmp/\xc3\xa9.wav /tmp/caf\xe9.wav icon /tmp/a.wav at 20 280 slide-back"}));
    EXPECT_NE(GetApp().GetClockTimer(), clock) << "the UI clock starts again first";
    EXPECT_TRUE(GetApp().IsClockRunning());
}

TEST_F(Windows, PointerWarpsAndSyntheticClicks)
{
    Reference<System::Window> window = Make();
    window->SetRect(100, 50, 400, 300);
    window->SetMousePosition({10, 20});
    // The position is relative to the window and both count from the top, so the offsets simply
    // add up: 100 + 10 and 50 + 20.
    EXPECT_TRUE(windows.HasCall("WarpPointer 110 70"));

    bool yes = true;
    u32 boolType = Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<bool>::value);
    // Of these three just the first posts a click: the second has no value and the third another
    // name.
    window->OnSetProperty2(Address(boolType, Strova::Key("MouseClick")), &yes);
    window->OnSetProperty2(Address(boolType, Strova::Key("MouseClick")), nullptr);
    window->OnSetProperty2(Address(boolType, Strova::Key("Other")), &yes);
    EXPECT_EQ(windows.clicksPosted, 1u);
}

TEST_F(Windows, TitlesChildWindowsAndWeakReferences)
{
    Reference<System::Window> parent = Make();
    Reference<System::Window> child = Make();
    child->SetTitle(Array<wchar_t>(L"Sampler \u2014 \U0001F3B9"));
    // The title reaches the native window as UTF-8, characters beyond 16 bits included.
    EXPECT_EQ(NativeOf(*child).GetTitle(), "Sampler \xe2\x80\x94 \xf0\x9f\x8e\xb9");
    child->Attach(*parent);
    EXPECT_EQ(NativeOf(*child).GetParentWindow(), &NativeOf(*parent));
    // The null window has no native window to be attached to, so the call leaves the present
    // parent in place.
    child->Attach(*Strova::Detail::NullInstance<System::Window>::instance);
    EXPECT_EQ(NativeOf(*child).GetParentWindow(), &NativeOf(*parent)) << "only platform windows are parents";
    child->Detach();
    EXPECT_EQ(NativeOf(*child).GetParentWindow(), nullptr);
    child->Attach(*parent);

    Strova::Detail::WeakReference<System::Window> weak(*parent);
    // Drops the last strong reference; the weak one does not keep the window alive. The child must
    // be detached along with it, or it would point at a parent that is gone.
    parent = Reference<System::Window>();
    EXPECT_FALSE(weak.IsAlive());
    EXPECT_EQ(weak->GetMouseCursor(), kCursorArrow) << "the null window answers";
    EXPECT_EQ(NativeOf(*child).GetParentWindow(), nullptr);

    // A window that goes while it holds the pointer lets go of it.
    NativeOf(*child).Deliver(Mouse(EventType::kLeftMouseDown, 1, 1));
    EXPECT_EQ(GetApp().m_mouseButtons, 1);
    child = Reference<System::Window>();
    // Without this the application would count a button as held by a window that no longer exists,
    // and other windows would go on ignoring presses.
    EXPECT_EQ(GetApp().m_mouseButtons, 0);
}

TEST_F(Windows, DenseScreensReportTheirDensityWhenAskedFor)
{
    windows.backingScaleFactor = 2;
    Reference<System::Window> plain = Make();
    plain->SetRect(0, 0, 10, 10);
    // The screen is dense, but the switch is off, so the density is reported as 1.
    EXPECT_EQ(ClientOf(*plain).Only("OnSetRect").back(), "OnSetRect 0 0 0 10 10 1");
    g_enableretina = true;
    Reference<System::Window> dense = Make();
    dense->SetRect(0, 0, 10, 10);
    // Only the density changes. The rectangle stays 10 x 10, since it is in points and not in
    // pixels.
    EXPECT_EQ(ClientOf(*dense).Only("OnSetRect").back(), "OnSetRect 0 0 0 10 10 2");
}
} // namespace
} // namespace WindowTest
