// The granular editor's sample display and its recording controls on a real engine: the
// loop-marker and trim steps, the saved display state, the modulated loop, the chord list,
// and the rings' and position recorder's lanes keyed by the engine's control clock (set here
// as the audio thread sets it).
#include "app/ferrisk/editor.h"
#include "app/ferrisk/mod_recording.h"
#include "app/ferrisk/tests/engine_fixture.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/hit_test.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_app.h"
#include "testing/fake_main_view.h"
#include "testing/recording_renderer.h"
#include "testing/temp_folder.h"

#include <cmath>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{
using namespace FerriskTest;
namespace RAZ = Strova::RAZ;
using Ferrisk::Modulator;
using ModRing = Ferrisk::Editor::ParamStrip::ModRing;

// Each test gets a fresh editor built on the fixture's engine. The helpers hand mouse messages
// straight to a target's OnMessage, so no hit test picks the target, and time stands still unless
// a test moves it with At or runs the network itself. A recording is therefore a sequence of At,
// Press, At, Drag, At, Release, and its points land on exactly the ticks given.
class FerriskRecording : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The base SetUp has to come first, because the engine and audition dereferenced here
        // belong to the fixture.
        editor.emplace(*engine, *audition);
        // Runs the editor's deferred update at once. Tests repeat this call wherever they look at
        // something that changes in an update and not in the call that caused it.
        RAZ::Detail::UpdateNow(*editor);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the editor was built on the engine and audition, so it goes before
        // the base class takes those down.
        editor.reset();
        EngineFixture::TearDown();
    }
    Ferrisk::EngineImpl& Impl() { return static_cast<Ferrisk::EngineImpl&>(*engine); }
    // Writes the control clock directly. 384 ticks make a second, and nothing forces the value to
    // grow, so a test may go back to 0 to start a second recording.
    void At(u32 tick) { Impl().tickCount = tick; }
    ModRing& Ring(u8 row)
    {
        // The rings are searched by row, not by position in the list. A miss records a failure but
        // still returns the front ring, because a reference must be returned; the test then runs
        // on with the wrong ring, and the list must not be empty.
        for (ModRing* r : editor->rings)
            if (r->row == row) return *r;
        ADD_FAILURE() << "no ring on row " << int(row);
        return *editor->rings.front();
    }
    static bool Press(RAZ::Object& target, bool right = false)
    {
        // The first flag of the message is the right button. The handler answers by writing the
        // capture mode into the message, and plain drag capture is assumed when it writes none, so
        // true means that the target asked for incremental movement, as a starting recording does.
        RAZ::MouseDownMsg down(right, false);
        target.OnMessage(target, down);
        return RAZ::ReadArgument<RAZ::Core::Return>(down, RAZ::Keys::kCapture, RAZ::Core::kMouseCaptureDrag) ==
               RAZ::Core::kMouseCaptureIncremental;
    }
    static void Drag(RAZ::Object& target, float x, float y)
    {
        RAZ::Event drag(RAZ::Keys::kMouseDrag);
        // The delta is the whole distance since the press, not the step since the last drag: -128
        // followed by -192 means 192 pixels up in total. Negative y is up.
        Data::Detail::Setter<const RAZ::Point>::Store(drag, RAZ::Keys::kDelta, RAZ::Point(x, y));
        target.OnMessage(target, drag);
    }
    static void Release(RAZ::Object& target)
    {
        // The release carries no position or time. A recording closes with a point at the current
        // tick, so At has to be called before this.
        RAZ::Event up(RAZ::Keys::kMouseUp);
        target.OnMessage(target, up);
    }
    static std::vector<std::pair<s32, float>> Points(const Modulator& lane)
    {
        // Copies the lane in index order, so a test can compare it as a whole and keep the copy
        // after the row's lane has been replaced. The point at kFirstPosition, which recorded
        // lanes start with, is included.
        std::vector<std::pair<s32, float>> out;
        for (u32 i = 0; i < lane.points.GetSize(); ++i)
            out.emplace_back(lane.points.GetKey(i), lane.points.GetValue(i));
        return out;
    }
    void PutLane(u32 row, std::initializer_list<std::pair<s32, float>> points)
    {
        // Gives a row a recorded lane without any mouse input. Retrieve(p) makes the point at tick
        // p, so repeating a tick in the list would overwrite its value.
        Modulator& lane = *new (*Strova::Detail::kStandardAllocator) Modulator();
        for (auto [p, v] : points)
            lane.points.Retrieve(p) = v;
        // The transaction ends with the function, so the step is complete and undoable by the time
        // the caller goes on.
        Zove::Transaction step(*network, MakeView(L"Record Modulation"));
        engine->GetModulatorSet().Set(step, row, lane);
    }
    u32 Steps() const
    {
        // Walks the undo history back from its newest step. Tests compare against a count taken
        // beforehand, so steps left by the set-up do not matter.
        u32 n = 0;
        for (auto* item = network->GetNewest(); item; item = item->GetPrev())
            ++n;
        return n;
    }
    // Index 5 is the loop start and 6 the loop length, both as fractions of the sample.
    float Param(u32 index) const { return engine->GetParameters().GetStorage().GetValue(index).AsFloat(); }
    // Loop start and length as fractions, as the engine's update turns them into frames.
    void SetLoop(float start, float length)
    {
        {
            // The inner scope closes the transaction before the engine reads the parameters. With
            // the fixture's 4410 frames, SetLoop(0.25, 0.5) gives a start of 1102.5 frames and a
            // length of 2205.
            Zove::Transaction step(*network, MakeView(L"Set Range"));
            Zove::Param::Component::Transaction(engine->GetParameters(), 5, true).SetReal(start, true);
            Zove::Param::Component::Transaction(engine->GetParameters(), 6, true).SetReal(length, true);
        }
        Impl().SetLoopFromParameters();
    }
    void LayOut()
    {
        // The fixed size keeps pixel positions the same from run to run. Anything measured in
        // pixels, such as the recorder's handles, needs this first.
        editor->SetRect(RAZ::Rect(0.0f, 0.0f, 1000.0f, 700.0f));
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*editor);
    }

    // Lays the editor out, presses the recorder's start handle at tick 0 and drags it by dx window
    // pixels at tick 12; gives the drag scale (0 when the press did not start a recording).
    float DragStartHandle(float dx)
    {
        auto& r = *editor->recorder;
        LayOut();
        // Press carries no pointer position, so the handle is chosen by hand: 0 is the start of
        // the loop, 1 its end.
        r.handle = 0;
        At(0);
        if (!Press(r)) return 0.0f;
        At(12);
        Drag(r, dx, 0.0f);
        // The recording is still running here. The caller has to move the clock and call Release
        // to have the lane finished as a step.
        return r.dragScale;
    }

    // Optional, so that it can be built after the engine, destroyed before it, and replaced in the
    // middle of a test.
    std::optional<Ferrisk::Editor> editor;
};

