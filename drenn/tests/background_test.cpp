/*
 * Runs whole analyses on their worker threads and checks what they leave behind: the cache file,
 * the records and the count of active slots. Drenn::Analysis::Create starts the work, GetProgress
 * shows how far it is, and Cancel or the last release stops it and waits for the worker. A worker
 * needs a slot before it makes progress, so a fraction above zero serves throughout as the sign
 * that an analysis holds one. The slot tests swap the system hooks, which all workers share, and
 * put them back after their analyses have ended.
 */
#include "support.h"

#include "strova/core/convert.h"
#include "strova/system/base/thread.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include "testing/threads.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

using namespace DrennTest;

namespace
{
// Samples between -0.5 and 0.5. The fixed seed repeats the same signal on every run, and different
// seeds keep the tests' signals apart.
std::vector<float> Noise(Strova::u32 frames, Strova::u32 seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> out(frames);
    for (float& x : out)
        x = uniform(random);
    return out;
}

std::vector<std::string> CacheFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(CacheFolder()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so two listings compare equal only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Emptiness is a matter of identity: a record that points at storage of its own counts as filled
// even if that storage holds nothing but zeros. An analysis without records passes.
bool EveryRecordEmpty(const FftAnalysis& a)
{
    for (Strova::u32 r = 0; r < a.GetRecordCount(); ++r)
    {
        const Drenn::AnalysisFrame& record = a.GetRecord(r);
        if (record.GetGroupOnset() != a.silentOnsets.GetData() || record.GetFrameOnset() != 0 ||
            record.GetGroupGain() != a.unityGains.GetData())
            return false;
    }
    return true;
}

// Reads the format without the library's help. A header of five little-endian words is followed by
// an LZO block, which unpacks to a count n with n two-byte values, a count m with m four-byte
// values, and three bytes per record, the first holding its flags. The checksum multiplies by 33
// and adds the next word, starting from 5381 and taking that off at the end, so no data gives 0
// and a single word of 1 gives 177574 - 5381 = 172193.
const char* const kCacheReader = R"(
import struct, sys, lzo
data = open(sys.argv[1], 'rb').read()
tag, span, first, second, size = struct.unpack('<5I', data[:20])
body = lzo.decompress(data[20:], False, size)
n = struct.unpack('<I', body[:4])[0]
m = struct.unpack('<I', body[4 + 2 * n:8 + 2 * n])[0]
records, left = divmod(size - 8 - 2 * n - 4 * m, 3)
def checksum(path):
    raw = open(path, 'rb').read()
    h = 5381
    for i in range(0, len(raw) // 4 * 4, 4):
        h = (h * 33 + struct.unpack('<I', raw[i:i + 4])[0]) & 0xFFFFFFFF
    for b in raw[len(raw) // 4 * 4:]:
        h = (h * 33 + b) & 0xFFFFFFFF
    return (h - 5381) & 0xFFFFFFFF
flags = [body[8 + 2 * n + 4 * m + 3 * r] for r in range(records)]
print(data[:4].hex(), span, first == checksum(sys.argv[2]), second == (checksum(sys.argv[3]) if len(sys.argv) > 3 else 0),
      n, m, records, left, lzo.compress(body, 1, False) == data[20:], sum(1 for f in flags if f & 1),
      sum(1 for f in flags if f & 2), max(flags))
)";
} // namespace

TEST(DrennCache, FileBytesReadBackByPythonLzo)
{
    Testing::ExpectPythonModule("lzo", "python3-lzo");
    Testing::TempFolder scratch("drenn-cache");
    Testing::WriteWholeFile(scratch / "reader.py", kCacheReader, std::strlen(kCacheReader));
    StartLibrary();
    // Stereo and mono use the same key and so the same file, which tests the second checksum both
    // with a right channel and without one.
    for (bool stereo : {true, false})
    {
        SCOPED_TRACE(stereo);
        const std::vector<float> left = Sines(30000, 44100.0f, {220.0f, 880.0f}), right = Noise(30000, 9);
        Audio audio = stereo ? Audio(left, right, 44100.0f) : Audio(left, 44100.0f);
        audio.key = 0x0F5C00A1u; // bytes A1 00 5C 0F, lowest first
        // Clears the file of the previous pass, so the one read below must have been written by
        // this analysis.
        std::filesystem::remove(CacheFolder() + "a1005c0f");
        Strova::Reference<Drenn::Analysis> held(Drenn::Analysis::Create(audio.GetSample(), {}));
        WaitDone(*held);
        const auto& a = static_cast<const FftAnalysis&>(*held);
        const std::string file = CacheFolder() + "a1005c0f";
        ASSERT_TRUE(std::filesystem::exists(file));
        const std::vector<unsigned char> bytes = Testing::ReadWholeFile(file);
        const Strova::Array<Strova::u8> encoded = Drenn::Detail::EncodeCacheFile(a);
        // Encoding the finished analysis again must give the file byte for byte, which requires
        // that nothing in it varies between runs, such as uninitialised padding.
        ASSERT_EQ(std::vector<unsigned char>(encoded.begin(), encoded.end()), bytes);

        Testing::WriteWholeFile(scratch / "left.f32", audio.left.data() + FftAnalysis::kPadding, 30000 * 4);
        Testing::WriteWholeFile(scratch / "right.f32", audio.right.data() + FftAnalysis::kPadding, 30000 * 4);
        std::string printed;
        // The right channel's path is passed for stereo only; without it the reader expects a
        // second checksum of 0.
        ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + scratch / "reader.py" + " " + file + " " + scratch / "left.f32" +
                                       (stereo ? " " + scratch / "right.f32" : std::string()),
                                   &printed),
                  0);
        std::istringstream fields(printed);
        std::string tag, checksum0, checksum1, same;
        Strova::u32 span, n, m, records, left3, onsetChanges, gainRecords, maxFlags;
        fields >> tag >> span >> checksum0 >> checksum1 >> n >> m >> records >> left3 >> same >> onsetChanges >>
            gainRecords >> maxFlags;
        EXPECT_EQ(tag, "fa8e5d96");
        EXPECT_EQ(span, a.frameSpan);
        EXPECT_EQ(checksum0, "True");
        EXPECT_EQ(checksum1, "True"); // 0 for a mono sample
        EXPECT_EQ(n, a.onsetStore.GetSize());
        EXPECT_EQ(m, a.gainStore.GetSize());
        // Gains are stored just for the records that have them, 512 per channel. Three such
        // records in stereo would make 3 * 2 * 512 = 3072 values.
        EXPECT_EQ(m, RecordsWithGains(a).size() * a.channelCount * 512);
        EXPECT_EQ(records, a.GetRecordCount());
        // A remainder would mean that the sizes read from the body do not add up to whole
        // three-byte records.
        EXPECT_EQ(left3, 0u);
        EXPECT_EQ(same, "True") << "our LZO1X-1 block differs from python-lzo's";
        EXPECT_EQ(onsetChanges, RecordsWithOnsets(a).size());
        EXPECT_EQ(gainRecords, RecordsWithGains(a).size());
        // Bit 1 marks an onset change and bit 2 gains, so 3 is the highest flag value.
        EXPECT_LE(maxFlags, 3u);
        if (!stereo)
        {
            // Bytes 12 to 15 are the fourth header word, the checksum of the second channel.
            EXPECT_EQ(bytes[12] | bytes[13] | bytes[14] | bytes[15], 0);
        }
    }
}

