/*
 * Checks the keyboard widget on two levels: the geometry, colours and styles it hands to a
 * recording renderer, and the notes and transactions it sends when mouse events reach it through a
 * window. The geometry tests mark notes, build through the shared fixture and compare the recorded
 * points with pixel-snapped expectations. The input tests put the same keyboard into a viewport, a
 * main view and a window, deliver platform events one by one and read back the messages heard at
 * the window's container. Marks must be set before a build, since the shapes are read from that
 * build's calls.
 */
#include "app/ui/keyboard.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "app/ui/tests/widgets_fixture.h"

#include "platform/windowing/offscreen.h"
#include "strova/core/object_of.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_view.h"
#include "strova/system/osx/osx_window.h"
#include "testing/fake_main_view.h"

#include <cmath>
#include <cstring>

using namespace WidgetsTest;
using Point = Strova::System::Point<float>;

namespace
{
// 300 x 64 pixels over the 128 notes: a note is 2.34 pixels, so snapping moves every edge.
constexpr float kPn = 128.0f / 300.0f, kPl = 1.0f / 64.0f;
// Rounds a note position to the nearest whole pixel column and returns it in notes. Note 1 lies at
// 2.34 pixels, so it becomes column 2, or 0.853 notes; note 5 lies at 11.72 and becomes column 12,
// or 5.12 notes.
float Snap(float v) { return std::rint(v / kPn) * kPn; }
const float kT = std::rint(0.36f / kPl) * kPl; // 23 pixels, not 0.36

// Owns one fresh keyboard per test, so selections, colours and the axis set by one test do not
// reach the next.
class KeyboardTest : public WidgetsFixture
{
protected:
    void SetUp() override
    {
        WidgetsFixture::SetUp();
        keyboard = New<Tessaline::Keyboard>();
    }
    void TearDown() override
    {
        // The keyboard is released before the base fixture tears down, the reverse of the order in
        // SetUp.
        keyboard = nullptr;
        WidgetsFixture::TearDown();
    }
    // Lays the keyboard out and returns the recorded render calls. Both directions give the 128
    // notes 300 pixels and the key length 64, so kPn, kPl and kT hold for either. The axis is set
    // on the keyboard itself and stays set for later builds in the same test.
    std::vector<Testing::RenderCall> Build(bool y = false)
    {
        if (y) keyboard->SetAxis(true, false, false, false);
        return y ? Show(*keyboard, {0, 0}, {1, 128}, {64, 300}) : Show(*keyboard, {0, 0}, {128, 1}, {300, 64});
    }
    // Compares a run of points starting at an index, so a test can pick one shape out of a long
    // list. The tolerance of 1e-4 is far below a pixel, which is 0.43 notes or 0.016 key lengths,
    // so an edge in the wrong column fails.
    static void ExpectPoints(const std::vector<Point>& got, size_t at, const std::vector<Point>& want)
    {
        // Guards the indexing below; a fatal failure here leaves only this helper, and the calling
        // test goes on.
        ASSERT_GE(got.size(), at + want.size());
        for (size_t i = 0; i < want.size(); ++i)
        {
            EXPECT_NEAR(got[at + i].x, want[i].x, 1e-4f) << "point " << at + i;
            EXPECT_NEAR(got[at + i].y, want[i].y, 1e-4f) << "point " << at + i;
        }
    }
    static std::vector<Point> Rect(float x0, float y0, float x1, float y1)
    {
        // Two triangles sharing the diagonal from (x1, y0) to (x0, y1), six points in the order
        // the widget emits them. The comparison is point by point, so a different winding or
        // starting corner fails too.
        return {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    Reference<Tessaline::Keyboard> keyboard;
};

TEST_F(KeyboardTest, BuildsPixelSnappedKeysAndSeparatorsForElevenOctaves)
{
    // Keeps only the geometry uploads, in the order they were made: separators first, then black
    // keys.
    const auto made = Only(Build(), "CreatePrimitives");
    ASSERT_EQ(made.size(), 2u);
    const auto& lines = made[0];
    const auto& blacks = made[1];
    EXPECT_EQ(lines.kind, Strova::System::kPrimitiveLines);
    EXPECT_EQ(blacks.kind, Strova::System::kPrimitiveTriangles);
    // Eleven octaves of seven separators with two points each give 154; the five black keys of
    // each octave with six points each give 330. Eleven octaves are 132 notes, four more than the
    // 128 measured.
    EXPECT_EQ(lines.points.size(), 154u);
    EXPECT_EQ(blacks.points.size(), 330u);
    EXPECT_EQ(lines.effects, 0);
    EXPECT_EQ(lines.width, 1.0f);
    EXPECT_EQ(keyboard->layoutData.measured, RAZ::Size(128, 1));
    // C#-2 starts at the snapped column, from the white keys' free front (whole pixels) to the back.
    ExpectPoints(blacks.points, 0, Rect(Snap(1), kT, Snap(1) + 1, 1));
    // The last shape is A#8 (note 130), past the keyboard's extent.
    ExpectPoints(blacks.points, 324, Rect(Snap(130), kT, Snap(130) + 1, 1));
    // Separators of one octave: short ones under the black keys, full ones E-F and B-C.
    const float half = kPn / 2;
    // Separators sit half a pixel right of a snapped column, on the pixel's centre, and end one
    // pixel past their edge. Each takes two points, so index 4 is the third separator (E-F), 12
    // the seventh (B-C) and 14 the first of the next octave.
    ExpectPoints(lines.points, 0, {{Snap(1.5f) + half, 0}, {Snap(1.5f) + half, kT + kPl}});
    ExpectPoints(lines.points, 4, {{Snap(5) + half, 0}, {Snap(5) + half, 1 + kPl}});
    ExpectPoints(lines.points, 12, {{Snap(12) + half, 0}, {Snap(12) + half, 1 + kPl}});
    ExpectPoints(lines.points, 14, {{Snap(13.5f) + half, 0}, {Snap(13.5f) + half, kT + kPl}});
}

TEST_F(KeyboardTest, AlongYExchangesTheAxesAndMirrorsTheKeyLength)
{
    const auto made = Only(Build(true), "CreatePrimitives");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(keyboard->layoutData.measured, RAZ::Size(1, 128));
    // The key length runs the other way here: the black keys reach from 0 to 1 - 23/64 = 0.640625,
    // and the white keys' free front lies beyond that.
    const float t = 1 - kT;
    // Takes its points by value, so the expected list can be written as for the horizontal
    // keyboard and then exchanged.
    const auto swap = [](std::vector<Point> v) {
        for (Point& p : v) std::swap(p.x, p.y);
        return v;
    };
    // The y pair is given as t first and 0 second because mirroring also reverses the order in
    // which the corners are emitted.
    ExpectPoints(made[1].points, 0, swap(Rect(Snap(1), t, Snap(1) + 1, 0)));
    const float half = kPn / 2;
    // The short separator starts at the black keys' end and runs out over the far edge by a pixel;
    // the full one starts at 0.
    ExpectPoints(made[0].points, 0, {{t, Snap(1.5f) + half}, {1 + kPl, Snap(1.5f) + half}});
    ExpectPoints(made[0].points, 4, {{0, Snap(5) + half}, {1 + kPl, Snap(5) + half}});
}

TEST_F(KeyboardTest, SelectionsTakeTheKeyShapeOrABandOfSemitones)
{
    // The marks are made out of note order on purpose of the check below: the shapes come out
    // sorted by note (48, 62, 72, 74), not in the order of these calls.
    keyboard->Select(61, 1);  // C#3: a black key
    keyboard->Select(62, 1);  // D3: from half a column left over two columns
    keyboard->Select(48, 12); // a full-length band over one octave
    keyboard->Select(72, 1);  // C4: from its column over one and a half
    keyboard->Select(74, 0);  // an empty band
    const auto made = Only(Build(), "CreatePrimitives");
    ASSERT_EQ(made.size(), 4u);
    // With marks present two more uploads follow the separators and black keys: the marks drawn as
    // white keys or bands, then those drawn as black keys.
    const auto& whites = made[2];
    const auto& blacks = made[3];
    ASSERT_EQ(whites.points.size(), 4u * 6u);
    // A band's start is snapped but its length of 12 is not, whereas the single white keys below
    // snap both: D3 starts at 61.5, column 144, and is two notes or 4.69 pixels wide, rounded to
    // 5.
    ExpectPoints(whites.points, 0, Rect(Snap(48), 0, Snap(48) + 12, 1));
    ExpectPoints(whites.points, 6, Rect(Snap(61.5f), 0, Snap(61.5f) + Snap(2), 1));
    ExpectPoints(whites.points, 12, Rect(Snap(72), 0, Snap(72) + Snap(1.5f), 1));
    // A mark of length 0 still adds its six points, with both x edges equal, so it takes up a
    // place in the list but covers no area.
    ExpectPoints(whites.points, 18, Rect(Snap(74), 0, Snap(74), 1));
    ASSERT_EQ(blacks.points.size(), 6u);
    ExpectPoints(blacks.points, 0, Rect(Snap(61), kT, Snap(61) + 1, 1));
    // Clearing removes both extra uploads again, not just their points.
    keyboard->ClearSelection();
    EXPECT_EQ(Only(Build(), "CreatePrimitives").size(), 2u);
}

TEST_F(KeyboardTest, DrawsBlackKeysFourTimesFaintlyThenOnceAndSelectionsAroundThem)
{
    Build();
    const auto plain = Draw(*keyboard);
    // One draw for the white keys, one for the separators, four faint copies of the black keys and
    // the black keys themselves.
    ASSERT_EQ(plain.size(), 7u);
    EXPECT_EQ(plain[0].colour, (Strova::System::Colour{1, 1, 1, 1})) << "the white keys: one rectangle";
    EXPECT_EQ(plain[1].colour, (Strova::System::Colour{0, 0, 0, 1}));
    // Half a pixel to each diagonal. The offsets are compared with those of the final draw, so the
    // keyboard's own placement cancels out.
    const float shifts[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        // The copies reuse the geometry of the final draw; only colour and offset differ.
        EXPECT_EQ(plain[2 + i].target, plain[6].target) << "the black keys";
        EXPECT_FLOAT_EQ(plain[2 + i].colour.alpha, 64.0f / 255.0f);
        EXPECT_FLOAT_EQ(plain[2 + i].transform.offset.x - plain[6].transform.offset.x, shifts[i][0]);
        EXPECT_FLOAT_EQ(plain[2 + i].transform.offset.y - plain[6].transform.offset.y, shifts[i][1]);
    }
    EXPECT_EQ(plain[6].colour, (Strova::System::Colour{0, 0, 0, 1}));

    keyboard->Select(61, 1);
    Build();
    const auto selected = Draw(*keyboard);
    // Two more draws even though only a black key is marked: the white marks directly over the
    // white keys, beneath everything else, and the black marks last, on top of the black keys.
    ASSERT_EQ(selected.size(), 9u);
    EXPECT_EQ(selected[1].colour, (Strova::System::Colour{0, 1, 0, 1}));
    EXPECT_EQ(selected[8].colour, (Strova::System::Colour{0, 1, 0, 1}));
    EXPECT_NE(selected[1].target, selected[8].target);
}

TEST_F(KeyboardTest, TheWhiteRectangleCoversTheVisibleRange)
{
    // Shows notes 32 to 96 in 300 pixels, so a note is 4.6875 pixels: the rectangle starts 150
    // pixels from the keyboard's origin and is 300 wide, exactly the viewport.
    Show(*keyboard, {32, 0}, {64, 1}, {300, 64});
    const auto calls = Draw(*keyboard);
    ASSERT_FALSE(calls.empty());
    // Content units scale by 300/64 pixels a note: the rectangle starts at note 32 and is 64 wide.
    const float scale = keyboard->scale.x;
    EXPECT_NEAR(calls[0].transform.offset.x, keyboard->position.x + 32 * scale, 1e-3f);
    EXPECT_NEAR(calls[0].transform.scale.x, 64 * scale, 1e-3f);
}

// A style holding the given text members.
Reference<RAZ::Style, false> StyleOf(std::initializer_list<std::pair<const char*, const char*>> members)
{
    // The style lives on the toolkit's allocator and is handed back in a counted reference, so a
    // temporary made in a call's argument lasts until that call returns.
    Reference<RAZ::Style, false> style(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key()));
    for (const auto& [key, value] : members)
    {
        // Each value is stored as a character array without its terminating zero, under an address
        // of type and key; a member stored as another type would have a different address.
        Reference<Strova::Object> text(new (*Strova::Detail::kStandardAllocator)
                                           ObjectOf<Array<char>>(Array<char>(ArrayViewOfType<const char>(value, std::strlen(value)))));
        style->OnStoreObject(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key(key)), std::move(text));
    }
    return style;
}

TEST_F(KeyboardTest, StyleColoursSetTheKeysAndTheOutlineFollowsTheBlack)
{
    using C = RAZ::Colour;
    // Components of 0 to 255 become 0 to 1, with alpha 1 when none is given. The outline has no
    // member of its own: it takes the black colour at a quarter of the alpha.
    keyboard->OnSetStyle(*StyleOf({{"bg", "255,255,0"}, {"black-colour", "0,0,255"}, {"selected-white-colour", "255,0,0"},
                                   {"selected-black-colour", "0,255,255"}}));
    EXPECT_EQ(keyboard->whiteColour, C(1, 1, 0, 1));
    EXPECT_EQ(keyboard->blackColour, C(0, 0, 1, 1));
    EXPECT_EQ(keyboard->outlineColour, C(0, 0, 1, 0.25f));
    EXPECT_EQ(keyboard->selectedWhiteColour, C(1, 0, 0, 1));
    EXPECT_EQ(keyboard->selectedBlackColour, C(0, 1, 1, 1));
    // "selected-colour" sets both and hides the separate ones.
    keyboard->OnSetStyle(*StyleOf({{"selected-colour", "0,0,255"}, {"selected-white-colour", "255,0,0"}}));
    EXPECT_EQ(keyboard->selectedWhiteColour, C(0, 0, 1, 1));
    EXPECT_EQ(keyboard->selectedBlackColour, C(0, 0, 1, 1));
    EXPECT_EQ(keyboard->outlineColour, C(0, 0, 1, 0.25f)) << "kept without a black colour";
}

using Host = Strova::RAZ::Core::Window;

// A keyboard in a window of the fake window system, played through the window's events.
class KeyboardInputTest : public KeyboardTest
{
protected:
    void SetUp() override
    {
        // The base creates the keyboard that is placed in the viewport below.
        KeyboardTest::SetUp();
        // The mouse processor is static and outlives a test, so it is replaced to keep a button or
        // capture from an earlier test out of this one.
        Host::Processor::self = Host::Processor();
        Host::EnableIncrementalMouse(true);
        Host::InstallMouseUpdate(true);
        system = System::Window::Create(7, false);
        host = new (*Strova::Detail::kStandardAllocator) RAZ::Window(*system, Strova::Detail::gNullObject);
        host->SetDisplayMode(System::kWindowNormal);
        system->SetRect(0, 0, 640, 100);
        port = new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(true, false, false);
        port->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        port->EnableViewBars(false, false);
        port->SetContent(*keyboard);
        // The keyboard inside a main view whose value display shows the played notes.
        main = new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView();
        main->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        display = new (*Strova::Detail::kStandardAllocator) Tessaline::ValueDisplay();
        main->valueDisplay = display.Get();
        main->SetParent(*host->container);
        port->SetParent(*main);
        // Layout runs once before the view is set and again after it, so that the view is chosen
        // on a viewport that already has its size and the keyboard's scale then follows it.
        BringUpToDate();
        port->GetView().SetView(RAZ::Point(0, 0), RAZ::Size(128, 1));
        BringUpToDate();
        // The casts are unchecked: they hold only while the window system in use creates offscreen
        // windows.
        native = &static_cast<Platform::Windowing::OffscreenWindow&>(
            *static_cast<System::OSX::Window&>(*system).GetView().GetNative());
        // Both delegates sit on the container above the main view and return true. They write into
        // one list, so the tests can check the order of notes against transaction stages.
        RAZ::Object& root = *host->container;
        RAZ::SetDelegate<Tessaline::PlayNoteMsg>(
            root, FnOfType<bool(RAZ::Object&, Tessaline::PlayNoteMsg&)>([this](RAZ::Object&, Tessaline::PlayNoteMsg& m) {
                seen.push_back((m.Arg1() ? "on " : "off ") + std::to_string(m.Arg2()));
                return true;
            }));
        RAZ::SetDelegate<RAZ::TransactionMsg>(
            root, FnOfType<bool(RAZ::Object&, RAZ::TransactionMsg&)>([this](RAZ::Object&, RAZ::TransactionMsg& m) {
                seen.push_back("stage " + std::to_string(int(m.Arg1())) + " " + std::to_string(m.Arg2()));
                return true;
            }));
        shown.clear();
    }
    void TearDown() override
    {
        // Undoes the nesting from the inside out: the viewport leaves the main view before the
        // main view leaves the container, and the window goes after both.
        port->Detach();
        port = nullptr;
        main->Detach();
        main = nullptr;
        display = nullptr;
        host = nullptr;
        // The platform window outlives its host for a moment, so it gets the shared null client
        // before it is released.
        system->SetClient(*Strova::Detail::NullInstance<System::Window::Client>::instance);
        system = nullptr;
        KeyboardTest::TearDown();
    }
    void BringUpToDate()
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*host->container);
    }
    // The window x of the middle of a note's column, from the keyboard's placement.
    double At(int note) const
    {
        // Adding 0.5 aims at the middle of the column: at 5 pixels a note, note 60 gives 302.5
        // from the keyboard's left edge.
        return RAZ::GetAbs(*keyboard).x + (note + 0.5) * keyboard->scale.x;
    }
    // Delivers one event, runs a tick, and then records the value display's text if the main view
    // was asked for it meanwhile. Several requests during one event leave a single entry.
    void Send(Platform::Windowing::EventType type, double x, double y = 50)
    {
        Platform::Windowing::Event e;
        e.type = type;
        // Tests give y from the top, while the event counts it from the bottom of the 100-high
        // window. The default 50 is the same either way.
        e.location = {x, 100 - y};
        e.clickCount = 1;
        native->Deliver(e);
        Tick();
        // What the value display shows after each event that asked for it.
        if (main->calls.size() > asked)
        {
            asked = main->calls.size();
            const Array<wchar_t>& n = RAZ::GetText(*display->name);
            const Array<wchar_t>& v = RAZ::GetText(*display->value);
            shown.push_back(std::wstring(n.GetData(), n.GetSize()) + L": " + std::wstring(v.GetData(), v.GetSize()));
        }
    }

    Reference<System::Window, false> system;
    Reference<RAZ::Window, false> host;
    Reference<RAZ::ViewPort, false> port;
    // Borrowed from the platform window; valid only while system holds it.
    Platform::Windowing::OffscreenWindow* native = nullptr;
    // Notes as "on 60" or "off 60" and transactions as "stage 1 53", in the order they arrived.
    std::vector<std::string> seen;
    Reference<Testing::FakeMainView, false> main;
    Reference<Tessaline::ValueDisplay, false> display;
    // The number of value display requests already accounted for; Send compares it with the main
    // view's call count.
    size_t asked = 0;
    std::vector<std::wstring> shown;
};

