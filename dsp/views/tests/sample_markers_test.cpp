/*
 * Checks the trim and loop markers over a sample display: how their style compiles, what they
 * draw, how they are dragged, and how a trim is written to a file. The fixtures stand the display
 * in a window with a null platform window, so no events arrive by themselves; helpers set the
 * pointer, hover, and hand press, drag and release messages to the markers. A hover has to come
 * before a press, because it sets the hit that the press acts on. Transactions are gathered in
 * `stages`, and the file tests answer the save and open panels from a fake.
 */
#include "dsp/views/sample_markers.h"
#include "dsp/views/tests/marker_style_values.h"
#include "dsp/views/tests/views_fixture.h"

#include "strova/glx/library.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/gl/renderer.h"
#include "testing/allocation_guard.h"
#include "testing/tool_runner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace DspViewsTest;
using Markers = DSP::SampleDisplay::Markers;

namespace
{
// Holds markers on a 20000-frame mono sample shown at 10 frames a pixel, with a window root that
// records each transaction.
class MarkersTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        platform = Reference<System::Window, false>(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*platform, Strova::Detail::gNullObject));
        // Messages climb to the window's root, which plays the owner.
        owner = window->container;
        display = Reference<DSP::SampleDisplay, false>(new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay());
        display->SetParent(*owner);
        // Fitting both ways makes the display take the whole container, so the rectangle in LayOut
        // decides the scale.
        display->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        // Unlike silence, this wave crosses zero, so a drag may snap to a crossing. Tests that
        // expect exact frames hold shift.
        sample = MakeSample(44100.0f, 1, 20000, [](u32, u32 i) { return std::sin(0.05f * static_cast<float>(i)) + 0.01f; },
                            L"/tmp/shown.wav");
        // 10 frames a pixel from frame 0.
        DecodeView(*display, 0.0f, 5000.0f, 0);
        display->SetSample(*sample, {0u, 0xFFFFFFFFu});
        markers = Reference<Markers, false>(new (*Strova::Detail::kStandardAllocator) Markers(*display));
        LayOut();
        RAZ::SetDelegate<RAZ::TransactionMsg>(
            *owner, FnOfType<bool(RAZ::Object&, RAZ::TransactionMsg&)>([this](RAZ::Object&, RAZ::TransactionMsg& m) {
                // Packs stage and range index into one number: 10 is a change of the trim, 11 a
                // change of the loop.
                stages.push_back(int(m.Arg1()) * 10 + int(m.Arg2()));
                return true;
            }));
    }
    void TearDown() override
    {
        // Taken down from the inside out: the display and markers, the root, the window, and last
        // the platform window that the window was built on.
        DropDisplay(markers, display);
        owner = nullptr;
        window = nullptr;
        platform = nullptr;
        sample = nullptr;
        ViewsFixture::TearDown();
    }
    void LayOut()
    {
        window->container->SetRect(RAZ::Rect(0.0f, 0.0f, 500.0f, 200.0f));
        BringUpToDate(*window->container);
    }
    // The pointer at frame x of the display's content.
    void PointAt(float frame)
    {
        // The width of a pixel is measured in frames, so at 10 frames a pixel frame 1001 lies
        // 100.1 pixels right of the content's left edge.
        const float px = display->GetView().GetPixelSize().width;
        window->mousePosition = RAZ::Point(RAZ::GetAbs(*display->content).x + frame / px, 100.0f);
    }
    s32 Hover(float frame)
    {
        PointAt(frame);
        // Moves the pointer first, because the hit is worked out from the window's mouse position
        // and not from the arguments.
        markers->OnMouseOver(0, 0);
        return markers->hit;
    }
    // The shipped style with the loop and the cursor, trim (1000, 500) and loop (1100, 200).
    void ShowShippedExample(RAZ::Style& style)
    {
        // The markers go on using `style` after this returns, so the caller has to set the null
        // style on them before its own style goes out of scope.
        ShippedStyle(style);
        markers->SetStyle(style);
        markers->EnableLoop(true);
        markers->EnableCursor(true);
        markers->SetRange(false, 1000.0, 500.0);
        markers->SetRange(true, 1100.0, 200.0);
    }
    bool Deliver(RAZ::Msg& m) { return markers->OnMessage(*markers, m); }
    void Press()
    {
        // Carries no position: what is grabbed follows from the last Hover.
        RAZ::MouseDownMsg m(false, false);
        Deliver(m);
    }
    void DragTo(float frame)
    {
        PointAt(frame);
        RAZ::Event m(RAZ::Keys::kMouseDrag);
        // The delta is the same whatever the distance, so the tests rely on the pointer's position
        // for where a drag lands.
        RAZ::Detail::ArgumentSetter<RAZ::Point>::Call(m, RAZ::Keys::kDelta, RAZ::Point(1.0f, 0.0f));
        Deliver(m);
    }
    void Release()
    {
        RAZ::Event m(RAZ::Keys::kMouseUp);
        Deliver(m);
    }

    Reference<System::Window, false> platform;
    Reference<RAZ::Window, false> window;
    Reference<RAZ::Object, false> owner;
    Reference<DSP::SampleDisplay, false> display;
    Reference<Markers, false> markers;
    Reference<DSP::Sample, false> sample;
    std::vector<int> stages;
};