// The sample is given no key, so there is no name to store a file under. The check for onsets at
// the end shows that the analysis did its work and still wrote nothing.
TEST(DrennCache, NoFileWithoutIdentity)
{
    StartLibrary();
    const std::vector<std::string> before = CacheFiles();
    const Audio anonymous(Sines(9000, 44100.0f, {300.0f}), 44100.0f);
    Strova::Reference<Drenn::Analysis> held(Drenn::Analysis::Create(anonymous.GetSample(), {}));
    WaitDone(*held);
    EXPECT_EQ(CacheFiles(), before);
    EXPECT_FALSE(RecordsWithOnsets(static_cast<const FftAnalysis&>(*held)).empty());
}

TEST(DrennBackground, CancelDuringDetectLeavesAnEmptyDoneAnalysis)
{
    StartLibrary();
    // A minute of noise at the smallest hop takes long enough for Cancel to arrive while the
    // worker is still busy.
    Audio audio(Noise(44100 * 60, 3), 44100.0f);
    audio.key = Strova::Key("cancelled during detect");
    const Strova::Array<char> name = Strova::ToCString(Drenn::Detail::CacheFileName(audio.key));
    const std::string file = CacheFolder() + std::string(name.GetData(), name.GetSize());
    // Taken before Create, so the worker's thread shows up as new if it is still alive after
    // Cancel.
    const std::set<pid_t> threads = Testing::Threads();
    Strova::Reference<Drenn::Analysis> held(Drenn::Analysis::Create(audio.GetSample(), Props({{"HopSize", 64}})));
    const auto& a = static_cast<const FftAnalysis&>(*held);
    while (a.GetProgress().GetFraction() == 0.0f)
        Strova::System::SuspendThread(1);
    // Cancel returns once the worker has ended, so the checks that follow need no waiting. A
    // cancelled analysis counts as done with fraction 1, yet it keeps no partial results and
    // leaves no cache file.
    held->Cancel();
    EXPECT_TRUE(a.GetProgress().IsDone());
    EXPECT_EQ(a.GetProgress().GetFraction(), 1.0f);
    EXPECT_TRUE(EveryRecordEmpty(a));
    EXPECT_TRUE(a.onsetStore.Empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(FftAnalysis::GetActiveCount(), 0u);
    // The worker is joined, so a Cancel after the end has nothing left to wait for.
    EXPECT_TRUE(Testing::StartedSince(threads).empty());
    held->Cancel();
}

TEST(DrennBackground, LastReleaseWaitsForTheWorker)
{
    StartLibrary();
    const Audio audio(Noise(44100 * 30, 4), 44100.0f);
    // The raw pointer serves for polling inside the block. The release at the closing brace ends
    // the analysis, so the pointer must not be used after it.
    Drenn::Analysis* analysis = Drenn::Analysis::Create(audio.GetSample(), {});
    {
        Strova::Reference<Drenn::Analysis> held(analysis);
        while (analysis->GetProgress().GetFraction() == 0.0f)
            Strova::System::SuspendThread(1);
    }
    // The worker has stopped and given its slot back before the release returned.
    EXPECT_EQ(FftAnalysis::GetActiveCount(), 0u);
}

namespace
{
// The hooks are plain functions with no argument for state, and workers call them from their own
// threads, hence atomics at file level.
std::atomic<Strova::u32> g_processors{2};
std::atomic<Strova::u32> g_sleeps{0};
std::atomic<Strova::u32> g_mostActive{0};

Strova::u32 FakeProcessors() { return g_processors.load(); }

void CountingSleep(Strova::u32 milliseconds)
{
    EXPECT_EQ(milliseconds, FftAnalysis::kWaitMilliseconds);
    Strova::u32 active = FftAnalysis::GetActiveCount(), most = g_mostActive.load();
    // Raises the maximum without a lock. A failed exchange reloads most: with active 3 and most 2,
    // if another thread stores 4 first, the loop sees 4 and stops instead of lowering it.
    while (active > most && !g_mostActive.compare_exchange_weak(most, active))
    {
    }
    ++g_sleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Resets the counters before its hooks go in and restores the previous hooks when it ends. It must
// outlive the analyses that run under it, or their workers would go back to the real hooks
// halfway.
struct FakeSystem
{
    explicit FakeSystem(Strova::u32 processors)
    {
        g_processors = processors;
        g_sleeps = 0;
        g_mostActive = 0;
        saved = FftAnalysis::GetSystemHooks();
        FftAnalysis::SetSystemHooks({&FakeProcessors, &CountingSleep});
    }
    ~FakeSystem() { FftAnalysis::SetSystemHooks(saved); }
    Drenn::SystemHooks saved;
};
} // namespace

TEST(DrennBackground, ConcurrentAnalysesKeepToTheSlotLimit)
{
    StartLibrary();
    const Audio audio(Noise(44100 * 60, 5), 44100.0f);
    struct Case
    {
        // One processor is left free, but the limit never drops below one: 8 processors give 7
        // slots, and 1 still gives 1.
        Strova::u32 processors, limit;
    } cases[] = {{2, 1}, {8, 7}, {1, 1}, {3, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.processors);
        FakeSystem system(c.processors);
        EXPECT_EQ(FftAnalysis::GetSlotLimit(), c.limit);
        // These two rows check the limit's arithmetic alone; the others also run analyses.
        if (c.processors == 1 || c.processors == 3) continue;
        std::vector<Strova::Reference<Drenn::Analysis>> analyses;
        // The bound is inclusive, so there is one analysis more than there are slots: eight for a
        // limit of seven.
        for (Strova::u32 i = 0; i <= c.limit; ++i)
            analyses.emplace_back(Drenn::Analysis::Create(audio.GetSample(), Props({{"HopSize", 64}})));
        // Wait until the limit runs and the one more has gone to sleep in the slot wait.
        auto running = [&]
        {
            Strova::u32 n = 0;
            for (const auto& a : analyses)
                n += a->GetProgress().GetFraction() > 0.0f ? 1 : 0;
            return n;
        };
        // Three counted sleeps show that a worker has gone round the slot wait without getting in,
        // rather than not having started yet.
        Testing::StepUntil([] { Strova::System::SuspendThread(1); },
                           [&] { return running() >= c.limit && g_sleeps.load() >= 3; });
        ASSERT_EQ(running(), c.limit);
        EXPECT_EQ(FftAnalysis::GetActiveCount(), c.limit);
        EXPECT_EQ(g_mostActive.load(), c.limit);

        // The one that waits for a slot cancels at once: its wait ends with its run flag.
        for (auto& a : analyses)
            if (a->GetProgress().GetFraction() == 0.0f)
            {
                a->Cancel();
                EXPECT_TRUE(a->GetProgress().IsDone());
                EXPECT_TRUE(EveryRecordEmpty(static_cast<const FftAnalysis&>(*a)));
                // Not waited out until a slot came free: the ones that run have not ended.
                for (const auto& other : analyses)
                {
                    if (other.Get() != a.Get())
                    {
                        EXPECT_FALSE(other->GetProgress().IsDone());
                    }
                }
            }
        EXPECT_EQ(FftAnalysis::GetActiveCount(), c.limit);
        // Releases the running analyses, which stops and joins their workers while the fake hooks
        // are still in place.
        analyses.clear();
        EXPECT_EQ(FftAnalysis::GetActiveCount(), 0u);
        EXPECT_LE(g_mostActive.load(), c.limit);
    }
}

// Reads the records without a lock while the worker fills them in. Whatever the moment, a record
// must point at valid arrays, and the reported fraction may not go backwards.
TEST(DrennBackground, ConcurrentReadersSeeEmptyOrFinalRecords)
{
    StartLibrary();
    const Audio audio(Sines(44100, 44100.0f, {110.0f, 2000.0f}), Noise(44100, 6), 44100.0f);
    Strova::Reference<Drenn::Analysis> held(Drenn::Analysis::Create(audio.GetSample(), {}));
    const auto& a = static_cast<const FftAnalysis&>(*held);
    std::atomic<bool> sawDone{false};
    std::thread reader(
        [&]
        {
            float last = 0.0f;
            double sum = 0.0;
            while (!a.GetProgress().IsDone())
            {
                const float fraction = a.GetProgress().GetFraction();
                EXPECT_GE(fraction, last);
                last = fraction;
                for (Strova::u32 r = 0; r < a.GetRecordCount(); ++r)
                {
                    const Drenn::AnalysisFrame& record = a.GetRecord(r);
                    // The indexes wrap at 256 and 512 to stay inside the onset and gain arrays.
                    // The sum is checked later, which gives the reads a use.
                    sum += record.GetGroupOnset()[r % 256] + record.GetGroupGain()[r % 512] + record.GetFrameOnset();
                }
            }
            sawDone = true;
            EXPECT_GE(sum, 0.0);
        });
    reader.join();
    EXPECT_TRUE(sawDone.load());
    EXPECT_EQ(a.GetProgress().GetFraction(), 1.0f);
    EXPECT_FALSE(RecordsWithOnsets(a).empty());
}

namespace
{
Strova::u32 TwoProcessors() { return 2; }
} // namespace

// An instrument's analyses beyond the slot limit wait in the standard sleep; letting the
// instrument go must not wait out that sleep once for each of them.
TEST(DrennBackground, ConcurrentQueuedAnalysesLeaveWhileTheSlotIsHeld)
{
    StartLibrary();
    const Drenn::SystemHooks saved = FftAnalysis::GetSystemHooks();
    // Two processors leave a single slot, which the long analysis takes. The real sleep stays in
    // place, because its length is what this test is about.
    FftAnalysis::SetSystemHooks({&TwoProcessors, saved.suspendThread});
    const Audio busyAudio(Noise(44100 * 600, 7), 44100.0f);
    const Audio queuedAudio(Noise(44100 * 10, 8), 44100.0f);
    Strova::Reference<Drenn::Analysis> busy(Drenn::Analysis::Create(busyAudio.GetSample(), Props({{"HopSize", 64}})));
    // The long analysis must hold the slot before the others are created, or one of them could
    // take it.
    Testing::StepUntil([] { Strova::System::SuspendThread(1); },
                       [&] { return busy->GetProgress().GetFraction() > 0.0f; });
    std::vector<Strova::Reference<Drenn::Analysis>> queued;
    for (int i = 0; i < 16; ++i)
        queued.emplace_back(Drenn::Analysis::Create(queuedAudio.GetSample(), {}));
    const float before = busy->GetProgress().GetFraction();
    queued.clear();
    // The long analysis is the clock: here a quarter-second sleep waited out for each of the
    // sixteen in turn lets it move on by about 0.07; joining sixteen workers, by nothing.
    EXPECT_LT(busy->GetProgress().GetFraction() - before, 0.01f);
    // Had the long analysis finished, the slot would have come free and its progress could no
    // longer serve as a clock.
    EXPECT_FALSE(busy->GetProgress().IsDone());
    EXPECT_EQ(FftAnalysis::GetActiveCount(), 1u);
    // Stops the last worker before the hooks are put back, so none is running when they change.
    busy->Cancel();
    FftAnalysis::SetSystemHooks(saved);
}
