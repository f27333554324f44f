#include "dsp/wav_reader.h"

#include "dsp/sample.h"
#include "dsp/sample_loads.h"
#include "dsp/simd_dispatch.h"
#include "strova/file/log.h"
#include "strova/file/riff.h"
#include "strova/system/memory.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace DSP
{
namespace
{
using Strova::u16;
using Strova::u32;
using Strova::u8;

// 1 / 32767 as the readers have always rounded it.
const float k16BitScale = std::bit_cast<float>(0x38000100u);
constexpr double k24BitScale = 1.0 / 2147483647.0;

// A chunk's bytes under its four-character code; empty when it is absent.
Strova::ArrayViewOfType<const u8> FindChunk(const Strova::Data::Dynamic& chunks, const char (&code)[5])
{
    return Strova::File::Detail::FindChunk(chunks, Strova::Key(Strova::File::MakeID(code)));
}

u16 LittleU16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 LittleU32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u16 BigU16(const u8* p) { return static_cast<u16>(p[0] << 8 | p[1]); }
u32 BigU32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

// Subnormal, infinite and NaN points become a zero of their sign, by their bits: the sample is
// then the same whatever floating-point mode the process runs in, and holds no value that
// would stay NaN or infinite through every later stage.
constexpr u32 kExponentBits = 0x7F800000u, kSignBit = 0x80000000u;
inline u32 Settled(u32 bits)
{
    const u32 exponent = bits & kExponentBits;
    return exponent == 0 || exponent == kExponentBits ? bits & kSignBit : bits;
}

template <bool kBig> struct Point
{
    static float Int16(const u8* p)
    {
        const Strova::s16 v = static_cast<Strova::s16>(kBig ? BigU16(p) : LittleU16(p));
        return static_cast<float>(v) * k16BitScale;
    }
    static float Int24(const u8* p)
    {
        const u32 bits = kBig ? (u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8)
                              : (u32(p[2]) << 24 | u32(p[1]) << 16 | u32(p[0]) << 8);
        return static_cast<float>(static_cast<double>(static_cast<Strova::s32>(bits)) * k24BitScale);
    }
    static float Float32(const u8* p) { return std::bit_cast<float>(Settled(kBig ? BigU32(p) : LittleU32(p))); }
};

void Load_Null(const u8*, float* const* channels, u32 frames, u32 count)
{
    for (u32 c = 0; c < count; ++c)
        std::memset(channels[c], 0, sizeof(float) * frames);
}

// Four values of little-endian 16-bit codes or floats as floats.
inline __m128 Load4(const u8* p, std::integral_constant<int, 2>)
{
    __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(codes, codes), 16);
    return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(k16BitScale));
}
inline __m128 Load4(const u8* p, std::integral_constant<int, 4>)
{
    // The exponent field plus one, as a signed number, is above 1 only for normal values: a zero
    // field gives 1 and the all-ones one wraps negative. Others keep only their sign.
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lowest = _mm_set1_epi32(0x00800000);
    const __m128i exponent = _mm_and_si128(bits, _mm_set1_epi32(static_cast<int>(kExponentBits)));
    const __m128i normal = _mm_cmpgt_epi32(_mm_add_epi32(exponent, lowest), lowest);
    return _mm_castsi128_ps(
        _mm_and_si128(bits, _mm_or_si128(normal, _mm_set1_epi32(static_cast<int>(kSignBit)))));
}
// 24-bit codes through a 4-byte read each (one byte past the fourth: the caller leaves a frame after
// the block), scaled in double precision as Int24 does.
inline __m128 Load4(const u8* p, std::integral_constant<int, 3>)
{
    __m128i v = _mm_slli_epi32(_mm_setr_epi32(static_cast<int>(LittleU32(p)), static_cast<int>(LittleU32(p + 3)),
                                              static_cast<int>(LittleU32(p + 6)), static_cast<int>(LittleU32(p + 9))),
                               8);
    const __m128d scale = _mm_set1_pd(k24BitScale);
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), scale));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(v, v)), scale));
    return _mm_movelh_ps(lo, hi);
}

