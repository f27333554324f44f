// The real program under its own X server: a window that rests while nothing changes still
// follows what does, read back from the screen. A knob's ring moves during a drag, the CPU
// read-out changes while audio runs, a held note raises the voice count and marks the zone
// map, a window mapped over the program and unmapped again leaves its pixels as they were, and
// a resize draws the new area. Each waits for the picture a bounded number of frames.
#include "program_window.h"
#include "sound_rig.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SoundTest
{
namespace
{
constexpr int kSideBar = 320, kHeader = 32;
// Frames a changed picture may take to show: far more than it does.
constexpr int kPolls = 200;

struct Box
{
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// In the window's first size, 1152 x 720: the header's CPU read-out, and of the full-size
// Orisca editor its waveform, the Mix section's Gain knob, the voice count's digit before
// "/ 64" and the Mapping page's zone map, which marks the notes played. The edit panel centres
// the editor together with its 26-wide menu button on the left.
constexpr Box kCpu{1030, 4, 1080, 28}, kWave{433, 160, 1063, 288}, kGain{1008, 369, 1053, 414},
    kVoices{1008, 104, 1025, 122}, kZoneMap{425, 401, 1072, 617};
// The Mapping tab, and the keyboard's row and left and right ends.
constexpr int kMappingX = 527, kMappingY = 331, kKeysY = 688, kKeysLeft = 422, kKeysRight = 1076;
// The middle of the plug-in pane's first entry.
constexpr int kFirstEntryY = 111;

// The pixels of the box, row after row; empty where the box leaves the image.
std::string Pixels(const Testing::XwdImage& image, const Box& box)
{
    std::string out;
    if (box.x0 < 0 || box.y0 < 0 || box.x1 > image.width || box.y1 > image.height) return out;
    for (int y = box.y0; y < box.y1; ++y)
        out.append(reinterpret_cast<const char*>(&image.rgb[(std::size_t(y) * image.width + box.x0) * 3]),
                   std::size_t(box.x1 - box.x0) * 3);
    return out;
}

class RestingWindow : public Rig, protected ProgramTest::ProgramWindow
{
protected:
    RestingWindow() : ProgramWindow("1600x1000x24") {}
    void TearDown() override
    {
        program.reset();
        if (pacer) std::ofstream(home.Native("stop")).put('\n');
        Rig::TearDown();
    }


    // Sound through ALSA's "default", which HOME's .asoundrc makes a named pipe that a reader
    // drains at 48 kHz's pace, so that blocks come as from a sound card. The session names a
    // device the program lacks, so it plays on the first ALSA offers.
    void PlayThroughAlsa()
    {
        {
            Tessaline::Instance& instance = Launch();
            ChooseDevices(instance, "Test Out", 48000);
            Quit();
        }
        const std::string fifo = home.Native("pcm.fifo"), script = home.Native("pace.py");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The reader holds a writer of its own, so the pipe has no end between the device's
        // openings; it ends at the stop file or when this process has gone.
        std::ofstream(script) << "import os, select, sys, time\n"
                                 "fifo, stop, parent = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
                                 "r = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)\n"
                                 "w = os.open(fifo, os.O_WRONLY)\n"
                                 "n, start = 0, time.monotonic()\n"
                                 "while not os.path.exists(stop):\n"
                                 "    try:\n"
                                 "        os.kill(parent, 0)\n"
                                 "    except OSError:\n"
                                 "        break\n"
                                 "    if select.select([r], [], [], 0.2)[0]:\n"
                                 "        n += len(os.read(r, 3840))\n"
                                 "        time.sleep(max(0.0, n / 384000 - (time.monotonic() - start)))\n";
        ASSERT_EQ(std::system((std::string(Testing::kPython) + " " + script + " " + fifo + " " +
                               home.Native("stop") + " " + std::to_string(::getpid()) + " >/dev/null 2>&1 &")
                                  .c_str()),
                  0);
        pacer = true;
        std::ofstream(home.Native(".asoundrc"))
            << "pcm.!default { type asym capture.pcm null playback.pcm { type file slave.pcm null file \"" << fifo
            << "\" format \"raw\" } }\n";
    }

    // The program started on a4 (a 440 Hz sine over every key) opened from the Files pane.
    void OpenA4()
    {
        const std::string folder = home.Native("instrument");
        WriteA4(folder);
        SeedLastPane(2, folder);
        ASSERT_NO_FATAL_FAILURE(StartProgram(ProgramFolders()));
        OpenFirstFileOfTheFilesPane();
        Move(kSideBar + 12, Shot().height - 60);
    }

    // a4's editor opened at full size by a double click on the middle of its thumbnail's
    // waveform (red near full, green from the gradient's 129 up, blue well below green).
    void OpenFullSize()
    {
        int sumX = 0, sumY = 0, count = 0;
        program->Until([&] {
            const Testing::XwdImage shown = Shot();
            sumX = sumY = count = 0;
            for (int y = 40; y < shown.height; ++y)
                for (int x = kSideBar + 1; x < shown.width; ++x)
                {
                    const std::uint8_t* p = &shown.rgb[(std::size_t(y) * shown.width + x) * 3];
                    if (p[0] >= 240 && p[1] >= 120 && p[2] + 40 < p[1]) sumX += x, sumY += y, ++count;
                }
            return count >= 200;
        });
        ASSERT_GE(count, 200) << "no thumbnail";
        // The full-size editor's waveform spans its width.
        ASSERT_TRUE(ProgramTest::DoubleClickUntil(
            *program,
            [&]
            {
                Click(sumX / count, sumY / count, "1", 2);
                Move(kSideBar + 12, Shot().height - 60);
            },
            [&] { return OrangeIn(Steady(), kWave) >= 20000; }))
            << "no full-size editor";
    }

    // True once the box's pixels are (`same`) or are not those given, asked after each frame
    // up to a bounded number of times.
    bool PollBox(const Box& box, const std::string& given, bool same)
    {
        for (int poll = 0; poll < kPolls; ++poll)
        {
            if ((Pixels(Shot(), box) == given) == same) return true;
            if (!program->Drawn()) return false;
        }
        return false;
    }

    static int OrangeIn(const Testing::XwdImage& image, const Box& box)
    {
        int count = 0;
        for (int y = box.y0; y < std::min(box.y1, image.height); ++y)
            for (int x = box.x0; x < std::min(box.x1, image.width); ++x)
            {
                const std::uint8_t* p = &image.rgb[(std::size_t(y) * image.width + x) * 3];
                count += p[0] >= 240 && p[1] >= 120 && p[2] + 40 < p[1];
            }
        return count;
    }

    // The frames the program's windows have had so far: drawn whole and drawn in part.
    struct Frames
    {
        unsigned whole = 0, part = 0;
    };
    Frames CountFrames()
    {
        const std::string kReport = "tessaline: frames ";
        const std::size_t before = program->CountOf(kReport);
        program->Type(31);
        Frames frames;
        EXPECT_TRUE(program->Until([&] { return program->CountOf(kReport) > before; })) << "no frame report";
        const std::string& errors = program->GetErrors();
        const std::size_t at = errors.rfind(kReport);
        EXPECT_EQ(std::sscanf(errors.c_str() + at, "tessaline: frames %u whole, %u in part", &frames.whole, &frames.part), 2)
            << errors.substr(at);
        return frames;
    }

    // A number of frames gone by: each report of a drawn frame waits for the clock's next ticks.
    void LetFramesPass(int reports)
    {
        for (int i = 0; i < reports; ++i)
            ASSERT_TRUE(program->Drawn()) << program->GetErrors();
    }

    bool pacer = false;
};

// A drag up from the Gain knob turns it: its ring changes on the screen while the button is
// held, and the window, resting before, draws each step.
TEST_F(RestingWindow, AKnobsRingFollowsADrag)
{
    ASSERT_NO_FATAL_FAILURE(OpenA4());
    ASSERT_NO_FATAL_FAILURE(OpenFullSize());
    ASSERT_GE(OrangeIn(Shot(), kGain), 40) << "no ring at the Gain knob";
    Move((kGain.x0 + kGain.x1) / 2, (kGain.y0 + kGain.y1) / 2);
    const std::string before = Pixels(Steady(), kGain);
    Do({"mousedown", "1"});
    for (int step = 0; step < 6; ++step)
        Do({"mousemove_relative", "--", "0", "-8"});
    EXPECT_TRUE(PollBox(kGain, before, false)) << "the ring did not move during the drag";
    const std::string dragged = Pixels(Shot(), kGain);
    for (int step = 0; step < 6; ++step)
        Do({"mousemove_relative", "--", "0", "12"});
    EXPECT_TRUE(PollBox(kGain, dragged, false)) << "the ring did not follow the drag back";
    Do({"mouseup", "1"});
}

// While audio runs and nothing else changes, the header's CPU read-out changes on the screen;
// a key of the Mapping page's keyboard held down raises the voice count and marks the note on
// the zone map, and released, the count falls back.
TEST_F(RestingWindow, TheCpuReadOutAndAHeldNoteShowWhileNothingElseChanges)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_NO_FATAL_FAILURE(PlayThroughAlsa());
    ASSERT_NO_FATAL_FAILURE(OpenA4());
    ASSERT_NO_FATAL_FAILURE(OpenFullSize());
    EXPECT_TRUE(PollBox(kCpu, Pixels(Shot(), kCpu), false)) << "the CPU read-out never changed";

    Move(kMappingX, kMappingY);
    Do({"click", "1"});
    // Key 60, clear of the root key's mark.
    Move(kKeysLeft + int((kKeysRight - kKeysLeft) * 60.5 / 128), kKeysY);
    const Testing::XwdImage idle = Shot();
    const std::string voices = Pixels(idle, kVoices), zones = Pixels(idle, kZoneMap);
    Do({"mousedown", "1"});
    EXPECT_TRUE(PollBox(kVoices, voices, false)) << "the voice count did not rise";
    EXPECT_TRUE(PollBox(kZoneMap, zones, false)) << "the zone map did not mark the note";
    Do({"mouseup", "1"});
    EXPECT_TRUE(PollBox(kVoices, voices, true)) << "the voice count did not fall back";
}

// With a4's editor open at full size, sound running and nothing played, the window draws no
// whole frame: the CPU read-out changes on the screen, and its frames draw the header alone,
// leaving every pixel below it as it was.
TEST_F(RestingWindow, AnEditorAtRestDrawsOnlyTheReadOutsHeader)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    ASSERT_NO_FATAL_FAILURE(PlayThroughAlsa());
    ASSERT_NO_FATAL_FAILURE(OpenA4());
    ASSERT_NO_FATAL_FAILURE(OpenFullSize());
    const Testing::XwdImage before = Steady();
    const Frames first = CountFrames();
    EXPECT_TRUE(PollBox(kCpu, Pixels(before, kCpu), false)) << "the CPU read-out never changed";
    ASSERT_NO_FATAL_FAILURE(LetFramesPass(10));
    // The change seen may have been drawn before the first count: the read-out's next one.
    Frames then;
    program->Until([&] { return (then = CountFrames()).part > first.part; });
    EXPECT_EQ(then.whole, first.whole) << "whole frames at rest";
    EXPECT_GT(then.part, first.part) << "the read-out's change was not drawn in part";
    const Testing::XwdImage after = Shot();
    const Box below{0, kHeader + 1, before.width, before.height};
    EXPECT_TRUE(Pixels(after, below) == Pixels(before, below)) << "the picture below the header changed";
}

// Ferrisk made from the plug-in pane shows its editor in the structure view; with no sound
// running, nothing it shows moves, and the window draws no frame at all.
TEST_F(RestingWindow, FerrisksEditorAtRestDrawsNoFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram(ProgramFolders()));
    Do({"key", "--window", window, "Escape"});
    // A first run shows the plug-in pane, whose first entry is Ferrisk.
    // Its editor's black sample area, in the content area's upper part.
    ASSERT_TRUE(ProgramTest::DoubleClickUntil(
        *program,
        [&]
        {
            Click(kSideBar - 70, kFirstEntryY, "1", 2);
            Move(kSideBar + 12, Shot().height - 60);
        },
        [&]
        {
            const Testing::XwdImage shown = Steady();
            int black = 0;
            for (int y = 60; y < shown.height / 2; ++y)
                for (int x = kSideBar + 10; x < shown.width; ++x)
                {
                    const std::uint8_t* p = &shown.rgb[(std::size_t(y) * shown.width + x) * 3];
                    black += p[0] < 8 && p[1] < 8 && p[2] < 8;
                }
            return black >= 2000;
        }))
        << "no Ferrisk editor";
    const Frames first = CountFrames();
    ASSERT_NO_FATAL_FAILURE(LetFramesPass(10));
    const Frames then = CountFrames();
    EXPECT_EQ(then.whole, first.whole) << "whole frames at rest";
    EXPECT_EQ(then.part, first.part) << "frames in part at rest";
}