TEST_F(MarkersTest, StylePropertiesSetTheirFlagsColoursAndWidths)
{
    // Each case fills a fresh style and gives the flags it should compile to: 1 for the fill, 2
    // for the cursor, 4 for the shading and 8 for the loop. Colours come as lists: one number is
    // an opaque grey, two are grey and alpha, and three are red, green and blue.
    struct Case
    {
        const char* what;
        std::function<void(RAZ::Style&)> fill;
        u8 flags;
        std::function<void(const DSP::MarkersCStyle&)> check;
    } cases[] = {
        {"fill", [](RAZ::Style& s) { Numbers(s, "fill", {255, 40}); }, 1,
         [](const DSP::MarkersCStyle& c) { EXPECT_EQ(c.fillColour, RAZ::Colour(1, 1, 1, 40 * 0.003921569f)); }},
        {"cursor", [](RAZ::Style& s) { Numbers(s, "cursor-colour", {0, 255, 0}); }, 2,
         [](const DSP::MarkersCStyle& c) {
             EXPECT_EQ(c.cursorColour, RAZ::Colour(0, 1, 0, 1));
             // No width was given; a colour alone brings a width of 1.
             EXPECT_EQ(c.cursorWidth, 1.0f);
         }},
        {"exclude", [](RAZ::Style& s) { Numbers(s, "exclude", {0, 128}); }, 4,
         [](const DSP::MarkersCStyle& c) { EXPECT_NE(c.shading.Get(), Strova::Detail::NullInstance<System::Graphic>::instance); }},
        {"exclude-from", [](RAZ::Style& s) { Numbers(s, "exclude-from", {80, 128}), Numbers(s, "exclude-to", {6, 128}); }, 4,
         [](const DSP::MarkersCStyle&) {
             // Reads the renderer's latest call, so compiling the style must have made the
             // gradient just before.
             const auto& made = Testing::RecordingRenderer::Calls().back();
             ASSERT_EQ(made.what, "CreatePrimitives");
             EXPECT_EQ(made.kind, 2u);
             EXPECT_EQ(made.effects, 0);
             EXPECT_EQ(made.colours.size(), 6u);
         }},
        {"loop", [](RAZ::Style& s) { Numbers(s, "loop-colour", {255, 96}), Numbers(s, "loop-fill", {255, 51}); }, 8,
         [](const DSP::MarkersCStyle& c) {
             // The loop flag hangs on "loop-colour". The next case gives "loop-fill" alone and
             // gets neither the flag nor the fill, only the default black.
             EXPECT_EQ(c.loopFill, RAZ::Colour(1, 1, 1, 51 * 0.003921569f));
             EXPECT_EQ(c.loopWidth, 1.0f);
         }},
        {"loop-fill alone", [](RAZ::Style& s) { Numbers(s, "loop-fill", {255, 51}); }, 0,
         [](const DSP::MarkersCStyle& c) { EXPECT_EQ(c.loopFill, RAZ::Colour(0, 0, 0, 1)); }},
        {"trim 255", [](RAZ::Style& s) { Numbers(s, "trim-colour", {255}); }, 0,
         [](const DSP::MarkersCStyle& c) {
             EXPECT_EQ(c.trimColour, RAZ::Colour(255 * 0.003921569f, 255 * 0.003921569f, 255 * 0.003921569f, 1));
             // The trim has no flag of its own: its width tells whether there is anything to draw,
             // 1 with a colour and 0 without, as the next case shows.
             EXPECT_EQ(c.trimWidth, 1.0f);
         }},
        {"no trim colour", [](RAZ::Style&) {}, 0, [](const DSP::MarkersCStyle& c) { EXPECT_EQ(c.trimWidth, 0.0f); }},
        {"256 wraps", [](RAZ::Style& s) { Numbers(s, "trim-colour", {256, 257, 255}); }, 0,
         [](const DSP::MarkersCStyle& c) { EXPECT_EQ(c.trimColour, RAZ::Colour(0, 0.003921569f, 255 * 0.003921569f, 1)); }},
    };
    // The last case pins down that numbers are cut to a byte: 256 reads as 0 and 257 as 1.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        RAZ::Style style(1.0f, Key("markers"));
        k.fill(style);
        const DSP::MarkersCStyle& c = DSP::MarkersCStyle::Retrieve(style);
        EXPECT_EQ(c.flags, k.flags);
        k.check(c);
        // The same address means that the second call found the record and did not build another.
        EXPECT_EQ(&DSP::MarkersCStyle::Retrieve(style), &c) << "compiled once";
    }
}