TEST_F(FerriskRecording, DraggingTheLoopMarkersIsOneSetRangeStepInFractionsOfTheSample)
{
    auto& markers = *editor->loopMarkers;
    const u32 before = Steps();
    // The index names the range being dragged; 0 is the engine's loop. Begin opens the step, each
    // perform writes the markers' current range, and end closes it.
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionBegin, 0u);
    markers.SetRange(false, 441.0, 2205.0); // of 4410 frames
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionPerform, 0u);
    // The later perform replaces the earlier one within the same step: 882 / 4410 = 0.2 and 1102.5
    // / 4410 = 0.25, the values expected below.
    markers.SetRange(false, 882.0, 1102.5);
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionPerform, 0u);
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionEnd, 0u);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Range");
    EXPECT_NEAR(Param(5), 0.2f, 1e-5f);
    EXPECT_NEAR(Param(6), 0.25f, 1e-5f);

    // The engine's loop comes back to the markers and moves the recorder's handles.
    editor->OnClock(0.025f);
    const Ferrisk::API::Loop loop = engine->GetLoop();
    EXPECT_EQ(Get<0>(markers.GetRange(false)), loop.start);
    editor->recorder->Place();
    // Place rounds the handle to a whole pixel, so it may be off the exact loop start by up to a
    // pixel's width.
    EXPECT_NEAR(editor->recorder->start.x, loop.start, editor->recorder->pixel.width);

    // The markers' own loop range (index 1) is not the engine's.
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionBegin, 1u);
    // An empty begin and end on index 1 must leave the history as it was, so the count is still
    // one above the start.
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionEnd, 1u);
    EXPECT_EQ(Steps(), before + 1);
    // A perform without a begin changes nothing.
    RAZ::TransactionMsg::Emit(markers, RAZ::kTransactionPerform, 0u);
    EXPECT_NEAR(Param(5), 0.2f, 1e-5f);
}

TEST_F(FerriskRecording, TrimmingIsOneStepThatResetsTheLoopToTheWholeTrimmedSample)
{
    // Moves the loop away from 0 and 1 first; otherwise the reset checked below could not be told
    // from nothing happening.
    SetLoop(0.3f, 0.4f);
    Reference<DSP::Sample, false> trimmed(new (*Strova::Detail::kStandardAllocator)
                                              DSP::Sample(Array<wchar_t>(MakeView(L"/trimmed.wav")), 44100.0f, 1, 1000));
    // The message brings the new sample with it. The handler puts it into the engine and resets
    // both loop parameters in one step, so a single undo covers the trim and the loop.
    DSP::MarkersTrimMsg::Emit(*editor->loopMarkers, *trimmed, 100u, 1000u);
    EXPECT_EQ(LastStep(), L"Trim Sample");
    EXPECT_EQ(Param(5), 0.0f);
    EXPECT_EQ(Param(6), 1.0f);
    EXPECT_EQ(W(engine->GetSample().GetName()), L"/trimmed.wav");
}

TEST_F(FerriskRecording, ASampleOpenedOnTheDisplayGoesToTheEngineAndIsAnnounced)
{
    int opened = 0;
    RAZ::SetEventHandlerVoid(*editor, Tessaline::Editor::kEditorOpened, [&opened] { ++opened; });
    Reference<DSP::Sample, false> dropped(new (*Strova::Detail::kStandardAllocator)
                                              DSP::Sample(Array<wchar_t>(MakeView(L"/dropped.wav")), 44100.0f, 2, 800));
    // Emitted on the display, as a file opened there would be. The editor passes the sample to the
    // engine and then sends its own kEditorOpened event, which the counter above catches once.
    DSP::SampleDisplayOpenMsg::Emit(editor->display, *dropped);
    EXPECT_EQ(W(engine->GetSample().GetName()), L"/dropped.wav");
    EXPECT_EQ(opened, 1);
    RAZ::Detail::UpdateNow(*editor);
    // Compared by address: a display holding an equal copy would fail.
    EXPECT_EQ(&editor->display.GetSample(), &engine->GetSample()) << "the display shows the engine's sample";
}

