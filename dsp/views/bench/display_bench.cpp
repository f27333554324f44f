// Showing ten minutes of stereo whole in 1920 x 400: from SetSample to the end of the first
// frame, and a redraw after one zoom step; beside a plain C loop and numpy reducing the same
// frames to 1920 minimum and maximum columns.
#include "dsp/views/sample_display.h"
#include "dsp/views/tests/display_world.h"
#include "dsp/views/tests/graphic_style.h"
#include "testing/bench_ratio.h"
#include "testing/python_peer.h"
#include "testing/recording_renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Strova;
// That is 26,460,000 frames. Over 1920 columns it leaves 13,781 whole frames each, so kReduced
// drops the last 480.
constexpr u32 kFrames = 600u * 44100u;
constexpr u32 kColumns = 1920;
// Whole columns for the peers' reshape.
constexpr u32 kReduced = kFrames / kColumns * kColumns;

// What the program wrote to its standard output, and whether it succeeded; no shell.
bool Capture(std::vector<std::string> words, std::string& out)
{
    // The child's standard output becomes the pipe's write end, and the parent collects it until
    // end of file.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        // The pointers refer to the strings in words, which stay alive until execvp replaces the
        // process; the null entry ends the list.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char buffer[65536];
    // Reading ends only when no write end is open, hence the parent closes its own copy first. The
    // pipe is drained before waitpid, because a child with more output than the pipe holds would
    // block and never exit.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as failure, and so does a program that could not be
    // started, which exits with 127.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The input shared by all cases: the file for the Python peer to read, and the same floats in
// memory for the C loop and the display. The file is deleted with the object.
struct Audio
{
    Audio()
    {
        // The process id in the name keeps two runs at once from sharing a file.
        path = "/tmp/dsp-views-bench-" + std::to_string(::getpid()) + ".f32";
        std::string ignored;
        if (!Capture({"sox", "-r", "44100", "-c", "2", "-n", "-t", "f32", path, "synth", "600", "sine", "220", "pinknoise"},
                     ignored))
        {
            std::fprintf(stderr, "sox could not make the file (install sox)\n");
            std::exit(1);
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        interleaved.resize(bytes.size() / 4);
        std::memcpy(interleaved.data(), bytes.data(), interleaved.size() * 4);
        // Exactly 52,920,000 floats must be there, as the later loops index by kFrames without
        // checking the vector's size.
        if (interleaved.size() != 2ull * kFrames)
        {
            std::fprintf(stderr, "sox made %zu floats\n", interleaved.size());
            std::exit(1);
        }
    }
    ~Audio() { std::remove(path.c_str()); }
    std::string path;
    std::vector<float> interleaved;
};
const Audio& GetAudio()
{
    // Made on first use and kept to the end of the program, so sox runs once however many cases
    // ask for the audio.
    static Audio audio;
    return audio;
}

// The C peer: each channel's minimum and maximum over equal columns.
std::vector<float> ReduceColumns(const float* x)
{
    std::vector<float> out(4 * kColumns);
    const u32 per = kReduced / kColumns;
    for (u32 c = 0; c < kColumns; ++c)
    {
        // Each column starts from its own first frame, so no sentinel value is needed for the
        // minimum and maximum.
        float lo0 = x[2ull * c * per], hi0 = lo0, lo1 = x[2ull * c * per + 1], hi1 = lo1;
        for (u64 i = u64(c) * per; i < u64(c + 1) * per; ++i)
        {
            const float l = x[2 * i], r = x[2 * i + 1];
            lo0 = l < lo0 ? l : lo0;
            hi0 = l > hi0 ? l : hi0;
            lo1 = r < lo1 ? r : lo1;
            hi1 = r > hi1 ? r : hi1;
        }
        // Left minimum, left maximum, right minimum, right maximum: the order of the script's
        // stack, which lets PeersAgree compare index by index.
        out[4 * c] = lo0, out[4 * c + 1] = hi0, out[4 * c + 2] = lo1, out[4 * c + 3] = hi1;
    }
    return out;
}

// With a second argument the script prints one reduction and exits. Otherwise each line on its
// input triggers a reduction, and it answers with the seconds measured inside Python, so start-up,
// loading and pipe traffic stay out of the figure. The flush is needed because the other side
// waits for each answer.
const char* const kNumpyPeer = R"PY(
import sys, time, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 2)
n = x.shape[0] // 1920 * 1920
# Each channel contiguous, as the display holds them.
left, right = np.ascontiguousarray(x[:n, 0]), np.ascontiguousarray(x[:n, 1])
def reduce():
    l, r = left.reshape(1920, -1), right.reshape(1920, -1)
    return np.stack([l.min(axis=1), l.max(axis=1), r.min(axis=1), r.max(axis=1)], axis=1)
if len(sys.argv) > 2:
    print(' '.join('%.9g' % v for v in reduce().reshape(-1)))
    sys.exit(0)
for line in sys.stdin:
    start = time.perf_counter()
    reduce()
    sys.stdout.write('%.9f\n' % (time.perf_counter() - start))
    sys.stdout.flush()
)PY";

