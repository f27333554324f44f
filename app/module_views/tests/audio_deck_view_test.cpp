// The audio deck's editor over a real deck playing a loop that sox makes: the fields of a new
// pattern, edits of the fields and markers as "Edit Pattern" steps with the sample's tempo and
// loop, the engine menu, the meter, the stored tab and a deck without a sample.
#include "app/editor_init.h"
#include "app/module_views/audio_deck/audio_deck_view.h"
#include "engine/peak_info.h"
#include "engine/sample_info.h"
#include "engine/tests/support.h"
#include "lirrow/sample_metadata.h"
#include "nimbrel/metadata.h"
#include "app/interface/structure.h"
#include "quib/kit/tests/kit_world.h"
#include "quib/tests/library_fixture.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using View = Tessaline::AudioDeckView;
using Tessaline::Engine::AudioDeck;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }
std::wstring Shown(View::DragControl& field) { return W(field.GetWidget().text.value); }

struct DeckRig
{
    explicit DeckRig(bool withLoop = true)
    {
        KitTest::World::Get();
        {
            Zove::Transaction edit(*patch.network);
            deck = AudioDeck::Create(*patch.network);
            deck->Attach(patch.network->GetRoot().GetOwnAccess());
            deck->OnSetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
            deck->OnSetVariable(Zove::kPPQ, DSP::Integral32(384u));
        }
        if (!withLoop) return;
        // Two seconds of 220 Hz at 44.1 kHz, tagged at the song's 120 BPM: played plain.
        const std::string path = folder.Native("loop.wav");
        EXPECT_EQ(Testing::RunTool("sox -n -r 44100 -b 16 " + path + " synth 2 sine 220"), 0);
        const DSP::Sample& loop = DSP::Sample::Retrieve(folder.Wide("loop.wav"));
        EXPECT_EQ(loop.GetFrameCount(), 88200u);
        Tessaline::Lirrow::GetSampleInfo(loop).tempo = 120.0f;
        sample = &loop;
        Tessaline::Engine::SetSample(*deck, loop);
        Refresh();
    }
    // The patterns hold samples of the library: the view and the network go first.
    ~DeckRig()
    {
        made = Reference<Strova::Object>();
        processor = Reference<Strova::Object>();
        patch.network = nullptr;
        sampleLibrary = Reference<Strova::Object>();
    }
    // The players take the edited patterns, as the audio thread's next refresh does.
    void Refresh() { deck->GetComponent().OnRefresh(process, processor); }
    View& Open()
    {
        made = Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createAudioDeckView(*deck));
        auto& view = dynamic_cast<View&>(*made);
        view.OnUpdate();
        return view;
    }
    // A drag of the field: begin, the value, end.
    static void Drag(View& view, View::DragControl& field, float value)
    {
        RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 0u), perform(RAZ::kTransactionPerform, 0u),
            end(RAZ::kTransactionEnd, 0u);
        EXPECT_TRUE(view.OnMessage(field.GetWidget(), begin));
        field.GetWidget().SetValue(value);
        EXPECT_TRUE(view.OnMessage(field.GetWidget(), perform));
        EXPECT_TRUE(view.OnMessage(field.GetWidget(), end));
        EXPECT_FALSE(view.HoldsEdit());
    }
    // A drag of the trim markers to the region: begin, the range, end.
    static void Trim(View& view, double start, double length)
    {
        RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 0u), perform(RAZ::kTransactionPerform, 0u),
            end(RAZ::kTransactionEnd, 0u);
        EXPECT_TRUE(view.OnMessage(*view.markers, begin));
        view.markers->SetRange(false, start, length);
        EXPECT_TRUE(view.OnMessage(*view.markers, perform));
        EXPECT_TRUE(view.OnMessage(*view.markers, end));
    }
    std::wstring Step()
    {
        const auto text = patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev());
        return std::wstring(text.GetData(), text.GetSize());
    }
    const AudioDeck::Pattern& Pattern() const { return deck->GetPattern(0); }

    Testing::TempFolder folder;
    EngineTest::Patch patch;
    Reference<Strova::Object> sampleLibrary = DSP::AquireLibrary(*patch.pool, &DSP::Sample::Create);
    AudioDeck* deck = nullptr;
    const DSP::Sample* sample = nullptr;
    Reference<Strova::Object> made;
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Reference<Strova::Object> processor;
};

