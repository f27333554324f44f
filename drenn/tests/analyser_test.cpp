/*
 * Tests the onset analyser one stage at a time. Most tests build an analysis, run chosen stages of
 * an Analyser on it by hand and compare either the flagged bins or the onsets and gains that Fold
 * leaves in the records. Two numberings meet here: syncInfos and GetRecord count records from 0,
 * while Record and the tests' flags use frames, which are lower by the overlap and start below
 * zero. One test runs the whole task through Create instead, and another holds Detect against a
 * numpy model. StartLibrary comes first in each test.
 */
#include "support.h"

#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace DrennTest;
using Analyser = FftAnalysis::Analyser;

namespace
{
// The frames (not records) whose flag count is above zero.
std::vector<Strova::s32> FlaggedFrames(Analyser& analyser)
{
    std::vector<Strova::s32> frames;
    // Made signed before the subtraction, so that records ahead of frame 0 come out as negative
    // frames.
    const Strova::s32 overlap = static_cast<Strova::s32>(analyser.analysis.overlap);
    for (Strova::u32 r = 0; r < analyser.syncInfos.GetSize(); ++r)
        if (analyser.syncInfos[r].flagCount) frames.push_back(static_cast<Strova::s32>(r) - overlap);
    return frames;
}

// Every stage must leave the counts as the flags say.
void ExpectConsistent(Analyser& analyser)
{
    // Checks the two counts kept beside the flags: flagCount in each record, and flaggedFrames,
    // the number of records with at least one flag. Call it after a stage that changes flags.
    Strova::u32 flaggedRecords = 0;
    for (const Analyser::SyncInfo& record : analyser.syncInfos)
    {
        Strova::u32 count = 0;
        for (Strova::u32 k = 0; k < FftAnalysis::kBins; ++k)
            count += record.flags[k] ? 1 : 0;
        ASSERT_EQ(count, record.flagCount);
        // A full record must have every bin flagged. The reverse is not demanded: a record may
        // have all its bins flagged one by one without being marked full.
        if (record.full)
        {
            ASSERT_EQ(count, FftAnalysis::kBins);
        }
        flaggedRecords += count ? 1 : 0;
    }
    EXPECT_EQ(flaggedRecords, analyser.flaggedFrames);
}
} // namespace

TEST(DrennAnalyser, SilenceHasOnlyTheInsertedOnsets)
{
    StartLibrary();
    for (Strova::s32 hop : {64, 128, 512})
    {
        SCOPED_TRACE(hop);
        const Audio audio(Silence(44100), 44100.0f);
        Strova::Reference<FftAnalysis> a = Build(audio, Props({{"HopSize", hop}}));
        Analyser analyser(*a);
        analyser.Detect(4, 8, 1.5f);
        // Silence gives the detector equal energy now and before, a ratio of about 1 as in the
        // model further down, which stays under the threshold of 1.5.
        EXPECT_TRUE(FlaggedFrames(analyser).empty());
        analyser.InsertFirst();
        // Half the overlap. For hops of 64, 128 and 512 it is 16, 8 and 2 frames, so at hop 512
        // the onsets stand at frames -2 and frameCount - 2.
        const Strova::s32 h = static_cast<Strova::s32>(a->overlap) / 2;
        EXPECT_EQ(h, 1024 / hop);
        const Strova::s32 end = static_cast<Strova::s32>(a->frameCount) - h;
        EXPECT_EQ(FlaggedFrames(analyser), (std::vector<Strova::s32>{-h, end}));
        // The inserted onsets cover all bins, so they are marked full and will also count as frame
        // onsets.
        EXPECT_EQ(analyser.Record(-h).full, 1);
        EXPECT_EQ(analyser.Record(end).full, 1);
        ExpectConsistent(analyser);
    }
}

