#pragma once
#include "strova/core/object_of.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/file/resource_pool.h"
#include "strova/file/stream.h"

#include <cassert>

namespace DSP
{
inline constexpr Strova::ArrayViewOfType<const wchar_t> kWav = L"wav";
inline constexpr Strova::ArrayViewOfType<const wchar_t> kAIF = L"aif";
inline constexpr Strova::ArrayViewOfType<const wchar_t> kAIFF = L"aiff";

namespace Detail
{
inline constexpr float kVecDNC = 1e-24f;
} // namespace Detail

template <class T> struct OtherConstants
{
    static constexpr float kLog2_mult = 1.442695f;
};

// An audio sample in memory: every channel as 32-bit floats with 16 zero floats before and
// after it, a rate, and metadata entries. Read-only after loading and shared by count.
class Sample : public Strova::Data::Dynamic
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u32 kPadding = 16;
    static constexpr Strova::u32 kMaxChannels = 8;
    // The most sample values (frames x channels) a file may give: 512 MiB of floats, about 25
    // minutes of stereo at 44.1 kHz. A longer file is refused before anything is read, so a
    // session naming a huge file neither holds the program up while it loads nor fills the
    // memory.
    static constexpr Strova::u64 kMaxValues = Strova::u64(1) << 27;
    static constexpr Strova::Key kLoop{"Loop"};
    static constexpr Strova::Key kBeats{"Beats"};

    // A metadata value, stored under (type index of this holder) << 32 | key.
    template <class T> class MetaData : public Strova::ObjectOf<T>
    {
    public:
        using Strova::ObjectOf<T>::ObjectOf;
        Strova::u32 key = Strova::Key().value;

        static Strova::Address AddressOf(Strova::Key key)
        {
            return Strova::Address(Strova::Data::Detail::TypeIndexOf<MetaData>(), key);
        }
    };
    using Loop = MetaData<Strova::Tuple<unsigned int, unsigned int>>;
    using Beats = MetaData<double>;

    using Token = Strova::File::ResourcePool::Token;
    using LoaderFn = bool (*)(Strova::File::InStream& stream, Sample& sample);
    using CreateFn = Sample& (*)(const Token& token, Strova::File::InStream& stream);

    // Loads from the stream, which it takes over. A failed load leaves one silent frame of
    // one channel at rate 1.0.
    Sample(const Token& token, Strova::File::InStream& stream);
    // Frames are not cleared; the caller fills them.
    Sample(Strova::Array<wchar_t>&& name, float rate, Strova::u32 channels, Strova::u32 frames,
           Strova::Detail::Allocator& dataAllocator = *Strova::Detail::kStandardAllocator);
    ~Sample() override;

    // Lays out channels x frames (frames untouched, padding cleared). Refuses 0, more than
    // eight channels or a failed allocation with false, leaving one silent frame.
    bool Allocate(Strova::u32 channels, Strova::u32 frames);
    bool PreAllocate(Strova::u32 channels, Strova::u32 frames);
    void InitNull();

    // Readers of a parsed container; they throw a text message on failure.
    void LoadWAVE(Strova::Data::Dynamic& chunks);
    template <bool kCompressed> void LoadAIFF(Strova::Data::Dynamic& chunks);

    static const Sample& Retrieve(const Strova::Array<wchar_t>& path);
    static void RegisterFormat(Strova::ArrayViewOfType<const wchar_t> extension, LoaderFn loader);
    static Strova::Array<Strova::Array<wchar_t>> GetFormats();
    static Sample& Create(const Token& token, Strova::File::InStream& stream);

    float GetSampleRate() const { return m_rate; }
    // False for the silent fallback of a file that was missing or that no loader could read,
    // which keeps the rate of 1.0 a load starts from.
    bool IsLoaded() const { return m_rate != 1.0f; }
    // Why a file that is there was not read (the reader's message), or null.
    const char* GetLoadFailure() const { return m_failure; }
    Strova::u32 GetChannelCount() const { return m_channels; }
    Strova::u32 GetFrameCount() const { return m_frames; }
    const Strova::Array<wchar_t>& GetName() const { return m_name; }
    // Channel 1 of a mono sample is channel 0. Readers of a const sample get const frames;
    // only the one who fills the sample writes. The index is checked in debug builds.
    const float* GetChannel(Strova::u32 channel) const
    {
        assert(channel < kMaxChannels);
        return m_channelPointers[channel];
    }
    float* GetChannel(Strova::u32 channel)
    {
        assert(channel < kMaxChannels);
        return m_channelPointers[channel];
    }
    const float* const* GetChannelPointers() const { return m_channelPointers; }
    float* const* GetChannelPointers() { return m_channelPointers; }
    const float* GetData() const { return m_data; }
    Strova::u32 GetDataSize() const { return m_size; }
    void SetSampleRate(float rate) { m_rate = rate; }
    void SetChannelCount(Strova::u32 channels) { m_channels = channels; }

    // The loop as (first frame, length), when there is one.
    const Loop* GetLoop() const;
    const Beats* GetBeats() const;

    Strova::u8 missing = 0;

    // While one lives on the thread, what refers to a missing sample writes only what it read:
    // a zone leaves out the trim and loop that reading added to wait for the file. A session
    // read back to be compared with its stored bytes then tells a moved sample from damage.
    class AsRead
    {
    public:
        AsRead();
        ~AsRead();
        AsRead(const AsRead&) = delete;
        AsRead& operator=(const AsRead&) = delete;
        static bool IsActive();
    };

private:
    void Load(Strova::File::InStream& stream);
    bool Fallback();
    void Free();

    Strova::Array<wchar_t> m_name;
    float m_rate = 1.0f;
    const char* m_failure = nullptr;
    Strova::Detail::Allocator* m_dataAllocator;
    float* m_data = nullptr;
    Strova::u32 m_capacity = 0;
    Strova::u32 m_size = 0;
    Strova::u32 m_channels = 1;
    Strova::u32 m_frames = 0;
    float* m_channelPointers[kMaxChannels] = {};
};

// Stores the loop (start, end inclusive), both cut at the last frame; an end before the
// start stores nothing.
void SetLoop(Sample& sample, Strova::u32 start, Strova::u32 end);

// The sample library: extension table, null sample and the pool samples are shared through.
// Every call stores the create function the pool is given for new samples; the first call
// (or the first after the last release) builds the library.
Strova::Reference<Strova::Object> AquireLibrary(Strova::File::ResourcePool& pool, Sample::CreateFn create);

// The zero crossing nearest to position within [position - before, position + after].
int FindZeroX(const float* data, Strova::u32 count, int position, int before, int after);
// The same on channel 0 of a sample within range (start, length); positions within radius of
// the range's ends snap to them.
int FindZeroX(const Sample& sample, Strova::Tuple<int, int> range, int position, int radius);
} // namespace DSP