// Mono and stereo little-endian 16-bit, 24-bit and float files convert four frames at a time;
// the results are those of the general loop.
template <int kBytes, float (*kRead)(const u8*), u32 kChannels>
void LoadFixed(const u8* source, float* const* channels, u32 frames, u32)
{
    float* out[kChannels];
    for (u32 c = 0; c < kChannels; ++c)
        out[c] = channels[c];
    u32 f = 0;
    constexpr bool kPacked = (kRead == &Point<false>::Int16 || kRead == &Point<false>::Int24 ||
                              kRead == &Point<false>::Float32);
    if constexpr (kPacked)
    {
        const std::integral_constant<int, kBytes> width;
        // 24-bit blocks read a byte past their end, so one frame stays for the loop below.
        constexpr u32 kAfter = kBytes == 3 ? 1 : 0;
        for (; f + 4 + kAfter <= frames; f += 4, source += 4 * kChannels * kBytes)
        {
            if constexpr (kChannels == 1)
                _mm_storeu_ps(out[0] + f, Load4(source, width));
            else
            {
                __m128 a = Load4(source, width), b = Load4(source + 4 * kBytes, width);
                _mm_storeu_ps(out[0] + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
                _mm_storeu_ps(out[1] + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            }
        }
    }
    for (; f < frames; ++f)
        for (u32 c = 0; c < kChannels; ++c, source += kBytes)
            out[c][f] = kRead(source);
}

#if defined(__x86_64__)
// Stereo little-endian floats eight frames at a time, settled as Load4 does: the split is most
// of a float file's load once the file is read.
__attribute__((target("avx2"))) inline __m256 Settle8(const u8* p)
{
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i lowest = _mm256_set1_epi32(0x00800000);
    const __m256i exponent = _mm256_and_si256(bits, _mm256_set1_epi32(static_cast<int>(kExponentBits)));
    const __m256i normal = _mm256_cmpgt_epi32(_mm256_add_epi32(exponent, lowest), lowest);
    return _mm256_castsi256_ps(
        _mm256_and_si256(bits, _mm256_or_si256(normal, _mm256_set1_epi32(static_cast<int>(kSignBit)))));
}
// Eight frames from source into left and right.
__attribute__((target("avx2"))) inline void SplitStereo8(const u8* source, float* left, float* right)
{
    const __m256 a = Settle8(source), b = Settle8(source + 32);
    // Each half picks frames 0 1 4 5 | 2 3 6 7; the permute puts them in order.
    const __m256d l = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256d r = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm256_storeu_ps(left, _mm256_castpd_ps(_mm256_permute4x64_pd(l, _MM_SHUFFLE(3, 1, 2, 0))));
    _mm256_storeu_ps(right, _mm256_castpd_ps(_mm256_permute4x64_pd(r, _MM_SHUFFLE(3, 1, 2, 0))));
}
__attribute__((target("avx2"))) void LoadStereoFloatAvx2(const u8* source, float* const* channels, u32 frames, u32)
{
    float* const left = channels[0];
    float* const right = channels[1];
    // The two halves go side by side: two streams through memory keep more reads in flight than
    // one, which a long file read from the page cache's scattered pages waits on.
    const u32 half = frames / 16 * 8;
    const u8* const second = source + std::size_t(half) * 8;
    for (u32 f = 0; f < half; f += 8)
    {
        SplitStereo8(source + std::size_t(f) * 8, left + f, right + f);
        SplitStereo8(second + std::size_t(f) * 8, left + half + f, right + half + f);
    }
    u32 f = 2 * half;
    source += std::size_t(f) * 8;
    for (; f + 8 <= frames; f += 8, source += 64)
        SplitStereo8(source, left + f, right + f);
    for (; f < frames; ++f, source += 8)
    {
        left[f] = Point<false>::Float32(source);
        right[f] = Point<false>::Float32(source + 4);
    }
}
// The split of a sample too large to stay in the cache: stores that bypass it write each line
// without reading it first, a third of the memory traffic of a long load. Such stores need aligned
// addresses, and the two channels lie apart by any number of frames: the left one is reached by a
// few frames first, the right one is written in aligned blocks made from two successive vectors.
__attribute__((target("avx2"))) void StreamStereoFloatAvx2(const u8* source, float* const* channels, u32 frames, u32)
{
    float* const left = channels[0];
    float* const right = channels[1];
    const u32 head = std::min<u32>(frames, ((32 - (reinterpret_cast<std::uintptr_t>(left) & 31)) & 31) / 4);
    u32 f = head;
    for (u32 g = 0; g < head; ++g)
    {
        left[g] = Point<false>::Float32(source + std::size_t(g) * 8);
        right[g] = Point<false>::Float32(source + std::size_t(g) * 8 + 4);
    }
    // How many floats right + f lies past an aligned address.
    const u32 skew = static_cast<u32>(reinterpret_cast<std::uintptr_t>(right + f) & 31) / 4;
    const __m256i turn = _mm256_sub_epi32(_mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15), _mm256_set1_epi32(int(skew)));
    const __m256i fromNew = _mm256_cmpgt_epi32(_mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8), _mm256_set1_epi32(int(skew)));
    __m256 last = _mm256_setzero_ps();
    const u32 end = f + (frames - f) / 8 * 8;
    for (; f < end; f += 8)
    {
        const u8* const from = source + std::size_t(f) * 8;
        const __m256 a = Settle8(from), b = Settle8(from + 32);
        const __m256d l = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256d r = _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm256_stream_ps(left + f, _mm256_castpd_ps(_mm256_permute4x64_pd(l, _MM_SHUFFLE(3, 1, 2, 0))));
        const __m256 next = _mm256_castpd_ps(_mm256_permute4x64_pd(r, _MM_SHUFFLE(3, 1, 2, 0)));
        if (skew == 0)
            _mm256_stream_ps(right + f, next);
        else if (f == head)
            _mm256_storeu_ps(right + f, next);
        else
            // The aligned block holding the last vector's end and the start of this one.
            _mm256_stream_ps(right + f - skew,
                             _mm256_blendv_ps(_mm256_permutevar8x32_ps(last, turn),
                                              _mm256_permutevar8x32_ps(next, turn), _mm256_castsi256_ps(fromNew)));
        last = next;
    }
    // The last vector's end, which no aligned block took.
    if (skew != 0 && end > head) _mm256_storeu_ps(right + end - 8, last);
    for (; f < frames; ++f)
    {
        left[f] = Point<false>::Float32(source + std::size_t(f) * 8);
        right[f] = Point<false>::Float32(source + std::size_t(f) * 8 + 4);
    }
    // Those stores are not ordered with later ones: whoever is handed the sample must see them.
    _mm_sfence();
}
#endif