TEST(DrennAnalyser, DesmearSilencesTheFramesBeforeTheEndOnset)
{
    // The whole task on silence with the default properties, Desmear on.
    StartLibrary();
    for (bool stereo : {false, true})
    {
        SCOPED_TRACE(stereo);
        const Audio audio = stereo ? Audio(Silence(44100), Silence(44100), 44100.0f) : Audio(Silence(44100), 44100.0f);
        Strova::Reference<Drenn::Analysis> held(Drenn::Analysis::Create(audio.GetSample(), {}));
        WaitDone(*held);
        const auto& a = static_cast<const FftAnalysis&>(*held);
        EXPECT_EQ(a.GetProgress().GetFraction(), 1.0f);
        // In records the first onset stands at overlap - h and the last at frameCount + overlap -
        // h. The d records before the last one, one window length in hops, are those Desmear is
        // expected to silence.
        const Strova::u32 overlap = a.overlap, h = overlap / 2, d = 2048 / a.analysisHop;
        const Strova::u32 start = overlap - h, end = a.frameCount + overlap - h; // records
        EXPECT_EQ(RecordsWithOnsets(a), (std::vector<Strova::u32>{start, end}));
        for (Strova::u32 r = 0; r < a.GetRecordCount(); ++r)
        {
            const Drenn::AnalysisFrame& record = a.GetRecord(r);
            // A record names the latest onset at or before it: 0 until the first one, then start,
            // and end from the last one on.
            const Strova::u16 expected = r < start ? 0 : r < end ? start : end;
            ASSERT_EQ(record.GetGroupOnset()[0], expected) << r;
            ASSERT_EQ(record.GetGroupOnset()[255], expected) << r;
            ASSERT_EQ(record.GetFrameOnset(), expected) << r;
        }
        // Frame -h lies before frame 0 and keeps its gains.
        std::vector<Strova::u32> gains;
        // Both ends are included, which makes d + 1 records with gains of their own; the size of
        // gainStore below depends on that count.
        for (Strova::u32 r = end - d; r <= end; ++r)
            gains.push_back(r);
        ASSERT_EQ(RecordsWithGains(a), gains);
        const Strova::u32 perRecord = a.channelCount * 512;
        EXPECT_EQ(perRecord, stereo ? 1024u : 512u);
        ASSERT_EQ(a.gainStore.GetSize(), (d + 1) * perRecord);
        for (Strova::u32 r : gains)
            for (Strova::u32 g = 0; g < perRecord; ++g)
                ASSERT_EQ(a.GetRecord(r).GetGroupGain()[g], 0.0f) << r << " " << g;
        // Onset numbers are stored just for the two records where they change, 256 groups each;
        // the records between share them.
        EXPECT_EQ(a.onsetStore.GetSize(), 2u * 256);
    }
}

TEST(DrennAnalyser, StereoGainsHoldTheSumChannelFirst)
{
    // Equal channels: the sum carries the signal and the difference is silent.
    StartLibrary();
    const std::vector<float> tone = Sines(20000, 44100.0f, {440.0f});
    const Audio audio(tone, tone, 44100.0f);
    Strova::Reference<FftAnalysis> a = Build(audio, Props({{"Snap", 0}, {"MonoFill", 0}}));
    {
        // The inner scope ends the analyser before the gains are read, so what is tested is what
        // Fold left in the analysis.
        Analyser analyser(*a);
        analyser.InsertFirst();
        analyser.Enhance<true>();
        analyser.Fold();
    }
    // The record of the onset that InsertFirst puts near the end: frame frameCount - overlap / 2,
    // shifted by the overlap.
    const Strova::u32 end = a->frameCount + a->overlap - a->overlap / 2;
    const float* gains = a->GetRecord(end).GetGroupGain();
    // A record without gains of its own points at the shared unity gains, so a different address
    // shows that Enhance reached this one.
    ASSERT_NE(gains, a->unityGains.GetData());
    for (Strova::u32 g = 0; g < 512; ++g)
    {
        ASSERT_GE(gains[g], 1.5f) << g; // the onset keeps at least 1.5 of what it had
        ASSERT_LE(gains[g], 8.0f) << g;
        // The second block of 512 belongs to the difference of the channels. They are equal here,
        // so nothing is left in it to bring out.
        ASSERT_EQ(gains[512 + g], 0.0f) << g;
    }
}

