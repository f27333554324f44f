// A WAV handed to the MP3 export: a float one is copied as 24-bit integers for LAME.
#include "app/audio_export.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Strova;

namespace
{
Array<wchar_t> Wide(const std::string& path)
{
    const std::wstring wide(path.begin(), path.end());
    return Array<wchar_t>(wide.c_str());
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

u32 Little(const std::string& bytes, size_t at, int count)
{
    u32 v = 0;
    for (int i = count - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Removed with what it holds however the run ends.
    static const std::string folder = Testing::ScratchFolder("float-wav-copy-fuzz");
    const std::string wav = folder + "in.wav", copy = folder + "in.wav.pcm.wav";
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::filesystem::remove(copy);
    const bool made = Tessaline::Detail::WriteIntegerCopy(Wide(wav), Wide(copy));
    if (made)
    {
        // A plain 24-bit PCM file: RIFF, WAVE, a 16-byte "fmt " of format 1 at 24 bits, "data".
        const std::string out = Read(copy);
        if (out.size() < 44 || out.compare(0, 4, "RIFF") != 0 || out.compare(8, 8, "WAVEfmt ") != 0)
            std::abort();
        if (Little(out, 20, 2) != 1 || Little(out, 34, 2) != 24 || out.compare(36, 4, "data") != 0)
            std::abort();
        const u32 channels = Little(out, 22, 2), bytes = Little(out, 40, 4);
        if (channels == 0 || bytes == 0 || bytes % (3 * channels) != 0 || out.size() < 44 + size_t(bytes))
            std::abort();
    }
    else if (std::filesystem::exists(copy))
        std::abort();
    return 0;
}