template <int kBytes, float (*kRead)(const u8*)>
void LoadGeneral(const u8* source, float* const* channels, u32 frames, u32 count)
{
    for (u32 f = 0; f < frames; ++f)
        for (u32 c = 0; c < count; ++c, source += kBytes)
            channels[c][f] = kRead(source);
}

template <int kBytes, float (*kRead)(const u8*)>
constexpr Detail::LoadFn kRow[9] = {
    &Load_Null,
    &LoadFixed<kBytes, kRead, 1>,
    &LoadFixed<kBytes, kRead, 2>,
    &LoadGeneral<kBytes, kRead>,
    &LoadGeneral<kBytes, kRead>,
    &LoadGeneral<kBytes, kRead>,
    &LoadGeneral<kBytes, kRead>,
    &LoadGeneral<kBytes, kRead>,
    &LoadGeneral<kBytes, kRead>,
};

// Rejects what the converters and the sample layout cannot hold.
void CheckLayout(u32 channels, int bytesPerSample)
{
    if (bytesPerSample <= 0) throw "bytedepth = 0";
    if (bytesPerSample > 4) throw "unsupported";
    if (channels == 0 || channels > Sample::kMaxChannels) throw "unsupported channel count";
}

// Bytes a WAV sample point takes: what the block align gives each channel, since 20 bits sit in
// 3 bytes; 0 below 8 bits. A block align too narrow for the bits is refused.
int ContainerWidth(u32 bits, u32 blockAlign, u32 channels)
{
    if (bits < 8) return 0;
    const u32 width = (bits + 7) / 8;
    if (blockAlign == 0 || channels == 0) return static_cast<int>(width);
    if (blockAlign % channels != 0 || blockAlign / channels < width) throw "unsupported";
    return static_cast<int>(blockAlign / channels);
}

// The sample data: bytes in memory, or a chunk left in its file.
struct Body
{
    Strova::ArrayViewOfType<const u8> bytes;
    const Detail::FileRegion* region = nullptr;

    u32 GetSize() const { return region ? region->size : bytes.GetSize(); }
    // The first count bytes (at most 8) into head; false when they could not be read.
    bool ReadHead(u8* head, u32 count) const
    {
        if (!region) return std::memcpy(head, bytes.GetData(), count), true;
        region->file->SetPosition(region->offset);
        return region->file->Read(head, count) == count;
    }
};