TEST(DrennAnalyser, SnapGathersNeighbouringOnsetsIntoTheFullestFrame)
{
    StartLibrary();
    const Audio audio(Silence(44100), 44100.0f);
    Strova::Reference<FftAnalysis> a = Build(audio, {});
    Analyser analyser(*a);
    auto flag = [&](Strova::s32 frame, std::initializer_list<Strova::u32> bins)
    {
        for (Strova::u32 k : bins)
            analyser.Flag(analyser.Record(frame), k);
    };
    // Frame 6 has five bins against three in frame 5, so it becomes the target. Frame 8 is three
    // frames from 5 but two from 6, and its bin is gathered as well. Bin 3 is flagged in both 5
    // and 6 and counts once: 3 + 5 - 1 + 1 = 8.
    flag(5, {1, 2, 3});
    flag(6, {3, 4, 5, 6, 7});
    flag(8, {9});
    flag(20, {1});
    flag(22, {1, 2}); // ties with nothing: the fuller later frame wins
    flag(40, {7, 8});
    flag(41, {7, 9}); // a tie keeps the frame the window started from
    analyser.HorizontalSnap(2);
    ExpectConsistent(analyser);
    // One frame is left of each group, and the others must have lost all their flags. Frames 40
    // and 41 have two bins each and share bin 7, so frame 40 ends with 7, 8 and 9.
    EXPECT_EQ(FlaggedFrames(analyser), (std::vector<Strova::s32>{6, 22, 40}));
    EXPECT_EQ(analyser.Record(6).flagCount, 8); // 1..7 and 9
    EXPECT_EQ(analyser.Record(22).flagCount, 2);
    EXPECT_EQ(analyser.Record(40).flagCount, 3);
}

TEST(DrennAnalyser, MonoFillFillsFramesWithManyOnsets)
{
    StartLibrary();
    const Audio audio(Silence(44100), 44100.0f);
    Strova::Reference<FftAnalysis> a = Build(audio, {});
    Analyser analyser(*a);
    // The 600 and 300 flags lie on either side of the limit of 512 bins that divisor 4 sets, and
    // both are above the 256 of divisor 8.
    for (Strova::u32 k = 0; k < 600; ++k)
        analyser.Flag(analyser.Record(10), k);
    for (Strova::u32 k = 0; k < 300; ++k)
        analyser.Flag(analyser.Record(20), k);
    // Divisors 1 and 2 need at least every bin: nothing changes.
    for (Strova::s32 divisor : {1, 2})
    {
        // The limit is twice the bin count over the divisor: 2048 for 1 and 1024 for 2, both above
        // 600. The divisors rise through the test because a filled frame stays full for the calls
        // after it.
        analyser.MonoFill(divisor);
        EXPECT_EQ(analyser.Record(10).flagCount, 600);
        EXPECT_EQ(analyser.Record(10).full, 0);
    }
    analyser.MonoFill(4); // 512 bins
    EXPECT_EQ(analyser.Record(10).full, 1);
    EXPECT_EQ(analyser.Record(20).flagCount, 300);
    analyser.MonoFill(8); // 256 bins
    EXPECT_EQ(analyser.Record(20).full, 1);
    ExpectConsistent(analyser);
}

// Fold turns flags per bin into one onset number for each group of four bins, and gains per entry
// into the mean of each four.
TEST(DrennAnalyser, FoldSharesOnsetsAndAveragesGains)
{
    StartLibrary();
    const Audio audio(Silence(10000), 44100.0f);
    Strova::Reference<FftAnalysis> a = Build(audio, Props({{"Desmear", 0}}));
    {
        Analyser analyser(*a);
        // Bin 5 falls in group 5 / 4 = 1 and bin 1023 in group 255, so frames 3 and 9 change
        // different groups.
        analyser.Flag(analyser.Record(3), 5); // group 1
        analyser.Flag(analyser.Record(9), 1023);
        // All bins flagged makes this a full record, the kind that also moves the frame onset.
        analyser.FlagAll(analyser.Record(12));
        float* gains = analyser.GainsOf(analyser.Record(9));
        gains[4] = 0.0f; // group 1 of the only channel: mean of 0, 1, 1, 1
        analyser.Fold();
    }
    const Strova::u32 r3 = 3 + a->overlap, r9 = 9 + a->overlap, r12 = 12 + a->overlap;
    EXPECT_EQ(RecordsWithOnsets(*a), (std::vector<Strova::u32>{r3, r9, r12}));
    EXPECT_EQ(a->GetRecord(r3 - 1).GetGroupOnset()[1], 0);
    EXPECT_EQ(a->GetRecord(r3).GetGroupOnset()[1], r3);
    // The same address, not just the same numbers: a record without a new onset shares the block
    // of the one before it.
    EXPECT_EQ(a->GetRecord(r3 + 1).GetGroupOnset(), a->GetRecord(r3).GetGroupOnset());
    // Record r9 has a block of its own, but group 1 had no new onset there and carries r3 over.
    EXPECT_EQ(a->GetRecord(r9).GetGroupOnset()[1], r3);
    EXPECT_EQ(a->GetRecord(r9).GetGroupOnset()[255], r9);
    // Frame 9 has a single flagged bin, so the frame onset stays at 0 until the full record r12.
    EXPECT_EQ(a->GetRecord(r9).GetFrameOnset(), 0);
    EXPECT_EQ(a->GetRecord(r12).GetFrameOnset(), r12);
    EXPECT_EQ(a->GetRecord(r12 + 5).GetFrameOnset(), r12);
    EXPECT_EQ(a->GetRecord(r12).GetGroupOnset()[1], r12);
    EXPECT_EQ(a->onsetStore.GetSize(), 3u * 256);
    EXPECT_EQ(RecordsWithGains(*a), (std::vector<Strova::u32>{r9}));
    // GainsOf was called for one record, so there is one block of 512 gains for the one channel.
    // Groups whose gains were left alone average to 1.
    ASSERT_EQ(a->gainStore.GetSize(), 512u);
    EXPECT_FLOAT_EQ(a->GetRecord(r9).GetGroupGain()[1], 0.75f);
    EXPECT_FLOAT_EQ(a->GetRecord(r9).GetGroupGain()[0], 1.0f);
}