TEST_F(FerriskRecording, AShorterSampleAfterALongerOneIsShownWhole)
{
    // The ruler and the display follow each other: neither may hold the other at an old width.
    LayOut();
    // The lengths go down, up and down again, so both shrinking and growing are covered, and the
    // last step, from 96000 to 4000, is the largest.
    for (const u32 frames : {96000u, 35280u, 96000u, 4000u})
    {
        Reference<DSP::Sample, false> s(new (*Strova::Detail::kStandardAllocator)
                                            DSP::Sample(Array<wchar_t>(MakeView(L"/next.wav")), 44100.0f, 1, frames));
        Impl().ApplySample(*s);
        // The editor first takes up the new sample, then the layout measures it. The display's
        // content is one unit wide per frame, hence the comparisons with the frame count.
        editor->Update();
        LayOut();
        EXPECT_EQ(editor->display.GetView().GetOffset().x, 0.0f) << frames;
        EXPECT_EQ(editor->display.GetView().GetViewRange().width, float(frames)) << frames;
        EXPECT_EQ(editor->display.GetContent().layoutData.measured.width, float(frames)) << frames;
        EXPECT_EQ(editor->ruler.GetView().GetViewRange().width, float(frames)) << "the ruler follows";
    }
}

TEST_F(FerriskRecording, TheZoomRulerShowsOverTheDisplaysZoomBarWhichTakesThePointer)
{
    LayOut();
    const float scale = RAZ::Detail::CompiledStyle(editor->display.GetStyle()).scale;
    const RAZ::Object& bar = *editor->display.bar[0];
    // bar[0] may refer to the shared null bar. Stopping here keeps the checks below from measuring
    // a placeholder.
    ASSERT_NE(&bar, &RAZ::Detail::GetNullViewBar());
    const RAZ::Rect at = RAZ::GetAbsRect(bar), ruler = RAZ::GetAbsRect(editor->ruler);
    // The absolute value leaves the direction of the bar's height out of this check; the ruler's
    // size below still has to match it in sign as well.
    EXPECT_EQ(std::abs(at.size.height), 24.0f * scale) << "the sheet's ruler bar";
    EXPECT_EQ(ruler.origin, at.origin);
    EXPECT_EQ(ruler.size, at.size);
    // A press on the ruler lands on the bar beneath it.
    RAZ::Core::Matrix matrix;
    matrix.offset = RAZ::Point(0.0f, 0.0f);
    const RAZ::Point middle(at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2);
    const RAZ::Core::Object* under = RAZ::Core::FindMouseOver(*editor, matrix, 0, 0, middle);
    bool inBar = false;
    // The object found may be a part inside the bar, so its chain of parents is searched. The walk
    // ends at the editor, at null or at an object that is its own parent; finding nothing at all
    // leaves inBar false.
    for (const RAZ::Core::Object* o = under; o && o != &*editor && o->parent != o; o = o->parent)
        inBar = inBar || o == &bar;
    EXPECT_TRUE(inBar);
}

TEST_F(FerriskRecording, TheLoopMarkersDrawTheirBarsAndCursorAsTheModulatedLoopDoes)
{
    // The two styles come from different places, one from the marker object and one from the
    // editor's graphics, so a change to either alone shows up here.
    const DSP::MarkersCStyle& loop = DSP::MarkersCStyle::Retrieve(editor->loopMarkers->GetStyle());
    const DSP::MarkersCStyle& modulated = DSP::MarkersCStyle::Retrieve(*editor->graphics->modulatedMarkers);
    EXPECT_EQ(loop.trimWidth, 4.0f);
    EXPECT_EQ(loop.trimWidth, modulated.trimWidth);
    EXPECT_EQ(loop.trimColour.b, modulated.trimColour.b);
    // Bit 2 of the flags turns the cursor on. The same bit in the loop markers' own flags is what
    // goes off while the loop is modulated.
    EXPECT_NE(loop.flags & 2, 0) << "the play cursor";
    EXPECT_EQ(loop.cursorColour.g, modulated.cursorColour.g);
}

TEST_F(FerriskRecording, TheSavedStateIsTheDisplaysBytesThenThePage)
{
    DSP::SampleDisplay& d = editor->display;
    // A page other than 0, so that the last byte cannot match by being left at zero.
    editor->SelectPage(2);
    // Stores the state in the engine's metadata under kStateKey. It belongs to the engine from
    // then on, which is why another editor can read it.
    editor->OnEncode();
    Strova::Object* found = nullptr;
    engine->GetMetaData().OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Ferrisk::Editor::kStateKey), found);
    ASSERT_NE(found, nullptr);
    const Array<u8>& bytes = static_cast<File::ByteArray&>(*found).GetValue();
    Array<u8> display;
    Data::Encoder encoder(display);
    d.Encode(encoder);
    // Exactly one byte more than the display's own encoding: the page, which comes last.
    ASSERT_EQ(bytes.GetSize(), display.GetSize() + 1);
    EXPECT_EQ(0, std::memcmp(bytes.GetData(), display.GetData(), display.GetSize()));
    EXPECT_EQ(bytes[bytes.GetSize() - 1], 2);

    // Another editor of the module reads a stored view back: offset, range, mode, then the page.
    Array<u8> stored;
    // Written in the order in which OnDecode reads it. Changing the order or adding a field in the
    // middle would break states already stored.
    Data::Encoder state(stored);
    state.Append(100.0f);
    state.Append(1000.0f);
    state.Append(u8(0));
    state.Append(u8(3));
    engine->GetMetaData().OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Ferrisk::Editor::kStateKey),
                                        Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                      File::ByteArray(stored.GetView())));
    // The first editor is gone before the second is built on the same engine, so whatever the
    // second one shows came through the metadata.
    editor.reset();
    editor.emplace(*engine, *audition);
    ASSERT_TRUE(editor->OnDecode(0));
    EXPECT_EQ(editor->GetPage(), 3u);
    // No layout has run on the new editor yet, so the view is checked where the display keeps it
    // until then.
    EXPECT_EQ(editor->display.pendingOffset, 100.0f);
    EXPECT_EQ(editor->display.pendingRange, 1000.0f);
}