// The two peers agree before anything is timed.
bool PeersAgree()
{
    // Held in a static, so the comparison runs once and later cases reuse its answer. A missing
    // Python or numpy also makes it false.
    static const bool agree = [] {
        const std::vector<float> ours = ReduceColumns(GetAudio().interleaved.data());
        std::string printed;
        if (!Capture({"/usr/bin/python3", "-c", kNumpyPeer, GetAudio().path, "print"}, printed)) return false;
        std::vector<float> numpy;
        const char* p = printed.c_str();
        char* end = nullptr;
        // strtof leaves end equal to p when it finds no further number, which ends the loop.
        for (float v = std::strtof(p, &end); end != p; v = std::strtof(p, &end)) numpy.push_back(v), p = end;
        if (numpy.size() != ours.size()) return false;
        // Exact comparison works because nine significant digits are enough to restore a float
        // unchanged.
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (numpy[i] != ours[i]) return false;
        return true;
    }();
    return agree;
}

// One display with its sample and style, set up once for the cases that time our own drawing.
// Frame draws it, and the two forgetting methods reset state between timed parts.
struct Shown
{
    Shown()
    {
        dsp = DspViewsTest::StartDisplayWorld();
        // The redraw case counts the frame's calls; each case forgets them as it goes.
        Testing::RecordingRenderer::Keeping() = true;
        sample = new (*Strova::Detail::kStandardAllocator)
            DSP::Sample(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/bench/ten minutes.wav")), 44100.0f, 2, kFrames);
        const float* x = GetAudio().interleaved.data();
        // The file interleaves left and right, while the sample holds each channel in its own
        // array.
        for (u32 i = 0; i < kFrames; ++i)
        {
            sample->GetChannel(0)[i] = x[2 * i];
            sample->GetChannel(1)[i] = x[2 * i + 1];
        }
        display = new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay();
        styles = DspViewsTest::MakeGraphicStyle();
        display->SetStyle(*styles);
        display->SetRect(RAZ::Rect(0.0f, 0.0f, 1920.0f, 400.0f));
        display->GetView().SetViewSize(RAZ::Size(1920.0f, 400.0f));
        u8 both[9] = {0, 0, 0, 0, 0, 0, 0x80, 0x4F, 2}; // (0, 2^32): the whole sample, both channels
        Data::Decoder d(both, 9u);
        display->Decode(d);
    }
    // Members are destroyed in reverse order, styles before display, so the display is switched to
    // the null style while both still exist.
    ~Shown() { display->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance); }
    // A frame: layout, which makes the layers' graphics, then the display's tree drawn.
    void Frame()
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*display);
        RAZ::Core::Matrix matrix;
        matrix.Reset();
        // The clip is the display's full rectangle, so nothing is left out of the drawing being
        // timed.
        matrix.clip = RAZ::Core::Matrix::Clip{0, 0, 1920, 400};
        display->renderer->Draw(matrix, *display, true);
    }
    // What the recording renderer kept of the last frames, let go outside the timed part.
    static void ForgetCalls() { Testing::RecordingRenderer::Calls().clear(); }
    // The peak tables go, so each showing analyses the sample as a new one would be.
    void Forget()
    {
        // The display gives up the sample and draws a frame without it before the two channels'
        // waveforms are removed from the sample.
        display->ClearSample();
        Frame();
        for (u32 c = 0; c < 2; ++c)
            sample->OnRemoveObject(Address(Data::Detail::TypeIndexOf<DSP::Waveform>(), DSP::Waveform::GetChannelKey(c)));
    }
    // Declared first, so this reference is released last, after the sample and the display.
    Reference<Strova::Object> dsp;
    Reference<DSP::Sample> sample;
    Reference<DSP::SampleDisplay> display;
    Reference<RAZ::Style, false> styles;
};
Shown& GetShown()
{
    // Shared between cases, so a case must set the state it depends on and not count on what ran
    // before.
    static Shown shown;
    return shown;
}