// A state of the style draws what it changes with what it keeps: its compiled record is its
// own, not the one its style cached first.
TEST_F(MarkersTest, AStateCompilesItsOwnRecordOverItsStylesValues)
{
    Reference<RAZ::Style, false> style(new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("markers")));
    Numbers(*style, "cursor-colour", {255});
    RAZ::Style* looped = RAZ::Style::CreateState(1.0f, Key("Looped"));
    Numbers(*looped, "fill", {255, 40});
    Data::Detail::Setter<RAZ::Style>::Store(*style, Key("Looped"), *looped);
    // The style is compiled before its state on purpose: a state that looked up its style's cached
    // record would now get this one.
    const DSP::MarkersCStyle& plain = DSP::MarkersCStyle::Retrieve(*style);
    EXPECT_EQ(plain.flags, 2u);
    const DSP::MarkersCStyle& state = DSP::MarkersCStyle::Retrieve(*looped);
    EXPECT_NE(&state, &plain);
    EXPECT_EQ(state.flags, 3u) << "the state's fill over the style's cursor";
    EXPECT_EQ(state.fillColour, RAZ::Colour(1, 1, 1, 40 * 0.003921569f));
    EXPECT_EQ(&DSP::MarkersCStyle::Retrieve(*looped), &state) << "compiled once";

    // The overlay in the state draws the fill; out of it, not.
    markers->SetStyle(*style);
    markers->SetState(Key("Looped"), 0);
    // Called directly, so that the renderer is chosen again for the new state without a whole
    // layout.
    Markers::OnAlign(*markers, markers->layoutData);
    // The mask looks at the fill and cursor bits only, whatever else the variant holds.
    EXPECT_EQ(markers->renderer->variant & 3u, 3u);
    markers->ClearState(Key("Looped"));
    Markers::OnAlign(*markers, markers->layoutData);
    EXPECT_EQ(markers->renderer->variant & 3u, 2u);
    markers->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
}

TEST_F(MarkersTest, TheRendererIsTheStyleFlagsAndTheOverlayFlags)
{
    for (u8 styleFlags = 0; styleFlags < 16; ++styleFlags)
        for (u8 overlay : {0, 5, 7, 13, 15})
        {
            // The record is made by hand and put in place of a compiled one, so that each of the
            // 16 flag values can be tried without a style for it.
            Reference<DSP::MarkersCStyle> s(new (*Strova::Detail::kStandardAllocator) DSP::MarkersCStyle());
            s->flags = styleFlags;
            markers->markerStyle = s;
            markers->flags = overlay;
            Markers::OnAlign(*markers, markers->layoutData);
            const RAZ::Core::Renderer& r = *markers->renderer;
            // A part is drawn only if the style has it and the overlay turns it on. Style flags 14
            // with overlay flags 13 give 12, which is shading and loop without the cursor.
            EXPECT_EQ(r.variant, u32(styleFlags & overlay & 15)) << int(styleFlags) << " " << int(overlay);
            EXPECT_EQ(r.key, Key(0x15939B3Au));
            EXPECT_EQ(&r, &DSP::MarkersCStyle::GetDrawable(styleFlags & overlay)) << "one shared renderer each";
        }
}

