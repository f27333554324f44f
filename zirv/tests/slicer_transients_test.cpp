/*
 * Checks the transient slicer from three sides: its building blocks (sensitivity scale, peak
 * table, fetch window), whole slicing runs on signals with known attacks, and agreement with
 * outside references. Signals live in memory behind a fetch callback that logs its requests, and a
 * second callback collects the delivered transients, so a test can compare both what was read and
 * what came out. Most expected positions are multiples of 64, because an attack is reported at the
 * start of its 64-frame chunk unless it snaps back to a sign change. The reference tests at the
 * end need Python with numpy, sox or aubio, and pass signals to them through files in a temporary
 * folder.
 */
#include "zirv/slicer_transients.h"

#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include "testing/source_dir.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Slicer::Transient;

// A signal in memory behind the fetch callback, which records what it was asked for.
struct Signal
{
    std::vector<float> frames;
    std::vector<std::pair<Slicer::u32, Slicer::u32>> fetches;
    // Makes every fetch return null while still logging the request.
    bool failing = false;

    // The result points straight into frames without a copy, so it stays valid only while frames
    // is neither resized nor destroyed.
    static const float* Fetch(void* user, Slicer::u32 first, Slicer::u32 count)
    {
        Signal& s = *static_cast<Signal*>(user);
        s.fetches.emplace_back(first, count);
        // The sum is formed in std::size_t so that, where that is wider than 32 bits, a large
        // first plus count cannot wrap around and pass the check.
        if (s.failing || std::size_t(first) + count > s.frames.size()) return nullptr;
        return s.frames.data() + first;
    }

    // Captures this object's address and the current frame count, so fill frames before calling it
    // and keep the Signal alive and in place while the Input is used. The default length stands
    // for "up to the end of the signal".
    Slicer::Input Input(float rate, Slicer::u32 start = 0, Slicer::u32 length = 0xFFFFFFFF)
    {
        return {this, &Fetch, static_cast<Slicer::u32>(frames.size()), rate, start, length};
    }
};

struct Delivery
{
    std::vector<Transient> list;
    // Counted separately because a second delivery would overwrite list and otherwise go
    // unnoticed.
    int calls = 0;

    static void Deliver(void* user, const Transient* first, Slicer::u32 count)
    {
        Delivery& d = *static_cast<Delivery*>(user);
        d.list.assign(first, first + count);
        ++d.calls;
    }
};

// Tests that want bare chunk starts whatever the signal holds before an attack pass flags 0; the
// default 1 lets positions snap back to a sign change.
std::vector<Transient> SliceOf(const Slicer::Input& input, Slicer::u32 blockSize = 0xFFFFFFFF, Slicer::u32 flags = 1)
{
    Delivery d;
    Slicer::Slice(input, {&d, &Delivery::Deliver}, blockSize, flags);
    // One delivery is expected before Slice returns, for silence and failed fetches too.
    EXPECT_EQ(d.calls, 1);
    return d.list;
}

std::vector<int> Positions(const std::vector<Transient>& list)
{
    std::vector<int> out;
    for (const Transient& t : list)
        out.push_back(t.position);
    return out;
}

// A burst of full-scale alternating frames scaled by level, from frame at for n frames.
void Burst(std::vector<float>& x, std::size_t at, std::size_t n, float level)
{
    // The sign follows the absolute frame index, and the burst is added to what is already there.
    // Frames past the end of x are dropped.
    for (std::size_t i = at; i < at + n && i < x.size(); ++i)
        x[i] += (i % 2 ? -level : level);
}

TEST(SlicerSensitivity, FallsFromMinusSixToMinusFortyEightDecibels)
{
    // 10^(-6/20) is 0.5012 and 10^(-48/20) is 0.003981. The middle value at -27 dB shows that the
    // scale is linear in decibels, not in amplitude.
    EXPECT_NEAR(Slicer::ScaleSensitivity(0.0f), 0.5012f, 1e-4f);
    EXPECT_NEAR(Slicer::ScaleSensitivity(1.0f), 0.003981f, 1e-6f);
    EXPECT_NEAR(20.0 * std::log10(Slicer::ScaleSensitivity(0.5f)), -27.0, 0.05);
}

