/*
 * Runs the analysis of one sample on a worker task and manages its lifetime. Create checks the
 * sample, sizes the frame records and starts ProcessBG, which waits for one of a limited number of
 * slots, converts the audio to 44.1 kHz if needed, runs the analyser's stages in order and ends
 * with an optional cache file and the done signal. Records hold valid placeholder data from
 * construction on, so players can read them while the worker publishes results. A last reference
 * dropped by a player only queues the analysis; CollectAnalyses destroys it later, because
 * destruction waits for the worker.
 */
#include "drenn/fft_analysis.h"

#include "drenn/analyser.h"
#include "strova/core/convert.h"
#include "strova/data/checksum.h"
#include "strova/data/compression.h"
#include "strova/data/encoder.h"
#include "strova/data/hex.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/system/files/system_info.h"
#include "strova/system/base/thread.h"
#include "strova/system/base/time.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>

namespace Drenn
{
const Strova::ObjectClass FftAnalysis::kObjectType{&Strova::Object::kObjectType,
                                                   &Strova::RunTimeTypeIndex<FftAnalysis>::value, "FftAnalysis",
                                                   Strova::Key("FftAnalysis")};
// Shared by the workers of all analyses and changed only by atomic operations; each worker that
// raises it in ProcessBG must lower it again, or a slot is lost for good.
u32 FftAnalysis::st_nactive = 0;

namespace
{
constexpr u32 kCacheTag = 0x965D8EFAu;
constexpr double kMiB = 1048576.0;
// The flag store holds bins values per record in one array.
constexpr double kMaxRecords = static_cast<double>(0x7FFFFFFFu / FftAnalysis::kBins) - 1.0;

SystemHooks g_hooks = {&Strova::System::GetNumProcessor, nullptr};
// Profilers join and leave the channel's list and bump its counters; workers share them.
std::mutex g_profilerLock;

double Seconds() { return Strova::System::GetHighResTime() / 1000.0; }

Strova::Debug::Profiler* MakeProfiler(const char* name)
{
    std::lock_guard<std::mutex> lock(g_profilerLock);
    return new (*Strova::Detail::kStandardAllocator) Strova::Debug::Profiler(log, Strova::MakeView(name), 2);
}

// Four-point third-order Hermite interpolation between x0 and x1.
inline float Hermite(float xm, float x0, float x1, float x2, float t)
{
    // The cubic passes through x0 at t = 0 and x1 at t = 1. For the values 0, 1, 2, 3, c1 is 1 and
    // both a and b are 0, so t = 0.5 gives 1.5.
    const float c1 = 0.5f * (x1 - xm);
    const float v = x0 - x1;
    const float w = c1 + v;
    const float a = w + v + 0.5f * (x2 - x0);
    const float b = w + a;
    return ((a * t - b) * t + c1) * t + x0;
}
} // namespace

namespace Detail
{
AnalysisProperties ReadAnalysisProperties(const Properties& properties)
{
    AnalysisProperties settings;
    settings.horizontalAverage = GetProperty(properties, kHorizontalAverage);
    settings.verticalAverageWidth = GetProperty(properties, kVerticalAverageWidth);
    // GetProperty limits the index to 0..6, which keeps this lookup inside the table; the default
    // index 1 gives 1.5.
    settings.threshold = kThresholds[GetProperty(properties, kThreshold)];
    settings.snap = GetProperty(properties, kSnap);
    settings.monoFill = GetProperty(properties, kMonoFill);
    settings.enhance = GetProperty(properties, kEnhance) != 0;
    return settings;
}

void AddProfilerSample(Strova::Debug::Profiler& profiler, double value)
{
    std::lock_guard<std::mutex> lock(g_profilerLock);
    profiler.AddSample(value);
}

Strova::Array<wchar_t> CacheFileName(u32 key)
{
    // Shifting the bytes out one by one makes the name independent of the machine's byte order:
    // key 0x00001505 gives "05150000".
    u8 bytes[4] = {static_cast<u8>(key), static_cast<u8>(key >> 8), static_cast<u8>(key >> 16),
                   static_cast<u8>(key >> 24)};
    return Strova::ToWString(Strova::Data::BytesToHex(Strova::ArrayViewOfType<const u8>(bytes, 4), false));
}

// The body holds the onset store, the gain store and then one flag byte and frame onset per
// record. The flags rest on pointer identity, not on contents: bit 0 means the record's onset
// block differs from that of the record before, bit 1 that its gains are not the shared unity
// block. The first record is compared with silentOnsets, so leading records without onsets leave
// bit 0 clear.
Strova::Array<u8> EncodeCacheFile(const FftAnalysis& analysis)
{
    Strova::Array<u8> body;
    Strova::Data::Encoder out(body);
    out.Append(analysis.onsetStore.GetSize());
    out.Append(analysis.onsetStore.GetData(), analysis.onsetStore.GetSize() * 2);
    out.Append(analysis.gainStore.GetSize());
    out.Append(analysis.gainStore.GetData(), analysis.gainStore.GetSize() * 4);
    const u16* previous = analysis.silentOnsets.GetData();
    for (const AnalysisFrame& record : analysis.frameRecords)
    {
        const u16* onsets = record.GetGroupOnset();
        u8 flags = 0;
        if (onsets != previous) flags |= 1;
        if (record.GetGroupGain() != analysis.unityGains.GetData()) flags |= 2;
        previous = onsets;
        out.Append(flags);
        out.Append(record.GetFrameOnset());
    }
    Strova::Array<u8> file;
    Strova::Data::Encoder header(file);
    // The header goes in front uncompressed, so the tag, span and checksums can be read without
    // unpacking the body.
    header.Append(analysis.cacheHeader, sizeof analysis.cacheHeader);
    file.Push(Strova::Data::Compress(*Strova::Data::kLZO, body.GetView()).GetView());
    return file;
}
} // namespace Detail

Analysis* Analysis::Create(const Sample& sample, const Properties& properties)
{
    CollectAnalyses();
    Library& library = Detail::GetLibrary();
    if (sample.frames < 2049 || !sample.channels[0]) return &library.nullAnalysis;
    // A rate that is not a positive number gives no length to analyse.
    if (!(sample.sampleRate > 0.0f) || !std::isfinite(sample.sampleRate)) return &library.nullAnalysis;
    const u32 hop = static_cast<u32>(Detail::GetProperty(properties, kHopSize));
    // The length in 44.1 kHz frames: 96000 frames at 96 kHz give 44100. It stays a double so that
    // the limit below is tested before anything is narrowed to 32 bits.
    const double length = std::trunc(static_cast<double>(sample.frames) * (44100.0 / sample.sampleRate));
    // Longer than the working arrays can hold.
    if (length / hop + 2.0 * FftAnalysis::kN / hop + 1.0 > kMaxRecords) return &library.nullAnalysis;

    FftAnalysis* analysis = new (*Strova::Detail::kStandardAllocator)
        FftAnalysis(sample, Detail::ReadAnalysisProperties(properties), Detail::GetProperty(properties, kLoop) != 0, hop);
    try
    {
        analysis->task = Strova::System::Task::Create([analysis](const auto&) { analysis->ProcessBG(); },
                                                      Strova::System::kPriorityNormal,
                                                      *Strova::Detail::kStandardAllocator);
    }
    catch (...)
    {
        delete analysis;
        throw;
    }
    return analysis;
}

FftAnalysis::FftAnalysis(const Sample& sample, const AnalysisProperties& properties, bool loopFlag, u32 hop)
    : workingSample(sample), rateRatio(44100.0 / sample.sampleRate), plan(&Detail::GetLibrary().plan),
      loop(loopFlag), sourceSample(sample), analysisHop(hop), channelCount(sample.stereo ? 2 : 1),
      settings(properties)
{
    m_class = &kObjectType;
    // A stereo sample without a right channel is analysed as mono.
    if (!sample.channels[1]) workingSample.stereo = sourceSample.stereo = 0;
    // Computed again because the initialiser used the caller's stereo flag, which the line above
    // may have cleared.
    channelCount = workingSample.stereo ? 2 : 1;
    memoryProfiler = MakeProfiler("Analysis/Memory");
    cachedSizeProfiler = MakeProfiler("Analysis/CachedSize");

    workingSample.sampleRate = 44100.0f;
    length44 = static_cast<u32>(static_cast<double>(sample.frames) * rateRatio);
    // With 44100 frames at 44.1 kHz and a hop of 128, overlap is 16, frameCount 344 and frameSpan
    // 361, and there are 377 records. The first 16 records describe frames that start before the
    // sample.
    overlap = kN / analysisHop;
    frameCount = std::max(1u, length44 / analysisHop);
    frameSpan = overlap + frameCount + 1;
    frameRecords.SetSize(2 * overlap + frameCount + 1);
    unityGains.SetSize(channelCount * kN);
    std::fill(unityGains.begin(), unityGains.end(), 1.0f);
    silentOnsets.SetSize(kBins);
    // Every record points at readable blocks before the worker starts, so a player never meets a
    // null pointer in a frame not yet analysed.
    for (AnalysisFrame& record : frameRecords)
        record = {silentOnsets.GetData(), 0, unityGains.GetData()};
    workingSample.frames = length44;
    // A plain write is enough here, as no other thread knows the object yet.
    converted = NeedsConversion() ? 0 : 1;
}

FftAnalysis::~FftAnalysis()
{
    Stop();
    task->Wait();
    // Taken only after the wait: the worker needs this lock to add its profiler samples, so
    // holding it while waiting would deadlock.
    std::lock_guard<std::mutex> lock(g_profilerLock);
    delete memoryProfiler;
    delete cachedSizeProfiler;
}

void FftAnalysis::Stop()
{
    Strova::System::AtomicStore(running, 0, Strova::System::kRelease);
    // The worker looks at the flag under the lock before it sleeps, so the wake cannot fall
    // between its look and its sleep.
    {
        std::lock_guard<std::mutex> lock(slotWaitLock);
    }
    slotWait.notify_one();
}

void FftAnalysis::Cancel()
{
    Stop();
    task->Wait();
}

namespace
{
thread_local bool t_releasingFromPlayer = false;
// Pushed by any thread, taken whole by the main thread, so no node is popped alone (no ABA).
std::atomic<const FftAnalysis*> g_released{nullptr};
std::atomic<u32> g_releasedCount{0};
} // namespace

// Decides between destroying and queueing by the thread's own flag, so a release on another thread
// at the same moment is not affected.
void FftAnalysis::OnDelete() const
{
    if (!t_releasingFromPlayer)
    {
        Analysis::OnDelete();
        return;
    }
    // Only the flag is cleared; no lock is taken and nobody is woken, which keeps this path
    // lock-free. A worker in the standard slot wait notices after at most about 250 ms.
    Strova::System::AtomicStore(const_cast<FftAnalysis*>(this)->running, 0, Strova::System::kRelease);
    // A failed exchange reloads head, so the link is written again on each try. The release order
    // makes the link visible to whoever takes the queue.
    const FftAnalysis* head = g_released.load(std::memory_order_relaxed);
    do
        const_cast<FftAnalysis*>(this)->releasedNext = head;
    while (!g_released.compare_exchange_weak(head, this, std::memory_order_release, std::memory_order_relaxed));
    g_releasedCount.fetch_add(1, std::memory_order_relaxed);
}

namespace Detail
{
void ReleaseFromPlayer(const Analysis& analysis)
{
    t_releasingFromPlayer = true;
    analysis.ReleaseAtomic();
    t_releasingFromPlayer = false;
}

u32 GetReleasedCount() { return g_releasedCount.load(std::memory_order_relaxed); }
} // namespace Detail

void CollectAnalyses()
{
    // Takes the whole queue at once; acquire pairs with the release of the push, so the links read
    // below are complete.
    const FftAnalysis* next = g_released.exchange(nullptr, std::memory_order_acquire);
    while (next)
    {
        const FftAnalysis* analysis = next;
        // The link must be read before the analysis that holds it is destroyed.
        next = analysis->releasedNext;
        g_releasedCount.fetch_sub(1, std::memory_order_relaxed);
        // The qualified call bypasses the override that could queue the analysis again.
        analysis->Analysis::OnDelete();
    }
}

u32 FftAnalysis::GetActiveCount() { return Strova::System::AtomicLoad(st_nactive); }
void FftAnalysis::SetSystemHooks(const SystemHooks& hooks) { g_hooks = hooks; }
SystemHooks FftAnalysis::GetSystemHooks() { return g_hooks; }

u32 FftAnalysis::GetSlotLimit()
{
    const u32 processors = g_hooks.getNumProcessor();
    // Eight processors give 7 slots. Testing before subtracting keeps a count of 0 from wrapping
    // round, so there is at least one slot and waiting workers can get on.
    return processors > 2 ? processors - 1 : 1;
}

namespace
{
struct Conversion
{
    // Source frames per output frame: 0.5 for a 22050 Hz source, so 1000 source frames become 2000
    // outputs.
    float step;
    u32 count;
};

Conversion ConversionOf(const Sample& source, u32 length44)
{
    const u32 capacity = std::max(length44, FftAnalysis::kN);
    const float step = source.sampleRate / 44100.0f;
    const float outputs = static_cast<float>(source.frames) / step;
    // Rounding of the float count must not take the output past the channel's block.
    return {step, outputs < static_cast<float>(capacity) ? static_cast<u32>(outputs) : capacity};
}

float ResampleAt(const float* source, u64 frames, double position)
{
    const u64 readable = frames + 2;
    auto at = [source, readable](u64 i) { return i < readable ? source[i] : 0.0f; };
    const u64 i = static_cast<u64>(position);
    const float t = static_cast<float>(position - static_cast<double>(i));
    const float x0 = at(i);
    return Hermite(i > 0 ? at(i - 1) : x0, x0, at(i + 1), at(i + 2), t);
}
} // namespace

void FftAnalysis::Convert()
{
    if (!NeedsConversion()) return;
    const u32 blockSize = std::max(length44, kN) + 2 * kPadding;
    resampleBuffer.SetSize(channelCount * blockSize);
    const Conversion conversion = ConversionOf(sourceSample, length44);
    for (u32 c = 0; c < channelCount; ++c)
    {
        const float* source = sourceSample.channels[c];
        // Each channel starts after its own leading padding. With length44 = 44100 a block is
        // 44132 floats, so the channels start at 16 and 44148.
        float* out = resampleBuffer.GetData() + c * blockSize + kPadding;
        // The step has a float's 24 significant bits, so summing it in a double stays exact for up
        // to 2^29 outputs. That is why ConvertedRange, which multiplies instead, lands on the same
        // positions.
        double position = 0.0;
        for (u32 k = 0; k < conversion.count; ++k, position += conversion.step)
            out[k] = ResampleAt(source, sourceSample.frames, position);
        workingSample.channels[c] = out;
    }
    // Must follow the channel pointers: a player that sees the flag reads through them.
    Strova::System::AtomicStore(converted, 1, Strova::System::kRelease);
}

// Gives players the converted signal before Convert has finished. The range may reach outside the
// signal: from = -2 and count = 4 give two zeros, then outputs 0 and 1.
void FftAnalysis::ConvertedRange(u32 c, s64 from, s64 count, float* out) const
{
    const Conversion conversion = ConversionOf(sourceSample, length44);
    for (s64 i = 0; i < count; ++i)
    {
        const s64 k = from + i;
        out[i] = k < 0 || k >= static_cast<s64>(conversion.count)
                     ? 0.0f
                     : ResampleAt(sourceSample.channels[c], sourceSample.frames,
                                  static_cast<double>(k) * static_cast<double>(conversion.step));
    }
}

void FftAnalysis::ProcessBG()
{
    Strova::Debug::Print(log, "ProcessBG");
    const double start = Seconds();

    // Wait for a slot; a cleared run flag ends the wait, so Cancel never waits on other analyses.
    const u32 limit = GetSlotLimit();
    bool slot = false;
    while (IsRunning())
    {
        u32 active = Strova::System::AtomicLoad(st_nactive);
        // The exchange succeeds only if the count is still the one just tested, so two workers
        // cannot both take the last slot.
        if (active < limit &&
            Strova::System::AtomicCompareExchange(st_nactive, active, active + 1, Strova::System::kSequential, Strova::System::kSequential))
        {
            slot = true;
            break;
        }
        // Another worker changed the count first but a slot may still be free, so try again
        // without sleeping.
        if (active < limit) continue;
        if (g_hooks.suspendThread)
        {
            g_hooks.suspendThread(kWaitMilliseconds);
            continue;
        }
        std::unique_lock<std::mutex> lock(slotWaitLock);
        slotWait.wait_for(lock, std::chrono::milliseconds(kWaitMilliseconds), [this] { return !IsRunning(); });
    }
    // Stopped before getting a slot: the count was never raised and must not be lowered, but
    // anyone polling still needs the end signal.
    if (!slot)
    {
        MarkDone();
        return;
    }

    Convert();
    // The checksums cover the converted audio, so this has to come after Convert. A mono sample
    // leaves the fourth word at 0.
    cacheHeader[0] = kCacheTag;
    cacheHeader[1] = frameSpan;
    for (u32 c = 0; c < channelCount; ++c)
        cacheHeader[2 + c] = Strova::Data::CalculateChecksum32(Strova::ArrayViewOfType<const u8>(
            reinterpret_cast<const u8*>(workingSample.channels[c]), length44 * 4));
    cacheFilePath = Detail::GetLibrary().cachePath;
    cacheFilePath.Push(Detail::CacheFileName(workingSample.key).GetView());

    {
        Analyser analyser(*this);
        // The stages capture this copy by value and the analyser by reference; they run inside
        // this block, while the analyser exists.
        const AnalysisProperties p = settings;
        analyser.stages.Push([&analyser, p] { analyser.Detect(p.horizontalAverage, p.verticalAverageWidth, p.threshold); });
        analyser.stages.Push([&analyser] { analyser.InsertFirst(); });
        // A setting of 0 leaves its stage out altogether.
        if (p.snap) analyser.stages.Push([&analyser, p] { analyser.HorizontalSnap(p.snap); });
        if (p.monoFill) analyser.stages.Push([&analyser, p] { analyser.MonoFill(p.monoFill); });
        if (p.enhance)
        {
            if (workingSample.stereo)
                analyser.stages.Push([&analyser] { analyser.Enhance<true>(); });
            else
                analyser.stages.Push([&analyser] { analyser.Enhance<false>(); });
        }
        analyser.stages.Push([&analyser] { analyser.Fold(); });
        // Audio without identity would share one file name, so it is not saved. The write comes
        // before FinishBG, so the save has been tried by the time done is set.
        if (workingSample.key != 5381) analyser.stages.Push([this] { WriteCache(); });
        analyser.stages.Push([this] { FinishBG(); });

        for (const auto& stage : analyser.stages)
        {
            // Once the flag is cleared no further stage starts, so a stopped analysis may end
            // without a cache file.
            if (!IsRunning()) break;
            stage();
        }
        // Worked out from the sizes, not measured: 8 bytes for each of N complex values per record
        // and channel. 377 mono records come to about 5.89 MiB.
        const double cached = static_cast<double>(frameRecords.GetSize()) * channelCount * kN * 8;
        Detail::AddProfilerSample(*cachedSizeProfiler, cached / kMiB);
        // Reached after a stop as well, since the loop above is left by break and not by return.
        Strova::System::AtomicDecrement(st_nactive);
    }
    Strova::Debug::Print(log, "ProcessBG", Strova::ToCString(Seconds() - start, 3));
}

void FftAnalysis::WriteCache()
{
    const Strova::Array<u8> file = Detail::EncodeCacheFile(*this);
    Detail::AddProfilerSample(*cachedSizeProfiler, file.GetSize() / kMiB);
    // Nothing reads the file back: a failed save only loses the copy.
    Strova::File::Save(cacheFilePath.GetView(), file.GetView());
}

void FftAnalysis::FinishBG()
{
    // Counts 2 bytes per onset, 24 per record (two 8-byte pointers and a padded 16-bit value) and
    // 4 per gain.
    const double bytes = 2.0 * onsetStore.GetSize() + 24.0 * frameRecords.GetSize() + 4.0 * gainStore.GetSize();
    Detail::AddProfilerSample(*memoryProfiler, bytes / kMiB);
    // Comes last, so whoever sees done also sees everything the worker wrote before it.
    MarkDone();
}
} // namespace Drenn