TEST_F(MarkersTest, TheShippedStyleDrawsInOrderAndRestoresTheMatrix)
{
    RAZ::Style style(1.0f, Key("markers"));
    ShowShippedExample(style);
    markers->SetPosition(1234.4);
    LayOut();
    // 14 is 2 + 4 + 8; the shipped style has no fill bit to add.
    ASSERT_EQ(markers->renderer->variant, 14u) << "cursor, shading and loop";
    const float px = display->GetView().GetPixelSize().width, py = display->GetView().GetPixelSize().height;
    ASSERT_FLOAT_EQ(px, 10.0f);
    Testing::RecordingRenderer::Calls().clear();
    // Drawing appends to this list while the guard counts, so room is made beforehand or the
    // recorder's own growth would be counted.
    Testing::RecordingRenderer::Calls().reserve(64);
    RAZ::Core::Matrix m;
    m.offset = RAZ::Point(0.0f, 0.0f);
    m.scale = RAZ::Scale(1.0f, 1.0f);
    // An unusual value, so that a matrix put back only in part would be noticed.
    m.word = 77;
    {
        Testing::AllocationGuard guard;
        markers->renderer->Draw(m, *markers, false);
        EXPECT_EQ(guard.GetCount(), 0u) << "drawing allocates nothing";
    }
    EXPECT_EQ(m.offset, RAZ::Point(0, 0));
    EXPECT_EQ(m.scale, RAZ::Scale(1, 1));
    EXPECT_EQ(m.word, 77u);
    EXPECT_EQ(m.opacity, 1.0f);
    std::vector<std::pair<float, float>> drawn; // x and width of each rectangle, in frames
    for (const auto& c : Testing::RecordingRenderer::Calls())
        if (c.what == "Render") drawn.emplace_back(c.transform.offset.x, c.transform.scale.x);
    // In drawing order: the cursor, the shading left and right of the trim, the loop's fill, the
    // loop's two bars and the trim's two bars. Bars are 3 pixels wide, 30 frames here, and lie
    // inside their range: the loop ends at 1300, so its end bar starts at 1270, and the trim ends
    // at 1500, so its bar starts at 1470. The cursor at 1234.4 falls back to the whole pixel at
    // 1230.
    const std::vector<std::pair<float, float>> expected = {
        {1230, 30}, {0, 1000}, {1500, 5000 - 1500}, {1100, 200}, {1100, 30}, {1270, 30}, {1000, 30}, {1470, 30}};
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        EXPECT_NEAR(drawn[i].first, expected[i].first, 1e-3f) << i;
        EXPECT_NEAR(drawn[i].second, expected[i].second, 1e-3f) << i;
    }
    // The trim's end bar is drawn last, over everything else, so it is the last call recorded.
    const auto& trimBar = Testing::RecordingRenderer::Calls().back();
    EXPECT_NEAR(trimBar.transform.offset.y, 2 * py, 1e-6f) << "2-pixel indents";
    EXPECT_NEAR(trimBar.colour.red, 245 / 255.0f, 1e-6f);
    // The style is a local and the markers outlive it, so they are given the null style before it
    // goes.
    markers->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
}