TEST_F(FerriskRecording, APatchSavedAsFvkReopensOnItsPageAndItsSamplesOpenToo)
{
    Testing::TempFolder folder;
    const Array<wchar_t> path = folder.Wide("patch.fvk");
    editor->SelectPage(3);
    editor->Save(path.GetView());
    // Leaves page 3 after saving, so that only the file can bring it back.
    editor->SelectPage(0);
    ASSERT_TRUE(editor->Open(path.GetView()));
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_EQ(editor->GetPage(), 3u);

    // The open dialog offers the sample formats and the module's own files.
    const Tessaline::Editor::FileTypes types = editor->GetSupportedFileTypes();
    std::vector<std::wstring> listed;
    for (const auto& t : types)
        listed.push_back(W(t));
    // The types are looked up one by one, so neither their order nor further entries in the list
    // matter.
    EXPECT_NE(std::find(listed.begin(), listed.end(), L"fvk"), listed.end());
    for (const auto& format : DSP::Sample::GetFormats())
        EXPECT_NE(std::find(listed.begin(), listed.end(), W(format)), listed.end()) << W(format);
}

TEST_F(FerriskRecording, OnlyTheCircleInTheRingTakesThePointer)
{
    ModRing& ring = Ring(3);
    ring.SetSize(RAZ::Size(60.0f, 60.0f));
    // The ring is 60 wide, so its circle has radius 30 around (30, 30). (0, 30) lies exactly on
    // the edge and counts as inside; (4, 4) is inside the square but about 36.8 from the centre;
    // (30, 61) is 31 away.
    const struct
    {
        float x, y;
        bool takes;
    } cases[] = {{30, 30, true}, {30, 0.5f, true}, {0, 30, true}, {59.5f, 30, true}, {4, 4, false}, {58, 58, false}, {30, 61, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ring.Takes(RAZ::Point(c.x, c.y)), c.takes) << c.x << ", " << c.y;
}

TEST_F(FerriskRecording, ARecordedLoopRowDimsTheLoopMarkersAndShowsTheModulatedLoopWrapped)
{
    EXPECT_FALSE(editor->IsPositionModulated());
    EXPECT_NE(editor->loopMarkers->flags & 2, 0) << "the loop markers show their cursor";
    // Row 0 moves the loop start and row 1 its length. Two points are enough for the row to count
    // as recorded.
    PutLane(0, {{0, 0.5f}, {100, 0.9f}});
    editor->OnUpdate();
    EXPECT_TRUE(editor->IsPositionModulated());
    EXPECT_EQ(editor->loopMarkers->flags & 2, 0);

    // Start 0.25 of the sample, moved on by 0.9 of it: 1.15 wraps to 0.15.
    SetLoop(0.25f, 0.5f);
    // The engine is not processing here, so its outputs are stored by hand. This has to come
    // before OnClock, which places the modulated markers from them.
    engine->GetModulatorSet().modulatorOutput[0].Store(0.9f);
    engine->GetModulatorSet().modulatorOutput[1].Store(-0.25f);
    editor->OnClock(0.025f);
    const Ferrisk::API::Loop loop = engine->GetLoop();
    const double frames = 4410.0;
    // In frames: 1102.5 + 3969 - 4410 = 661.5.
    EXPECT_NEAR(Get<0>(editor->modulatedMarkers->GetRange(false)), loop.start + 0.9 * frames - frames, 0.5);
    // The length is moved by its row but has nothing to wrap here: 2205 - 1102.5 = 1102.5 frames.
    EXPECT_NEAR(Get<1>(editor->modulatedMarkers->GetRange(false)), loop.length - 0.25 * frames, 0.5);

    // A right press on the start handle resets the row: the cursor comes back.
    editor->recorder->handle = 0;
    // The right button resets at once instead of starting a recording. The recorder's step is
    // named Reset Modulation, while the rings' is Clear Modulation.
    Press(*editor->recorder, true);
    EXPECT_EQ(LastStep(), L"Reset Modulation");
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_FALSE(editor->IsPositionModulated());
    EXPECT_NE(editor->loopMarkers->flags & 2, 0);
}

TEST_F(FerriskRecording, TheChordListShowsTheHeldNotesWithTheirVelocities)
{
    // The engine hands out its chord memory as const. The cast lets the test put notes in without
    // playing them.
    auto& chord = const_cast<Ferrisk::ChordMemory&>(engine->GetChordMemory());
    chord.notes[0] = {60, 0.5f};
    chord.notes[1] = {67, 1.0f};
    chord.noteCount = 2;
    // Raised together with the notes, so that a reader comparing generations sees a changed chord.
    ++chord.generation;
    editor->OnClock(0.025f);
    ASSERT_EQ(editor->chordItems.size(), 2u);
    // Note 60 is named C3 here, and 67 is seven semitones above it.
    EXPECT_EQ(W(RAZ::GetText(*editor->chordItems[0])), L"C3");
    // 0.5 * 127 = 63.5, and the fraction is dropped, not rounded up.
    EXPECT_EQ(W(RAZ::GetText(*editor->chordItems[0], Key("velocity"))), L"63");
    EXPECT_EQ(W(RAZ::GetText(*editor->chordItems[1])), L"G3");
    EXPECT_EQ(W(RAZ::GetText(*editor->chordItems[1], Key("velocity"))), L"127");
}

TEST_F(FerriskRecording, APressAndReleaseOnARingRecordsZeroUpToTheReleaseTick)
{
    ModRing& ring = Ring(2);
    const u32 retriggers = Impl().retriggerRequests;
    const u32 before = Steps();
    At(0);
    EXPECT_TRUE(Press(ring)) << "the mouse is captured with relative movement";
    EXPECT_TRUE(ring.IsRecording());
    EXPECT_TRUE(ring.play.CheckState(Key("Recording")));
    At(57);
    Release(ring);
    const Modulator& lane = engine->GetModulatorSet().Get(2);
    // Three points: the one at kFirstPosition, one for the press at tick 0 and one for the release
    // at 57. Nothing was dragged, so the value stays 0.
    EXPECT_EQ(Points(lane), (std::vector<std::pair<s32, float>>{{Modulator::kFirstPosition, 0.0f}, {0, 0.0f}, {57, 0.0f}}));
    // The length is the last tick plus one, so tick 57 itself is still part of the loop.
    EXPECT_EQ(lane.length, 58);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Record Modulation");
    EXPECT_EQ(Impl().retriggerRequests, retriggers + 2) << "at the start and at the end";
    EXPECT_FALSE(ring.play.CheckState(Key("Recording")));

    // Undo gives the row its default lane back, and the ring follows within a tick.
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_TRUE(ring.play.CheckState(RAZ::Object::kSelected));
    network->Undo();
    // A single point is the state of a row without a recording, and the play button is disabled
    // for it.
    EXPECT_EQ(engine->GetModulatorSet().Get(2).points.GetSize(), 1u);
    editor->OnClock(0.025f);
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_FALSE(ring.play.CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(ring.play.CheckState(RAZ::Object::kDisabled));
}

// The position slider takes the transport box's width beside the play button, so a played lane
// shows where it is and a recording its seconds; sized to its content it had no width at all.
TEST_F(FerriskRecording, ThePositionSliderFillsTheTransportBesideThePlayButton)
{
    ModRing& ring = Ring(2);
    At(0);
    ASSERT_TRUE(Press(ring));
    At(400);
    Release(ring);
    editor->OnClock(0.025f);
    RAZ::Detail::UpdateNow(*editor);
    const RAZ::Rect box = RAZ::GetAbsRect(ring.strip.transport), play = RAZ::GetAbsRect(ring.play),
                    position = RAZ::GetAbsRect(ring.position);
    // Without this, a box no wider than the button would let a slider of zero width pass the
    // checks below.
    ASSERT_GT(box.size.width, play.size.width);
    EXPECT_FLOAT_EQ(position.origin.x, play.origin.x + play.size.width);
    EXPECT_FLOAT_EQ(position.origin.x + position.size.width, box.origin.x + box.size.width);
    EXPECT_FLOAT_EQ(position.size.height, box.size.height);
}

TEST_F(FerriskRecording, ARecordingOnARunningEngineRestartsItsClockAndPlaysBack)
{
    // With gate mode off and the engine forced active, the clock runs although the test plays no
    // note.
    Impl().ApplyGateMode(false);
    Impl().ForceActive(true);
    network->Refresh();
    auto run = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
            network->Process(256);
    };
    // 40 blocks of 256 frames are 10240 frames, about 0.232 seconds at 44100, and at 384 ticks a
    // second that comes to 89.
    run(40); // about 89 ticks of the control clock
    ASSERT_GT(engine->GetClockPosition(), 60u);
    ModRing& ring = Ring(8);
    Press(ring);
    run(2);
    // Two blocks are between four and five ticks. The tick is read, not worked out, because the
    // recorded point has to carry whatever the clock shows at the drag.
    const u32 t1 = engine->GetClockPosition();
    EXPECT_LT(t1, 10u) << "the press retriggered the clock";
    Drag(ring, 0.0f, -128.0f);
    run(3);
    const u32 t2 = engine->GetClockPosition();
    // Must be strictly later: a lane keeps one point a tick, so a release on t1 would merge with
    // the drag and leave a point fewer.
    ASSERT_GT(t2, t1);
    Release(ring);
    EXPECT_EQ(Points(engine->GetModulatorSet().Get(8)),
              (std::vector<std::pair<s32, float>>{{Modulator::kFirstPosition, 0.0f}, {0, 0.0f}, {s32(t1), 0.5f}, {s32(t2), 0.5f}}));
    // The engine loops the lane from the retrigger at the release: it reads 0.5 past t1.
    bool heard = false;
    // A block is about 2.2 ticks and the lane loops, so the output is looked at after each block
    // until the part at 0.5 comes round.
    for (int i = 0; i < 40 && !heard; ++i)
    {
        run(1);
        heard = engine->GetModulatorSet().GetOutput(8) == 0.5f;
    }
    EXPECT_TRUE(heard) << "the recorded row plays";
}

TEST_F(FerriskRecording, DragsAddOneUnitPer256PixelsUpAndKeepOnePointATick)
{
    ModRing& ring = Ring(4);
    At(0);
    Press(ring);
    At(10);
    Drag(ring, 0.0f, -128.0f); // up: +0.5
    At(10);
    Drag(ring, 0.0f, -192.0f); // same tick: +0.25 replaces the point
    At(20);
    Drag(ring, 0.0f, -704.0f); // +2.0: past the top, kept counting
    At(30);
    Drag(ring, 0.0f, -448.0f); // back down by 1.0: 1.75 is still clamped
    At(40);
    Drag(ring, 0.0f, -192.0f); // down by 1.0 again: 0.75
    At(50);
    Release(ring);
    // The value is clamped when a point is written, not while the drag is counted: 704 / 256 =
    // 2.75 and 448 / 256 = 1.75 both give 1.0, and 192 / 256 = 0.75 comes out unchanged. The
    // release repeats the last value at tick 50.
    EXPECT_EQ(Points(engine->GetModulatorSet().Get(4)),
              (std::vector<std::pair<s32, float>>{
                  {Modulator::kFirstPosition, 0.0f}, {0, 0.0f}, {10, 0.75f}, {20, 1.0f}, {30, 1.0f}, {40, 0.75f}, {50, 0.75f}}));

    // With Shift held a unit takes 2048 pixels.
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    At(0);
    Press(ring);
    At(5);
    // 512 / 2048 = 0.25. The count starts from zero at the new press, not from the 0.75 on which
    // the last recording ended.
    Drag(ring, 0.0f, -512.0f);
    At(6);
    Release(ring);
    // The app object outlives the test, so a Shift left set would change the drag scale in the
    // tests that follow.
    System::OSX::App::Acquire().m_modifiers = 0;
    EXPECT_EQ(engine->GetModulatorSet().Get(4).ValueAt(5), 0.25f);
}

TEST_F(FerriskRecording, WhileRecordingThePositionSliderCountsSecondsAndTheDotPulses)
{
    ModRing& ring = Ring(6);
    At(0);
    Press(ring);
    // The text is the tick divided by 384 with the fraction dropped, and the dot's alpha is that
    // fraction: tick 1056 is 2 seconds and 288 / 384 = 0.75. The alpha falls back to 0 at each
    // full second.
    const struct
    {
        u32 tick;
        const wchar_t* text;
        float alpha;
    } cases[] = {{0, L"0 sec.", 0.0f}, {96, L"0 sec.", 0.25f}, {384, L"1 sec.", 0.0f}, {2 * 384 + 288, L"2 sec.", 0.75f}};
    for (const auto& c : cases)
    {
        At(c.tick);
        ring.OnClock(0.025f);
        EXPECT_EQ(W(RAZ::GetText(ring.position)), c.text) << c.tick;
        EXPECT_FLOAT_EQ(ring.dot->GetValue().a, c.alpha) << c.tick;
    }
    // Dragging up half a unit shows on the knob's modulation value beside the parameter.
    const float p = Tessaline::Engine::ParamRef(engine->GetParameters(), 12).GetNormal();
    Drag(ring, 0.0f, -128.0f);
    ring.OnClock(0.025f);
    // The parameter's 0 to 1 is spread over -1 to 1 before the recorded half unit is added. A
    // parameter at 0.5 shows 0.5; one at 1.0 would reach 1.5 and is held at 1.
    EXPECT_FLOAT_EQ(ring.modulation->Get(), std::clamp(2.0f * p - 1.0f + 0.5f, -1.0f, 1.0f));
    Release(ring);
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_TRUE(ring.knob->CheckState(Key("Modulated"))) << "the recorded row plays";
}

// The play button is pressed as the pointer presses it: a right press goes on, leaving the row
// as it was; a left press turns it off.
TEST_F(FerriskRecording, OnlyALeftPressOnThePlayButtonTogglesTheRow)
{
    ModRing& ring = Ring(5);
    PutLane(5, {{0, 0.5f}, {30, 1.0f}});
    // PutLane changes the engine alone; the ring has to update before its button matches the row.
    ring.OnUpdate();
    ASSERT_TRUE(engine->GetModulatorSet().Get(5).enabled);
    const u32 before = Steps();
    RAZ::MouseDownMsg right(true, false);
    ring.play.Emit(right);
    // The count of steps is checked along with the flag, so a right press that wrote an unchanged
    // lane back would fail too.
    EXPECT_EQ(Steps(), before);
    EXPECT_TRUE(engine->GetModulatorSet().Get(5).enabled);
    RAZ::MouseDownMsg left(false, false);
    ring.play.Emit(left);
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_FALSE(engine->GetModulatorSet().Get(5).enabled);
}

TEST_F(FerriskRecording, ThePlayButtonTogglesARecordedRowAndIsDisabledBelowTwoPoints)
{
    ModRing& ring = Ring(5);
    ring.OnUpdate();
    EXPECT_TRUE(ring.play.CheckState(RAZ::Object::kDisabled));
    PutLane(5, {{0, 0.5f}, {30, 1.0f}});
    ring.OnUpdate();
    EXPECT_FALSE(ring.play.CheckState(RAZ::Object::kDisabled));
    EXPECT_TRUE(ring.play.CheckState(RAZ::Object::kSelected));
    // A copy, to be compared after the row has been switched off and on again: the switch must
    // leave the points as they are.
    const auto recorded = Points(engine->GetModulatorSet().Get(5));
    ring.OnClickPlay();
    EXPECT_EQ(LastStep(), L"Edit Modulation");
    EXPECT_FALSE(engine->GetModulatorSet().Get(5).enabled);
    ring.OnUpdate();
    EXPECT_FALSE(ring.play.CheckState(RAZ::Object::kSelected));
    ring.OnClickPlay();
    EXPECT_EQ(Points(engine->GetModulatorSet().Get(5)), recorded);

    // A right press clears the row.
    Press(ring, true);
    EXPECT_EQ(LastStep(), L"Clear Modulation");
    EXPECT_EQ(engine->GetModulatorSet().Get(5).points.GetSize(), 1u);
}

TEST_F(FerriskRecording, TheRecordersHandlesReactOnlyInTheBottomStripNearTheLoopEnds)
{
    auto& r = *editor->recorder;
    // With the display 4410 wide and a pixel of 1 by 1, one pixel is one frame, so the distances
    // in the cases can be read as either.
    r.SetSize(RAZ::Size(4410.0f, 100.0f));
    r.pixel = RAZ::Size(1.0f, 1.0f);
    // The loop is shorter than the reach of the two handles, so their zones overlap and the order
    // in which they are tested matters.
    SetLoop(0.125f, 0.00390625f); // 17.2 frames from 551.25, all exact
    const float s = static_cast<float>(engine->GetLoop().start);
    const float e = static_cast<float>(engine->GetLoop().start + engine->GetLoop().length);
    ASSERT_EQ(s, 551.25f);
    // A handle reaches from 16 pixels before its loop end up to, but not including, 16 after it,
    // and from y 0 to 20 inclusive. s + 15.5 is less than two pixels before the loop's end, so
    // both handles would match there. HandleAt gives 21 where neither does.
    const struct
    {
        float x, y;
        u8 handle;
    } cases[] = {
        {s, 10.0f, 0},           {s - 16.0f, 10.0f, 0},   {s + 15.5f, 10.0f, 0},      // the start wins the overlap
        {e + 15.0f, 10.0f, 1},   {s - 16.5f, 10.0f, 21},  {e + 16.0f, 10.0f, 21},
        {s, 21.0f, 21},          {s, 20.0f, 0},           {s, 0.0f, 0},
    };
    // The display's y axis points up: its bottom strip is y 0 to 20 pixels.
    ASSERT_TRUE(Get<1>(editor->display.GetView().GetInversion()));
    for (const auto& c : cases)
        EXPECT_EQ(r.HandleAt(RAZ::Point(c.x, c.y)), c.handle) << c.x - s << ", " << c.y;
}

TEST_F(FerriskRecording, TheRecorderDrawsItsTwoArrowheadsAtTheLoopEndsInRed)
{
    ASSERT_FALSE(editor->graphics->positionHandle.IsNull());
    auto* handle = static_cast<const Testing::RecordingRenderer::Graphic*>(editor->graphics->positionHandle.Get());
    // Two filled triangles: arrowheads pointing left and right of the handle's point.
    const Testing::RenderCall* made = nullptr;
    // The loop runs to the end, so the latest call that made this graphic is the one checked.
    for (const auto& call : Testing::RecordingRenderer::Calls())
        if (call.what == "CreatePrimitives" && call.target == handle->id) made = &call;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, u32(System::kPrimitiveTriangles));
    const std::vector<System::Point<float>> arrows = {{-4, -4}, {-4, 4}, {-10, 0}, {8, -4}, {8, 4}, {14, 0}};
    ASSERT_EQ(made->points.size(), arrows.size());
    for (size_t i = 0; i < arrows.size(); ++i)
        EXPECT_TRUE(made->points[i].x == arrows[i].x && made->points[i].y == arrows[i].y) << i;
    LayOut();
    SetLoop(0.25f, 0.5f);
    auto& r = *editor->recorder;
    r.Place();
    const RAZ::Size px = r.pixel;
    // The positions below are divided by this width, so a recorder that has not been laid out must
    // stop the test here.
    ASSERT_GT(px.width, 0.0f);
    // Loop start and end to the nearest whole pixel, the end three pixels in.
    EXPECT_FLOAT_EQ(r.start.x, px.width * std::nearbyint(1102.5f / px.width));
    EXPECT_FLOAT_EQ(r.end.x, px.width * (std::nearbyint(3307.5f / px.width) - 3.0f));
    EXPECT_FLOAT_EQ(r.start.y, 14.0f * px.height) << "14 pixels above the bottom of the y-up display";

    // Leaves just the calls of the draw below. It also ends the life of the call that made points
    // to, so that pointer must not be used from here on.
    Testing::RecordingRenderer::Calls().clear();
    RAZ::Core::Matrix m;
    m.offset = RAZ::Point(10.0f, 20.0f);
    // Different scales for x and y and an offset other than zero make a swapped axis or a
    // forgotten term show up in the transforms.
    m.scale = RAZ::Scale(0.5f, 2.0f);
    r.renderer->OnDraw(m, r, false);
    std::vector<Testing::RenderCall> draws;
    for (const auto& call : Testing::RecordingRenderer::Calls())
        if (call.what == "Render" && call.target == handle->id) draws.push_back(call);
    ASSERT_EQ(draws.size(), 2u);
    const RAZ::Point at[2] = {r.start, r.end};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FLOAT_EQ(draws[i].transform.offset.x, 10.0f + at[i].x * 0.5f) << i;
        EXPECT_FLOAT_EQ(draws[i].transform.offset.y, 20.0f + at[i].y * 2.0f) << i;
        EXPECT_FLOAT_EQ(draws[i].transform.scale.x, px.width * 0.5f) << "one unit a pixel";
        EXPECT_EQ(draws[i].colour.red, 1.0f);
        EXPECT_EQ(draws[i].colour.green, 0.0f);
        EXPECT_EQ(draws[i].colour.blue, 0.0f);
    }
    EXPECT_EQ(m.offset.x, 10.0f) << "the matrix is given back as it came";
}

