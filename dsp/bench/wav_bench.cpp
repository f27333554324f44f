#include "dsp/sample.h"
#include "dsp/wav_reader.h"
#include "dsp/wav_writer.h"
#include "strova/system/memory.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// How a float file came to be: its bytes are the same, but the page cache holds them as they were
// written, and that decides what mapping or reading them costs.
enum Writer : long
{
    kWhole,     // one write of the whole file
    kSox,       // converted by sox from the whole file
    kOurWriter, // our WAV writer, 1,024 frames a call as the offline renderer gives them
    kPages,     // the whole file's bytes in 4 KiB writes
};
const char* const kWriterNames[] = {"whole", "sox", "our writer", "4 KiB writes"};

std::vector<float> Points(int channels, long frames)
{
    std::vector<float> points(frames * channels);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = 0.8f * std::sin(0.001f * static_cast<float>(i)) + 0.1f * std::sin(0.37f * i);
    return points;
}

std::string PathOf(long bits, long seconds, long writer)
{
    return "/tmp/dsp-bench-" + std::to_string(getpid()) + "-" + std::to_string(bits) + "-" +
           std::to_string(seconds) + "-" + std::to_string(writer) + ".wav";
}

// Stereo at 44.1 kHz, written with libsndfile.
bool WriteSndfile(const std::string& path, int format, long frames)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const std::vector<float> points = Points(2, frames);
    const bool written = sf_writef_float(file, points.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

std::vector<char> ReadAll(const std::string& path)
{
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char block[1 << 16];
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(file);
    }
    return bytes;
}

// The bytes in writes of at most step bytes each.
bool WriteInSteps(const std::string& path, const std::vector<char>& bytes, std::size_t step)
{
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (handle < 0) return false;
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size(); at += step)
    {
        const std::size_t n = std::min(step, bytes.size() - at);
        written = write(handle, bytes.data() + at, n) == static_cast<ssize_t>(n);
    }
    return close(handle) == 0 && written;
}

bool WriteOurs(const std::string& path, long frames)
{
    Strova::Array<wchar_t> wide;
    for (char c : path)
        wide.Push(static_cast<wchar_t>(c));
    Strova::Reference<Strova::File::Detail::RIFF_Writer> writer = DSP::CreateWavWriter(wide, 2, 44100.0f, 32);
    if (writer.IsNull()) return false;
    {
        Strova::Reference<Strova::File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
        const DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(32, true);
        if (data.IsNull() || !write) return false;
        const std::vector<float> points = Points(2, frames);
        float block[2 * 1024];
        for (long f = 0; f < frames; f += 1024)
        {
            const long n = std::min(1024L, frames - f);
            std::copy(points.begin() + 2 * f, points.begin() + 2 * (f + n), block);
            write(*data, 1.0f, Strova::ArrayViewOfType<float>(block, static_cast<Strova::u32>(2 * n)));
        }
    }
    return true;
}

// The file, or empty when it could not be written.
std::string MakeFile(long bits, long seconds, long writer)
{
    const long frames = 44100 * seconds;
    const std::string path = PathOf(bits, seconds, writer);
    if (bits != 32) return WriteSndfile(path, bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24, frames) ? path : "";
    if (writer == kOurWriter) return WriteOurs(path, frames) ? path : "";
    const std::string source = path + ".source";
    bool made = WriteSndfile(source, SF_FORMAT_FLOAT, frames);
    if (made && writer == kSox)
        made = std::system(("sox -q '" + source + "' -e floating-point -b 32 '" + path + "'").c_str()) == 0;
    else if (made)
        made = WriteInSteps(path, ReadAll(source), writer == kPages ? 4096 : std::size_t(-1));
    std::remove(source.c_str());
    return made ? path : "";
}

struct Files
{
    std::map<std::vector<long>, std::string> made;
    ~Files()
    {
        for (const auto& [key, path] : made)
            if (!path.empty()) std::remove(path.c_str());
    }
    // Made once per width, length and writer.
    const std::string& Get(long bits, long seconds, long writer)
    {
        const std::vector<long> key{bits, seconds, writer};
        auto found = made.find(key);
        if (found == made.end()) found = made.emplace(key, MakeFile(bits, seconds, writer)).first;
        return found->second;
    }
    const std::string& Get(const benchmark::State& state)
    {
        return Get(state.range(0), state.range(1), state.range(0) == 32 ? state.range(2) : kWhole);
    }
};
Files& GetFiles()
{
    static Files files;
    return files;
}

Strova::Reference<DSP::Sample> LoadOurs(const DSP::Sample::Token& token)
{
    Strova::Reference<Strova::System::File> file =
        Strova::System::File::CreateRead(token.resolvedPath.GetView(), false);
    const Strova::u64 size = file->GetSize();
    Strova::File::InStream stream(std::move(file), size);
    return Strova::Reference<DSP::Sample>(&DSP::Sample::Create(token, stream));
}