// A window of another client mapped over part of the program and unmapped again: once it
// showed, the program's pixels under it come back as they were.
TEST_F(RestingWindow, AWindowMappedOverItAndUnmappedLeavesItsPixels)
{
    ASSERT_NO_FATAL_FAILURE(OpenA4());
    ASSERT_NO_FATAL_FAILURE(OpenFullSize());
    const Box covered{400, 100, 900, 400};
    const std::string before = Pixels(Steady(), covered);
    // Through libX11 by ctypes: a magenta window without a manager's frame over the box, shown
    // until the server's screen holds its colour there, then unmapped.
    const Testing::PythonRun other = Testing::RunPython(R"(
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XCreateWindow.restype = ctypes.c_ulong
x.XGetImage.restype = ctypes.c_void_p
x.XGetPixel.restype = ctypes.c_ulong
for f in ('XDefaultRootWindow', 'XMapRaised', 'XUnmapWindow', 'XSync', 'XCloseDisplay', 'XTranslateCoordinates',
          'XCreateWindow', 'XGetImage', 'XGetPixel', 'XDestroyImage'):
    getattr(x, f).argtypes = None
d = ctypes.c_void_p(x.XOpenDisplay(sys.argv[6].encode()))
if not d.value: sys.exit('no display ' + sys.argv[6])
root = ctypes.c_ulong(x.XDefaultRootWindow(d))
program = ctypes.c_ulong(int(sys.argv[1], 0))
rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
x.XTranslateCoordinates(d, program, root, int(sys.argv[2]), int(sys.argv[3]), ctypes.byref(rx), ctypes.byref(ry), ctypes.byref(child))
class Attributes(ctypes.Structure):
    _fields_ = [('background_pixmap', ctypes.c_ulong), ('background_pixel', ctypes.c_ulong),
                ('border_pixmap', ctypes.c_ulong), ('border_pixel', ctypes.c_ulong), ('bit_gravity', ctypes.c_int),
                ('win_gravity', ctypes.c_int), ('backing_store', ctypes.c_int), ('backing_planes', ctypes.c_ulong),
                ('backing_pixel', ctypes.c_ulong), ('save_under', ctypes.c_int), ('event_mask', ctypes.c_long),
                ('do_not_propagate_mask', ctypes.c_long), ('override_redirect', ctypes.c_int),
                ('colormap', ctypes.c_ulong), ('cursor', ctypes.c_ulong)]
a = Attributes(background_pixel=0xff00ff, override_redirect=1)
# CWBackPixel | CWOverrideRedirect; CopyFromParent depth, class and visual.
w = ctypes.c_ulong(x.XCreateWindow(d, root, rx, ry, int(sys.argv[4]), int(sys.argv[5]), 0, 0, 1, None,
                                   ctypes.c_ulong(2 | 512), ctypes.byref(a)))
x.XMapRaised(d, w)
shown = False
for _ in range(1000):
    x.XSync(d, 0)
    image = ctypes.c_void_p(x.XGetImage(d, root, rx.value + 10, ry.value + 10, 1, 1, ctypes.c_ulong(0xffffffff), 2))
    shown = image.value and x.XGetPixel(image, 0, 0) & 0xffffff == 0xff00ff
    if image.value: x.XDestroyImage(image)
    if shown: break
x.XUnmapWindow(d, w)
x.XSync(d, 0)
x.XCloseDisplay(d)
print('shown' if shown else 'never shown')
)",
                                                        {},
                                                        {window, std::to_string(covered.x0), std::to_string(covered.y0),
                                                         std::to_string(covered.x1 - covered.x0),
                                                         std::to_string(covered.y1 - covered.y0),
                                                         xserver.GetDisplay()});
    ASSERT_EQ(other.status, 0) << other.err;
    ASSERT_EQ(other.out, "shown\n");
    EXPECT_TRUE(PollBox(covered, before, true)) << "the uncovered part did not come back";
}