TEST_F(KeyboardInputTest, ALeftDragPlaysEachNewKeyAfterReleasingThePreviousOne)
{
    using T = Platform::Windowing::EventType;
    ASSERT_GT(keyboard->scale.x, 4.0f) << "the keyboard fills the window's width";
    Send(T::kMouseMoved, At(60));
    Send(T::kLeftMouseDown, At(60));
    // Moves from 0.5 to 0.7 of the same column, which must neither repeat the note nor release it.
    Send(T::kLeftMouseDragged, At(60) + 0.2 * keyboard->scale.x);
    Send(T::kLeftMouseDragged, At(62));
    Send(T::kLeftMouseDragged, At(64));
    Send(T::kLeftMouseUp, At(64));
    // Each old note ends before the new one starts, so no two sound together. The display entries
    // below come only from the notes switched on: three, against six messages.
    EXPECT_EQ(seen, (std::vector<std::string>{"on 60", "off 60", "on 62", "off 62", "on 64", "off 64"}));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Play Note: C3", L"Play Note: D3", L"Play Note: E3"}));
}

TEST_F(KeyboardInputTest, ARightDragMovesTheOneMarkAsATransaction)
{
    using T = Platform::Windowing::EventType;
    // No mark, or two: a right press does nothing.
    for (int marks : {0, 2})
    {
        keyboard->ClearSelection();
        for (int i = 0; i < marks; ++i)
            keyboard->Select(static_cast<u8>(40 + i), 1);
        Send(T::kMouseMoved, At(50));
        Send(T::kRightMouseDown, At(50));
        Send(T::kRightMouseUp, At(50));
        EXPECT_TRUE(seen.empty()) << marks;
        // The expectation above does not stop the test, so clearing keeps a failure with no marks
        // from being reported again with two.
        seen.clear();
    }
    keyboard->ClearSelection();
    // The mark starts on 40 but the press is on 50: the first stage already carries the pressed
    // note, so the mark jumps to the pointer instead of moving by the distance dragged.
    keyboard->Select(40, 1);
    Send(T::kMouseMoved, At(50));
    Send(T::kRightMouseDown, At(50));
    Send(T::kRightMouseDragged, At(53));
    Send(T::kRightMouseUp, At(53));
    // Every drag step performs, also one that stays on the key.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), "stage 0 50");
    // The release finishes the transaction and then sends a note off, although no note on came
    // before it.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"stage 1 53", "stage 2 53", "off 53"}));
    // Checks what lies between the opening stage and the last three entries, without fixing how
    // many drag steps there are. With the minimum of four entries it looks at index 1 alone.
    for (size_t i = 1; i + 2 < seen.size(); ++i)
        EXPECT_EQ(seen[i].substr(0, 8), "stage 1 ") << i;
    ASSERT_EQ(keyboard->selection.GetSize(), 1u);
    EXPECT_EQ(keyboard->selection.GetKey(0), 53);
    EXPECT_EQ(keyboard->selection.GetValue(0), 0) << "the moved mark is not drawn until the owner marks it";
}
} // namespace
