// The drag manager over a toolkit window on a recording platform window, the UI clock on the
// fake clock: the cursor's fades, the target's highlight, the hand-over beyond the window's
// margin, and the files each payload becomes (MIDI read back by python3-mido).
#include "app/ui/drag_manager.h"
#include "app/ui/styles.h"
#include "app/ui/tests/widgets_world.h"
#include "dsp/sample.h"
#include "dsp/sample_ref.h"
#include "engine/players/midi_file.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/focus.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/system_info.h"
#include "strova/system/osx/window.h"
#include "testing/fake_clock.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace WidgetsTest
{
namespace
{
using Tessaline::DragManager;
using Host = RAZ::Core::Window;

std::string U(const Array<wchar_t>& text) { return Narrow(text.GetView()); }
Array<wchar_t> Wide(const std::string& text) { return ToWString(ArrayViewOfType<const char>(text.data(), u32(text.size()))); }

// Writes down every hand-over of files to the system.
class RecordingWindow : public System::Detail::NullWindow
{
public:
    // Each call adds exactly one entry, so the length of the record is the number of hand-overs,
    // and a drag that wrongly left twice would show up as two entries.
    void DragFiles(const Array<Array<wchar_t>>& paths) override
    {
        std::vector<std::string> out;
        for (const auto& p : paths)
            out.push_back(U(p));
        drags.push_back(out);
    }
    std::vector<std::vector<std::string>> drags;
};

// Takes every drag it is asked about.
class Target : public RAZ::Object
{
public:
    bool OnDragOver(RAZ::Object&) override { return true; }
};

// Tests drive the desktop by hand: mouse calls go straight to the window, and time passes only
// through Tick. Nothing waits on the real clock, so each fade and delay lands on a known tick.
struct DragTest : ::testing::Test
{
    static constexpr float kWidth = 400, kHeight = 300;

    void SetUp() override
    {
        World::Get();
        Tessaline::Styles::Aquire(Tessaline::kClass);
        // Set before the manager is acquired, so recorded MIDI is written below this test's own
        // folder; the MIDI test checks that its files lie one level under it.
        System::Detail::SetPath(System::kPathCaches, Wide(caches.Path() + "/").GetView());
        // The first argument is the wall time in seconds, which the MIDI test reads back as the
        // file name 1700000000.mid. The desktop's clock is reset straight after, so that its next
        // frame counts from the fake time.
        clock.emplace(1700000000, 1000.0);
        RAZ::Core::desktop->ResetClock();
        // The processor is static and outlives a test, so it is replaced here and again in
        // TearDown; a state left at 2 would otherwise reach the next test.
        Host::Processor::self = Host::Processor();
        platform.emplace(Make<RecordingWindow>());
        window.emplace(Make<RAZ::Window>(**platform, Strova::Detail::gNullObject));
        Host::st_current = window->Get();
        host.emplace(Make<RAZ::Object>());
        (*window)->SetContent(**host);
        (*window)->OnSetRect(System::WindowDisplay(1), System::Rect<int>{0, 0, int(kWidth), int(kHeight)}, 1);
        (*host)->SetRect(RAZ::Rect(0, 0, kWidth, kHeight));
        // Covers x 20 to 80 and y 20 to 50, so the point 30, 30 where Drag puts the mouse lies on
        // it.
        source = Add(RAZ::Rect(20, 20, 60, 30), false);
        // Covers x 200 to 280 and y 100 to 140: 220, 110 is over it, while 350, 250 and 300, 150
        // are inside the window but off it.
        target = Add(RAZ::Rect(200, 100, 80, 40), true);
        manager.emplace(&DragManager::Aquire());
        Tick();
    }
    void TearDown() override
    {
        // State 2 is a drag in progress. A test may end while still dragging, so the button is
        // released here while the window, the manager and the source still exist.
        if (Host::Processor::self.state == 2) (*window)->OnMouseUp(false);
        RAZ::AnimationScope still(false);
        Tick();
        // Released from the user down to what it uses: manager, host, window, platform window. The
        // clock goes last because the Tick above still needs it.
        manager.reset();
        (*host)->Detach();
        host.reset();
        window.reset();
        platform.reset();
        Host::Processor::self = Host::Processor();
        clock.reset();
    }
    // Returns a borrowed pointer. The local reference ends with this method, so the object lives
    // on through its parent, the host, and the pointer is good until TearDown lets the host go.
    RAZ::Object* Add(const RAZ::Rect& rect, bool takesDrops)
    {
        // Both branches must have one type, so the Target is rewrapped as a reference to its base
        // class.
        Reference<RAZ::Object> o = takesDrops ? Reference<RAZ::Object>(Make<Target>().Get()) : Make<RAZ::Object>();
        o->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationNear, RAZ::kOrientationNear);
        o->SetParent(**host);
        // Plain objects measure nothing: the bounds give them their size.
        RAZ::SetBounds(*o, Key(), rect.size, rect.size);
        o->SetRect(rect);
        return o.Get();
    }
    // Takes seconds and advances the fake clock in milliseconds, then runs one desktop frame.
    void Tick(float dt = 1.0f / 30.0f)
    {
        clock->Advance(dt * 1000.0);
        RAZ::Core::desktop->OnClock(nullptr);
    }
    // Ticks of at most a thirtieth of a second (the desktop's cap) for the time.
    void Run(float seconds)
    {
        // Run(0.125f) makes three ticks of 1/30 s and a last one of 0.025 s. The 1e-6 bound keeps
        // a rounding remainder from adding another tick.
        for (; seconds > 1e-6f; seconds -= 1.0f / 30.0f)
            Tick(std::min(seconds, 1.0f / 30.0f));
    }
    void MoveTo(float x, float y)
    {
        (*window)->OnMouseMove(int(x), int(y));
        // A frame of zero length lets the desktop act on the move without using up any of a fade
        // or of the hand-over delay, so a following Run measures its time from the move.
        Tick(0.0f);
    }
    template <class P> void Drag(P&& payload)
    {
        MoveTo(30, 30);
        RAZ::StartDrag(*source, std::forward<P>(payload), 5, 6);
    }
    // The payload carries only path strings. No file is created for them, and the tests compare
    // just the text that arrives at the platform window.
    static Reference<Tessaline::DragFilesPayload> Files(std::initializer_list<const char*> paths)
    {
        Reference<Tessaline::DragFilesPayload> files = Make<Tessaline::DragFilesPayload>();
        for (const char* p : paths)
            files->GetValue().Push(Wide(p));
        return files;
    }
    // Without a drag this is a null object rather than a null pointer, so callers check it with
    // IsNull.
    RAZ::Object& Cursor() { return (**manager).GetCursor(); }
    float CursorOpacity() { return RAZ::GetOpacity(Cursor(), DragManager::kDragCursor); }
    // Empties the record as it reads it, so every call reports only the hand-overs since the last
    // one and a loop can check each case by itself.
    std::vector<std::vector<std::string>> TakeDrags()
    {
        auto taken = (*platform)->drags;
        (*platform)->drags.clear();
        return taken;
    }

    Testing::TempFolder caches;
    std::optional<Testing::FakeClock> clock;
    // These are optional so that the references are first made in SetUp, after World::Get, and are
    // dropped in a chosen order in TearDown rather than in member order.
    std::optional<Reference<RecordingWindow>> platform;
    std::optional<Reference<RAZ::Window>> window;
    std::optional<Reference<RAZ::Object>> host;
    std::optional<Reference<DragManager>> manager;
    RAZ::Object* source = nullptr;
    RAZ::Object* target = nullptr;
};

TEST_F(DragTest, CursorFadesInFollowsTheMouseAndBrightensOverATarget)
{
    RAZ::AnimationScope animations(true);
    RAZ::Object& foreground = (*window)->GetForeground();
    Drag(Files({"/a.wav"}));
    ASSERT_FALSE(RAZ::Detail::IsNull(Cursor()));
    EXPECT_EQ(&Cursor().GetParent(), &foreground);
    EXPECT_EQ(Cursor().GetRect().origin.x, 30.0f);
    EXPECT_EQ(Cursor().GetRect().origin.y, 30.0f);
    Run(0.125f);
    // Half of the 0.25 s fade from 0 to 0.65: 0.65 * 0.125 / 0.25 = 0.325. The tolerance is wide
    // because the value is caught in motion.
    EXPECT_NEAR(CursorOpacity(), 0.325f, 0.01f);
    Run(0.15f);
    // 0.275 s have now passed, more than the fade's 0.25 s, so the end value must be met closely.
    EXPECT_NEAR(CursorOpacity(), 0.65f, 1e-4f);

    // Counted with the cursor already in the foreground, so the one extra child after the move can
    // only be the highlight.
    const u32 before = foreground.GetNumChildren();
    MoveTo(220, 110);
    EXPECT_EQ(&RAZ::Core::desktop->GetDragOver(), target);
    EXPECT_EQ(Cursor().GetRect().origin.x, 220.0f) << "the cursor follows the mouse";
    EXPECT_EQ(foreground.GetNumChildren(), before + 1) << "the target's highlight";
    Run(0.125f);
    EXPECT_NEAR(CursorOpacity(), 0.65f + 0.35f / 2, 0.02f) << "from where it stood, over 0.25 s";
    Run(0.15f);
    EXPECT_NEAR(CursorOpacity(), 1.0f, 1e-4f);

    MoveTo(350, 250);
    Run(0.3f);
    EXPECT_NEAR(CursorOpacity(), 0.65f, 1e-4f) << "no target: back to 0.65";

    // This reference keeps the cursor alive past the end of the drag; without it the parent check
    // below could touch a destroyed object.
    Reference<RAZ::Object> cursor(&Cursor());
    (*window)->OnMouseUp(false);
    EXPECT_TRUE(RAZ::Detail::IsNull(Cursor()));
    EXPECT_TRUE(RAZ::Detail::IsNull(cursor->GetParent())) << "the drag's end takes the cursor away";
}

TEST_F(DragTest, ATargetWithoutVisualisationShowsNoHighlightButTheCursorBrightens)
{
    RAZ::AnimationScope animations(true);
    (**manager).DisableDragOverVisualisation(*target);
    RAZ::Object& foreground = (*window)->GetForeground();
    Drag(Files({"/a.wav"}));
    Run(0.3f);
    const u32 before = foreground.GetNumChildren();
    MoveTo(220, 110);
    EXPECT_EQ(foreground.GetNumChildren(), before);
    Run(0.3f);
    EXPECT_NEAR(CursorOpacity(), 1.0f, 1e-4f);
}

TEST_F(DragTest, HandsOverOnlyBeyondTheGrownWindowAfterAQuarterSecond)
{
    struct Case
    {
        float x, y;
        // With a 400 by 300 window the drag stays for x from -16 to 416 and y from -16 to 316. So
        // 416, -16 is a corner that still counts as inside, while -17 and 317 are one point out.
        bool leaves;
    };
    // The window grown by 16 on every side, edges included.
    for (const Case& c : {Case{kWidth + 10, 150, false}, Case{-16, 150, false}, Case{kWidth + 16, -16, false},
                          Case{150, kHeight + 16, false}, Case{kWidth + 20, 150, true}, Case{-17, 150, true},
                          Case{150, kHeight + 17, true}, Case{150, -17, true}})
    {
        Drag(Files({"/x/one.wav", "/x/two.aif"}));
        MoveTo(c.x, c.y);
        Run(0.2f);
        EXPECT_TRUE(TakeDrags().empty()) << c.x << ", " << c.y << ": not before 0.25 s";
        Run(0.1f);
        const auto drags = TakeDrags();
        if (c.leaves)
        {
            EXPECT_EQ(drags, (std::vector<std::vector<std::string>>{{"/x/one.wav", "/x/two.aif"}})) << c.x << ", " << c.y;
            EXPECT_EQ(Host::Processor::self.state, 0u) << "the system has the drag now";
        }
        else
            EXPECT_TRUE(drags.empty()) << c.x << ", " << c.y;
        // A case that stayed inside still has its drag, which must end before the next pass starts
        // one. After a hand-over the state is already 0 and no release is sent.
        if (Host::Processor::self.state == 2) (*window)->OnMouseUp(false);
        EXPECT_TRUE(RAZ::Detail::IsNull(Cursor()));
    }
}

TEST_F(DragTest, BackInsideWhenTheTimerFiresKeepsTheDragAndUnknownPayloadsStay)
{
    Drag(Files({"/a.wav"}));
    MoveTo(kWidth + 40, 150);
    Run(0.1f);
    MoveTo(300, 150);
    // Now 0.4 s after leaving, well past the 0.25 s delay, yet the mouse is back inside, so
    // nothing may be handed over.
    Run(0.3f);
    EXPECT_TRUE(TakeDrags().empty());
    EXPECT_EQ(Host::Processor::self.state, 2u);
    // Leaving again waits the whole delay once more.
    MoveTo(kWidth + 40, 150);
    Run(0.2f);
    EXPECT_TRUE(TakeDrags().empty());
    Run(0.1f);
    EXPECT_EQ(TakeDrags().size(), 1u);

    // A payload type nobody hands over never leaves the window.
    Drag(Make<ObjectOf<u32>>(7u));
    // One second is four times the delay, so a hand-over that was merely late would be seen too.
    MoveTo(kWidth + 40, 150);
    Run(1.0f);
    EXPECT_TRUE(TakeDrags().empty());
    EXPECT_EQ(Host::Processor::self.state, 2u);
    (*window)->OnMouseUp(false);

    // Nor does one whose handler was taken away.
    (**manager).DisableExternalDrag(Key(RunTimeTypeIndex<Tessaline::DragFilesPayload>::value));
    Drag(Files({"/a.wav"}));
    MoveTo(kWidth + 40, 150);
    Run(1.0f);
    EXPECT_TRUE(TakeDrags().empty());
}

TEST_F(DragTest, SamplesHandOverTheirFilePathsInOrder)
{
    Reference<DSP::SampleRefList> samples = Make<DSP::SampleRefList>();
    for (const char* name : {"/s/kick.wav", "/s/snare.wav"})
    {
        DSP::SampleRef ref;
        ref.sample = Make<DSP::Sample>(Wide(name), 44100.0f, 1u, 16u);
        samples->GetValue().Push(ref);
    }
    Drag(samples);
    MoveTo(-40, 150);
    Run(0.3f);
    EXPECT_EQ(TakeDrags(), (std::vector<std::vector<std::string>>{{"/s/kick.wav", "/s/snare.wav"}}));
}

// Recorded MIDI by tick: note on and off, each word status, data, data, length.
Reference<ObjectOf<Tessaline::MidiSequence>> Recorded()
{
    Reference<ObjectOf<Tessaline::MidiSequence>> midi = Make<ObjectOf<Tessaline::MidiSequence>>();
    // Packed from the low byte up: status 0x90, note 60, velocity 100, length 3, giving
    // 0x03643C90. The low digit of the status is the channel, so 0x91 and 0x81 belong to channel
    // 1.
    midi->GetValue().Retrieve(0u).Push(0x90u | 60u << 8 | 100u << 16 | 3u << 24);
    midi->GetValue().Retrieve(192u).Push(0x91u | 64u << 8 | 90u << 16 | 3u << 24);
    midi->GetValue().Retrieve(384u).Push(0x80u | 60u << 8 | 0u << 16 | 3u << 24);
    midi->GetValue().Retrieve(768u).Push(0x81u | 64u << 8 | 0u << 16 | 3u << 24);
    return midi;
}

TEST_F(DragTest, RecordedMidiBecomesOneFilePerDragInATemporaryFolderGoneAtExit)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("mido", "python3-mido"));
    Testing::TempFolder home;
    System::Detail::SetPath(System::kPathUserSupport, Wide(home.Path() + "/support/").GetView());
    System::Detail::SetPath(System::kPathDesktop, Wide(home.Path() + "/desktop/").GetView());
    std::optional<Reference<Quib::Library>> library;
    library.emplace(Quib::Library::Acquire(0x00627554, Quib::kMorvaine, L"Tessaline", Key("Standard")));

    std::vector<std::string> files;
    // Each pass runs the fake clock for only 0.3 s, so both drags fall within one second and
    // compete for the same file name.
    for (int drag = 0; drag < 2; ++drag)
    {
        Drag(Recorded());
        MoveTo(kWidth + 30, 10);
        Run(0.3f);
        const auto drags = TakeDrags();
        ASSERT_EQ(drags.size(), 1u);
        ASSERT_EQ(drags[0].size(), 1u);
        files.push_back(drags[0][0]);
    }
    // Both in the same second: the second must not overwrite what a receiver may still read.
    const std::filesystem::path first(files[0]), second(files[1]);
    EXPECT_EQ(first.filename(), "1700000000.mid");
    EXPECT_EQ(second.filename(), "1700000000-2.mid");
    EXPECT_EQ(first.parent_path(), second.parent_path()) << "one folder for the process";
    EXPECT_EQ(first.parent_path().parent_path(), std::filesystem::path(caches.Path())) << "under the temporary folder";

    const auto bytes = Testing::ReadWholeFile(files[0]);
    // Guards the step back of three bytes from the end below. Those bytes are the end-of-track
    // event that closes a MIDI track.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 3, bytes.end()), (std::vector<unsigned char>{0xFF, 0x2F, 0x00}));
    // The path goes in through standard input, which the script reads when it has no argument. It
    // prints the header values first, then each message of the only track.
    const std::string read = Testing::PythonOutput(R"(
import sys, mido
f = mido.MidiFile(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip())
print(f.type, f.ticks_per_beat, len(f.tracks))
for m in f.tracks[0]:
    print(m)
)",
                                                   files[1] + "\n");
    // Times in a MIDI file count from the previous event, so the recorded ticks 0, 192, 384 and
    // 768 read back as 0, 192, 192 and 384.
    EXPECT_EQ(read, "0 384 1\n"
                    "note_on channel=0 note=60 velocity=100 time=0\n"
                    "note_on channel=1 note=64 velocity=90 time=192\n"
                    "note_off channel=0 note=60 velocity=0 time=192\n"
                    "note_off channel=1 note=64 velocity=0 time=384\n"
                    "MetaMessage('end_of_track', time=0)\n");

    // The folder lives with the maker library, which goes when the program quits.
    ASSERT_TRUE(std::filesystem::exists(first.parent_path()));
    library.reset();
    EXPECT_FALSE(std::filesystem::exists(first.parent_path()));
}
} // namespace
} // namespace WidgetsTest