// Where the sample data starts in a RIFF file: its first data chunk's body, or 0.
long DataOffset(const std::string& path)
{
    unsigned char head[4096];
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    const std::size_t size = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    for (std::size_t at = 12; at + 8 <= size;)
    {
        const unsigned long length =
            head[at + 4] | head[at + 5] << 8 | head[at + 6] << 16 | (unsigned long)head[at + 7] << 24;
        if (std::memcmp(head + at, "data", 4) == 0) return static_cast<long>(at + 8);
        at += 8 + length + (length & 1);
    }
    return 0;
}

// Whether memory the allocator hands out is mapped already: its first and last whole pages stand for the
// rest, as our loader decides whether to map its channels in.
bool Mapped(void* block, std::size_t size)
{
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t page = 4096, first = (start + page - 1) & ~(page - 1),
                         end = (start + size) & ~(page - 1);
    if (end <= first) return true;
    unsigned char head = 0, tail = 0;
    return mincore(reinterpret_cast<void*>(first), page, &head) == 0 && (head & 1) &&
           mincore(reinterpret_cast<void*>(end - page), page, &tail) == 0 && (tail & 1);
}

// DataOffset, read once per file: the peers' timed loads leave it out.
long KnownDataOffset(const std::string& path)
{
    static std::map<std::string, long> offsets;
    auto offset = offsets.find(path);
    if (offset == offsets.end()) offset = offsets.emplace(path, DataOffset(path)).first;
    return offset->second;
}

// Interleaved floats and their frame count, as a caller of libsndfile would hold them.
struct Loaded
{
    std::unique_ptr<float[]> block;
    float* frames = nullptr;
    long count = 0;
};

// With prefault, the buffer's pages are mapped in one call first, as our loader does with its
// channels: the form in which both sides pay the same for their memory. The kernel's copy into the
// buffer runs ten times slower when the buffer sits a few bytes past the file's data within a page,
// and where the allocator puts a reused block would decide that from run to run: the buffer sits
// half a page from the data, as our block reads do.
Loaded LoadSndfile(const std::string& path, bool prefault = false)
{
    const long offset = KnownDataOffset(path);
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Loaded loaded;
    if (!file) return loaded;
    const std::size_t count = static_cast<std::size_t>(info.frames) * info.channels;
    constexpr std::size_t kPage = 4096;
    loaded.block.reset(new float[count + kPage / sizeof(float)]);
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(loaded.block.get());
    const std::uintptr_t to =
        (static_cast<std::uintptr_t>(offset) + kPage / 2 - from) & (kPage - 1) & ~std::uintptr_t(3);
    loaded.frames = loaded.block.get() + to / sizeof(float);
    if (prefault) Strova::System::PrepareForWriting(loaded.frames, sizeof(float) * count);
    loaded.count = sf_readf_float(file, loaded.frames, info.frames);
    sf_close(file);
    return loaded;
}

// libsndfile's frames split into two channels, the form our loader gives and a player needs: the same work
// as ours. libsndfile reads into a block that stays in the cache (a quarter megabyte, half a page from the
// file's data as LoadSndfile's buffer), and our loader's own split (streaming past the cache where ours
// does) takes each block into the channels, so both sides give the same bits; fresh channel memory is mapped in with one call, as ours is. One read of
// the whole file split afterwards was as fast at 10 s and slower from 60 s on.
struct Planar
{
    std::unique_ptr<float[]> block;
    float* channels[2] = {};
    long count = 0;
};
Planar LoadSndfilePlanar(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Planar planar;
    if (!file) return planar;
    if (info.channels != 2)
    {
        sf_close(file);
        return planar;
    }
    constexpr std::size_t kPage = 4096, kBlockFrames = ((1u << 18) - 2 * kPage) / 8;
    const std::size_t frames = static_cast<std::size_t>(info.frames);
    planar.block.reset(new float[2 * frames]);
    planar.channels[0] = planar.block.get();
    planar.channels[1] = planar.block.get() + frames;
    if (!Mapped(planar.block.get(), sizeof(float) * 2 * frames))
        Strova::System::PrepareForWriting(planar.block.get(), sizeof(float) * 2 * frames);
    const std::unique_ptr<float[]> bounce(new float[2 * kBlockFrames + kPage / sizeof(float)]);
    const long offset = KnownDataOffset(path);
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(bounce.get());
    float* const into = bounce.get() + ((static_cast<std::uintptr_t>(offset) + kPage / 2 - from) &
                                        (kPage - 1) & ~std::uintptr_t(3)) /
                                           sizeof(float);
    const DSP::Detail::LoadFn split = sizeof(float) * 2 * frames > DSP::Detail::kStreamedChannelBytes
                                          ? DSP::Detail::StreamingStereoFloatLoad()
                                          : DSP::Detail::StereoFloatLoad();
    for (std::size_t f = 0; f < frames;)
    {
        const sf_count_t n =
            sf_readf_float(file, into, static_cast<sf_count_t>(std::min(kBlockFrames, frames - f)));
        if (n <= 0) break;
        float* out[2] = {planar.channels[0] + f, planar.channels[1] + f};
        split(reinterpret_cast<const Strova::u8*>(into), out, static_cast<Strova::u32>(n), 2);
        f += static_cast<std::size_t>(n);
        planar.count = static_cast<long>(f);
    }
    sf_close(file);
    return planar;
}