TEST_F(MarkersTest, DrawingDuringADragAndAScrubAllocatesNothing)
{
    RAZ::Style style(1.0f, Key("markers"));
    ShowShippedExample(style);
    LayOut();
    Testing::RecordingRenderer::Calls().reserve(64);
    RAZ::Core::Matrix m;
    std::vector<u64> allocations;
    int empty = 0;
    // Lays out and clears the list before the guard starts, so only Draw is measured. The count is
    // read before push_back runs, which keeps this vector's own growth out of it.
    const auto drawn = [&] {
        LayOut();
        Testing::RecordingRenderer::Calls().clear();
        Testing::AllocationGuard guard;
        markers->renderer->Draw(m, *markers, false);
        allocations.push_back(guard.GetCount());
        empty += Testing::RecordingRenderer::Calls().empty();
    };
    // The trim's start, then the loop as a whole, dragged while the play position moves.
    SetShift(true);
    double position = 1200.0;
    // 1001 takes the trim's start. That drag leaves the trim at 1300 to 1500, clear of frame 1250,
    // where the second grab takes the loop.
    for (const auto& [grab, to] : {std::pair<float, float>(1001, 1301), {1250, 1350}})
    {
        ASSERT_NE(Hover(grab), 0) << grab;
        Press();
        // The first step lies at the grab itself, so the first drag has 13 steps and the second 5.
        // The play position keeps running across both.
        for (float f = grab; f <= to; f += 25.0f, position += 7.3)
        {
            DragTo(f);
            markers->SetPosition(position);
            drawn();
        }
        Release();
        drawn();
    }
    SetShift(false);
    // Grabbed one frame right of the edge and let go at 1301, so the start lands on 1300.
    EXPECT_EQ(Get<0>(markers->GetRange(false)), 1300.0) << "the drag moved the trim";
    EXPECT_NE(Get<0>(markers->GetRange(true)), 1100.0) << "and the loop";
    EXPECT_EQ(empty, 0) << "every frame draws";
    EXPECT_EQ(allocations, std::vector<u64>(allocations.size(), 0u));
    markers->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
}

TEST_F(MarkersTest, EdgesTakeTheResizeCursorAndTheEndWinsWhenClose)
{
    markers->SetRange(false, 1000.0, 500.0);
    LayOut();
    // At 10 frames a pixel, 1536 is 3.6 pixels past the end and still takes it, while 1545 is 4.5
    // pixels past and takes nothing. The cursor follows the hit: 4 on an edge, 8 inside the range,
    // 1 elsewhere.
    struct Case
    {
        float frame;
        s32 hit;
        u8 cursor;
    } cases[] = {{1001, 1, 4}, {1499, 2, 4}, {1250, 3, 8}, {600, 0, 1}, {1536, 2, 4}, {1545, 0, 1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Hover(c.frame), c.hit) << c.frame;
        EXPECT_EQ(markers->GetMouseCursor(), c.cursor) << c.frame;
    }
    // The edges are now 5 pixels apart. Frame 1020 is 2 pixels from the start and 3 from the end,
    // so the nearer edge loses.
    markers->SetRange(false, 1000.0, 50.0);
    EXPECT_EQ(Hover(1020), 2) << "of two edges within 8 pixels the end is grabbed";
}

TEST_F(MarkersTest, ADragIsOneTransactionLandingWhereThePressDistanceSays)
{
    markers->SetRange(false, 1000.0, 500.0);
    LayOut();
    SetShift(true); // no snapping
    ASSERT_EQ(Hover(1001), 1);
    Press();
    DragTo(1301);
    // The same place again: nothing moves, so no change is sent. That is why four drags give only
    // three entries of 10.
    DragTo(1301);
    DragTo(2001);
    DragTo(1101);
    Release();
    SetShift(false);
    EXPECT_EQ(stages, (std::vector<int>{0, 10, 10, 10, 20})) << "begin, a change per moved step, end";
    EXPECT_EQ(Get<0>(markers->GetRange(false)), 1100.0);
    // The end stays at 1500 through the whole drag, even after the pointer had passed it at 2001,
    // so 400 frames remain.
    EXPECT_EQ(Get<1>(markers->GetRange(false)), 400.0);

    stages.clear();
    ASSERT_EQ(Hover(1250), 3);
    Press();
    Release();
    // Stage 3 closes a press that changed nothing, in place of the stage 2 that ends a real drag.
    EXPECT_EQ(stages, (std::vector<int>{0, 30})) << "no movement";

    markers->EnableLoop(true);
    markers->SetRange(true, 1200.0, 100.0);
    stages.clear();
    // Frame 1250 lies inside both the trim and the loop, and the loop is the one taken.
    ASSERT_EQ(Hover(1250), 6);
    Press();
    DragTo(1260);
    Release();
    EXPECT_EQ(stages, (std::vector<int>{1, 11, 21})) << "index 1 on the loop";
}

