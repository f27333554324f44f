// What the WAV and AIFF targets share: outside bytes go the way a user's file goes, through the
// sample library's dispatch; whatever loads is written as WAV, read again and compared.
#pragma once
#include "dsp/sample.h"
#include "dsp/wav_reader.h"
#include "dsp/wav_writer.h"
#include "dsp/waveform.h"
#include "strova/file/file_system.h"
#include "testing/memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace FuzzSample
{
inline Strova::Reference<DSP::Sample> Load(Strova::Reference<Strova::System::File> file, const wchar_t* name)
{
    // The library stays up for the whole run, so unknown content reaches the registered loaders.
    static Strova::Reference<Strova::File::FileSystem> fileSystem = Strova::File::FileSystem::Create(true);
    static Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create("Samples", *fileSystem);
    static Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*pool, nullptr);
    DSP::Sample::Token token;
    token.path = Strova::Array<wchar_t>(Strova::MakeView(name));
    token.resolvedPath = token.path;
    const Strova::u64 size = file->GetSize();
    Strova::File::InStream stream(std::move(file), size);
    return Strova::Reference<DSP::Sample>(&DSP::Sample::Create(token, stream));
}
inline Strova::Reference<DSP::Sample> Load(std::vector<unsigned char> bytes, const wchar_t* name)
{
    return Load(Strova::Reference<Strova::System::File>(new (*Strova::Detail::kStandardAllocator)
                                                            Testing::MemoryFile(std::move(bytes))),
                name);
}

// The bytes loaded from a file of the system's, where float data is mapped, with the switch to
// block reads after a count of bytes the input picks (or the loads' own choice).
inline Strova::Reference<DSP::Sample> LoadFromFile(const std::vector<unsigned char>& bytes,
                                                   const wchar_t* name)
{
    const char* folder = std::getenv("TMPDIR");
    const std::string path =
        std::string(folder && *folder ? folder : "/tmp") + "/fuzz-" + std::to_string(getpid()) + ".bin";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) std::abort();
    Strova::Array<wchar_t> wide;
    for (char c : path)
        wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    Strova::Reference<Strova::System::File> file = Strova::System::File::CreateRead(wide.GetView(), false);
    const std::size_t pick = bytes.size() * 2654435761u;
    DSP::Detail::g_readAfter = pick % 5 == 0 ? 0 : static_cast<Strova::u32>(1 + (pick >> 8) % 8192);
    Strova::Reference<DSP::Sample> sample = Load(std::move(file), name);
    DSP::Detail::g_readAfter = 0;
    std::remove(path.c_str());
    return sample;
}

inline void PutU32(Strova::u8* p, Strova::u32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<Strova::u8>(v >> (8 * i));
}

// Frames as 32-bit floats, which keep every value bit for bit, with the loop and beats chunks.
inline std::vector<unsigned char> WriteWav(const DSP::Sample& sample)
{
    auto* file = new (*Strova::Detail::kStandardAllocator) Testing::MemoryFile();
    Strova::Reference<Strova::System::File> held(file);
    {
        const Strova::u32 channels = sample.GetChannelCount();
        Strova::Reference<Strova::File::Detail::RIFF_Writer> writer =
            DSP::CreateWavWriter(held, channels, sample.GetSampleRate(), 32);
        if (const DSP::Sample::Beats* beats = sample.GetBeats())
        {
            Strova::u8 acid[24] = {};
            PutU32(acid + 12, static_cast<Strova::u32>(static_cast<Strova::s32>(beats->GetValue())));
            Strova::File::Detail::RIFF_Writer::Chunk chunk(*writer, Strova::File::MakeID("acid"));
            chunk.Write(acid, sizeof acid);
        }
        if (const DSP::Sample::Loop* loop = sample.GetLoop())
        {
            Strova::u8 smpl[60] = {};
            PutU32(smpl + 44, loop->GetValue().Get<0>());
            PutU32(smpl + 48, loop->GetValue().Get<0>() + loop->GetValue().Get<1>() - 1);
            Strova::File::Detail::RIFF_Writer::Chunk chunk(*writer, Strova::File::MakeID("smpl"));
            chunk.Write(smpl, sizeof smpl);
        }
        Strova::Reference<Strova::File::Detail::RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
        std::vector<float> frames;
        for (Strova::u32 f = 0; f < sample.GetFrameCount(); ++f)
            for (Strova::u32 c = 0; c < channels; ++c)
                frames.push_back(sample.GetChannel(c)[f]);
        DSP::GetWavWriteSamplesFn(32, channels == 2)(*data, 1.0f, {frames.data(), static_cast<Strova::u32>(frames.size())});
    }
    return file->m_bytes;
}

inline bool Same(const DSP::Sample& a, const DSP::Sample& b)
{
    if (a.GetChannelCount() != b.GetChannelCount() || a.GetFrameCount() != b.GetFrameCount() ||
        a.GetSampleRate() != b.GetSampleRate())
        return false;
    for (Strova::u32 c = 0; c < a.GetChannelCount(); ++c)
        if (std::memcmp(a.GetChannel(c), b.GetChannel(c), sizeof(float) * a.GetFrameCount()) != 0) return false;
    const DSP::Sample::Loop* loopA = a.GetLoop();
    const DSP::Sample::Loop* loopB = b.GetLoop();
    if (!loopA != !loopB || (loopA && (loopA->GetValue().Get<0>() != loopB->GetValue().Get<0>() ||
                                     loopA->GetValue().Get<1>() != loopB->GetValue().Get<1>()))) return false;
    const DSP::Sample::Beats* beatsA = a.GetBeats();
    const DSP::Sample::Beats* beatsB = b.GetBeats();
    return !beatsA == !beatsB && (!beatsA || beatsA->GetValue() == beatsB->GetValue());
}

// Every frame and the padding around it must be readable, and a loaded sample must come back
// the same from the WAV it writes.
inline void Check(std::vector<unsigned char> bytes, const wchar_t* name)
{
    const Strova::Reference<DSP::Sample> fromFile = LoadFromFile(bytes, name);
    Strova::Reference<DSP::Sample> sample = Load(std::move(bytes), name);
    if (!Same(*sample, *fromFile)) std::abort();
    volatile float sum = 0.0f;
    for (Strova::u32 c = 0; c < sample->GetChannelCount(); ++c)
        for (Strova::s64 f = -Strova::s64(DSP::Sample::kPadding);
             f < Strova::s64(sample->GetFrameCount()) + DSP::Sample::kPadding; ++f)
            sum = sum + sample->GetChannel(c)[f];
    DSP::Waveform::Aquire(*sample, 0);
    if (sample->GetChannelCount() > 2) return;
    Strova::Reference<DSP::Sample> again = Load(WriteWav(*sample), L"again.wav");
    if (!Same(*sample, *again)) std::abort();
}
} // namespace FuzzSample