TEST(SlicerPeakTable, HoldsFortyMillisecondsThenReleasesToOnePercentInAHundred)
{
    // Full scale in chunk 0, 0.7 (above 65 % of the envelope) in chunk 10, silence after.
    Signal s;
    s.frames.assign(64 * 80, 0.0f);
    Burst(s.frames, 0, 64, 1.0f);
    // Negative and away from the chunk's first frame, so it counts only if the table takes
    // magnitudes over the whole chunk.
    s.frames[64 * 10 + 3] = -0.7f;
    Strova::Array<float> table;
    Slicer::u32 block = 0xFFFFFFFF;
    float tableRate = 0;
    EXPECT_EQ(Slicer::CreatePeakTable<Slicer::NullFilter>(s.Input(44100.0f), block, tableRate, table), 1.0f);
    // The block size is an in/out argument: it comes back rounded down to a multiple of 64.
    EXPECT_EQ(block, 0xFFFFFFC0u);
    // About 689 table steps a second, so 40 ms is 27.6 steps, cut to 27.
    EXPECT_FLOAT_EQ(tableRate, 44100.0f / 64.0f);
    ASSERT_EQ(table.GetSize(), 80u);
    // The second rise restarts the 27-step hold without raising the envelope.
    for (Slicer::u32 i = 0; i <= 10 + 27; ++i)
        EXPECT_EQ(table[i], 1.0f) << i;
    // The hold restarted in chunk 10 covers steps 11 to 37, so 38 is the first to fall. Some 68
    // steps at this factor bring the envelope down to about 1 %.
    EXPECT_NEAR(table[38], 0.93443f, 1e-5f);
    EXPECT_NEAR(table[39], 0.93443f * 0.93443f, 1e-5f);
}

TEST(SlicerPeakTable, OneValuePerChunkReadInBlocksOfTheSizeUsed)
{
    struct Case
    {
        std::size_t frames;
        // The block size asked for, the size written back, and the number of table values. A
        // request below 64 is raised to 64 (10 gives 64), others are rounded down (100 gives 64).
        // A partial last chunk still gets a value: 193 frames give 4.
        Slicer::u32 block, used, values;
        std::vector<std::pair<Slicer::u32, Slicer::u32>> fetches;
    };
    const std::vector<Case> cases = {
        {10, 0xFFFFFFFF, 0xFFFFFFC0, 1, {{0, 10}}},
        {64 * 3, 0xFFFFFFFF, 0xFFFFFFC0, 3, {{0, 192}}},
        {64 * 3 + 1, 100, 64, 4, {{0, 64}, {64, 64}, {128, 64}, {192, 1}}},
        {300, 10, 64, 5, {{0, 64}, {64, 64}, {128, 64}, {192, 64}, {256, 44}}},
        {256, 256, 256, 4, {{0, 256}}},
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Case& c : cases)
    {
        Signal s;
        for (std::size_t i = 0; i < c.frames; ++i)
            s.frames.push_back(value(random));
        Strova::Array<float> table, whole;
        // Each call overwrites its block argument, so both runs need a variable of their own.
        Slicer::u32 block = c.block, wholeBlock = 0xFFFFFFFF;
        float rate = 0;
        const float peak = Slicer::CreatePeakTable<Slicer::NullFilter>(s.Input(48000.0f), block, rate, table);
        EXPECT_EQ(block, c.used);
        EXPECT_EQ(table.GetSize(), c.values) << c.frames;
        // Must come before the second table is built, since that run reads through the same Signal
        // and appends to its log.
        EXPECT_EQ(s.fetches, c.fetches) << c.frames;
        float largest = 0;
        for (float f : s.frames)
            largest = std::max(largest, std::fabs(f));
        EXPECT_EQ(peak, largest);
        Slicer::CreatePeakTable<Slicer::NullFilter>(s.Input(48000.0f), wholeBlock, rate, whole);
        // The envelope and its hold have to carry over from block to block; a restart at a block
        // border would make the two tables differ.
        EXPECT_TRUE(table == whole.GetView()) << c.frames;
    }
}