TEST_F(MarkersTest, PositionRedrawsOnceAtWholePixelsAndResetTrimIsOneStep)
{
    // Cleared by hand, so that the redraw bit checked below can only come from SetPosition.
    markers->dirty = 0;
    markers->SetPosition(1234.4);
    EXPECT_NE(markers->dirty & RAZ::Core::kDirtyRedraw, 0);
    EXPECT_FLOAT_EQ(markers->cursorX, 1230.0f);
    markers->dirty = 0;
    // The cursor's pixel does not change, so nothing is marked for drawing.
    markers->SetPosition(1234.4);
    EXPECT_EQ(markers->dirty, 0);

    markers->SetRange(false, 1000.0, 500.0);
    const auto entries = display->GetContextMenuEntries(markers.Get());
    for (const auto& e : entries)
        if (std::wstring(e.text.begin(), e.text.end()) == L"Reset Trim") e.action();
    // Choosing the entry sends a begin, one change and an end, just as a drag does, so an owner
    // sees one complete transaction.
    EXPECT_EQ(stages, (std::vector<int>{0, 10, 20}));
    EXPECT_EQ(Get<1>(markers->GetRange(false)), 20000.0);
}

// Adds real files to the fixture: a folder of its own, a disk locator for loading, and fake panels
// that give the answers queued by Answer.
class ApplyTrimTest : public MarkersTest
{
protected:
    void SetUp() override
    {
        MarkersTest::SetUp();
        // The process id in the name keeps test processes that run side by side out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("dsp_views_trim_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Platform::Panels::SetBackend(&fakes.panels);
        File::FileSystem::Lock lock(*fileSystem);
        // Attach takes the lock as its proof that the file system is held while its locators
        // change.
        disk->Attach(lock, true);
    }
    void TearDown() override
    {
        // The fake belongs to this fixture, so the panels let go of it before anything is torn
        // down.
        Platform::Panels::SetBackend(nullptr);
        std::filesystem::remove_all(folder);
        MarkersTest::TearDown();
    }
    // A sox-made stereo file shown in the display.
    Reference<const DSP::Sample, false> ShowSoxFile(u32 frames, const char* name = "take 9.wav")
    {
        const std::string in = (folder / name).string();
        // A count with "s" after it is a length in samples, so the file has exactly `frames`
        // frames. The two sines differ, 300 and 770 Hz, so swapped channels would show.
        EXPECT_EQ(Testing::RunProgram({"sox", "-r", "44100", "-c", "2", "-n", "-b", "24", in, "synth", std::to_string(frames) + "s",
                                       "sine", "300", "sine", "770"})
                      .status,
                  0);
        // The view points into a temporary string, which lives to the end of this statement; the
        // array is built before that.
        Reference<const DSP::Sample, false> s(&DSP::Sample::Retrieve(Array<wchar_t>(std::wstring_view(std::wstring(in.begin(), in.end())))));
        EXPECT_EQ(s->GetFrameCount(), frames);
        display->SetSample(*s, {0u, 0xFFFFFFFFu});
        return s;
    }
    void Answer(const std::string& path)
    {
        // Answers are queued, so this has to be called before the action that opens the panel.
        fakes.panels.answers.push_back(Platform::Panels::Answer{true, path});
    }
    std::vector<float> Floats(const std::string& path)
    {
        // Sox writes the samples to its output as raw 32-bit floats with the channels interleaved,
        // hence four bytes a value. They are copied and not cast, since a byte buffer promises no
        // alignment for floats.
        const Testing::ToolRun r = Testing::RunProgram({"sox", path, "-t", "f32", "-"});
        std::vector<float> out(r.out.size() / 4);
        std::memcpy(out.data(), r.out.data(), out.size() * 4);
        return out;
    }
    std::filesystem::path folder;
    Reference<File::FileSystem::Locator> disk = File::CreateStandardLocator();
};