// The view as a window's content, until the end of the scope.
struct Windowed
{
    explicit Windowed(View& view) : view(view)
    {
        window->SetDisplayMode(System::kWindowNormal);
        window->SetContent(view);
    }
    ~Windowed()
    {
        view.Detach();
        RAZ::Core::desktop->OnClock(nullptr);
    }
    View& view;
    Reference<System::Window> platform{System::Window::Create(3u | 4u, false)};
    Reference<RAZ::Window> window{new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform, Strova::Detail::gNullObject)};
};

// The sample display's hints come from the open library. The kit's world outlives a test,
// so each test runs in a process of its own, as ctest runs them.
class AudioDeckView : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        library = OpenLibrary();
    }
    void TearDown() override
    {
        rig.reset();
        library = {};
        LibraryFixture::TearDown();
    }
    DeckRig& Rig(bool withLoop = true)
    {
        rig = std::make_unique<DeckRig>(withLoop);
        return *rig;
    }
    Reference<Quib::Library> library;
    std::unique_ptr<DeckRig> rig;
};

TEST_F(AudioDeckView, ANewPatternShowsItsDefaults)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    EXPECT_EQ(W(RAZ::GetText(*view.enginePopup)), L"Audio");
    EXPECT_EQ(W(RAZ::GetText(view.mode->GetWidget())), L"Free");
    EXPECT_EQ(W(RAZ::GetText(*view.mode)), L"Mode") << "the caption under the mode's plate";
    EXPECT_TRUE(view.mode->CheckState(RAZ::Object::kDisabled));
    EXPECT_EQ(Shown(*view.speed), L"100.0%");
    EXPECT_EQ(Shown(*view.pitch), L"0.00");
    EXPECT_EQ(Shown(*view.gain), L"0.00");
    EXPECT_EQ(Shown(*view.pan), L"0.0%");
    EXPECT_EQ(Shown(*view.bpm), L"120.0");
    EXPECT_EQ(Shown(*view.beats), L"4.0");
    EXPECT_EQ(W(RAZ::GetText(*view.path)), L"loop.wav");
    // The whole sample: nothing trimmed, no quality choice for the plain engine.
    EXPECT_FALSE(view.trim->CheckState(Key("active")));
    EXPECT_FALSE(view.qualityPopup->IsLinked());
    // The view's own sheet: the header and the waveform at their heights.
    EXPECT_EQ(RAZ::Detail::CompiledStyle(view.header->GetStyle()).min.height, 36.0f);
    EXPECT_EQ(RAZ::Detail::CompiledStyle(view.display->GetStyle()).min.height, 296.0f);
    EXPECT_EQ(RAZ::Detail::CompiledStyle(view.GetStyle()).min.width, 768.0f);
    // Four beats of 22050 frames: bars and beats from the region's start.
    EXPECT_EQ(W(view.timelineGrid->label(0.0f)), L"1:1");
    EXPECT_EQ(W(view.timelineGrid->label(22050.0f * 5)), L"2:2");
}