// While a handle records, the recorder draws nothing: whatever renders it then leaves the
// arrowheads out, and they come back with the release.
TEST_F(FerriskRecording, TheRecordersHandlesHideWhileItRecords)
{
    auto& r = *editor->recorder;
    LayOut();
    auto* handle = static_cast<const Testing::RecordingRenderer::Graphic*>(editor->graphics->positionHandle.Get());
    ASSERT_NE(handle, nullptr);
    const auto draws = [&]
    {
        RAZ::Core::Object& object = r;
        Testing::RecordingRenderer::Calls().clear();
        RAZ::Core::Matrix m;
        m.offset = RAZ::Point(0.0f, 0.0f);
        m.scale = RAZ::Scale(1.0f, 1.0f);
        // Draws through the function the installed renderer points to, not by calling OnDraw by
        // name, so a change of renderer while recording is seen here.
        RAZ::Core::Renderer& installed = *object.renderer;
        (installed.*installed.draw)(m, r, false);
        u32 n = 0;
        for (const auto& call : Testing::RecordingRenderer::Calls())
            if (call.what == "Render" && call.target == handle->id) ++n;
        return n;
    };
    EXPECT_EQ(draws(), 2u);
    r.handle = 0;
    At(0);
    ASSERT_TRUE(Press(r));
    // The layout pass comes between each change of state and the count, so the recorder has taken
    // on its new look before it is drawn.
    LayOut();
    EXPECT_EQ(draws(), 0u) << "hidden while recording";
    At(10);
    Release(r);
    LayOut();
    EXPECT_EQ(draws(), 2u) << "shown again after the release";
}