TEST_F(ApplyTrimTest, WritesTheTrimAsTwentyFourBitsAndAnnouncesIt)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Reference<const DSP::Sample, false> s = ShowSoxFile(3000);
    markers->SetRange(false, 1000.0, 500.0);
    std::vector<std::string> seen;
    RAZ::SetDelegate<DSP::MarkersTrimMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::MarkersTrimMsg&)>([&](RAZ::Object&, DSP::MarkersTrimMsg& m) {
            seen.push_back("trim " + std::to_string(m.Arg2()) + " " + std::to_string(m.Arg3()) + " " +
                           std::to_string(m.Arg1().GetFrameCount()));
            // Leaves the trim message unhandled, and the open message for the new sample then
            // follows.
            return false;
        }));
    RAZ::SetDelegate<DSP::SampleDisplayOpenMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayOpenMsg&)>([&](RAZ::Object&, DSP::SampleDisplayOpenMsg&) {
            seen.push_back("open");
            return true;
        }));
    // Given without an extension; the file is looked for below under this name with ".wav" added.
    const std::string out = (folder / "cut").string();
    Answer(out);
    markers->ApplyTrim();
    ASSERT_EQ(fakes.panels.requests.size(), 1u);
    EXPECT_EQ(fakes.panels.requests[0].title, "Select Output File");
    EXPECT_EQ(fakes.panels.requests[0].types, std::vector<std::string>{"wav"});
    // The suggested name counts up the number at the end of the shown file's name, from 9 to 10.
    EXPECT_EQ(fakes.panels.requests[0].name, "take 10.wav");
    EXPECT_EQ(seen, (std::vector<std::string>{"trim 1000 500 500", "open"}));
    std::string soxi;
    // Asks for the frame count, the channels and the bits a sample, one tool run each, so the
    // answers join to 500, 2 and 24.
    for (const char* what : {"-s", "-c", "-b"})
    {
        std::string one;
        Testing::RunTool(std::string("soxi ") + what + " " + out + ".wav", &one);
        soxi += one;
    }
    EXPECT_EQ(soxi, "500\n2\n24\n");
    const std::vector<float> written = Floats(out + ".wav");
    // 500 frames of two channels.
    ASSERT_EQ(written.size(), 1000u);
    // Frame i of the file is frame 1000 + i of the source. The tolerance of 1/8388608 is 2 to the
    // power -23, one step of a 24-bit sample.
    for (u32 i = 0; i < 500; ++i)
        for (u32 c = 0; c < 2; ++c)
            ASSERT_NEAR(written[i * 2 + c], s->GetChannel(c)[1000 + i], 1.0 / 8388608.0) << i;

    // A trim past the end is cut to the sample.
    seen.clear();
    Reference<const DSP::Sample, false> shorter = ShowSoxFile(1200, "short.wav");
    // 1000 + 500 reaches past the 1200 frames there are, so 200 are written and announced.
    markers->SetRange(false, 1000.0, 500.0);
    Answer(out + "2");
    markers->ApplyTrim();
    EXPECT_EQ(seen, (std::vector<std::string>{"trim 1000 200 200", "open"}));
}

// An owner that keeps its range as fractions of the sample (the granular engine's loop) hands
// edges a hair off whole frames; the file holds the frames the range covers, to the last one.
TEST_F(ApplyTrimTest, EdgesAHairOffWholeFramesWriteTheWholeFramesTheyMark)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ShowSoxFile(3000);
    std::vector<std::string> seen;
    RAZ::SetDelegate<DSP::MarkersTrimMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::MarkersTrimMsg&)>([&](RAZ::Object&, DSP::MarkersTrimMsg& m) {
            seen.push_back(std::to_string(m.Arg2()) + " " + std::to_string(m.Arg3()) + " " +
                           std::to_string(m.Arg1().GetFrameCount()));
            return true;
        }));
    // Start and end are each brought to the nearest whole frame. In the third case the end is
    // 1000.00003 + 1999.9993 = 2999.99933, which counts as 3000 and gives 2000 frames; cutting the
    // fraction off would lose the last one.
    const struct
    {
        double start, length;
    } cases[] = {{999.99987, 2000.00013}, {1000.00004, 1999.99996}, {1000.00003, 1999.9993}};
    u32 n = 0;
    for (const auto& c : cases)
    {
        seen.clear();
        markers->SetRange(false, c.start, c.length);
        Answer((folder / ("cut" + std::to_string(n++))).string());
        markers->ApplyTrim();
        EXPECT_EQ(seen, std::vector<std::string>{"1000 2000 2000"}) << c.start << " " << c.length;
    }
}