Body FindBody(const Strova::Data::Dynamic& chunks, const char (&code)[5])
{
    const Strova::Key key(Strova::File::MakeID(code));
    Strova::Object* found = nullptr;
    chunks.OnQueryObject(Strova::Address(Detail::FileChunk::GetTypeIndex(), key), found);
    if (found) return {{}, &static_cast<Detail::FileChunk*>(found)->GetValue()};
    return {Strova::File::Detail::FindChunk(chunks, key), nullptr};
}

// Memory the allocator has held before is mapped already, and asking the kernel to map it again
// costs a walk of every page: the first and last whole pages stand for the rest.
bool Mapped(void* block, std::size_t size)
{
#if defined(__linux__)
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1), end = (start + size) & ~(page - 1);
    if (end <= first) return true;
    unsigned char head = 0, tail = 0;
    return mincore(reinterpret_cast<void*>(first), page, &head) == 0 && (head & 1) &&
           mincore(reinterpret_cast<void*>(end - page), page, &tail) == 0 && (tail & 1);
#else
    (void)block;
    (void)size;
    return false;
#endif
}

constexpr u32 kPageBytes = 4096;
// Blocks of the file go through this much memory, whatever the sample's length: large enough
// that the reads cost little beside the copies, small enough to stay in the cache for the split.
constexpr u32 kBlockBytes = (1u << 18) - 2 * kPageBytes;

// The kernel's copy out of the page cache runs several times slower on some processors when the
// destination sits a few bytes past the source within a page: each block is read to half a page
// from its file position, where the copy runs fastest.
u8* ReadTarget(u8* block, Strova::u64 position)
{
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(block);
    return block + ((static_cast<std::uintptr_t>(position) + kPageBytes / 2 - from) & (kPageBytes - 1));
}

// Page faults the calling thread has taken so far; 0 where the system does not count them.
Strova::u64 ThreadFaults()
{
#if defined(__linux__) && defined(RUSAGE_THREAD)
    struct rusage usage;
    if (getrusage(RUSAGE_THREAD, &usage) == 0)
        return Strova::u64(usage.ru_minflt) + Strova::u64(usage.ru_majflt);
#endif
    return 0;
}

// The kernel maps a file's pages around each fault: a whole large folio, or a window of 64 KiB
// of small pages. A file written a few KiB at a time (by sox, or copied in small writes) sits in
// small pages, and mapping those costs more than reading them and splitting the copy, at any
// length now that long channels are written past the cache. The faults of the first slice tell
// large and small pages apart.
constexpr Strova::u64 kFaultWindow = 64 * 1024;

// The sample data converted in one pass where it lies in the page cache, without the copy a read
// makes. Gives the frames converted: all of them; those of the first slice when it shows a file
// in small pages; none when the file cannot be mapped. Block reads take the rest. A file cut
// short meanwhile fails as a short read does.
u32 ConvertMapped(Detail::LoadFn load, const Detail::FileRegion& region, u32 skip, float* const* channels,
                  u32 frames, u32 count, u32 bytesPerSample)
{
    const Strova::u64 start = region.offset + skip, size = Strova::u64(frames) * count * bytesPerSample;
    const Strova::System::MappedBytes mapped = region.file->Map(start, size);
    if (mapped.Empty()) return 0;
    struct Job
    {
        Detail::LoadFn load;
        const u8* source;
        float* const* channels;
        u32 frames, count, bytesPerFrame, done;
        bool cancelled;
    } job{load, mapped.GetData(), channels, frames, count, count * bytesPerSample, 0, false};
    const auto run = [](void* context)
    {
        Job& j = *static_cast<Job*>(context);
        // Slice by slice, so a cancelled load stops within a block's worth of frames.
        const u32 perSlice = std::max(1u, kBlockBytes / j.bytesPerFrame);
        const u32 forced = Detail::g_readAfter;
        const u32 probed = forced ? std::max(1u, forced / j.bytesPerFrame) : perSlice;
        const Strova::u64 faults = ThreadFaults();
        float* out[Sample::kMaxChannels];
        for (u32 f = 0; f < j.frames;)
        {
            if (LoadRun::Cancelled())
            {
                j.cancelled = true;
                return;
            }
            if (f == probed &&
                (forced || (ThreadFaults() - faults) * kFaultWindow >= Strova::u64(f) * j.bytesPerFrame))
                return;
            for (u32 c = 0; c < j.count; ++c)
                out[c] = j.channels[c] + f;
            const u32 n = std::min({perSlice, j.frames - f, f < probed ? probed - f : perSlice});
            j.load(j.source + std::size_t(f) * j.bytesPerFrame, out, n, j.count);
            f += n;
            j.done = f;
        }
    };
    // A file cut inside the last page reads zeros there instead of faulting.
    if (!Strova::System::ReadMapped(mapped, run, &job) ||
        region.file->GetSize() < start + Strova::u64(job.done) * job.bytesPerFrame)
        throw "read failed";
    if (job.cancelled) throw "cancelled";
    return job.done;
}