template <class F> double Seconds(F&& f)
{
    // The steady clock never goes backwards, so adjusting the system time cannot distort a
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ShowWhole_Ours(benchmark::State& state)
{
    Shown& s = GetShown();
    for (auto _ : state)
    {
        // Both resets happen outside Seconds; only SetSample and the frame after it are reported
        // as the iteration's time.
        s.Forget();
        Shown::ForgetCalls();
        state.SetIterationTime(Seconds([&s] {
            s.display->SetSample(*s.sample, DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu));
            s.Frame();
        }));
    }
}

void ShowWhole_CLoop(benchmark::State& state)
{
    // An error reported before the loop makes it run no iterations. The check also loads the
    // audio, which keeps sox and the file reading out of the first timing.
    if (!PeersAgree()) state.SkipWithError("the C loop and numpy disagree");
    for (auto _ : state)
        state.SetIterationTime(Seconds([] { benchmark::DoNotOptimize(ReduceColumns(GetAudio().interleaved.data())); }));
}

void ShowWhole_Numpy(benchmark::State& state)
{
    if (!PeersAgree()) state.SkipWithError("the C loop and numpy disagree");
    // One Python process serves every run of this function, including the calls from
    // ZoomRedraw_Numpy, so the file is loaded once.
    static Testing::PythonPeer peer(kNumpyPeer, GetAudio().path);
    for (auto _ : state)
    {
        const double seconds = peer.Time("go");
        if (seconds < 0)
        {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError("python3 with numpy is missing");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// One zoom step in: the layers draw again from the peak tables.
void ZoomRedraw_Ours(benchmark::State& state)
{
    Shown& s = GetShown();
    // Showing the sample and drawing one frame here, untimed, gets the first analysis out of the
    // way, whether or not another case has run.
    s.display->SetSample(*s.sample, DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu));
    Shown::ForgetCalls();
    s.Frame();
    // Both channels' graphics are drawn, so the frame is a whole one.
    int rendered = 0;
    for (const Testing::RenderCall& c : Testing::RecordingRenderer::Calls()) rendered += c.what == "Render";
    if (rendered < 2) state.SkipWithError("the frame drew fewer than the two channels");
    RAZ::ViewCoordinates& v = s.display->GetView();
    bool in = true;
    for (auto _ : state)
    {
        // The range switches between 21,168,000 frames and all 26,460,000, starting with the
        // narrower one, so successive iterations never ask for the view already shown.
        const float range = static_cast<float>(kFrames) * (in ? 0.8f : 1.0f);
        in = !in;
        Shown::ForgetCalls();
        state.SetIterationTime(Seconds([&] {
            v.SetView(RAZ::Point(0.0f, 0.0f), RAZ::Size(range, v.GetViewRange().height));
            s.Frame();
        }));
    }
}

// The peers keep no peak tables, so a redraw costs them the same full reduction as the first
// showing.
void ZoomRedraw_CLoop(benchmark::State& state) { ShowWhole_CLoop(state); }
void ZoomRedraw_Numpy(benchmark::State& state) { ShowWhole_Numpy(state); }
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    Testing::Alternate({{"ShowWhole_Ours", &ShowWhole_Ours, {}},
                        {"ShowWhole_CLoop", &ShowWhole_CLoop, {}},
                        {"ShowWhole_Numpy", &ShowWhole_Numpy, {}},
                        {"ZoomRedraw_Ours", &ZoomRedraw_Ours, {}},
                        {"ZoomRedraw_CLoop", &ZoomRedraw_CLoop, {}},
                        {"ZoomRedraw_Numpy", &ZoomRedraw_Numpy, {}}},
                       [](benchmark::internal::Benchmark* b) {
                           // Manual time makes the library report the values given to
                           // SetIterationTime, leaving out the untimed resets. The fixed count of
                           // three replaces its own search for an iteration count.
                           b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
                       });
    return Testing::RunWithRatios(argc, argv);
}