TEST_F(ApplyTrimTest, AWriteCutShortLeavesTheOldFileAndAnnouncesNothing)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ShowSoxFile(3000);
    markers->SetRange(false, 0.0, 3000.0);
    const std::string target = (folder / "keep.wav").string();
    // The target starts with known bytes, so a write that touched it would show.
    const std::vector<u8> old(5000, 0x5A);
    Testing::WriteWholeFile(target, old.data(), old.size());
    // 3000 frames of two channels at three bytes are 18000 bytes of samples, so every limit here
    // stops the write somewhere, from the first byte to near the end.
    for (rlim_t cap : {0, 44, 100, 4000, 9000, 17000})
    {
        Answer(target);
        // The limit holds for a whole process, and a lowered hard limit cannot in general be
        // raised again, so each round spends a child on it.
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::signal(SIGXFSZ, SIG_IGN);
            // With SIGXFSZ ignored, a write past the limit fails with an error and does not kill
            // the child, so ApplyTrim gets to handle it.
            rlimit limit{cap, cap};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The child's memory is a copy, so its result can reach the parent only through the
            // exit status. It leaves by _exit, which skips the teardown that would delete the
            // shared folder.
            bool told = false;
            RAZ::SetDelegate<DSP::MarkersTrimMsg>(
                *owner, FnOfType<bool(RAZ::Object&, DSP::MarkersTrimMsg&)>([&](RAZ::Object&, DSP::MarkersTrimMsg&) {
                    told = true;
                    return true;
                }));
            markers->ApplyTrim();
            ::_exit(told ? 1 : 0);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        // WIFEXITED comes first, because a child killed by a signal has no exit status to read.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nothing announced at " << cap;
        EXPECT_EQ(Testing::ReadWholeFile(target), old) << "the old file survives at " << cap;
        EXPECT_FALSE(std::filesystem::exists(target + ".partial")) << cap;
        // The child used up its own copy of the answer. The parent's is still queued and would
        // pile up with the next round's.
        fakes.panels.answers.clear();
    }
}

TEST_F(ApplyTrimTest, ADoubleClickAsksForASampleAndAnnouncesOnlyOneThatLoads)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ShowSoxFile(3000);
    int opened = 0;
    RAZ::SetDelegate<DSP::SampleDisplayOpenMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayOpenMsg&)>([&](RAZ::Object&, DSP::SampleDisplayOpenMsg& m) {
            // Adds 1 for the expected file and 100 for any other, so the final 1 means one message
            // with the right sample.
            opened += m.Arg1().GetFrameCount() == 1234 ? 1 : 100;
            return true;
        }));
    const std::string bad = (folder / "bad.wav").string();
    Testing::WriteWholeFile(bad, "not a wave", 10);
    Answer(bad);
    // A left double click, delivered twice below: first with the bad file as the answer, then with
    // the good one.
    RAZ::MouseDownMsg dbl(false, true);
    EXPECT_TRUE(display->OnMessage(*display, dbl));
    ASSERT_EQ(fakes.panels.requests.size(), 1u);
    const Platform::Panels::Request& asked = fakes.panels.requests[0];
    EXPECT_EQ(asked.title, "Load Sample");
    // The folder is passed with a slash at its end, so the expected path needs one as well.
    EXPECT_EQ(std::filesystem::path(asked.folder), std::filesystem::path(folder.string() + "/")) << "the shown sample's folder";
    EXPECT_NE(std::find(asked.types.begin(), asked.types.end(), "flac"), asked.types.end());
    EXPECT_NE(std::find(asked.types.begin(), asked.types.end(), "wav"), asked.types.end());
    EXPECT_EQ(opened, 0) << "a file that fails to load announces nothing";

    const std::string good = (folder / "good.wav").string();
    // The length of 1234 frames is what the delegate knows this file by; the shown sample has
    // 3000.
    ASSERT_EQ(Testing::RunProgram({"sox", "-r", "44100", "-n", "-b", "16", good, "synth", "1234s", "sine", "100"}).status, 0);
    Answer(good);
    EXPECT_TRUE(display->OnMessage(*display, dbl));
    EXPECT_EQ(opened, 1);
}
} // namespace