// The length field writes its text from its value when it updates, as a drawn frame does: it
// shows the pattern's length in beats, also after an edit elsewhere and its undo, and a drag
// of it starts there.
TEST_F(AudioDeckView, TheLengthFieldShowsThePatternsLength)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    const auto shownAfterUpdate = [&] {
        view.OnUpdate();
        RAZ::Detail::UpdateNow(view.length->GetWidget());
        return Shown(*view.length);
    };
    // Two seconds at 120 BPM: four beats, the shortest whole bar that holds the loop.
    EXPECT_EQ(r.Pattern().GetLength(), 4.0);
    EXPECT_EQ(shownAfterUpdate(), L"4.00");
    EXPECT_FLOAT_EQ(view.length->GetWidget().GetValue(), 4.0f);
    // Past the drag range too: a long loop gets whole bars of 256 beats and more.
    for (const double beats : {16.0, 1.0, 128.0, 256.0, 1024.0, 64.0})
    {
        AudioDeck::PatternRef copy = AudioDeck::Pattern::Create(r.Pattern());
        copy->SetLength(beats);
        AudioDeck::EditRecord step = r.deck->BeginPatternEdit(0);
        r.deck->SetPattern(step, *copy);
        r.Refresh();
        EXPECT_EQ(shownAfterUpdate(), std::to_wstring(int(beats)) + L".00") << beats;
        EXPECT_FLOAT_EQ(view.length->GetWidget().GetValue(), float(beats));
        EXPECT_FLOAT_EQ(Strova::Get<1>(view.length->GetWidget().GetRange()), std::max(128.0f, float(beats))) << beats;
    }
    for (int i = 0; i < 6; ++i)
        r.patch.network->Undo();
    r.Refresh();
    EXPECT_EQ(shownAfterUpdate(), L"4.00");
}

// In a window: header, timeline, waveform and controls top to bottom, each across the view; the
// header and timeline keep the sheet's heights and the controls their own, and the waveform takes
// what is left, so a taller window gives it all the extra height.
TEST_F(AudioDeckView, RowsSpanTheViewAndTheWaveformTakesTheSpareHeight)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    Windowed shown(view);
    RAZ::Window* window = shown.window.Get();
    for (const float height : {600.0f, 840.0f})
    {
        const float width = 900.0f;
        window->SetRect(RAZ::Rect(0, 0, width, height));
        RAZ::Core::desktop->OnClock(nullptr);
        ASSERT_EQ(view.GetRect().size, RAZ::Size(width, height));
        const float controls = view.controls->layoutData.measured.height;
        EXPECT_GT(controls, 0.0f);
        EXPECT_LT(controls, 200.0f);
        EXPECT_EQ(view.header->GetRect(), RAZ::Rect(0, 0, width, 36)) << height;
        EXPECT_EQ(view.timeline->GetRect(), RAZ::Rect(0, 36, width, 22)) << height;
        EXPECT_EQ(view.display->GetRect(), RAZ::Rect(0, 58, width, height - 58 - controls)) << height;
        EXPECT_EQ(view.controls->GetRect(), RAZ::Rect(0, height - controls, width, controls)) << height;
        // The file name takes the header's width between the play button and the tempo fields.
        const RAZ::Rect path = view.path->GetRect(), bpm = view.bpm->GetRect();
        EXPECT_EQ(path.origin.x + path.size.width + view.bpm->layoutData.cstyle->margin.left, bpm.origin.x);
        EXPECT_GT(path.size.width, width / 2);
    }
}

// The controls' two pages are chosen by two dots of the sheet's tab style, side by side and
// centred under the fields, inside the controls' panel; pressing the second shows the gain and pan.
TEST_F(AudioDeckView, TheTabDotsShowUnderTheFieldsAndChooseThePage)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    Windowed shown(view);
    RAZ::Window* window = shown.window.Get();
    window->SetRect(RAZ::Rect(0, 0, 900, 600));
    RAZ::Core::desktop->OnClock(nullptr);
    ASSERT_EQ(view.tabs->tabs.GetSize(), 2u);
    const RAZ::Rect panel = RAZ::GetAbsRect(view, *view.controls), group = RAZ::GetAbsRect(view, *view.tabs);
    std::vector<RAZ::Rect> dots;
    for (const auto& tab : view.tabs->tabs)
        dots.push_back(RAZ::GetAbsRect(view, *tab.Get()));
    for (const RAZ::Rect& dot : dots)
    {
        EXPECT_EQ(dot.size, RAZ::Size(20, 20));
        EXPECT_GE(dot.origin.y, panel.origin.y);
        EXPECT_LE(dot.origin.y + dot.size.height, panel.origin.y + panel.size.height) << "inside the panel";
    }
    EXPECT_EQ(dots[1].origin.x, dots[0].origin.x + 20);
    EXPECT_NEAR(dots[0].origin.x + 20, group.origin.x + group.size.width / 2, 1) << "centred in the group";
    const RAZ::Rect field = RAZ::GetAbsRect(view, *view.length);
    EXPECT_GE(dots[0].origin.y, field.origin.y + field.size.height) << "under the fields";

    RAZ::MouseDownMsg press(false, false);
    view.tabs->OnMessage(*view.tabs->tabs[1].Get(), press);
    EXPECT_EQ(view.tabs->pages->GetIndex(), 1u);
    EXPECT_TRUE(view.tabs->tabs[1]->CheckState(RAZ::Object::kSelected));
}