TEST(DrennAnalyser, WithoutOptionalStagesProgressStopsAtDetectsShare)
{
    StartLibrary();
    const Audio audio(Sines(30000, 44100.0f, {220.0f, 1800.0f}), 44100.0f);
    Strova::Reference<FftAnalysis> a = Build(audio, Props({{"Snap", 0}, {"MonoFill", 0}, {"Desmear", 0}}));
    {
        Analyser analyser(*a);
        analyser.Detect(a->settings.horizontalAverage, a->settings.verticalAverageWidth, a->settings.threshold);
        // Detect accounts for 0.6 of the progress. With the optional stages off nothing adds to
        // that, so it must still read 0.6 after Fold; FinishBG is what takes it to 1 and marks the
        // analysis done.
        EXPECT_FLOAT_EQ(a->GetProgress().GetFraction(), 0.6f);
        analyser.InsertFirst();
        analyser.Fold();
        EXPECT_FLOAT_EQ(a->GetProgress().GetFraction(), 0.6f);
        EXPECT_FALSE(a->GetProgress().IsDone());
        EXPECT_TRUE(a->gainStore.Empty());
        a->FinishBG();
        EXPECT_EQ(a->GetProgress().GetFraction(), 1.0f);
        EXPECT_TRUE(a->GetProgress().IsDone());
    }
    EXPECT_TRUE(RecordsWithGains(*a).empty());
}

namespace
{
// Detect as the analyser runs it, over float64 spectra of the same blocks (Loop off).
const char* const kDetectModel = R"(
import sys, numpy as np
x = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
hop, horizontal, vertical, threshold = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
N = 2048; bins = N // 2; L = len(x)
overlap = N // hop; frameCount = max(1, L // hop); span = overlap + frameCount + 1
window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N) / N)
def magnitudes(f):
    s = f * hop; block = np.zeros(N)
    for i in range(N):
        if 0 <= s + i < L: block[i] = x[s + i]
    return 2 * np.abs(np.fft.fft(block * window))
def vertical_means(m):
    out = np.empty(bins)
    for k in range(bins):
        lo, hi = max(0, k - vertical), min(N, k + vertical + 1)
        out[k] = m[lo:hi].mean()
    return out
# The running sums are 32-bit, as the analyser keeps them.
f32 = np.float32
seed = magnitudes(-overlap)[:bins].astype(f32)
ring = np.tile(seed, (horizontal, 1)); index = 0
total = (f32(horizontal) * seed).astype(f32); scale = f32(1) / f32(horizontal); mean = seed.copy()
flags = {}
tiny = f32(1.5259022e-5)
for j in range(1 - overlap, span - 1):
    v = vertical_means(magnitudes(j)).astype(f32)
    hit = (v + tiny) / (mean + tiny) > f32(threshold)
    for k in np.nonzero(hit)[0]:
        flags.setdefault(j, set()).add(k)
        for f in range(max(0, j - horizontal + 1), j):
            flags.get(f, set()).discard(k)
    total = (total - ring[index]).astype(f32); ring[index] = v; total = (total + v).astype(f32)
    mean = (total * scale).astype(f32); index = (index + 1) % horizontal
print(" ".join("%d:%d" % (f, len(b)) for f, b in sorted(flags.items()) if b))
)";
} // namespace