void Convert(Sample& sample, const Detail::LoadFn (&table)[4][9], const Body& body, u32 skip,
             int bytesPerSample, u32 frames)
{
    const u32 channels = sample.GetChannelCount();
    // A failed load must not pass as a silent success at the file's rate.
    if (frames == 0) throw "no frames";
    if (Strova::u64(frames) * channels > Sample::kMaxValues) throw "longer than the longest sample taken";
    if (!sample.Allocate(channels, frames)) throw "out of memory";
    // Every frame is written below: one call maps fresh pages in instead of a fault for each.
    float* const first = sample.GetChannel(0);
    const std::size_t span = sizeof(float) * std::size_t(sample.GetChannel(channels - 1) + frames - first);
    if (!Mapped(first, span)) Strova::System::PrepareForWriting(first, span);
    Detail::LoadFn load = table[bytesPerSample - 1][channels];
    if (load == Detail::kLoadFns[3][2])
        load = span > Detail::kStreamedChannelBytes ? Detail::StreamingStereoFloatLoad() : Detail::StereoFloatLoad();
    if (!body.region || bytesPerSample == 1)
        load(body.region ? nullptr : body.bytes.GetData() + skip, sample.GetChannelPointers(), frames, channels);
    // Floats are read from the page cache in place. Integer points take longer to convert than to
    // read, and mapping their pages costs more than the copy it saves.
    else if (const u32 done = bytesPerSample != 4
                                  ? 0
                                  : ConvertMapped(load, *body.region, skip, sample.GetChannelPointers(),
                                                  frames, channels, static_cast<u32>(bytesPerSample));
             done < frames)
    {
        // Each point converts alone, so block after block gives what one pass over the whole would.
        struct Block
        {
            u8* bytes = static_cast<u8*>(Strova::Detail::kStandardAllocator->Allocate(kBlockBytes + kPageBytes, {}));
            ~Block() { Strova::Detail::kStandardAllocator->OnFree(bytes); }
        } block;
        if (!block.bytes) throw "out of memory";
        const u32 frameBytes = channels * static_cast<u32>(bytesPerSample);
        const u32 perBlock = kBlockBytes / frameBytes;
        Strova::System::File& file = *body.region->file;
        Strova::u64 position = body.region->offset + skip + Strova::u64(done) * frameBytes;
        file.SetPosition(position);
        float* out[Sample::kMaxChannels];
        for (u32 f = done; f < frames;)
        {
            if (LoadRun::Cancelled()) throw "cancelled";
            const u32 n = std::min(perBlock, frames - f);
            u8* const bytes = ReadTarget(block.bytes, position);
            if (file.Read(bytes, n * frameBytes) != n * frameBytes) throw "read failed";
            position += n * frameBytes;
            for (u32 c = 0; c < channels; ++c)
                out[c] = sample.GetChannel(c) + f;
            load(bytes, out, n, channels);
            f += n;
        }
    }
    // 8-bit points are not read: the user learns here why the sample is silent.
    if (bytesPerSample == 1)
        Strova::Debug::Print(Strova::File::log, "Sample", Strova::File::LogText(sample.GetName().GetView()), "plays silent: 8-bit samples are not read");
}

// The frame of a marker of a MARK chunk, or -1.
Strova::s64 FindMarker(Strova::ArrayViewOfType<const u8> mark, Strova::s16 id)
{
    const u32 size = mark.GetSize();
    if (size < 2) return -1;
    const u32 count = BigU16(mark.data);
    u32 at = 2;
    for (u32 i = 0; i < count && size - at >= 7; ++i)
    {
        const u8* m = mark.data + at;
        const Strova::s16 markerId = static_cast<Strova::s16>(BigU16(m));
        const u32 position = BigU32(m + 2);
        // The name is a count byte and text, padded to an even length with the count.
        const u32 name = 1u + m[6];
        at += 6 + name + (name & 1u);
        if (markerId == id) return position;
        if (at > size) break;
    }
    return -1;
}
} // namespace