TEST_F(AudioDeckView, FieldsAndMarkersEditThePatternAndTheSamplesTempo)
{
    DeckRig& r = Rig();
    View& view = r.Open();

    DeckRig::Drag(view, *view.gain, -6.0f);
    EXPECT_EQ(r.Step(), L"Edit Pattern");
    EXPECT_FLOAT_EQ(r.Pattern().GetValue<float>(Key("Amp"), 0.0f), std::exp2(-6.0f * 0.16609839f));
    DeckRig::Drag(view, *view.pan, -0.25f);
    EXPECT_FLOAT_EQ(r.Pattern().GetValue<float>(Key("Pan"), 0.0f), -0.25f);
    r.Refresh();
    view.OnUpdate();
    EXPECT_EQ(Shown(*view.gain), L"-6.00");
    EXPECT_EQ(Shown(*view.pan), L"-25.0%");

    // A change without a begin does nothing.
    RAZ::TransactionMsg perform(RAZ::kTransactionPerform, 0u);
    view.pitch->GetWidget().SetValue(5.0f);
    EXPECT_TRUE(view.OnMessage(view.pitch->GetWidget(), perform));
    EXPECT_EQ(r.Pattern().GetValue<float>(Key("Pitch"), 0.0f), 0.0f);

    // Eight beats over the whole loop: BPM = 60 R beats / L.
    DeckRig::Drag(view, *view.beats, 8.0f);
    const Tessaline::Lirrow::SampleInfo& info = Tessaline::Lirrow::GetSampleInfo(*r.sample);
    EXPECT_FLOAT_EQ(info.tempo, float(60.0 * 44100.0 * 8.0 / 88200.0));
    EXPECT_EQ(info.loopLength, 0);

    // Trimmed to the second half with the beat count locked: the tempo follows the region.
    RAZ::MouseDownMsg press(false, false);
    view.OnMessage(*view.trim, press);
    EXPECT_TRUE(view.IsTrimming());
    ASSERT_TRUE(view.locks[1]->IsLinked());
    EXPECT_TRUE(view.locks[1]->CheckState(RAZ::Object::kSelected));
    RAZ::TransactionMsg begin(RAZ::kTransactionBegin, 0u), end(RAZ::kTransactionEnd, 0u);
    EXPECT_TRUE(view.OnMessage(*view.markers, begin));
    view.markers->SetRange(false, 44100.0, 44100.0);
    EXPECT_TRUE(view.OnMessage(*view.markers, perform));
    EXPECT_TRUE(view.OnMessage(*view.markers, end));
    EXPECT_EQ(r.Step(), L"Edit Pattern");
    EXPECT_EQ(Get<0>(r.Pattern().GetRegion()), 44100u);
    EXPECT_EQ(Get<1>(r.Pattern().GetRegion()), 44100u);
    const float beats = view.beats->GetWidget().GetValue();
    EXPECT_FLOAT_EQ(info.tempo, float(60.0 * 44100.0 * beats / 44100.0));
    EXPECT_EQ(info.loopStart, 44100);
    EXPECT_EQ(info.loopLength, 44100);
    r.Refresh();
    view.OnUpdate();
    EXPECT_TRUE(view.trim->CheckState(Key("active")));
    EXPECT_EQ(view.playheadOffset, 44100.0);

    // With the BPM locked the tempo stays and the beat count follows.
    view.OnMessage(*view.locks[0], press);
    EXPECT_TRUE(view.lockBpm);
    r.Refresh();
    view.OnUpdate();
    const float tempo = info.tempo;
    EXPECT_TRUE(view.OnMessage(*view.markers, begin));
    view.markers->SetRange(false, 0.0, 88200.0);
    EXPECT_TRUE(view.OnMessage(*view.markers, end));
    EXPECT_FLOAT_EQ(info.tempo, tempo);
    EXPECT_EQ(info.loopLength, 0);
    r.Refresh();
    view.OnUpdate();
    EXPECT_FALSE(view.trim->CheckState(Key("active")));
    EXPECT_FLOAT_EQ(view.beats->GetWidget().GetValue(), float(88200.0 * tempo / (60.0 * 44100.0)));

    // Undo restores the region.
    r.patch.network->Undo();
    EXPECT_EQ(Get<1>(r.Pattern().GetRegion()), 44100u);
}

