#include "dsp/sample.h"

#include "dsp/sample_loads.h"
#include "dsp/spectrogram.h"
#include "dsp/wav_reader.h"
#include "strova/core/compare.h"
#include "strova/core/sequence.h"
#include "strova/core/the.h"
#include "strova/file/log.h"
#include "strova/file/path.h"
#include "strova/file/riff.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace DSP
{
const Strova::ObjectClass Sample::kObjectType(&Strova::Data::Dynamic::kObjectType,
                                              &Strova::RunTimeTypeIndex<Sample>::value, "DSP::Sample",
                                              Strova::Key("DSP::Sample"));

namespace
{
constexpr Strova::u32 kPaddedFrames = 2 * Sample::kPadding;
// Larger files are refused: chunk positions are 32-bit.
constexpr Strova::u64 kMaxInput = 0x7FFFFFF0ull;

bool LoadSampleDummy(Strova::File::InStream&, Sample&) { return false; }

// Given again by every library holder, a batch import's on its worker too: loaded and stored whole.
std::atomic<Sample::CreateFn> g_createSampleFn{&Sample::Create};
Sample::CreateFn CreateSampleFn() { return g_createSampleFn.load(std::memory_order_relaxed); }
thread_local Strova::u32 t_backgroundScopes = 0;
thread_local Strova::u32 t_asRead = 0;
// Set while a worker reads: the others wait for it.
std::atomic<bool> g_reading{false};
thread_local const Strova::System::Task::RunFlagStruct* t_run = nullptr;

// A sample file read on a worker while the pool holds a placeholder under its path.
class BackgroundLoad : public Strova::Object
{
public:
    BackgroundLoad(const Sample::Token& token, Strova::File::InStream& input)
        : path(token.path), name(token.resolvedPath), fileTime(token.fileTime), type(token.type),
          m_create(CreateSampleFn()), m_stream(std::move(input))
    {
        // A file on disk is opened again when its turn comes: a session of many long samples
        // would otherwise hold a descriptor for each one waiting, and run out of them.
        Strova::File::InStream held;
        if (token.locatorKey == Strova::Key())
        {
            m_position = m_stream.file->GetPosition();
            m_reopen = true;
            held = std::move(m_stream);
        }
        try
        {
            m_task = Strova::System::Task::Create([this](const Strova::System::Task::RunFlagStruct& run) { Run(run); },
                                                  Strova::System::kPriorityNormal, *Strova::Detail::kStandardAllocator);
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the caller reads the file itself.
            input = m_reopen ? std::move(held) : std::move(m_stream);
        }
    }
    bool HasWorker() const { return !m_task.IsNull(); }
    // Stops the read between two blocks and joins the worker, which then frees what it read.
    ~BackgroundLoad() override { Stop(); }

    void Stop()
    {
        if (m_task.IsNull()) return;
        m_task->Terminate();
        m_task = Strova::Reference<Strova::System::Task>();
    }
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    // The sample read, once done; the untyped null object when the load gave none.
    Strova::Reference<Strova::Object, false> TakeLoaded() { return std::move(m_loaded); }

    const Strova::Array<wchar_t> path;
    const Strova::Array<wchar_t> name;
    const Strova::u64 fileTime;
    const Strova::u32 type;
    Strova::Reference<Strova::Object, false> stand;

private:
    void Run(const Strova::System::Task::RunFlagStruct& run)
    {
        // One file is read at a time: several long samples never take several times the memory
        // and processors at once, and the next starts as soon as one ends. A stopped load that
        // waits for its turn ends at once.
        bool turn = false;
        while (run && !(turn = !g_reading.exchange(true, std::memory_order_acquire)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (turn)
        {
            LoadRun scope(run);
            Sample::Token token;
            token.type = type;
            token.path = path;
            token.resolvedPath = name;
            token.fileTime = fileTime;
            if (m_reopen)
            {
                Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(name.GetView(), true);
                const Strova::u64 size = file->GetSize();
                if (file->Status() && m_position <= size)
                {
                    file->SetPosition(m_position);
                    m_stream = Strova::File::InStream(std::move(file), size - m_position);
                }
            }
            // Gone or not to be opened meanwhile: nothing is handed over, the placeholder stays.
            if (m_stream.file->Status())
            {
                try
                {
                    Strova::Reference<Strova::Object, false> loaded(&m_create(token, m_stream));
                    // A cancelled read is not handed over; its data goes with it here.
                    if (run) m_loaded = std::move(loaded);
                }
                catch (...)
                {
                    // Nothing escapes a worker: the placeholder stays, silent.
                }
            }
            m_stream = Strova::File::InStream();
            g_reading.store(false, std::memory_order_release);
        }
        m_done.store(true, std::memory_order_release);
    }

    Sample::CreateFn m_create;
    Strova::File::InStream m_stream;
    bool m_reopen = false;
    Strova::u64 m_position = 0;
    Strova::Reference<Strova::Object, false> m_loaded;
    std::atomic<bool> m_done{false};
    Strova::Reference<Strova::System::Task> m_task;
};

// A RIFF WAVE or FORM AIFF / AIFC file, by its first twelve bytes; the stream is left where it was.
bool IsChunkFile(Strova::File::InStream& stream)
{
    Strova::System::File& file = *stream.file;
    const Strova::u64 at = file.GetPosition();
    Strova::u8 head[12] = {};
    const bool read = file.Read(head, sizeof head) == sizeof head;
    file.SetPosition(at);
    if (!read) return false;
    return (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) ||
           (std::memcmp(head, "FORM", 4) == 0 &&
            (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0));
}

class LibraryImpl : public Strova::Object
{
public:
    class NullSample : public Sample
    {
    public:
        NullSample() : Sample(Strova::Array<wchar_t>(), 44100.0f, 1, 0) {}
    };
    using Extensions =
        Strova::Sequence<Strova::Array<wchar_t>, Sample::LoaderFn, Strova::CaseInsensitive, false>;

    explicit LibraryImpl(Strova::File::ResourcePool& pool) : m_pool(&pool), m_nullHeld(&m_null)
    {
        Strova::Detail::NullInstance<Sample>::instance = &m_null;
        // With the extra reference the pool never counts the null sample as unused.
        m_pool->InsertToken(Strova::ArrayViewOfType<const wchar_t>(), 0,
                            Strova::Data::Detail::TypeIndexOf<Sample>(), m_null);
        // Listed so that browsers and drops offer such files; the content picks the reader.
        for (const wchar_t* extension : {L"flac", L"wav", L"aif", L"aiff", L"aifc"})
            m_extensions.Retrieve(Strova::MakeView(extension)) = &LoadSampleDummy;
    }
    ~LibraryImpl() override
    {
        // Each load still running stops between two blocks; none outlives the pool.
        m_loads.clear();
        {
            Strova::File::FileSystem::Lock lock(m_pool->GetFileSystem());
            // Dropped before the flush, so the flush takes the null sample's token with it: the
            // pool must not keep a sample that is destroyed with this library.
            m_nullHeld = nullptr;
            m_pool->Flush(lock);
        }
        if (Strova::Detail::NullInstance<Sample>::instance == &m_null)
            Strova::Detail::NullInstance<Sample>::instance = nullptr;
    }

    Strova::File::ResourcePool& GetPool() { return *m_pool; }
    Extensions& GetExtensions() { return m_extensions; }

    // A silent placeholder for the pool while a worker reads the file.
    Sample& Defer(const Sample::Token& token, Strova::File::InStream& stream)
    {
        Strova::Reference<BackgroundLoad, false> load(new (*Strova::Detail::kStandardAllocator) BackgroundLoad(token, stream));
        if (!load->HasWorker()) return CreateSampleFn()(token, stream);
        Sample& placeholder = *new (*Strova::Detail::kStandardAllocator)
            Sample(Strova::Array<wchar_t>(token.resolvedPath), 1.0f, 1, 1);
        placeholder.InitNull();
        placeholder.missing = 1;
        load->stand = Strova::Reference<Strova::Object, false>(&placeholder);
        m_loads.push_back(std::move(load));
        return placeholder;
    }
    Strova::u32 GetPending() const { return static_cast<Strova::u32>(m_loads.size()); }

    // The length of the file each path was last read from, kept under the pool's lock: with
    // the file time it tells a file replaced on disk from the one that was read.
    void NoteRead(Strova::ArrayViewOfType<const wchar_t> path, Strova::u64 bytes)
    {
        m_readBytes[std::wstring(path.data, path.size)] = bytes;
    }
    bool WasRead(Strova::ArrayViewOfType<const wchar_t> path, Strova::u64 bytes) const
    {
        const auto found = m_readBytes.find(std::wstring(path.data, path.size));
        return found == m_readBytes.end() || found->second == bytes;
    }

    void HandOverFinished()
    {
        // Listeners of a hand-over may retrieve more: the finished loads leave the list first.
        std::vector<Strova::Reference<BackgroundLoad, false>> done;
        for (auto it = m_loads.begin(); it != m_loads.end();)
            if ((*it)->IsDone())
            {
                done.push_back(std::move(*it));
                it = m_loads.erase(it);
            }
            else
                ++it;
        for (const auto& load : done)
            HandOver(*load);
    }

private:

    void HandOver(BackgroundLoad& load)
    {
        load.Stop();
        Strova::Reference<Strova::Object, false> loaded = load.TakeLoaded();
        if (loaded.IsNull()) return;
        {
            Strova::File::FileSystem::Lock lock(m_pool->GetFileSystem());
            const Sample::Token* token = m_pool->Query(lock, load.type, load.path.GetView());
            // Given up or replaced meanwhile: what was read has no place.
            if (!token || token->object.GetObject() != load.stand.GetObject()) return;
        }
        m_pool->InsertToken(load.path.GetView(), load.fileTime, load.type, *loaded.GetObject());
        load.stand = Strova::Reference<Strova::Object, false>();
        m_pool->GetListeners().Notify(3u, load.name, load.path);
    }

    std::vector<Strova::Reference<BackgroundLoad, false>> m_loads;

    Strova::Reference<Strova::File::ResourcePool> m_pool;
    NullSample m_null;
    Strova::Reference<Strova::Object> m_nullHeld;
    Extensions m_extensions;
    std::map<std::wstring, Strova::u64> m_readBytes;
};
using TheLibrary = Strova::Detail::The<LibraryImpl>;

LibraryImpl& GetLibrary()
{
    if (!TheLibrary::IsAwake())
    {
        std::fprintf(stderr, "DSP: the sample library is used before DSP::AquireLibrary\n");
        std::abort();
    }
    return *std::launder(reinterpret_cast<TheLibrary*>(TheLibrary::Statics::st_bytes));
}

Strova::Object& CreateThroughLibrary(const Sample::Token& token, Strova::File::InStream& stream)
{
    if (!token.missing) GetLibrary().NoteRead(token.path.GetView(), stream.remaining);
    if (t_backgroundScopes && !token.missing && stream.remaining >= kBackgroundBytes && IsChunkFile(stream))
        return GetLibrary().Defer(token, stream);
    return CreateSampleFn()(token, stream);
}

const Strova::Key kFormType("type");

// Null instances of the metadata holders: value zero, key word 5381.
Sample::Loop g_nullLoop;
Sample::Beats g_nullBeats;
[[maybe_unused]] const bool g_nullsPublished = []
{
    Strova::Detail::NullInstance<Sample::Loop>::instance = &g_nullLoop;
    Strova::Detail::NullInstance<Sample::Beats>::instance = &g_nullBeats;
    return true;
}();
} // namespace

Sample::AsRead::AsRead() { ++t_asRead; }
Sample::AsRead::~AsRead() { --t_asRead; }
bool Sample::AsRead::IsActive() { return t_asRead != 0; }

Sample::Sample(const Token& token, Strova::File::InStream& stream)
    : Strova::Data::Dynamic(*Strova::Detail::kStandardAllocator), m_name(token.resolvedPath),
      m_dataAllocator(Strova::Detail::kStandardAllocator)
{
    m_class = &kObjectType;
    missing = token.missing ? 1 : 0;
    // The pool counts it for the missing-samples dialog; the log says which file it was (in
    // UTF-8: the log's own narrowing drops every letter past U+00FF).
    if (missing) Strova::Debug::Print(Strova::File::log, "Sample", Strova::File::LogText(m_name.GetView()), "not found");
    Strova::File::InStream input(std::move(stream));
    try
    {
        Load(input);
    }
    catch (const char* message)
    {
        // A load that failed half-way gives back the frames it had allocated.
        Free();
        InitNull();
        // The readers throw texts that live as long as the program.
        if (!missing) m_failure = message;
        // A file that is there but not read: one line says which and why, so a silent zone
        // can be explained.
        if (!missing)
            Strova::Debug::Print(Strova::File::log, "Sample", Strova::File::LogText(m_name.GetView()), "not loaded:",
                                 Strova::ArrayViewOfType<const char>(message, static_cast<Strova::u32>(std::strlen(message))));
    }
}

Sample::Sample(Strova::Array<wchar_t>&& name, float rate, Strova::u32 channels, Strova::u32 frames,
               Strova::Detail::Allocator& dataAllocator)
    : Strova::Data::Dynamic(*Strova::Detail::kStandardAllocator), m_name(std::move(name)), m_rate(rate),
      m_dataAllocator(&dataAllocator)
{
    m_class = &kObjectType;
    Allocate(channels, frames);
}

Sample::~Sample()
{
    // Background analyses read the channels: stop them before the data goes, even when
    // someone else still holds the analysis.
    for (const auto& entry : GetEntries())
        if (entry.value->Is<Spectrogram>()) entry.value->OnReleaseData(nullptr);
    Clear();
    Free();
}

void Sample::Free()
{
    if (m_data) m_dataAllocator->OnFree(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_size = 0;
}

bool Sample::Fallback()
{
    m_channels = 1;
    m_frames = 1;
    if (m_capacity <= kPaddedFrames)
    {
        Free();
        m_data = static_cast<float*>(
            Strova::Detail::AllocateOrDie(*m_dataAllocator, sizeof(float) * (kPaddedFrames + 1)));
        m_capacity = kPaddedFrames + 1;
    }
    m_size = kPaddedFrames + 1;
    std::memset(m_data, 0, sizeof(float) * m_size);
    for (float*& pointer : m_channelPointers)
        pointer = m_data + kPadding;
    return false;
}

bool Sample::PreAllocate(Strova::u32 channels, Strova::u32 frames)
{
    const Strova::u64 n = Strova::u64(channels) * (Strova::u64(frames) + kPaddedFrames);
    if (n <= m_capacity) return m_data != nullptr;
    void* block = n <= 0x7FFFFFFFull ? m_dataAllocator->Allocate(n * sizeof(float), {}) : nullptr;
    if (!block)
    {
        // Nothing may point into freed data: fall back to one silent frame.
        Free();
        Fallback();
        return false;
    }
    if (m_size) std::memcpy(block, m_data, sizeof(float) * m_size);
    if (m_data)
    {
        // Each pointer keeps its offset into the data; only a difference within one block is defined.
        for (float*& pointer : m_channelPointers)
            if (pointer) pointer = static_cast<float*>(block) + (pointer - m_data);
        m_dataAllocator->OnFree(m_data);
    }
    m_data = static_cast<float*>(block);
    m_capacity = static_cast<Strova::u32>(n);
    return true;
}

bool Sample::Allocate(Strova::u32 channels, Strova::u32 frames)
{
    // More channels than pointer slots would write past them.
    if (channels == 0 || frames == 0 || channels > kMaxChannels) return Fallback();
    const Strova::u64 n = Strova::u64(channels) * (Strova::u64(frames) + kPaddedFrames);
    if (n > 0x7FFFFFFFull) return Fallback();
    if (m_capacity < n)
    {
        void* block = m_dataAllocator->Allocate(n * sizeof(float), {});
        if (!block)
        {
            Free();
            return Fallback();
        }
        if (m_size) std::memcpy(block, m_data, sizeof(float) * m_size);
        if (m_data) m_dataAllocator->OnFree(m_data);
        m_data = static_cast<float*>(block);
        m_capacity = static_cast<Strova::u32>(n);
    }
    m_channels = channels;
    m_frames = frames;
    m_size = static_cast<Strova::u32>(n);
    for (Strova::u32 c = 0; c < channels; ++c)
    {
        float* block = m_data + std::size_t(c) * (frames + kPaddedFrames);
        std::memset(block, 0, sizeof(float) * kPadding);
        std::memset(block + kPadding + frames, 0, sizeof(float) * kPadding);
        m_channelPointers[c] = block + kPadding;
    }
    // Code that reads a stereo pair (or any slot) from a narrower sample reads channel 0.
    for (Strova::u32 c = channels; c < kMaxChannels; ++c)
        m_channelPointers[c] = m_channelPointers[0];
    return true;
}

void Sample::InitNull()
{
    m_rate = 1.0f;
    Allocate(1, 1);
    std::memset(m_data, 0, sizeof(float) * m_size);
}

void Sample::Load(Strova::File::InStream& input)
{
    Strova::System::File& file = *input.file;
    const Strova::u64 size = input.remaining;
    const Strova::u64 start = file.GetPosition();
    if (size > kMaxInput) throw "file too large";
    {
        // The chunks are read from the file as the readers need them, the sample data block by
        // block, so no copy of the whole file is ever held. A file shorter than the stream
        // claims is not taken for a chunk file.
        const Strova::u64 length = file.GetSize();
        Strova::Data::Dynamic chunks(*Strova::Detail::kStandardAllocator);
        if (start <= length && length - start >= size && Detail::ListChunks(input, chunks))
        {
            const Strova::ArrayViewOfType<const Strova::u8> type =
                Strova::File::Detail::FindChunk(chunks, kFormType);
            if (type.GetSize() == 4)
            {
                if (std::memcmp(type.data, "AIFC", 4) == 0) return LoadAIFF<true>(chunks);
                if (std::memcmp(type.data, "WAVE", 4) == 0) return LoadWAVE(chunks);
                if (std::memcmp(type.data, "AIFF", 4) == 0) return LoadAIFF<false>(chunks);
            }
        }
    }
    file.SetPosition(start);
    if (size < 5) throw "unknown format";
    Strova::u8 head[4];
    file.Read(head, 4);
    file.SetPosition(start);
    if (std::memcmp(head, "fLaC", 4) == 0) throw "FLAC is not read";
    LoaderFn loader = &LoadSampleDummy;
    LibraryImpl::Extensions* extensions = TheLibrary::IsAwake() ? &GetLibrary().GetExtensions() : nullptr;
    const bool mp3 = head[0] == 0xFF && head[1] == 0xFB && (head[2] == 0x90 || head[2] == 0xB0) &&
                     (head[3] == 0x44 || head[3] == 0x64);
    if (extensions)
    {
        Strova::ArrayViewOfType<const wchar_t> extension =
            mp3 ? Strova::ArrayViewOfType<const wchar_t>(L"mp3")
                : Strova::File::GetExtension(m_name.GetView());
        if (LoaderFn* found = extensions->SearchValue(extension)) loader = *found;
    }
    Strova::File::InStream whole(Strova::Reference<Strova::System::File>(&file), size);
    if (!loader(whole, *this)) throw loader == &LoadSampleDummy && std::memcmp(head, "OggS", 4) == 0 ? "Ogg is not read" : "unknown format";
}

const Sample::Loop* Sample::GetLoop() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(Loop::AddressOf(kLoop), found);
    return static_cast<const Loop*>(found);
}

const Sample::Beats* Sample::GetBeats() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(Beats::AddressOf(kBeats), found);
    return static_cast<const Beats*>(found);
}

void SetLoop(Sample& sample, Strova::u32 start, Strova::u32 end)
{
    const Strova::u32 last = sample.GetFrameCount() - 1;
    // A start on or past the last frame, or after the end, would clamp to a loop of one frame
    // that holds one value: such a loop is not kept.
    if (start >= last || end < start)
    {
        Strova::Debug::Print(Strova::File::log, "Sample", Strova::File::LogText(sample.GetName().GetView()), "loop", start, "to", end,
                             "lies outside its", sample.GetFrameCount(), "frames: not kept");
        return;
    }
    const Strova::u32 first = start, final = std::min(end, last);
    auto* loop = new (*Strova::Detail::kStandardAllocator) Sample::Loop();
    Strova::Reference<Strova::Object> held(loop);
    sample.OnStoreObject(Sample::Loop::AddressOf(Sample::kLoop), std::move(held));
    loop->GetValue() = Strova::Tuple<unsigned int, unsigned int>(first, final - first + 1);
    loop->key = Sample::kLoop;
}

BackgroundLoads::BackgroundLoads() { ++t_backgroundScopes; }
BackgroundLoads::~BackgroundLoads() { --t_backgroundScopes; }
Strova::u32 BackgroundLoads::GetPending() { return TheLibrary::IsAwake() ? GetLibrary().GetPending() : 0; }
void BackgroundLoads::HandOver()
{
    if (TheLibrary::IsAwake()) GetLibrary().HandOverFinished();
}

LoadRun::LoadRun(const Strova::System::Task::RunFlagStruct& run) : m_outer(t_run) { t_run = &run; }
LoadRun::~LoadRun() { t_run = m_outer; }
bool LoadRun::Cancelled() { return t_run && !*t_run; }

namespace
{
// A file fixed or replaced since it was read (another time or length) is read again, so a user
// never has to restart to use it. The new sample takes the pool's place; whoever holds the old
// one keeps it whole, so an engine playing it goes on without a change under its voices.
const Sample* ReadAgainIfChanged(Strova::File::ResourcePool& pool, const Strova::File::FileSystem::Lock& lock,
                                 const Strova::File::ResourcePool::CreateFn& create, Strova::u32 type,
                                 const Strova::Array<wchar_t>& path)
{
    if (path.GetSize() == 0) return nullptr;
    const Sample::Token* found = pool.Query(lock, type, path.GetView());
    // Missing files are the pool's to locate; a placeholder waits for its background read.
    if (!found || found->missing || found->object.IsNull() || static_cast<const Sample&>(*found->object).missing)
        return nullptr;
    Sample::Token token;
    token.type = type;
    token.path = path;
    token.resolvedPath = path;
    token.fileTime = found->fileTime;
    Strova::File::InStream stream = pool.GetFileSystem().Open(lock, token.resolvedPath, token.fileTime, token.locatorKey);
    if (!stream.file->Status()) return nullptr;
    if (token.fileTime == found->fileTime && GetLibrary().WasRead(path.GetView(), stream.remaining)) return nullptr;
    Strova::Debug::Print(Strova::File::log, "Sample", Strova::File::LogText(token.resolvedPath.GetView()), "changed on disk: read again");
    Strova::Object& object = create(token, stream);
    Strova::Reference<Strova::Object> held(&object);
    Sample::Token& stored = pool.InsertToken(path.GetView(), token.fileTime, type, object);
    stored.resolvedPath = std::move(token.resolvedPath);
    stored.locatorKey = token.locatorKey;
    return static_cast<const Sample*>(&object);
}
} // namespace

const Sample& Sample::Retrieve(const Strova::Array<wchar_t>& path)
{
    static const Strova::File::ResourcePool::CreateFn create(&CreateThroughLibrary);
    Strova::File::ResourcePool& pool = GetLibrary().GetPool();
    // The lock is a scope, so a loader's exception leaves it free.
    Strova::File::FileSystem::Lock lock(pool.GetFileSystem());
    const Strova::u32 type = Strova::Data::Detail::TypeIndexOf<Sample>();
    if (const Sample* replaced = ReadAgainIfChanged(pool, lock, create, type, path)) return *replaced;
    const Token& token = pool.RetrieveToken(lock, create, type, path.GetView(), {});
    return static_cast<const Sample&>(*token.object);
}

void Sample::RegisterFormat(Strova::ArrayViewOfType<const wchar_t> extension, LoaderFn loader)
{
    GetLibrary().GetExtensions().Retrieve(extension) = loader;
}

Strova::Array<Strova::Array<wchar_t>> Sample::GetFormats()
{
    Strova::Array<Strova::Array<wchar_t>> formats;
    for (const auto& item : GetLibrary().GetExtensions())
        formats.Push(item.key);
    return formats;
}

Sample& Sample::Create(const Token& token, Strova::File::InStream& stream)
{
    return *new (*Strova::Detail::kStandardAllocator) Sample(token, stream);
}

Strova::Reference<Strova::Object> AquireLibrary(Strova::File::ResourcePool& pool, Sample::CreateFn create)
{
    g_createSampleFn.store(create ? create : &Sample::Create, std::memory_order_relaxed);
    return Strova::Reference<Strova::Object>(&TheLibrary::Acquire(pool));
}

int FindZeroX(const float* data, Strova::u32 count, int position, int before, int after)
{
    if (count == 0) return position;
    const Strova::s64 last = Strova::s64(count) - 1;
    const Strova::s64 p = std::clamp<Strova::s64>(position, 0, last);
    const Strova::s64 from = std::max<Strova::s64>(0, p - before),
                      to = std::min<Strova::s64>(last, p + after);
    if (from > to) return static_cast<int>(p);
    Strova::s64 best = 0;
    bool found = false;
    bool previous = data[from] < 0.0f;
    for (Strova::s64 i = from; i <= to; ++i)
    {
        const bool negative = data[i] < 0.0f;
        if (negative != previous)
        {
            const Strova::s64 offset = i - p;
            if (!found || (offset < 0 ? -offset : offset) < (best < 0 ? -best : best)) best = offset;
            found = true;
        }
        previous = negative;
    }
    return static_cast<int>(p + best);
}

int FindZeroX(const Sample& sample, Strova::Tuple<int, int> range, int position, int radius)
{
    const int start = Strova::Get<0>(range), length = Strova::Get<1>(range);
    const Strova::s64 end = Strova::s64(start) + length - 1;
    const Strova::s64 p = std::clamp<Strova::s64>(position, start, std::max<Strova::s64>(start, end));
    if (p - start < radius) return start;
    if (p > end - radius) return static_cast<int>(end);
    // Only frames inside the sample are searched.
    const Strova::s64 frames = sample.GetFrameCount();
    const Strova::s64 first = std::clamp<Strova::s64>(start, 0, frames);
    const Strova::s64 count = std::clamp<Strova::s64>(Strova::s64(start) + length, 0, frames) - first;
    if (count <= 0) return static_cast<int>(p);
    return static_cast<int>(first + FindZeroX(sample.GetChannel(0) + first, static_cast<Strova::u32>(count),
                                              static_cast<int>(p - first), radius, radius));
}
} // namespace DSP