TEST_F(FerriskRecording, DraggingTheStartHandleRecordsFractionsOfTheSampleOnRow0)
{
    auto& r = *editor->recorder;
    const float scale = DragStartHandle(40.0f);
    EXPECT_TRUE(editor->IsPositionModulated() || r.IsRecording());
    ASSERT_GT(scale, 0.0f);
    // The row already has the dragged value before the release, so the modulation can be followed
    // while it is being recorded.
    EXPECT_NEAR(engine->GetModulatorSet().Get(0).ValueAt(12), 40.0f * scale, 1e-6f) << "published as it grows";
    At(20);
    Release(r);
    EXPECT_EQ(LastStep(), L"Record Modulation");
    const auto points = Points(engine->GetModulatorSet().Get(0));
    // The point at kFirstPosition, the press at 0, the drag at 12 and the release at 20, which
    // repeats the drag's value.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1], (std::pair<s32, float>{0, 0.0f}));
    EXPECT_EQ(points[2].first, 12);
    EXPECT_EQ(points[3].first, 20);
    EXPECT_NEAR(points[3].second, 40.0f * scale, 1e-6f);
    EXPECT_EQ(r.lane.points.GetSize(), 1u) << "the recorder's own lane is default again";
}

// The editor shown at half size (a rack frame showing it smaller): the window's pixels are two
// of the display's each, so the handle still moves as far as the pointer went over the sample.
TEST_F(FerriskRecording, TheRecordersHandleFollowsThePointerWhenTheEditorIsShownSmaller)
{
    Reference<RAZ::Object> frame(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // The parent and its scale have to be in place before the drag, because the pointer's distance
    // is converted through them: 20 / 0.5 = 40.
    editor->SetParent(*frame);
    frame->scale = RAZ::Scale(0.5f, 0.5f);
    const float scale = DragStartHandle(20.0f);
    ASSERT_GT(scale, 0.0f);
    EXPECT_NEAR(engine->GetModulatorSet().Get(0).ValueAt(12), 40.0f * scale, 1e-6f) << "20 window pixels are 40 of the display's";
    At(20);
    Release(*editor->recorder);
    EXPECT_NEAR(Points(engine->GetModulatorSet().Get(0)).back().second, 40.0f * scale, 1e-6f) << "and the release keeps it";
    // The frame is local and goes at the end of the test, before TearDown destroys the editor, so
    // the editor must leave it first.
    editor->Detach();
}

TEST_F(FerriskRecording, WhileTheRecorderRecordsTheMainViewsValueDisplayShowsTheHandleAndWholeSeconds)
{
    Reference<Testing::FakeMainView> main(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
    Reference<Tessaline::ValueDisplay> shown(new (*Strova::Detail::kStandardAllocator) Tessaline::ValueDisplay());
    // A plain pointer into the reference above, which has to stay alive for as long as the main
    // view may use it.
    main->valueDisplay = shown.Get();
    editor->SetParent(*main);
    auto& r = *editor->recorder;
    LayOut();
    // Whole seconds are ticks divided by 384, with the fraction dropped: 383 still shows 0, 384
    // shows 1, and 1352 shows 3. Handle 0 is named Start and handle 1 Length.
    const struct
    {
        u8 handle;
        u32 tick;
        const wchar_t *name, *value;
    } cases[] = {{0, 383, L"Start", L"0 sec."}, {0, 384, L"Start", L"1 sec."}, {1, 3 * 384 + 200, L"Length", L"3 sec."}};
    for (const auto& c : cases)
    {
        r.handle = c.handle;
        At(0);
        ASSERT_TRUE(Press(r)) << int(c.handle);
        At(c.tick);
        r.OnClock(0.025f);
        EXPECT_EQ(W(RAZ::GetText(*shown->name)), c.name) << c.tick;
        EXPECT_EQ(W(RAZ::GetText(*shown->value)), c.value) << c.tick;
        // Ends this recording, so that the next case's press starts one of its own at tick 0.
        Release(r);
    }
    // Not recording, the clock leaves the read-out alone.
    shown->Display(Tessaline::WText(MakeView(L"x")), Tessaline::WText(MakeView(L"y")));
    r.OnClock(0.025f);
    EXPECT_EQ(W(RAZ::GetText(*shown->value)), L"y");
    // As the main view is local to the test, the editor is detached before it goes.
    editor->Detach();
}
} // namespace
