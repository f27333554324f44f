// The real program under its own X server on a project of two Orisca engines feeding a
// two-channel mixer, the first holding a 440 Hz sine at -6 dBFS. The mixer's editor, opened
// from the structure view as a user opens it, is read back from the screen against a numpy
// model of its strips; key 69 of the first engine's map keyboard is heard through ALSA, and
// the mixer's meter, mutes, solo and pan are held against what the device played.
#include "engine/effects/mixer/mixer.h"
#include "engine/groups/factory_table.h"
#include "engine/instance_services.h"
#include "engine/utilities.h"
#include "captured_sound.h"
#include "program_window.h"
#include "sound_rig.h"
#include "strova/core/convert.h"
#include "testing/tool_runner.h"
#include "testing/x_tools.h"
#include "zove/event_stream.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace SoundTest
{
namespace
{
using Tessaline::Engine::Mixer;
using Zove::Core::Pin;

// The vesk sheet's sizes (its class draws at 1.0): strips 96 wide under a 24-point header,
// the badge's fill inset 2,2,2,3 in a 20-point badge; the meter's 32 x 116 slot 24 points
// under the header (the meter's 12 and the slider's 12), the 26-point pan knob 24 under it.
constexpr int kStrip = 96, kHeader = 24, kSlotX = 32, kSlotY = 48, kSlotH = 116;
constexpr int kPanX = 35, kPanY = kSlotY + kSlotH + 24, kPan = 26;
// The mixer's rules (the content area's ground is ProgramTest::IsContentGround's).
constexpr int kRule = 72;

struct Rgb
{
    int r = 0, g = 0, b = 0;
};

// The strips' model: arguments "left top", then per strip "r g b text lit"; the window dump on
// standard input. Prints one line per fault, nothing when the strips are as the sheet draws
// them. The number is laid out by freetype in Roboto Medium 12 (a smooth face: light target,
// no auto-hinter), blended from the fill to the ink, and must fit somewhere in the fill.
const char* const kStripsModel = R"(
import struct, sys
import numpy as np
import freetype
from numpy.lib.stride_tricks import sliding_window_view
data = sys.stdin.buffer.read()
h = struct.unpack('>25I', data[:100])
w, hh, order, bpl = h[4], h[5], h[7], h[12]
px = np.frombuffer(data[h[0] + h[19] * 12:h[0] + h[19] * 12 + bpl * hh], dtype=np.uint8).reshape(hh, bpl)[:, :w * 4].reshape(hh, w, 4)
img = (px[:, :, [2, 1, 0]] if order == 0 else px[:, :, [1, 2, 3]]).astype(float)
L, T = int(sys.argv[1]), int(sys.argv[2])
face = freetype.Face('/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf')
face.set_char_size(12 * 64, 12 * 64, 72, 72)
def coverage(text):
    glyphs, pen = [], 0
    for ch in text:
        face.load_char(ch, (1 << 16) | freetype.FT_LOAD_NO_AUTOHINT)
        face.glyph.render(freetype.FT_RENDER_MODE_NORMAL)
        b = face.glyph.bitmap
        glyphs.append((np.array(b.buffer, dtype=float).reshape(b.rows, b.pitch)[:, :b.width] / 255.0, pen + face.glyph.bitmap_left, -face.glyph.bitmap_top))
        pen += face.glyph.metrics.horiAdvance >> 6
    top = min(y for _, _, y in glyphs); left = min(x for _, x, _ in glyphs)
    out = np.zeros((max(y + g.shape[0] for g, _, y in glyphs) - top, max(x + g.shape[1] for g, x, _ in glyphs) - left))
    for g, x, y in glyphs:
        part = out[y - top:y - top + g.shape[0], x - left:x - left + g.shape[1]]
        part[:] = g + part * (1 - g)
    return out
def off(x, y, cw, ch, c):
    box = img[y:y + ch, x:x + cw]
    return int(np.sum(np.max(np.abs(box - np.array(c, dtype=float)), axis=2) > 1))
def fit(x, y, cw, ch, text, fill, ink):
    cov = coverage(text)
    want = np.array(fill)[None, None, :] + (np.array(ink) - np.array(fill))[None, None, :] * cov[:, :, None]
    win = sliding_window_view(img[y:y + ch, x:x + cw], want.shape[:2], axis=(0, 1))
    return int(np.ceil(np.min(np.max(np.abs(np.moveaxis(win, 2, -1) - want[None, None]), axis=(2, 3, 4)))))
fail = []
a = sys.argv[3:]
for i in range(len(a) // 5):
    c, text, lit = [int(v) for v in a[5 * i:5 * i + 3]], a[5 * i + 3], a[5 * i + 4] == '1'
    x0 = L + 96 * i
    # A muted strip is drawn at half opacity, its badge in grey 76 with ink 150.
    o = (lambda v: np.round(0.5 * np.array(v) + 0.5 * 40)) if not lit else (lambda v: np.array(v, dtype=float))
    fill, ink, back = o(c if lit else [76] * 3), o([24] * 3 if lit else [150] * 3), o([40] * 3)
    name = 'strip %d' % (i + 1)
    for side in (x0 + 2, x0 + 16):
        if off(side, T + 5, 2, 13, fill): fail.append('%s: badge side at %d not %s' % (name, side, fill))
    if off(x0 + 6, T + 2, 8, 1, fill): fail.append('%s: badge top row' % name)
    if off(x0 + 18, T + 5, 2, 13, back): fail.append('%s: right of the badge' % name)
    if off(x0 + 1, T + 23, 95, 1, o([72] * 3)): fail.append('%s: header underline' % name)
    if lit:
        worst = fit(x0 + 2, T + 2, 16, 19, text, fill, ink)
        if worst > 1: fail.append('%s: "%s" not on the badge (off by %d)' % (name, text, worst))
        for other in ('1', '2', 'M'):
            if other != text and fit(x0 + 2, T + 2, 16, 19, other, fill, ink) <= 1: fail.append('%s: reads "%s" too' % (name, other))
    elif np.max(img[T + 2:T + 21, x0 + 2:x0 + 18]) < fill[0] + 30:
        # Off, the number's lighter ink still stands on the grey.
        fail.append('%s: no number on the muted badge' % name)
    sx, sy = x0 + 32, T + 48
    line = 116 - int(round(0.708 * 116))
    track = o([76] * 3)
    for tx in (sx, sx + 16):
        if off(tx, sy, 15, line, track) or off(tx, sy + line + 1, 15, 116 - line - 1, track): fail.append('%s: meter track at %d' % (name, tx))
    for gx in (sx + 15, sx + 31):
        if off(gx, sy, 1, line, back) or off(gx, sy + line + 1, 1, 116 - line - 1, back): fail.append('%s: meter gap at %d' % (name, gx))
    if off(sx, sy + line, 32, 1, o([230] * 3)): fail.append('%s: gain line' % name)
    if off(sx, sy - 1, 32, 1, back) or off(sx, sy + 116, 32, 1, back): fail.append('%s: above or below the slot' % name)
    px0, py0 = x0 + 35, T + 188
    if off(px0 + 11, py0 + 11, 4, 4, o([60] * 3)): fail.append('%s: pan disc' % name)
    if off(px0, py0, 2, 2, back) or off(px0 + 24, py0 + 24, 2, 2, back): fail.append('%s: pan box corners' % name)
    # Centred, the ring is its track all round (the value's arc from the top to the top is empty).
    for rx, ry in ((px0 + 13, py0 + 1), (px0, py0 + 13), (px0 + 25, py0 + 13)):
        if off(rx, ry, 1, 1, track): fail.append('%s: pan ring at %d,%d is %s' % (name, rx, ry, img[ry, rx]))
if fail: print('\n'.join(fail))
)";

// Peak and RMS of each side of the captured frames (raw float stereo) between two byte
// offsets, reading those bytes alone: "frames peakL peakR rmsL rmsR".
const char* const kLevels = R"(
import sys, numpy as np
start, end = int(sys.argv[2]) // 8 * 8, int(sys.argv[3]) // 8 * 8
x = np.fromfile(sys.argv[1], dtype=np.float32, count=max(0, end - start) // 4, offset=start)
x = x[:len(x) // 2 * 2].reshape(-1, 2).astype(np.float64)
if len(x) == 0: print(0, 0, 0, 0, 0); sys.exit(0)
a = np.abs(x)
print(len(x), a[:, 0].max(), a[:, 1].max(), np.sqrt(np.mean(x[:, 0] ** 2)), np.sqrt(np.mean(x[:, 1] ** 2)))
)";

class MixerRoad : public Rig, protected ProgramTest::ProgramWindow
{
protected:
    MixerRoad() : ProgramWindow("1600x1000x24") {}
    void SetUp() override
    {
        Rig::SetUp();
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        ASSERT_TRUE(Testing::ExpectPythonModule("freetype", "python3-freetype"));
        ASSERT_TRUE(xserver.IsRunning()) << xserver.GetError();
    }
    void TearDown() override
    {
        if (program && program->Wait(0) == -1) program->Signal(SIGTERM);
        StopCapture();
        Rig::TearDown();
    }

    // a4.sfz over a 440 Hz sine at -6 dBFS (sox), key centre 69, every key; long enough to
    // outlast every hold.
    std::string WriteQuietA4(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(Testing::ExpectTool("sox", "sox"));
        EXPECT_EQ(Testing::RunProgram({Testing::ToolPath("sox", "sox"), "-n", "-r", "44100", "-c", "1", "-b", "24",
                                       folder + "/a4.wav", "synth", "40", "sine", "440", "gain", "-6"})
                      .status,
                  0);
        std::ofstream(folder + "/a4.sfz") << "<region> sample=a4.wav pitch_keycenter=69 lokey=0 hikey=127\n";
        return folder + "/a4.sfz";
    }

    static Pin* PinOf(Tessaline::Engine::Module& module, bool inputs, const Strova::ObjectClass& type, u32 index = 0)
    {
        const Strova::Array<Pin*> pins = Tessaline::Engine::CollectPins(module, inputs, type);
        return pins.GetSize() > index ? pins[index] : nullptr;
    }

    // The project written by the product's own session writer: the root's events into two
    // Orisca engines, the first with the sfz opened, their outputs into the mixer's two inputs
    // and the mixer to the root's output. Keeps the engines' colour.
    void WriteProject(const std::string& sfz)
    {
        Tessaline::Instance& instance = Launch();
        Tessaline::Engine::Root& root = instance.GetRoot();
        Zove::Network& network = instance.GetNetwork();
        const Strova::ObjectClass &events = Zove::EventStream::kObjectType, &stereo = Zove::StereoStream::kObjectType;
        Mixer& mixer = Mixer::Create(network);
        root.AddModule(mixer);
        while (mixer.GetNumChannels() < 2)
            mixer.AddChannel();
        Pin *rootIn = PinOf(root, true, events), *rootOut = PinOf(root, false, stereo), *mixOut = PinOf(mixer, false, stereo);
        ASSERT_TRUE(rootIn && rootOut && mixOut);
        for (u32 i = 0; i < 2; ++i)
        {
            Tessaline::Engine::Module* engine = Tessaline::Engine::CreateModule(network, Strova::Key("Orisca"));
            ASSERT_NE(engine, nullptr);
            if (i == 0) engine->Initalise(Strova::ToWString(Strova::ArrayViewOfType<const char>(sfz.c_str())).GetView());
            root.AddModule(*engine);
            Pin *in = PinOf(*engine, true, events), *out = PinOf(*engine, false, stereo), *mix = PinOf(mixer, true, stereo, i);
            ASSERT_TRUE(in && out && mix);
            ASSERT_TRUE(root.AddDestination(*rootIn, *in));
            ASSERT_TRUE(root.AddDestination(*out, *mix));
            const Tessaline::ColourObject* colour = Tessaline::GetColour(*engine);
            ASSERT_NE(colour, nullptr) << "an Orisca engine has a colour of its own";
            const Strova::RAZ::Colour& c = colour->GetValue();
            colours[i] = {int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255))};
        }
        ASSERT_TRUE(root.AddDestination(*mixOut, *rootOut));
        // A device the program does not have: it plays on ALSA's "default".
        ChooseDevices(instance, "Test Out", 48000);
        Quit();
    }

    // ALSA's "default" plays into a named pipe that a reader drains into "played.raw" at the
    // rate's pace (raw float stereo at 48 kHz), so blocks come as from a sound card.
    void StartCapture()
    {
        played = home.Native("played.raw");
        fifo = home.Native("pcm.fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string pacer = home.Native("pace.py");
        std::ofstream(pacer) << "import sys, time\n"
                                "out, rate, n, start = open(sys.argv[2], 'ab', buffering=0), 48000 * 8, 0, time.monotonic()\n"
                                "while True:\n"
                                "    with open(sys.argv[1], 'rb', buffering=0) as f:\n"
                                "        while True:\n"
                                "            b = f.read(3840)\n"
                                "            if not b: break\n"
                                "            out.write(b); n += len(b)\n"
                                "            time.sleep(max(0.0, n / rate - (time.monotonic() - start)))\n";
        pacerPid = ::fork();
        if (pacerPid == 0)
        {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(Testing::kPython, Testing::kPython, pacer.c_str(), fifo.c_str(), played.c_str(), nullptr);
            ::_exit(127);
        }
        ASSERT_GT(pacerPid, 0);
        std::ofstream(home.Native(".asoundrc"))
            << "pcm.!default { type asym capture.pcm null playback.pcm { type file slave.pcm null file \"" << fifo
            << "\" format \"raw\" } }\n";
    }
    // The reader has written all it read: it ends here, wherever it waits.
    void StopCapture()
    {
        if (pacerPid <= 0) return;
        ::kill(pacerPid, SIGTERM);
        ::waitpid(std::exchange(pacerPid, -1), nullptr, 0);
    }
    std::uintmax_t Captured() const { return CapturedBytes(played); }
    static constexpr std::uintmax_t kSecond = 48000 * 8;
    // Until the device has written `bytes` more.
    bool Grown(std::uintmax_t bytes)
    {
        const std::uintmax_t from = Captured();
        return program->Until([&] { return Captured() >= from + bytes; });
    }
    struct Levels
    {
        double frames = 0, peakL = 0, peakR = 0, rmsL = 0, rmsR = 0;
    };
    Levels Measure(std::uintmax_t from, std::uintmax_t to)
    {
        const Testing::PythonRun run =
            Testing::RunPython(kLevels, {}, {played, std::to_string(from), std::to_string(to)});
        Levels l;
        EXPECT_EQ(run.status, 0) << run.err;
        std::sscanf(run.out.c_str(), "%lf %lf %lf %lf %lf", &l.frames, &l.peakL, &l.peakR, &l.rmsL, &l.rmsR);
        return l;
    }
    // The last 4096 frames written hold a sample above -60 dBFS.
    bool Sounding() const { return TailPeak(played, 4096) > 1e-3f; }

    static const std::uint8_t* At(const Testing::XwdImage& image, int x, int y)
    {
        return &image.rgb[3 * (std::size_t(y) * image.width + x)];
    }
    static bool Is(const Testing::XwdImage& image, int x, int y, const Rgb& c)
    {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
        const std::uint8_t* p = At(image, x, y);
        return std::abs(p[0] - c.r) <= 1 && std::abs(p[1] - c.g) <= 1 && std::abs(p[2] - c.b) <= 1;
    }
    // The window's dump once it holds still, kept with the input it followed.
    Testing::XwdImage Steady(std::string* bytes = nullptr)
    {
        steadyShown = ProgramWindow::Steady(bytes);
        steadyDrawn = program->CountOf("tessaline: drawn\n");
        steadySent = sent;
        return steadyShown;
    }
    // The last steady dump, while no input came after it; a new one otherwise.
    Testing::XwdImage StillSteady()
    {
        return steadySent == sent && steadyDrawn == program->CountOf("tessaline: drawn\n") ? steadyShown : Steady();
    }
    // The pointer to a point, the button clicked `count` times there, and the pointer back at
    // its rest clear of the editors: one xdotool run. What it shows is read from a steady dump,
    // whose own frame comes after these events.
    void Tap(int x, int y, const char* button, int count = 1)
    {
        const Testing::ToolResult run = Testing::RunX(
            xserver.GetDisplay(), {"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                                   "--repeat", std::to_string(count), "--delay", "60", button, "mousemove", "--window",
                                   window, "5", "715"});
        EXPECT_EQ(run.status, 0) << "click at " << x << "," << y;
        ++sent;
    }
    // A click outside the open editor closes it: clicks, up to the attempts given, until the
    // point inside the editor shows something else. Each click has a share of the patience: a
    // loaded machine takes seconds for each steady dump.
    void EndEdit(int attempts = 3)
    {
        const auto probe = [&](const Testing::XwdImage& shown) {
            const std::uint8_t* p = At(shown, insideX, insideY);
            return Rgb{p[0], p[1], p[2]};
        };
        const Rgb open = probe(StillSteady());
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            Tap(outsideX, outsideY, "1");
            if (program->Until([&] { const Rgb now = probe(Steady()); return now.r != open.r || now.g != open.g || now.b != open.b; },
                               ProgramTest::kPatience / attempts))
                return;
        }
        ADD_FAILURE() << "the editor stays open";
    }
    // Keys go to the view under the pointer: it rests there first.
    void Key(const char* key, int x, int y)
    {
        Do({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "key", "--window", window, key});
    }

    // The first engine's editor from a double click on its thumbnail's waveform (the sine's
    // light gradient, the only one on the structure), on its "Mapping" page: answers the
    // window point of key 69 on the map keyboard at the page's bottom (128 keys across the
    // editor). The mouse then rests clear of it.
    bool OpenFirstEngine(int& keyX, int& keyY)
    {
        // Found once: the structure's thumbnails stay where they are.
        if (waveX == 0)
        {
            int sumX = 0, sumY = 0, count = 0;
            program->Until([&] {
                const Testing::XwdImage shown = Steady();
                sumX = sumY = count = 0;
                for (int y = 40; y < shown.height; ++y)
                    for (int x = 330; x < shown.width; ++x)
                    {
                        const std::uint8_t* p = At(shown, x, y);
                        if (p[0] >= 250 && p[1] >= 160 && p[2] >= 100) sumX += x, sumY += y, ++count;
                    }
                return count >= 100;
            });
            if (count < 100) return false;
            waveX = sumX / count;
            waveY = sumY / count;
        }
        // The editor's box on the content's ground across its middle row and down a column.
        int left = -1, right = -1, top = -1, bottom = -1, caption = -1;
        Testing::XwdImage shown;
        const bool open = ProgramTest::DoubleClickUntil(
            *program, [&] { Tap(waveX, waveY, "1", 2); },
            [&]
            {
                shown = Steady();
                left = right = top = bottom = caption = -1;
                const int row = shown.height / 2;
                for (int x = 330; x < shown.width - 8; ++x)
                    if (!ProgramTest::IsContentGround(At(shown, x, row)))
                        (left < 0 ? left : right) = x, right = x;
                if (left < 0 || right - left < 500) return false;
                for (int y = 60; y < shown.height - 8; ++y)
                    if (!ProgramTest::IsContentGround(At(shown, left + 20, y)))
                        (top < 0 ? top : bottom) = y, bottom = y;
                // "Edit" or "Mapping", the selected page's caption, in the sections' orange; right of
                // the sample's trim bar down the display's left edge, the accent too.
                for (int y = top; y <= bottom && caption < 0; ++y)
                    for (int x = left + 8; x < left + 168 && caption < 0; ++x)
                        if (Is(shown, x, y, {245, 127, 32})) caption = y;
                return caption >= 0 && bottom - top > 400;
            });
        if (!open) return false;
        outsideX = left - 30;
        outsideY = (top + bottom) / 2;
        insideX = left + 20;
        insideY = outsideY;
        const double key = double(right - left + 1) / 128.0;
        keyX = left + int(69.5 * key);
        keyY = bottom - 3;
        // The keyboard's white keys are white at the bottom row; the "Edit" page has none.
        const auto keyboard = [&](const Testing::XwdImage& image) {
            const std::uint8_t* p = At(image, left + int(71.5 * key), bottom - 3);
            return p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
        };
        // The steady picture that showed the editor open tells the page.
        if (keyboard(shown)) return true;
        Tap(left + 84 + 42, caption + 3, "1");
        return program->Until([&] { return keyboard(Steady()); });
    }

    // From the structure view with the first engine focused: Down to the mixer, Return opens
    // its editor; answers its top left, found by the header's underline (grey 72 across the
    // three strips).
    // Once it has been open, a double click on its thumbnail opens it again: at a point that
    // the opened editor covers with a strip's empty margin, so the second click moves nothing.
    bool OpenMixer(int& left, int& top)
    {
        const auto shows = [&]
        {
            const Testing::XwdImage shown = Steady();
            for (int y = 60; y < shown.height; ++y)
            {
                int run = 0;
                for (int x = 330; x < shown.width; ++x)
                {
                    run = Is(shown, x, y, {kRule, kRule, kRule}) ? run + 1 : 0;
                    // The master strip's underline (never dimmed, unlike a muted strip's) over
                    // its backdrop, its rule at its left and the content at its right.
                    const int x0 = x - kStrip + 1;
                    if (run >= kStrip && Is(shown, x0 + 1, y - 1, {40, 40, 40}) && Is(shown, x0 + 1, y + 1, {40, 40, 40}) &&
                        Is(shown, x0, y + 8, {kRule, kRule, kRule}) && ProgramTest::IsContentGround(At(shown, x + 1, y)))
                    {
                        left = x0 - 2 * kStrip;
                        top = y - kHeader + 1;
                        return true;
                    }
                }
            }
            return false;
        };
        bool found = false;
        if (mixerX > 0)
        {
            found = ProgramTest::DoubleClickUntil(
                *program, [&] { Tap(mixerX, mixerY, "1", 2); }, shows);
        }
        else
        {
            Do({"key", "--window", window, "Down", "Return"});
            found = program->Until(shows);
        }
        if (found) outsideX = left - 30, outsideY = top + 100, insideX = left + 1, insideY = top + kHeader - 1;
        // The editor opens centred on its thumbnail: strip 2's margin beside its meter.
        if (found && mixerX == 0) mixerX = left + kStrip + 15, mixerY = top + 112;
        return found;
    }

    // Rows of the strip's bar up from its meter slot's bottom, down the left track's middle:
    // the strip's colour, or the gain's line where it crosses.
    int Bar(const Testing::XwdImage& shown, int left, int top, int strip, const Rgb& colour)
    {
        const int x = left + strip * kStrip + kSlotX + 7;
        int rows = 0;
        for (int y = top + kSlotY + kSlotH - 1; y >= top + kSlotY; --y, ++rows)
            if (!Is(shown, x, y, colour) && !Is(shown, x, y, {230, 230, 230})) break;
        // The line alone is no bar.
        return rows == 0 || (rows == 1 && !Is(shown, x, top + kSlotY + kSlotH - 1, colour)) ? 0 : rows;
    }

    // Key 69 pressed on the open engine editor's map keyboard.
    void Press(int keyX, int keyY)
    {
        Do({"mousemove", "--window", window, std::to_string(keyX), std::to_string(keyY), "mousedown", "1"});
    }
    // With the first engine's editor open, key 69 held for three quarters of a second of the
    // device's output; answers the levels from a quarter second after the press to the end.
    Levels Hold(int keyX, int keyY)
    {
        Press(keyX, keyY);
        const std::uintmax_t from = Captured() + kSecond / 4;
        EXPECT_TRUE(Grown(kSecond * 3 / 4));
        const std::uintmax_t to = Captured();
        Do({"mouseup", "1"});
        return Measure(from, to);
    }

    // The strips against the model; empty when they are as drawn.
    std::string StripFaults(int left, int top, bool firstLit, bool secondLit)
    {
        std::string xwd;
        Steady(&xwd);
        std::vector<std::string> args{std::to_string(left), std::to_string(top)};
        const Rgb white{255, 255, 255};
        const struct
        {
            Rgb colour;
            const char* text;
            bool lit;
        } strips[] = {{colours[0], "1", firstLit}, {colours[1], "2", secondLit}, {white, "M", true}};
        for (const auto& s : strips)
            for (const std::string& v : {std::to_string(s.colour.r), std::to_string(s.colour.g), std::to_string(s.colour.b),
                                         std::string(s.text), std::string(s.lit ? "1" : "0")})
                args.push_back(v);
        const Testing::PythonRun run = Testing::RunPython(kStripsModel, xwd, args);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    Rgb colours[2];
    // The first engine's waveform on the structure view, and so its editor's middle.
    int waveX = 0, waveY = 0;
    // A point outside the open editor, where a click ends the edit.
    int outsideX = 0, outsideY = 0;
    // A point of the open editor that the view under it does not draw alike.
    int insideX = 0, insideY = 0;
    // Where a double click opens the mixer's editor, once known.
    int mixerX = 0, mixerY = 0;
    // Clicks sent without a frame waited for, and the last steady dump with what came before it.
    std::size_t sent = 0, steadySent = 0, steadyDrawn = 0;
    Testing::XwdImage steadyShown;
    std::string played, fifo;
    pid_t pacerPid = -1;
};

// Opened from the structure view, the mixer's editor shows each strip with its badge in the
// strip's colour carrying "1", "2" or "M", the meter's slot in grey 76 under the gain's line,
// and the pan knob's ring.
TEST_F(MixerRoad, TheMixersStripsShowTheirBadgesMetersAndPans)
{
    WriteProject(WriteQuietA4(home.Native("instrument")));
    ASSERT_FALSE(HasFatalFailure());
    StartProgram(ProgramFolders());
    ASSERT_FALSE(HasFatalFailure());
    Key("Escape", 700, 400);
    int keyX = 0, keyY = 0, left = 0, top = 0;
    ASSERT_TRUE(OpenFirstEngine(keyX, keyY)) << "the first engine's editor did not open";
    EndEdit();
    ASSERT_TRUE(OpenMixer(left, top)) << "no mixer editor";
    Move(5, 715);
    std::string faults;
    program->Until([&] { return (faults = StripFaults(left, top, true, true)).empty(); });
    EXPECT_EQ(faults, "") << "mixer at " << left << "," << top;
    program->Type(17);
    EXPECT_EQ(program->Wait(ProgramTest::kPatience), 0) << program->GetErrors();
}
// Key 69 held on the first engine's map keyboard is heard through the mixer: a click on
// badge 1 mutes the first engine and shows the badge off, a second one brings it back; a right
// click on badge 2 solos it, which silences the first; the first pan dragged to its end leaves
// the left side silent, and a double click sets it back. Last, the key held while Escape closes
// its editor falls silent with it, and the mixer's editor then opened from the keys meters
// nothing and closes at the first click outside.
TEST_F(MixerRoad, TheMixerMutesSolosPansAndMetersWhatKey69Plays)
{
    StartCapture();
    ASSERT_FALSE(HasFatalFailure());
    WriteProject(WriteQuietA4(home.Native("instrument")));
    ASSERT_FALSE(HasFatalFailure());
    StartProgram(ProgramFolders());
    ASSERT_FALSE(HasFatalFailure());
    Key("Escape", 700, 400);
    ASSERT_TRUE(Grown(kSecond / 2)) << "the program plays into no ALSA device: " << program->GetErrors();
    int keyX = 0, keyY = 0, left = 0, top = 0;
    ASSERT_TRUE(OpenFirstEngine(keyX, keyY)) << "the first engine's editor did not open";
    EndEdit();
    Move(outsideX, outsideY);
    ASSERT_TRUE(OpenMixer(left, top)) << "no mixer editor";
    Move(5, 715);

    const auto badge = [&](int strip, const char* button) {
        Tap(left + strip * kStrip + 10, top + kHeader / 2, button);
    };
    // The strips as drawn, then the key held in the first engine's editor; back to the mixer.
    const auto heard = [&](bool firstLit, bool secondLit, const char* what) {
        SCOPED_TRACE(what);
        std::string faults;
        program->Until([&] { return (faults = StripFaults(left, top, firstLit, secondLit)).empty(); });
        EXPECT_EQ(faults, "");
        EndEdit();
        EXPECT_TRUE(OpenFirstEngine(keyX, keyY));
        const Levels levels = Hold(keyX, keyY);
        EndEdit();
        EXPECT_TRUE(OpenMixer(left, top));
        return levels;
    };
    const double kSilent = std::pow(10.0, -90 / 20.0);
    badge(0, "1");
    Levels muted = heard(false, true, "badge 1 clicked");
    EXPECT_LT(std::max(muted.peakL, muted.peakR), kSilent) << "muted, the key still sounds";
    badge(0, "1");
    const Levels open = heard(true, true, "badge 1 clicked again");
    EXPECT_GT(open.peakL, 0.1) << "unmuted, the key sounds";
    EXPECT_NEAR(open.peakR, open.peakL, open.peakL * 0.01) << "centred";
    // Soloed, only the solo's own strip is drawn whole, so the strips are not held then.
    badge(1, "3");
    EndEdit();
    ASSERT_TRUE(OpenFirstEngine(keyX, keyY));
    muted = Hold(keyX, keyY);
    EXPECT_LT(std::max(muted.peakL, muted.peakR), kSilent) << "with strip 2 soloed, strip 1 sounds";
    EndEdit();
    ASSERT_TRUE(OpenMixer(left, top));
    badge(1, "3");

    // Pan 1 dragged up to its end; the ring's value arc then runs round its right side in the
    // strip's colour.
    const int knobX = left + kPanX + kPan / 2, knobY = top + kPanY + kPan / 2;
    // Pressed on the knob, moved up in 40 steps of 20 in one xdotool run; the release comes
    // once a frame has taken the moves.
    Do({"mousemove", "--window", window, std::to_string(knobX), std::to_string(knobY), "mousedown", "1"});
    std::vector<std::string> up;
    for (int i = 0; i < 40; ++i)
        up.insert(up.end(), {"mousemove_relative", "--", "0", "-20"});
    Do(up);
    Do({"mouseup", "1", "mousemove", "--window", window, "5", "715"});
    EXPECT_TRUE(program->Until([&] { return Is(Steady(), left + kPanX + kPan - 1, top + kPanY + kPan / 2, colours[0]); }))
        << "the pan's ring";
    EndEdit();
    ASSERT_TRUE(OpenFirstEngine(keyX, keyY));
    const Levels panned = Hold(keyX, keyY);
    EXPECT_GT(panned.rmsR, 1e-2);
    EXPECT_LT(panned.rmsL, panned.rmsR / 100) << "panned right, the left side still sounds";
    EndEdit();
    ASSERT_TRUE(OpenMixer(left, top));
    // A double click on the knob sets it back to its default, the centre.
    std::string faults;
    ProgramTest::DoubleClickUntil(
        *program, [&] { Tap(knobX, knobY, "1", 2); },
        [&] { return (faults = StripFaults(left, top, true, true)).empty(); });
    EXPECT_EQ(faults, "") << "after the solo and the pan's reset";
    EndEdit();
    ASSERT_TRUE(OpenFirstEngine(keyX, keyY));

    // The key held while the keys close the editor (Escape) with the button still down: the
    // note ends with the editor, long before the sample's end, and the mixer's editor opened
    // from the keys (Down to the mixer, Return) meters nothing.
    Press(keyX, keyY);
    ASSERT_TRUE(program->Until([&] { return Sounding(); })) << "key 69 sounds nothing";
    const std::uintmax_t pressed = Captured();
    Do({"key", "--window", window, "Escape"});
    EXPECT_TRUE(program->Until([&] { return !Sounding(); })) << "the key sounds on after its editor closed";
    EXPECT_LT(Captured() - pressed, kSecond * 20) << "the note ran on towards the sample's end";
    mixerX = 0;
    ASSERT_TRUE(OpenMixer(left, top)) << "no mixer editor";
    int bar = -1, second = -1;
    EXPECT_TRUE(program->Until([&] {
        const Testing::XwdImage shown = Steady();
        bar = Bar(shown, left, top, 0, colours[0]);
        second = Bar(shown, left, top, 1, colours[1]);
        return bar == 0 && second == 0;
    })) << "the meters stand at " << bar << " and " << second;
    // The button let go, then one click outside closes the mixer's editor: the keyboard's
    // editor, gone on its way out after the mixer's opened, left it its edit mode.
    Do({"mouseup", "1", "mousemove", "--window", window, "5", "715"});
    EndEdit(1);
    program->Type(17);
    EXPECT_EQ(program->Wait(ProgramTest::kPatience), 0) << program->GetErrors();
}
} // namespace
} // namespace SoundTest