namespace Detail
{
Strova::u32 g_readAfter = 0;

const LoadFn kLoadFns[4][9] = {
    {&Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null,
     &Load_Null},
    {kRow<2, &Point<false>::Int16>[0], kRow<2, &Point<false>::Int16>[1], kRow<2, &Point<false>::Int16>[2],
     kRow<2, &Point<false>::Int16>[3], kRow<2, &Point<false>::Int16>[4], kRow<2, &Point<false>::Int16>[5],
     kRow<2, &Point<false>::Int16>[6], kRow<2, &Point<false>::Int16>[7], kRow<2, &Point<false>::Int16>[8]},
    {kRow<3, &Point<false>::Int24>[0], kRow<3, &Point<false>::Int24>[1], kRow<3, &Point<false>::Int24>[2],
     kRow<3, &Point<false>::Int24>[3], kRow<3, &Point<false>::Int24>[4], kRow<3, &Point<false>::Int24>[5],
     kRow<3, &Point<false>::Int24>[6], kRow<3, &Point<false>::Int24>[7], kRow<3, &Point<false>::Int24>[8]},
    {kRow<4, &Point<false>::Float32>[0], kRow<4, &Point<false>::Float32>[1],
     kRow<4, &Point<false>::Float32>[2], kRow<4, &Point<false>::Float32>[3],
     kRow<4, &Point<false>::Float32>[4], kRow<4, &Point<false>::Float32>[5],
     kRow<4, &Point<false>::Float32>[6], kRow<4, &Point<false>::Float32>[7],
     kRow<4, &Point<false>::Float32>[8]},
};
const LoadFn kLoadBigEndianFns[4][9] = {
    {&Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null, &Load_Null,
     &Load_Null},
    {kRow<2, &Point<true>::Int16>[0], kRow<2, &Point<true>::Int16>[1], kRow<2, &Point<true>::Int16>[2],
     kRow<2, &Point<true>::Int16>[3], kRow<2, &Point<true>::Int16>[4], kRow<2, &Point<true>::Int16>[5],
     kRow<2, &Point<true>::Int16>[6], kRow<2, &Point<true>::Int16>[7], kRow<2, &Point<true>::Int16>[8]},
    {kRow<3, &Point<true>::Int24>[0], kRow<3, &Point<true>::Int24>[1], kRow<3, &Point<true>::Int24>[2],
     kRow<3, &Point<true>::Int24>[3], kRow<3, &Point<true>::Int24>[4], kRow<3, &Point<true>::Int24>[5],
     kRow<3, &Point<true>::Int24>[6], kRow<3, &Point<true>::Int24>[7], kRow<3, &Point<true>::Int24>[8]},
    {kRow<4, &Point<true>::Float32>[0], kRow<4, &Point<true>::Float32>[1], kRow<4, &Point<true>::Float32>[2],
     kRow<4, &Point<true>::Float32>[3], kRow<4, &Point<true>::Float32>[4], kRow<4, &Point<true>::Float32>[5],
     kRow<4, &Point<true>::Float32>[6], kRow<4, &Point<true>::Float32>[7], kRow<4, &Point<true>::Float32>[8]},
};
} // namespace Detail

Detail::LoadFn Detail::StereoFloatLoad()
{
#if defined(__x86_64__)
    if (Simd::UseAvx2()) return &LoadStereoFloatAvx2;
#endif
    return kLoadFns[3][2];
}

Detail::LoadFn Detail::StreamingStereoFloatLoad()
{
#if defined(__x86_64__)
    if (Simd::UseAvx2()) return &StreamStereoFloatAvx2;
#endif
    return kLoadFns[3][2];
}