TEST(SlicerSlice, SilenceOrAFailedFetchGivesOnlyTheRegionStart)
{
    Signal silent;
    silent.frames.assign(44100, 0.0f);
    Signal failing;
    failing.frames.assign(44100, 0.0f);
    // Lies inside the region tested below, so a working fetch would have an attack to report here.
    Burst(failing.frames, 20000, 500, 1.0f);
    failing.failing = true;
    for (Signal* s : {&silent, &failing})
    {
        const std::vector<Transient> list = SliceOf(s->Input(44100.0f, 1234, 30000));
        ASSERT_EQ(list.size(), 1u);
        // 1234 is no multiple of 64: the region start is delivered as given, not rounded to a
        // chunk.
        EXPECT_EQ(list[0].position, 1234);
        EXPECT_EQ(list[0].strength, 1.0f);
    }
}

TEST(SlicerSlice, WithinFiftyMillisecondsOnlyTheStrongerAttackStays)
{
    struct Case
    {
        int gap; // frames from the first attack to the second
        float first, second;
        // Whether both attacks survive; otherwise the louder one is expected alone.
        bool both;
    };
    // 50 ms at 44100 Hz is 34 table steps.
    const std::vector<Case> cases = {
        {1323, 0.3f, 1.0f, false}, {1323, 1.0f, 0.3f, false}, {2646, 0.3f, 1.0f, true},
        {2646, 1.0f, 0.9f, true},  {64 * 33, 0.3f, 1.0f, false}, {64 * 34, 0.3f, 1.0f, true},
    };
    // Frame 12810 lies in chunk 200, so the attack is expected at 12800. With a gap of 1323 the
    // second starts at 14133 and is expected at 14080, 20 steps later and thus too close.
    const int a = 64 * 200 + 10; // attacks start inside a chunk, after its first frame
    for (const Case& c : cases)
    {
        Signal s;
        s.frames.assign(44100, 0.0f);
        Burst(s.frames, a, 200, c.first);
        Burst(s.frames, a + c.gap, 200, c.second);
        const int first = 64 * (a / 64), second = 64 * ((a + c.gap) / 64);
        // The region start leads the list whatever else is found.
        std::vector<int> expected = {0};
        if (c.both)
            expected.insert(expected.end(), {first, second});
        else
            expected.push_back(c.first > c.second ? first : second);
        const std::vector<Transient> list = SliceOf(s.Input(44100.0f), 0xFFFFFFFF, 0);
        EXPECT_EQ(Positions(list), expected) << c.gap << " frames, " << c.first << " then " << c.second;
        // Starts at 1 to leave out the region start, whose strength is not measured from an
        // attack.
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_GT(list[i].strength, 0.2f);
    }
}

TEST(SlicerSlice, KeepsOnlyAttacksInsideTheRegionPastItsFirstTwentyFiveMilliseconds)
{
    // Attacks every 100 ms; the region starts 20 ms before the third and ends on the sixth.
    Signal s;
    s.frames.assign(44100, 0.0f);
    // 69 chunks are 4416 frames, just over 100 ms, and every attack begins exactly on a chunk
    // start.
    for (int k = 0; k < 9; ++k)
        Burst(s.frames, 64 * (69 * k + 5), 100, 1.0f);
    // The region runs from 8270 to 22400. The attack at 9152 comes 882 frames (20 ms) after the
    // start and is dropped; the one at 22400 sits on the end, which is exclusive.
    const Slicer::u32 start = 64 * (69 * 2 + 5) - 882, end = 64 * (69 * 5 + 5);
    const std::vector<Transient> list = SliceOf(s.Input(44100.0f, start, end - start), 0xFFFFFFFF, 0);
    EXPECT_EQ(Positions(list), (std::vector<int>{int(start), 64 * (69 * 3 + 5), 64 * (69 * 4 + 5)}));
    // A region longer than the signal ends at the signal's end.
    EXPECT_EQ(SliceOf(s.Input(44100.0f, 64 * (69 * 7 + 5), 0xFFFFFFFF), 0xFFFFFFFF, 0).size(), 2u);
}