// A tempo typed into the BPM field ends its gesture at once, before the beat count shows it:
// the tempo stays the one typed, in the sample's record and its side file.
TEST_F(AudioDeckView, ATypedTempoIsKept)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    DeckRig::Drag(view, *view.bpm, 100.0f);
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(*r.sample).tempo, 100.0f);
    const Reference<Data::Dynamic> entry = Tessaline::Lirrow::GetSampleMetaData(r.folder.Wide("loop.wav").GetView());
    const Array<u8>* bpm = Nimbrel::GetField(*entry, Key("bpm"));
    float stored = 0.0f;
    ASSERT_NE(bpm, nullptr);
    Nimbrel::Detail::kDecodeType[Nimbrel::Float32](*bpm, &stored, Nimbrel::CView());
    EXPECT_FLOAT_EQ(stored, 100.0f);
    r.Refresh();
    view.OnUpdate();
    EXPECT_FLOAT_EQ(view.bpm->GetWidget().GetValue(), 100.0f);
    EXPECT_FLOAT_EQ(view.beats->GetWidget().GetValue(), float(88200.0 * 100.0 / (60.0 * 44100.0)));
}

// A tempo or loop set by a gesture is part of its step: undo puts the sample's record and its
// side file back as they were, redo as the gesture left them, and the step before stays.
TEST_F(AudioDeckView, UndoAndRedoOfAGestureRestoreTheSamplesTempoAndLoop)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    const Tessaline::Lirrow::SampleInfo& info = Tessaline::Lirrow::GetSampleInfo(*r.sample);
    const auto storedTempo = [&r] {
        const Reference<Data::Dynamic> entry = Tessaline::Lirrow::GetSampleMetaData(r.folder.Wide("loop.wav").GetView());
        const Array<u8>* bpm = Nimbrel::GetField(*entry, Key("bpm"));
        float tempo = 0.0f;
        if (bpm) Nimbrel::Detail::kDecodeType[Nimbrel::Float32](*bpm, &tempo, Nimbrel::CView());
        return tempo;
    };
    DeckRig::Drag(view, *view.gain, -6.0f);
    const float amp = r.Pattern().GetValue<float>(Key("Amp"), 0.0f);

    // Only the tempo changes: the region and the pattern stay.
    DeckRig::Drag(view, *view.beats, 8.0f);
    EXPECT_EQ(r.Step(), L"Edit Pattern");
    EXPECT_FLOAT_EQ(info.tempo, 240.0f);
    r.patch.network->Undo();
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(*r.sample).tempo, 120.0f);
    EXPECT_FLOAT_EQ(storedTempo(), 120.0f);
    EXPECT_FLOAT_EQ(r.Pattern().GetValue<float>(Key("Amp"), 0.0f), amp);
    r.Refresh();
    view.OnUpdate();
    EXPECT_FLOAT_EQ(view.bpm->GetWidget().GetValue(), 120.0f);
    r.patch.network->Redo();
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(*r.sample).tempo, 240.0f);
    EXPECT_FLOAT_EQ(storedTempo(), 240.0f);

    // A trim with the beat count locked: undo gives back the tempo and the loop with the region.
    RAZ::MouseDownMsg press(false, false);
    view.OnMessage(*view.trim, press);
    DeckRig::Trim(view, 44100.0, 44100.0);
    EXPECT_FLOAT_EQ(Tessaline::Lirrow::GetSampleInfo(*r.sample).tempo, 480.0f);
    EXPECT_EQ(Tessaline::Lirrow::GetSampleInfo(*r.sample).loopLength, 44100);
    r.patch.network->Undo();
    const Tessaline::Lirrow::SampleInfo& back = Tessaline::Lirrow::GetSampleInfo(*r.sample);
    EXPECT_EQ(Get<1>(r.Pattern().GetRegion()), 88200u);
    EXPECT_FLOAT_EQ(back.tempo, 240.0f);
    EXPECT_EQ(back.loopStart, 0);
    EXPECT_EQ(back.loopLength, 0);
    EXPECT_FLOAT_EQ(storedTempo(), 240.0f);
}