// Both readers give the same values (libsndfile scales 16 and 24 bits by 1/32768 and 1/2^23, ours
// by 1/32767 and 1/(2^31 - 1)).
bool SameSamples(const DSP::Sample& ours, const Loaded& theirs, long bits, long frames)
{
    if (ours.GetChannelCount() != 2 || long(ours.GetFrameCount()) != theirs.count || theirs.count != frames)
        return false;
    const double scale = bits == 16 ? 32768.0 / 32767.0 : bits == 24 ? 2147483648.0 / 2147483647.0 : 1.0;
    for (long f = 0; f < theirs.count; f += 997)
        for (Strova::u32 c = 0; c < 2; ++c)
            if (std::fabs(ours.GetChannel(c)[f] - theirs.frames[2 * f + c] * scale) > 1e-6) return false;
    return true;
}

DSP::Sample::Token TokenOf(const std::string& path)
{
    DSP::Sample::Token token;
    for (char c : path)
        token.resolvedPath.Push(static_cast<wchar_t>(c));
    return token;
}

// Our channels hold the planar peer's bits.
bool SameBits(const DSP::Sample& ours, const Planar& theirs)
{
    if (ours.GetChannelCount() != 2 || long(ours.GetFrameCount()) != theirs.count) return false;
    for (Strova::u32 c = 0; c < 2; ++c)
        if (std::memcmp(ours.GetChannel(c), theirs.channels[c], sizeof(float) * theirs.count) != 0)
            return false;
    return true;
}

// Every side makes one untimed load, its memory let go, before a round's timed loads. A virtual
// machine hands memory that rests free for a second or two back to its host, and the first load into
// it then waits on the host: a five-minute sample's took ten times as long. Memory freed a moment
// before has not gone back. The check's sample is let go first for the same reason: held, it made
// the first timed load take memory that had rested.
void WavLoad_Ours(benchmark::State& state)
{
    const std::string& path = GetFiles().Get(state);
    if (path.empty()) return state.SkipWithError("the file could not be written");
    const DSP::Sample::Token token = TokenOf(path);
    {
        const Strova::Reference<DSP::Sample> first = LoadOurs(token);
        if (!SameSamples(*first, LoadSndfile(path), state.range(0), 44100 * state.range(1)))
            return state.SkipWithError("our samples differ from libsndfile's");
        if (state.range(0) == 32 && !SameBits(*first, LoadSndfilePlanar(path)))
            return state.SkipWithError("our channels differ from libsndfile's split into channels");
    }
    LoadOurs(token);
    for (auto _ : state)
    {
        Strova::Reference<DSP::Sample> sample = LoadOurs(token);
        benchmark::DoNotOptimize(sample->GetChannel(1)[1000]);
    }
}

void SndfileLoads(benchmark::State& state, bool prefault)
{
    const std::string& path = GetFiles().Get(state);
    if (path.empty()) return state.SkipWithError("the file could not be written");
    LoadSndfile(path, prefault);
    for (auto _ : state)
    {
        Loaded loaded = LoadSndfile(path, prefault);
        benchmark::DoNotOptimize(loaded.frames[1000]);
    }
}
void WavLoad_Sndfile(benchmark::State& state) { SndfileLoads(state, false); }
void WavLoad_SfPlanar(benchmark::State& state)
{
    const std::string& path = GetFiles().Get(state);
    if (path.empty()) return state.SkipWithError("the file could not be written");
    LoadSndfilePlanar(path);
    for (auto _ : state)
    {
        Planar planar = LoadSndfilePlanar(path);
        benchmark::DoNotOptimize(planar.channels[1][1000]);
    }
}
void WavLoad_SfPrefault(benchmark::State& state) { SndfileLoads(state, true); }
} // namespace

// Stands in for BENCHMARK_MAIN, adding the table of ratios.
int main(int argc, char** argv)
{
    std::vector<Testing::Case> cases;
    // Each width at 10 s, 60 s and five minutes of stereo; floats (32/seconds/writer) from each writer.
    for (long seconds : {10, 60, 300})
    {
        std::vector<std::vector<long>> kinds{{16, seconds}, {24, seconds}};
        for (long writer : {kWhole, kSox, kOurWriter, kPages})
            kinds.push_back({32, seconds, writer});
        for (const std::vector<long>& args : kinds)
        {
            cases.push_back({"WavLoad_Ours", &WavLoad_Ours, args});
            cases.push_back({"WavLoad_Sndfile", &WavLoad_Sndfile, args});
            cases.push_back({"WavLoad_SfPrefault", &WavLoad_SfPrefault, args});
            if (args[0] == 32) cases.push_back({"WavLoad_SfPlanar", &WavLoad_SfPlanar, args});
        }
    }
    for (long writer : {kWhole, kSox, kOurWriter, kPages})
        std::printf("WavLoad_*/32/<seconds>/%ld: float written by %s\n", writer, kWriterNames[writer]);
    Testing::Alternate(cases, [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); });
    return Testing::RunWithRatios(argc, argv);
}