bool Detail::ListChunks(Strova::File::InStream& input, Strova::Data::Dynamic& chunks)
{
    Strova::System::File& file = *input.file;
    const Strova::u64 start = file.GetPosition(), size = input.remaining;
    if (size < 12) return false;
    // The stream's first bytes in one read: most files keep their chunk headers and small chunks
    // there, which then cost no read each.
    u8 head[4096];
    const u32 headSize = file.Read(head, static_cast<u32>(std::min<Strova::u64>(size, sizeof head)));
    const auto readAt = [&](Strova::u64 at, u8* to, u32 count)
    {
        if (at + count <= headSize) return std::memcpy(to, head + at, count), true;
        file.SetPosition(start + at);
        return file.Read(to, count) == count;
    };
    if (headSize < 12) return false;
    const u8* const header = head;
    const u32 magic = LittleU32(header), type = LittleU32(header + 8);
    if ((magic != Strova::File::MakeID("RIFF") && magic != Strova::File::MakeID("FORM")) || type == 0) return false;
    const bool big = magic == Strova::File::MakeID("FORM");
    // The chunk walk of kRIFF, on positions from the stream's start.
    Strova::u64 position = 12;
    Strova::s64 remaining = static_cast<Strova::s64>(size - 12);
    while (remaining >= 9 && position + 8 <= 0xFFFFFFFFull)
    {
        u8 chunk[8];
        if (!readAt(position, chunk, 8)) break;
        remaining -= 8;
        const u32 declared = big ? BigU32(chunk + 4) : LittleU32(chunk + 4);
        if (declared > static_cast<Strova::u64>(remaining)) break;
        const u32 id = LittleU32(chunk);
        const Strova::Key key(id);
        const Strova::u64 body = start + position + 8;
        if (id == Strova::File::MakeID("data") || id == Strova::File::MakeID("SSND"))
        {
            Strova::Reference<Strova::Object> held(new (*Strova::Detail::kStandardAllocator)
                                                       FileChunk(FileRegion{&file, body, declared}));
            chunks.OnStoreObject(Strova::Address(FileChunk::GetTypeIndex(), key), std::move(held));
        }
        else if (id == Strova::File::MakeID("fmt ") || id == Strova::File::MakeID("acid") ||
                 id == Strova::File::MakeID("smpl") || id == Strova::File::MakeID("COMM") ||
                 id == Strova::File::MakeID("INST") || id == Strova::File::MakeID("MARK"))
        {
            // The readers look at no more than the first 60 bytes of any of these but the markers.
            const u32 keep = id == Strova::File::MakeID("MARK") ? declared : std::min(declared, 64u);
            auto* bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
            Strova::Reference<Strova::Object> held(bytes);
            bytes->GetValue().SetSize(keep);
            if (keep && !readAt(position + 8, bytes->GetValue().GetData(), keep)) throw "read failed";
            chunks.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), std::move(held));
        }
        const Strova::u64 step = static_cast<Strova::u64>(declared) + (declared & 1);
        position += 8 + step;
        remaining -= static_cast<Strova::s64>(step);
    }
    auto* form = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> held(form);
    form->GetValue() = Strova::ArrayViewOfType<const u8>(header + 8, 4);
    chunks.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("type")), std::move(held));
    return true;
}

u16 Detail::FormatCode(Strova::ArrayViewOfType<const u8> fmt)
{
    const u16 tag = LittleU16(fmt.GetData());
    if (tag != 0xFFFE) return tag;
    return fmt.GetSize() < 40 ? 0 : LittleU16(fmt.GetData() + 24);
}

void Sample::LoadWAVE(Strova::Data::Dynamic& chunks)
{
    const Strova::ArrayViewOfType<const u8> fmt = FindChunk(chunks, "fmt ");
    if (fmt.Empty()) throw "no fmt chunk";
    if (fmt.GetSize() < 16) throw "short fmt chunk";
    const u8* f = fmt.GetData();
    const u16 tag = LittleU16(f);
    SetChannelCount(LittleU16(f + 2));
    const u32 rate = LittleU32(f + 4);
    // Every later use of the rate divides by it.
    if (rate == 0) throw "unsupported sample rate";
    SetSampleRate(static_cast<float>(rate));
    const int bytesPerSample = ContainerWidth(LittleU16(f + 14), LittleU16(f + 12), GetChannelCount());
    const u16 format = Detail::FormatCode(fmt);
    if (tag == 0xFFFE && format == 0) throw "short fmt chunk";
    // Only integer and float points are read; coded formats (ADPCM and the like) would play as
    // noise. 1-byte files of any format stay silent.
    if (bytesPerSample >= 2 && format != 1 && format != 3) throw "unsupported";
    if (format == 1 && bytesPerSample == 4) throw "unsupported";
    if (format == 3 && bytesPerSample != 4 && bytesPerSample >= 2) throw "unsupported";
    CheckLayout(GetChannelCount(), bytesPerSample);

    const Body data = FindBody(chunks, "data");
    if (data.GetSize() == 0) throw "no data chunk";
    const u32 frames = data.GetSize() / (GetChannelCount() * static_cast<u32>(bytesPerSample));
    Convert(*this, Detail::kLoadFns, data, 0, bytesPerSample, frames);

    const Strova::ArrayViewOfType<const u8> acid = FindChunk(chunks, "acid");
    if (acid.GetSize() >= 24)
    {
        auto* beats = new (*Strova::Detail::kStandardAllocator) Beats();
        beats->GetValue() = static_cast<double>(static_cast<Strova::s32>(LittleU32(acid.GetData() + 12)));
        Strova::Reference<Strova::Object> held(beats);
        OnStoreObject(Beats::AddressOf(kBeats), std::move(held));
    }
    const Strova::ArrayViewOfType<const u8> smpl = FindChunk(chunks, "smpl");
    if (smpl.GetSize() >= 60) SetLoop(*this, LittleU32(smpl.GetData() + 44), LittleU32(smpl.GetData() + 48));
}