// A sample whose own file loops it whole (a frozen loop): a trim and its undo leave the side
// file without a loop, as a trim to the whole sample would, and the record keeps the file's loop.
TEST_F(AudioDeckView, UndoOfATrimKeepsAWholeSampleLoopAsNone)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    Tessaline::Lirrow::SampleInfo& info = Tessaline::Lirrow::GetSampleInfo(*r.sample);
    info.loopStart = 0;
    info.loopLength = 88200;
    const auto storedLoop = [&r] {
        const Reference<Data::Dynamic> entry = Tessaline::Lirrow::GetSampleMetaData(r.folder.Wide("loop.wav").GetView());
        return Nimbrel::GetField(*entry, Key("loop")) != nullptr;
    };
    RAZ::MouseDownMsg press(false, false);
    view.OnMessage(*view.trim, press);
    DeckRig::Trim(view, 22050.0, 44100.0);
    EXPECT_TRUE(storedLoop());
    r.patch.network->Undo();
    EXPECT_FALSE(storedLoop());
    EXPECT_EQ(Tessaline::Lirrow::GetSampleInfo(*r.sample).loopLength, 88200);
    r.patch.network->Redo();
    EXPECT_TRUE(storedLoop());
    // A tempo alone leaves the loop the record has, kept as none.
    r.patch.network->Undo();
    DeckRig::Drag(view, *view.beats, 8.0f);
    EXPECT_FALSE(storedLoop());
}

// The tempo and loop a gesture sets are the sample's own: they go to its folder's side file,
// so the next session reads them back, and the record the view and the deck read stays the same.
TEST_F(AudioDeckView, TheSamplesTempoAndLoopOutliveTheSession)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    const Array<wchar_t> path = r.folder.Wide("loop.wav");
    const auto stored = [&path](float& tempo, u32& start, u32& length) {
        const Reference<Data::Dynamic> entry = Tessaline::Lirrow::GetSampleMetaData(path.GetView());
        const Array<u8>* bpm = Nimbrel::GetField(*entry, Key("bpm"));
        const Array<u8>* loop = Nimbrel::GetField(*entry, Key("loop"));
        tempo = 0.0f;
        start = length = 0;
        if (bpm) Nimbrel::Detail::kDecodeType[Nimbrel::Float32](*bpm, &tempo, Nimbrel::CView());
        if (loop && loop->GetSize() >= 8)
        {
            std::memcpy(&start, loop->GetData(), 4);
            std::memcpy(&length, loop->GetData() + 4, 4);
        }
        return bpm != nullptr;
    };
    float tempo = 0.0f;
    u32 start = 0, length = 0;
    EXPECT_FALSE(stored(tempo, start, length));

    // Six beats over the whole loop: 60 R 6 / N, no loop kept.
    const Tessaline::Lirrow::SampleInfo* record = &Tessaline::Lirrow::GetSampleInfo(*r.sample);
    DeckRig::Drag(view, *view.beats, 6.0f);
    ASSERT_TRUE(stored(tempo, start, length));
    EXPECT_FLOAT_EQ(tempo, float(60.0 * 44100.0 * 6.0 / 88200.0));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(&Tessaline::Lirrow::GetSampleInfo(*r.sample), record);

    // The last quarter with the beat count locked: the tempo the region gives, and its loop.
    RAZ::MouseDownMsg press(false, false);
    view.OnMessage(*view.trim, press);
    DeckRig::Trim(view, 66150.0, 22050.0);
    const float beats = view.beats->GetWidget().GetValue();
    ASSERT_TRUE(stored(tempo, start, length));
    EXPECT_FLOAT_EQ(tempo, float(60.0 * 44100.0 * beats / 22050.0));
    EXPECT_EQ(start, 66150u);
    EXPECT_EQ(length, 22050u);
    EXPECT_FLOAT_EQ(record->tempo, tempo);
    EXPECT_EQ(&Tessaline::Lirrow::GetSampleInfo(*r.sample), record);
    while (!r.patch.network->GetNextMessage().Empty())
    {
    }

    // A side file that cannot be replaced (a folder in its place) is said, and the edit holds.
    std::filesystem::remove(r.folder.Native(".metadata"));
    std::filesystem::create_directory(r.folder.Native(".metadata"));
    DeckRig::Drag(view, *view.beats, 3.0f);
    EXPECT_FLOAT_EQ(record->tempo, float(60.0 * 44100.0 * 3.0 / 22050.0));
    EXPECT_EQ(&Tessaline::Lirrow::GetSampleInfo(*r.sample), record);
    const Array<wchar_t> said = r.patch.network->GetNextMessage();
    EXPECT_EQ(W(said), L"Could not save the tempo of " + W(path));
}