// The window sized from 1152 x 720 to 1400 x 900 draws its new area: the header's grey runs
// to the new right edge (its top row holds only the colours it held before, the transport
// strip's among them, and the header's grey over most of the new columns), with the read-out's
// icon there, and the content's ground (its grey and the structure's grid) fills the new
// corner, not black.
TEST_F(RestingWindow, AResizeDrawsTheNewArea)
{
    ASSERT_NO_FATAL_FAILURE(OpenA4());
    const Testing::XwdImage before = Steady();
    ASSERT_EQ(before.width, 1152);
    const std::uint8_t* header = &before.rgb[(2 * std::size_t(before.width) + kSideBar + 100) * 3];
    const std::vector<std::uint8_t> headerGrey(header, header + 3);
    std::set<std::vector<std::uint8_t>> headerColours;
    for (int x = kSideBar + 1; x < before.width - 2; ++x)
    {
        const std::uint8_t* p = &before.rgb[(2 * std::size_t(before.width) + x) * 3];
        headerColours.insert({p, p + 3});
    }
    Do({"windowsize", window, "1400", "900"});
    const auto grey = [](const Testing::XwdImage& image, int x, int y, const std::vector<std::uint8_t>& colour) {
        return std::equal(colour.begin(), colour.end(), &image.rgb[(std::size_t(y) * image.width + x) * 3]);
    };
    const auto drawn = [&](const Testing::XwdImage& shown, std::string* why) {
        if (shown.width != 1400 || shown.height != 900) return *why = "not yet resized", false;
        int headerNew = 0;
        for (int x = kSideBar + 1; x < shown.width - 2; ++x)
        {
            const std::uint8_t* p = &shown.rgb[(2 * std::size_t(shown.width) + x) * 3];
            if (!headerColours.count({p, p + 3})) return *why = "header row at " + std::to_string(x), false;
            headerNew += x >= before.width && grey(shown, x, 2, headerGrey);
        }
        if (headerNew * 2 < shown.width - 2 - before.width) return *why = "the header's new columns are not its grey", false;
        if (OrangeIn(shown, {shown.width - 40, 0, shown.width, kHeader}) < 10) return *why = "no icon at the end", false;
        int filled = 0, all = 0;
        for (int y = 730; y < 880; ++y)
            for (int x = 1160; x < 1380; ++x, ++all)
                filled += ProgramTest::IsContentGround(&shown.rgb[(std::size_t(y) * shown.width + x) * 3]);
        if (filled * 10 < all * 9) return *why = "the new corner is not the content's ground", false;
        return true;
    };
    std::string why;
    bool ok = false;
    for (int poll = 0; poll < kPolls && !ok; ++poll)
        ok = drawn(Shot(), &why) || !program->Drawn();
    EXPECT_TRUE(ok && drawn(Shot(), &why)) << why;
}
} // namespace
} // namespace SoundTest