template <bool kCompressed> void Sample::LoadAIFF(Strova::Data::Dynamic& chunks)
{
    const Strova::ArrayViewOfType<const u8> comm = FindChunk(chunks, "COMM");
    if (comm.Empty()) throw "no COMM chunk";
    if (comm.GetSize() < (kCompressed ? 22u : 18u)) throw "short COMM chunk";
    const u8* c = comm.GetData();
    const Strova::s16 channels = static_cast<Strova::s16>(BigU16(c));
    const u32 frames = BigU32(c + 2);
    // Sample points of 12 or 20 bits are stored left-justified in whole bytes.
    const int bits = static_cast<Strova::s16>(BigU16(c + 6));
    const int bytesPerSample = bits > 0 ? (bits + 7) / 8 : 0;
    // The rate's exponent past 30 would shift by a negative count.
    const int exponent = c[9];
    if (exponent > 30) throw "unsupported sample rate";
    const u32 mantissa = BigU32(c + 10);
    const int shift = 30 - exponent;
    const u32 rate = shift ? (mantissa >> shift) + ((mantissa >> (shift - 1)) & 1u) : mantissa;
    if (rate == 0) throw "unsupported sample rate";
    SetChannelCount(channels < 0 ? 0u : static_cast<u32>(channels));
    SetSampleRate(static_cast<float>(rate));
    if constexpr (kCompressed)
    {
        if (std::memcmp(c + 18, "fl32", 4) != 0) throw "compressed AIFF not supported";
        if (bytesPerSample != 4) throw "unsupported";
    }
    else if (bytesPerSample == 4)
    {
        // 32-bit integers, which the float converters would misread.
        throw "unsupported";
    }
    const Body ssnd = FindBody(chunks, "SSND");
    if (ssnd.GetSize() == 0) throw "no SSND chunk";
    CheckLayout(GetChannelCount(), bytesPerSample);
    u8 head[4];
    if (ssnd.GetSize() < 8) throw "short SSND chunk";
    if (!ssnd.ReadHead(head, 4)) throw "read failed";
    const Strova::u64 start = 8ull + BigU32(head);
    const Strova::u64 frameBytes = Strova::u64(GetChannelCount()) * static_cast<u32>(bytesPerSample);
    if (start > ssnd.GetSize() || frames > (ssnd.GetSize() - start) / frameBytes)
        throw "truncated SSND chunk";
    Convert(*this, Detail::kLoadBigEndianFns, ssnd, static_cast<u32>(start), bytesPerSample, frames);

    const Strova::ArrayViewOfType<const u8> inst = FindChunk(chunks, "INST");
    const Strova::ArrayViewOfType<const u8> mark = FindChunk(chunks, "MARK");
    if (!mark.Empty() && inst.GetSize() >= 14 && BigU16(inst.GetData() + 8) != 0)
    {
        const Strova::s64 begin = FindMarker(mark, static_cast<Strova::s16>(BigU16(inst.GetData() + 10)));
        const Strova::s64 end = FindMarker(mark, static_cast<Strova::s16>(BigU16(inst.GetData() + 12)));
        // The end marker sits on the first frame after the loop.
        if (begin >= 0 && end > begin) SetLoop(*this, static_cast<u32>(begin), static_cast<u32>(end - 1));
    }
}

template void Sample::LoadAIFF<false>(Strova::Data::Dynamic& chunks);
template void Sample::LoadAIFF<true>(Strova::Data::Dynamic& chunks);
} // namespace DSP