TEST_F(AudioDeckView, EngineMenuMeterAndStoredTab)
{
    DeckRig& r = Rig();
    View& view = r.Open();

    // The engine menu: one step to the time-stretch engine, shown with its quality letter.
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                            Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(*view.enginePopup, RAZ::Keys::kMenuOpen, std::move(arguments));
    std::vector<std::wstring> items;
    RAZ::Core::Object* drenn = nullptr;
    for (RAZ::Core::Object* o = menu->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        items.push_back(W(RAZ::GetText(static_cast<RAZ::Object&>(*o))));
        drenn = o;
    }
    EXPECT_EQ(items, (std::vector<std::wstring>{L"Audio", L"Drenn"}));
    ASSERT_NE(drenn, nullptr);
    EXPECT_EQ(static_cast<RAZ::Object&>(*drenn).GetID(), AudioDeck::kDrenn);
    Data::Dynamic choice;
    choice.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem), Reference<Strova::Object>(drenn));
    choice.OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<u32>>(), RAZ::Keys::kIndex),
                         Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<u32>(1)));
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(choice));
    EXPECT_EQ(r.Pattern().GetMode(), AudioDeck::kDrenn);
    EXPECT_EQ(r.Step(), L"Edit Pattern");
    r.Refresh();
    view.OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(*view.enginePopup)), L"Drenn");
    EXPECT_TRUE(view.qualityPopup->IsLinked());
    EXPECT_EQ(W(RAZ::GetText(*view.qualityPopup)), L"S");
    // Synced by default: the speed that fits the region into the length, both fields off.
    EXPECT_EQ(W(RAZ::GetText(view.mode->GetWidget())), L"Sync");
    EXPECT_EQ(W(RAZ::GetText(*view.mode)), L"Mode");
    EXPECT_TRUE(view.speed->GetWidget().CheckState(RAZ::Object::kDisabled));
    EXPECT_TRUE(view.length->GetWidget().CheckState(RAZ::Object::kDisabled));
    const double len = std::max(r.Pattern().GetLength(), 1.0);
    EXPECT_FLOAT_EQ(view.speed->GetWidget().GetValue(), float(88200.0 / 44100.0 * r.deck->GetHostTempo() / len));

    // A quality key that names none of the three shows no letter.
    {
        AudioDeck::PatternRef copy = AudioDeck::Pattern::Create(r.Pattern());
        copy->SetValue<u32>(Key("Quality"), 12345u);
        AudioDeck::EditRecord step = r.deck->BeginPatternEdit(0);
        r.deck->SetPattern(step, *copy);
    }
    r.Refresh();
    view.OnUpdate();
    EXPECT_EQ(W(RAZ::GetText(*view.qualityPopup)), L"");

    // The meter: clamp((20 log10 p + 40) / 52, 0, 1) of the left and right peaks.
    ASSERT_NE(view.peaks, nullptr);
    auto& meters = const_cast<Tessaline::Engine::PeakMeter&>(*view.peaks->GetPeakInfo());
    const float peaks[][2] = {{1.0f, 0.001f}, {0.5f, 4.0f}, {0.0f, 0.1f}};
    for (const auto& p : peaks)
    {
        meters.peak[0] = p[0];
        meters.peak[1] = p[1];
        view.OnClock(0.0f);
        for (u32 i = 0; i < 2; ++i)
        {
            const float model = std::clamp((20.0f * std::log10(p[i]) + 40.0f) / 52.0f, 0.0f, 1.0f);
            EXPECT_FLOAT_EQ(view.meter->GetValue()[i], model) << p[i];
        }
    }

    // The bar graph under the level's slider draws the values of the widget it is on: the
    // control's widget holds the meter, also once the control has made its widget anew.
    const Address meterAt(Data::Detail::TypeIndexOf<View::Meter>(), Key());
    const auto held = [&](const RAZ::Object& o) {
        Strova::Object* found = nullptr;
        o.OnQueryObject(meterAt, found);
        return found;
    };
    ASSERT_TRUE(view.level->IsBound());
    EXPECT_EQ(held(view.level->GetWidget()), view.meter.Get());
    EXPECT_NE(held(*Strova::Detail::NullInstance<RAZ::Object>::instance), view.meter.Get()) << "on the shared null object";
    view.level->OnUpdate();
    view.OnClock(0.0f);
    EXPECT_EQ(held(view.level->GetWidget()), view.meter.Get());

    // The stored view state is the tab's index in four bytes; an empty one is none.
    view.tabs->pages->SetIndex(1);
    view.OnEncode();
    const Array<u8>* stored = Tessaline::QueryBytes(r.deck->GetMetaData(), Key("Chunk"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::vector<u8>(stored->GetData(), stored->GetData() + stored->GetSize()), (std::vector<u8>{1, 0, 0, 0}));
    view.tabs->pages->SetIndex(0);
    EXPECT_TRUE(view.OnDecode(1));
    EXPECT_EQ(view.tabs->pages->GetIndex(), 1u);
    Tessaline::StoreBytes(r.deck->GetMetaData(), Key("Chunk"), {});
    EXPECT_FALSE(view.OnDecode(1));
}