TEST(SlicerSlice, ARateWithoutAFrameCountStillDeliversAnAscendingList)
{
    Signal s;
    s.frames.assign(20000, 0.0f);
    for (int k = 0; k < 6; ++k)
        Burst(s.frames, 3000 * k + 7, 100, 1.0f - 0.1f * k);
    // None of these gives a usable number of frames for a time span, and converting NaN or an
    // out-of-range float to an integer is undefined in C++. Only the region start and the order
    // are checked, and equal neighbours are allowed.
    for (float rate : {std::nanf(""), -44100.0f, INFINITY, 0.0f, 1e30f})
    {
        const std::vector<Transient> list = SliceOf(s.Input(rate, 100), 0xFFFFFFFF, 1);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0].position, 100);
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_LE(list[i - 1].position, list[i].position) << rate;
    }
}

TEST(SlicerSlice, SnapsBackToTheNearestSignChangeWithinFifteenMilliseconds)
{
    // A quiet square wave under a loud burst that starts inside chunk 300: the attack at
    // 19200 moves to the last sign change before it, unless the quiet part keeps its sign for 15 ms.
    struct Case
    {
        int period; // 0: a constant positive floor
        int expected;
    };
    // The sign changes every half period. For 302 the last change before 19200 is 127 * 151 =
    // 19177, and for 2000 it is 19000. For 3000 it is 18000, which is 1200 frames back and outside
    // the 661-frame window.
    const std::vector<Case> cases = {{302, 19177}, {2000, 19000}, {3000, 19200}, {0, 19200}};
    for (const Case& c : cases)
        for (Slicer::u32 block : {0xFFFFFFFFu, 4096u, 256u})
        {
            Signal s;
            s.frames.assign(44100, 0.0f);
            // The test of c.period comes first so that a period of 0 never reaches the division.
            for (int i = 0; i < 44100; ++i)
                s.frames[i] = c.period && (i / (c.period / 2)) % 2 ? -0.001f : 0.001f;
            Burst(s.frames, 19200 + 20, 300, 1.0f);
            // 661 frames of window: blocks of 256 are too short to snap in.
            const int expected = block == 256 ? 19200 : c.expected;
            const std::vector<Transient> list = SliceOf(s.Input(44100.0f), block, 1);
            // The floor's own sign flips must not count as attacks.
            ASSERT_EQ(list.size(), 2u) << c.period;
            EXPECT_EQ(list[1].position, expected) << c.period << " block " << block;
        }
}

TEST(SlicerSlice, FetchWindowEndsAtThePositionAndReachesSpanPlusOneBack)
{
    Signal s;
    s.frames.assign(1000, 0.0f);
    Slicer::u32 first = 0, count = 0;
    const Slicer::Input input = s.Input(44100.0f);
    // The window starts at 700 - 661 - 1 = 38 and includes frame 700 itself, hence 663 frames.
    EXPECT_EQ(Slicer::Fetch(input, 0, 700, 661, first, count), s.frames.data() + 38);
    EXPECT_EQ(first, 38u);
    EXPECT_EQ(count, 663u);
    // Too close to the beginning for the full span: the window is cut at frame 0 and holds frames
    // 0 to 300.
    Slicer::Fetch(input, 0, 300, 661, first, count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 301u);
}

std::string SourceFile(const std::string& name)
{
    return std::string(Testing::SourceDir()) + "/zirv/tests/" + name;
}