// The model flags a bin when its mean over the neighbouring bins, divided by the running mean of
// the last frames, exceeds the threshold. A new hit also clears the same bin in the horizontal - 1
// frames before it, though not in frames below 0, so a rise over several frames keeps its latest
// flag.
TEST(DrennAnalyser, DetectFlagsTheFramesANumpyModelFlagsOnAClickTrack)
{
    Testing::ExpectTool("sox", "sox");
    Testing::ExpectPythonModule("numpy", "python3-numpy");
    Testing::TempFolder scratch("drenn-detect");
    // Eight 5 ms bursts a quarter second apart over quiet noise.
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 1 -t f32 " + scratch / "clicks.f32" +
                               " synth 0.005 square 1500 pad 0 0.245 repeat 7 remix - gain -6"),
              0);
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(scratch / "clicks.f32");
    std::vector<float> clicks(bytes.size() / 4);
    std::memcpy(clicks.data(), bytes.data(), clicks.size() * 4);
    // Eight periods of 0.005 + 0.245 s at 44100 Hz come to 88200 samples, so a shorter file means
    // that sox did not make the whole track.
    ASSERT_GT(clicks.size(), 80000u);
    Testing::WriteWholeFile(scratch / "model.py", kDetectModel, std::strlen(kDetectModel));
    std::string model;
    // Hop 256, horizontal 4, vertical 8 and threshold 2.0 must stay the same as in Build and
    // Detect below, or the two sides analyse different things.
    ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + scratch / "model.py" + " " + scratch / "clicks.f32" +
                                   " 256 4 8 2.0",
                               &model),
              0);

    StartLibrary();
    const Audio audio(clicks, 44100.0f);
    // Loop is off because the model reads zeros outside the sample.
    Strova::Reference<FftAnalysis> a = Build(audio, Props({{"HopSize", 256}, {"Loop", 0}}));
    Analyser analyser(*a);
    analyser.Detect(4, 8, 2.0f);
    ExpectConsistent(analyser);
    std::map<Strova::s32, Strova::u32> expected;
    // The model prints words of frame and count, such as 12:340. stoi stops at the colon and gives
    // 12, and the part after it gives 340; frames may be negative.
    std::istringstream words(model);
    for (std::string word; words >> word;)
        expected[std::stoi(word)] = static_cast<Strova::u32>(std::stoul(word.substr(word.find(':') + 1)));
    ASSERT_FALSE(expected.empty());
    std::map<Strova::s32, Strova::u32> ours;
    for (Strova::s32 f : FlaggedFrames(analyser))
        ours[f] = analyser.Record(f).flagCount;
    // Equal sizes, together with the lookup of each expected frame below, prove that both sides
    // flag the same set of frames.
    ASSERT_EQ(ours.size(), expected.size()) << model;
    // Bins whose ratio lies within rounding of the threshold may differ; the frames may not.
    for (const auto& [frame, count] : expected)
    {
        ASSERT_TRUE(ours.count(frame)) << "frame " << frame << " of " << model;
        // The counts may differ by 4 bins or 1 percent, whichever is more: 4 for a count of 300,
        // 10 for 1000.
        EXPECT_NEAR(ours[frame], count, std::max(4.0, 0.01 * count)) << "frame " << frame;
    }
}

TEST(DrennAnalyser, RecordNumbersAreStoredInSixteenBits)
{
    StartLibrary();
    // At hop 64 this length gives about 72000 frames, enough for records beyond 65535, the largest
    // number sixteen bits hold.
    const Audio audio(Silence(64 * 72000), 44100.0f);
    Strova::Reference<FftAnalysis> a = Build(audio, Props({{"HopSize", 64}, {"Desmear", 0}}));
    ASSERT_GT(a->GetRecordCount(), 70001u);
    const Strova::s32 frame = 70000 - static_cast<Strova::s32>(a->overlap); // record 70000
    {
        Analyser analyser(*a);
        analyser.FlagAll(analyser.Record(frame));
        analyser.Fold();
    }
    // The number wraps: record 70000 is stored as 70000 - 65536 = 4464. A reader of an onset must
    // allow for this in long samples.
    EXPECT_EQ(a->GetRecord(70000).GetGroupOnset()[0], 70000 - 65536);
    EXPECT_EQ(a->GetRecord(70001).GetFrameOnset(), 70000 - 65536);
    // No onset lies before record 70000, so the record just ahead of it still holds 0.
    EXPECT_EQ(a->GetRecord(69999).GetGroupOnset()[0], 0);
}