TEST_F(AudioDeckView, EditingKeysAreSwallowed)
{
    DeckRig& r = Rig();
    View& view = r.Open();
    using namespace Strova::System;
    const auto letter = [](char c) { return KeyCode(kKeyA + (c - 'A')); };
    auto& modifiers = OSX::App::Acquire().m_modifiers;
    const auto press = [&view](KeyCode key) {
        RAZ::KeyDownMsg down(key, false, Flags<u8>());
        return view.OnMessage(view, down);
    };
    // Alone: Backspace, Delete, R and the brackets do nothing here; with the command modifier
    // the clipboard and select-all letters and Q do nothing.
    modifiers = 0;
    for (KeyCode key : {kKeyBackspace, kKeyDelete, letter('R'), kKeyLeftBracket, kKeyRightBracket, letter('G')})
        EXPECT_TRUE(press(key)) << int(key);
    modifiers = kModifierCommand;
    for (char c : {'A', 'C', 'Q', 'V', 'X'})
        EXPECT_TRUE(press(letter(c))) << c;
    modifiers = 0;
    EXPECT_EQ(r.deck->GetNumPattern(), 1u);
}

TEST_F(AudioDeckView, WithoutASampleNothingIsLabelled)
{
    DeckRig& r = Rig(false);
    View& view = r.Open();
    EXPECT_EQ(W(view.timelineGrid->label(1000.0f)), L"");
    EXPECT_EQ(W(view.displayGrid->label(1000.0f)), L"");
    EXPECT_EQ(W(RAZ::GetText(*view.path)), L"");
    // Types: the sample formats, then the deck's own.
    Tessaline::Editor::FileTypes types;
    view.OnGetSupportedFileTypes(types);
    ASSERT_FALSE(types.Empty());
    EXPECT_EQ(W(types[types.GetSize() - 1]), W(r.deck->OnGetFileExtension()));
}
} // namespace
} // namespace ModuleViewsTest