// Attacks of random level, decay and spacing over a quiet noise floor.
std::vector<float> RandomHits(std::mt19937& random, float rate, float seconds)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> x(std::size_t(rate * seconds));
    // About half of the signals get a floor of exact silence, the others faint noise.
    const float floor = unit(random) < 0.5f ? 0.0f : 0.002f * unit(random);
    for (float& f : x)
        f = floor * (2.0f * unit(random) - 1.0f);
    // Hits are 20 to 320 ms apart, so some fall within the 50 ms in which only the stronger stays.
    for (double t = 0.01 + 0.2 * unit(random); t < seconds; t += 0.02 + 0.3 * unit(random))
    {
        // Levels run from 1 down to about 0.003, decay times from 3 to 53 ms.
        const float level = std::pow(10.0f, -2.5f * unit(random)), decay = 0.003f + 0.05f * unit(random);
        // A hit ends after six decay times, where it has dropped to about 0.25 %. Overlapping hits
        // add up.
        for (std::size_t i = std::size_t(t * rate), j = 0; i < x.size() && j < rate * 6 * decay; ++i, ++j)
            x[i] += level * std::exp(-float(j) / (decay * rate)) * (2.0f * unit(random) - 1.0f);
    }
    return x;
}

TEST(SlicerSlice, MatchesAFloat32ModelOnRandomHits)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    Testing::TempFolder dir;
    std::mt19937 random(20);
    const float rates[] = {44100.0f, 48000.0f, 22050.0f, 96000.0f};
    const Slicer::u32 blocks[] = {0xFFFFFFFF, 1 << 16, 1000, 256};
    for (int round = 0; round < 8; ++round)
    {
        Signal s;
        const float rate = rates[round % 4];
        s.frames = RandomHits(random, rate, 2.5f);
        const Slicer::u32 frames = Slicer::u32(s.frames.size());
        // The first four rounds slice the whole signal, one at each rate. Later ones start in the
        // first half and take at least half the length, so a region may run past the end.
        const Slicer::u32 start = round < 4 ? 0 : random() % (frames / 2);
        const Slicer::u32 length = round < 4 ? frames : frames / 2 + random() % (frames / 2);
        // Each block size serves two consecutive rounds, while flags are 0 in rounds 0, 3 and 6.
        const Slicer::u32 block = blocks[(round / 2) % 4], flags = round % 3 ? 1 : 0;
        const std::string path = dir / "x.f32";
        // Raw floats rather than text, so the model works on exactly the same values.
        Testing::WriteWholeFile(path, s.frames.data(), s.frames.size() * 4);
        std::string out;
        ASSERT_EQ(Testing::RunTool(std::string(Testing::kPython) + " " + SourceFile("slicer_model.py") + " " + path +
                                       " " + std::to_string(int(rate)) + " " + std::to_string(start) + " " +
                                       std::to_string(length) + " " + std::to_string(block) + " " +
                                       std::to_string(flags),
                                   &out),
                  0);
        std::vector<Transient> expected;
        std::istringstream lines(out);
        // Reads pairs of position and strength until the output runs out.
        for (Transient t; lines >> t.position >> t.strength;)
            expected.push_back(t);
        const std::vector<Transient> list = SliceOf(s.Input(rate, start, length), block, flags);
        // Has to stop the test on a mismatch: equal positions also mean equal lengths, which the
        // indexing of expected below relies on.
        ASSERT_EQ(Positions(list), Positions(expected)) << "round " << round;
        // Guards against both sides agreeing on a nearly empty list.
        EXPECT_GT(list.size(), 2u) << "round " << round;
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_NEAR(list[i].strength, expected[i].strength, 1e-5f) << "round " << round << " at " << i;
    }
}

std::vector<float> ReadFloats(const std::string& path)
{
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(path);
    // Bytes beyond the last whole float are ignored. The values are taken in the machine's own
    // byte order.
    std::vector<float> x(bytes.size() / 4);
    std::memcpy(x.data(), bytes.data(), x.size() * 4);
    return x;
}

TEST(SlicerSlice, SoxClicksHalfASecondApartStartTheirChunks)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Testing::TempFolder dir;
    // Made at 44100 Hz (no resampling ringing): 221 frames of click, then 21830 of silence.
    ASSERT_EQ(Testing::RunTool("sox -r 44100 -n -c 1 -t f32 " + dir / "clicks.f32" +
                               " synth 0.005 square 1000 pad 0 0.495 repeat 7"),
              0);
    Signal s;
    s.frames = ReadFloats(dir / "clicks.f32");
    ASSERT_EQ(s.frames.size(), 8u * 22051u);
    std::vector<int> expected;
    for (int k = 0; k < 8; ++k)
        expected.push_back(64 * (22051 * k / 64));
    // Snapping is on here, but the silence before each click has no sign change to move to.
    EXPECT_EQ(Positions(SliceOf(s.Input(44100.0f))), expected);
    EXPECT_EQ(expected[1], 22016);
    EXPECT_EQ(expected[2], 44096);
    EXPECT_EQ(expected[3], 66112);
}

