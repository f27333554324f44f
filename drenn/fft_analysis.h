#pragma once
#include <cstdint>
#include "strova/system/base/atomic.h"
#include "drenn/drenn.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"
#include "strova/system/tasks/task.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Drenn
{
// The result of one frame. The worker replaces each field once, with a release store, while
// players read them; Get* load with acquire, so a reader sees the empty or the final value
// of each field together with the data it points to.
struct AnalysisFrame
{
    const u16* groupOnset;  // N/8 values: latest record with an onset in bins 4g .. 4g+3
    u16 frameOnset;         // latest record whose bins were all flagged
    const float* groupGain; // channelCount x N/4: desmear gain of entries 4g .. 4g+3

    const u16* GetGroupOnset() const { return Strova::System::AtomicLoad(groupOnset, Strova::System::kAcquire); }
    u16 GetFrameOnset() const { return Strova::System::AtomicLoad(frameOnset, Strova::System::kAcquire); }
    const float* GetGroupGain() const { return Strova::System::AtomicLoad(groupGain, Strova::System::kAcquire); }

    void Publish(const u16* onsets, u16 frame, const float* gains)
    {
        Strova::System::AtomicStore(groupOnset, onsets, Strova::System::kRelease);
        Strova::System::AtomicStore(frameOnset, frame, Strova::System::kRelease);
        Strova::System::AtomicStore(groupGain, gains, Strova::System::kRelease);
    }
};

// The analysis task's view of the processor: tests put in their own count and sleeper. A null
// sleeper is the standard wait for a slot, which a cancel cuts short.
struct SystemHooks
{
    u32 (*getNumProcessor)();
    void (*suspendThread)(u32 milliseconds);
};

// The record handed to the worker.
struct AnalysisProperties
{
    s32 horizontalAverage;
    s32 verticalAverageWidth;
    float threshold;
    s32 snap;
    s32 monoFill;
    u8 enhance;
};

// The analysis of one sample: its sizes, frame records and the stores they point into.
// Record r describes frame r - overlap; frame f is the block of 2048 samples of the
// 44.1 kHz signal that starts at f x analysisHop.
class FftAnalysis : public Analysis
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr u32 kN = 2048;
    static constexpr u32 kBins = kN / 2;
    static constexpr u32 kPadding = 16; // zero frames around each channel of a converted copy
    static constexpr u32 kWaitMilliseconds = 250;

    class Analyser;
    using Complex = Strova::Tuple<float, float>;

    FftAnalysis(const Sample& sample, const AnalysisProperties& properties, bool loopFlag, u32 hop);
    ~FftAnalysis() override;

    const AnalysisProgress& GetProgress() const override { return progress; }
    void Cancel() override;
    // Inside a ReleaseFromPlayer the last release only queues the analysis for CollectAnalyses.
    void OnDelete() const override;
    void GetTransients(u32, Transients&) const override {}

    // Fills the two time arrays of N floats (buffers, the second right after the first) and N
    // spectrum entries per channel of frame. Keeps no state: any thread may call it.
    // Samples at or past `end` read as silence.
    void GenerateFrame2(s32 frame, float* buffers, Complex* spectrum, s64 end = INT64_MAX) const;

    bool IsRunning() const { return Strova::System::AtomicLoad(running, Strova::System::kAcquire) != 0; }
    u32 GetRecordCount() const { return frameRecords.GetSize(); }
    const AnalysisFrame& GetRecord(u32 r) const { return frameRecords[r]; }
    const Strova::Array<wchar_t>& GetCacheFilePath() const { return cacheFilePath; }

    // Analyses that have passed the slot wait and not yet ended.
    static u32 st_nactive;
    static u32 GetActiveCount();
    static void SetSystemHooks(const SystemHooks& hooks);
    static SystemHooks GetSystemHooks();
    // max(1, processors - 1)
    static u32 GetSlotLimit();

    Sample workingSample;
    double rateRatio;
    const Plan* plan;
    bool loop;
    Sample sourceSample;
    u32 analysisHop;
    u32 frameSpan = 0;
    u32 frameCount = 0;
    u32 overlap = 0;
    u32 channelCount;
    u32 length44 = 0;
    Strova::Array<float> resampleBuffer;
    Strova::Array<u16> silentOnsets;
    Strova::Array<float> unityGains;
    Strova::Array<u16> onsetStore;
    Strova::Array<float> gainStore;
    Strova::Array<AnalysisFrame> frameRecords;
    AnalysisProgress progress;
    u8 running = 1;
    u8 converted = 0;
    Strova::Reference<Strova::System::Task> task;
    AnalysisProperties settings;
    u32 cacheHeader[4] = {0, 0, 0, 0};
    Strova::Array<wchar_t> cacheFilePath;
    Strova::Debug::Profiler* memoryProfiler = nullptr;
    Strova::Debug::Profiler* cachedSizeProfiler = nullptr;
    const FftAnalysis* releasedNext = nullptr; // the queue of analyses left to CollectAnalyses
    // The worker sleeps here while it waits for a slot; Cancel and the destructor wake it.
    std::mutex slotWaitLock;
    std::condition_variable slotWait;

    // The 44.1 kHz copy of the caller's audio, when its rate differs or it is shorter than N.
    void Convert();
    bool NeedsConversion() const { return sourceSample.sampleRate != 44100.0f || length44 < kN; }
    // Set (release) once workingSample holds the 44.1 kHz audio; until then players read
    // sourceSample through ConvertedRange.
    bool IsConverted() const { return Strova::System::AtomicLoad(converted, Strova::System::kAcquire) != 0; }
    // Samples from..from+count of channel c as the conversion makes them, from the caller's audio.
    void ConvertedRange(u32 c, s64 from, s64 count, float* out) const;
    void ProcessBG();
    // Clears the run flag and wakes the worker if it waits for a slot.
    void Stop();
    void WriteCache();
    void FinishBG();

    void SetFraction(float value) { progress.fraction.store(value, std::memory_order_release); }
    void MarkDone()
    {
        SetFraction(1.0f);
        progress.done.store(1, std::memory_order_release);
    }
};

namespace Detail
{
// The stage arguments of a property list (hop and loop are read apart).
AnalysisProperties ReadAnalysisProperties(const Properties& properties);
// Adds a sample to a profiler of the channel; profilers are shared with other workers.
void AddProfilerSample(Strova::Debug::Profiler& profiler, double value);
// The bytes of the cache file the analysis writes (header and compressed body).
Strova::Array<u8> EncodeCacheFile(const FftAnalysis& analysis);
// The cache file name of a key: its four bytes, lowest first, as lower-case digits.
Strova::Array<wchar_t> CacheFileName(u32 key);
// Any thread, lock-free: drops a player's reference. When it is the last, the analysis is
// told to stop and waits in a queue for CollectAnalyses instead of being destroyed here.
void ReleaseFromPlayer(const Analysis& analysis);
// Analyses waiting in that queue.
u32 GetReleasedCount();
} // namespace Detail
} // namespace Drenn