TEST(SlicerSlice, AgreesWithAubioEnergyOnsetsOnHitsAtThreeLevels)
{
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    const std::string aubio = Testing::ToolPath("aubioonset", "aubio-tools");
    Testing::TempFolder dir;
    // Noise hits 150 ms or more apart (so each level stands clear of the last one's release) at 0, -20 and
    // -46 dB; the quietest lies below both detectors' floors.
    const std::string script = "import numpy as np, wave\n"
                               "r = np.random.default_rng(11)\n"
                               "rate = 44100\n"
                               "x = np.zeros(rate * 8)\n"
                               "t, hits = 0.1, []\n"
                               "while t < 7.6:\n"
                               "    level = [1.0, 0.1, 0.005][len(hits) % 3]\n"
                               "    a = int(t * rate)\n"
                               "    n = np.arange(int(0.04 * rate))\n"
                               "    x[a:a + len(n)] += level * np.exp(-n / (0.008 * rate)) * r.uniform(-1, 1, len(n))\n"
                               "    hits.append((a, level))\n"
                               "    t += r.uniform(0.15, 0.3)\n"
                               "x.astype(np.float32).tofile('" + dir / "hits.f32" + "')\n"
                               "w = wave.open('" + dir / "hits.wav" + "', 'wb')\n"
                               "w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)\n"
                               "w.writeframes((np.clip(x, -1, 1) * 32767).astype('<i2').tobytes())\n"
                               "w.close()\n"
                               "for a, level in hits: print(a, level)\n";
    // Also writes hits.f32 and hits.wav, so it must run before either detector reads them.
    const std::string hits = Testing::PythonOutput(script);
    std::vector<int> loud;
    {
        std::istringstream in(hits);
        int a;
        double level;
        while (in >> a >> level)
            if (level > 0.01) loud.push_back(a);
    }
    std::string out;
    // The settings mirror the slicer: 50 ms between onsets and a hop of 64 frames. Silence at -40
    // dB shuts out the -46 dB hits.
    ASSERT_EQ(Testing::RunTool(aubio + " -i " + dir / "hits.wav" +
                                   " -O energy -t 0.3 -M 0.05 -s -40 -H 64 -T samples",
                               &out),
              0);
    std::vector<int> theirs;
    {
        std::istringstream in(out);
        for (double v; in >> v;)
            theirs.push_back(int(v));
    }
    Signal s;
    s.frames = ReadFloats(dir / "hits.f32");
    std::vector<int> ours = Positions(SliceOf(s.Input(44100.0f)));
    ours.erase(ours.begin()); // the region start, which is no hit
    // Both counts must match before the lists are compared index by index.
    ASSERT_EQ(ours.size(), loud.size());
    ASSERT_EQ(theirs.size(), loud.size()) << out;
    for (std::size_t i = 0; i < loud.size(); ++i)
    {
        // 20 ms is 882 frames, room for chunk rounding and snapping but far less than the 150 ms
        // between hits.
        EXPECT_NEAR(ours[i], loud[i], 0.02 * 44100) << i;
        EXPECT_NEAR(ours[i], theirs[i], 0.02 * 44100) << i;
    }
}

TEST(SlicerSlice, SpectralSliceFindsNothing)
{
    Signal s;
    s.frames.assign(5000, 0.5f);
    EXPECT_EQ(Slicer::SpectralSlice(s.Input(44100.0f), 0xFFFFFFFF).GetSize(), 0u);
    // The signal is still read once although the result is empty.
    EXPECT_EQ(s.fetches.size(), 1u);
}
} // namespace
