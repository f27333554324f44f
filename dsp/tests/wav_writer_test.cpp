/*
 * Checks the WAV writer from both sides. The first tests write into a memory file and compare raw
 * bytes: the header against one built by hand, and the sample codes against a table of rounding
 * and clipping cases. The last test writes real files and has soxi, Python's wave module and the
 * library's own loader read them back. In each test the writer comes first, then a data chunk made
 * from it, then a routine picked by bit depth and stereo flag that fills the chunk.
 */
#include "dsp/sample.h"
#include "dsp/wav_writer.h"
#include "testing/memory_file.h"
#include "tools.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using Strova::File::Detail::RIFF_Writer;
using Bytes = std::vector<unsigned char>;

// Builds the 44 bytes expected before the samples: 12 of RIFF header, 24 of format chunk and 8 of
// data chunk header. put emits the low byte first, as RIFF wants.
Bytes Header(Strova::u32 channels, Strova::u32 rate, Strova::u32 bits, Strova::u32 dataSize)
{
    Bytes b;
    auto put = [&](Strova::u32 v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own eight bytes, pad byte included. Three data
    // bytes give 36 + 3 + 1 = 40, in a file of 48.
    put(36 + dataSize + (dataSize & 1), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    // Format tag 3 means IEEE float and 1 means integer PCM, so here 32 bits always stands for
    // float.
    put(bits == 32 ? 3 : 1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * bits / 8 * channels, 4);
    put(bits / 8 * channels, 2);
    put(bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(dataSize, 4);
    return b;
}

// Writes values through the routine for bits into a memory file and returns its bytes.
Bytes WriteToMemory(unsigned channels, float rate, unsigned bits, std::vector<float> values,
                    float gain = 1.0f)
{
    // The file outlives the inner block, so the chunk and then the writer are released before the
    // bytes are copied out. values is taken by value because the routine overwrites the buffer it
    // is given.
    Testing::MemoryFile file;
    {
        Strova::Reference<RIFF_Writer> writer = DSP::CreateWavWriter(&file, channels, rate, bits);
        Strova::Reference<RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
        DSP::WriteSamplesFn write = DSP::GetWavWriteSamplesFn(bits, channels == 2);
        write(*data, gain, {values.data(), static_cast<Strova::u32>(values.size())});
    }
    return file.m_bytes;
}

TEST(WavWriter, HeaderBytes)
{
    // The fractional rate is there to show that 44100.9 is stored as 44100, cut rather than
    // rounded. Four 24-bit values make the 12 data bytes.
    Bytes bytes = WriteToMemory(2, 44100.9f, 24, {0.0f, 0.5f, -0.5f, 1.0f});
    Bytes expected = Header(2, 44100, 24, 12);
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 44), expected);
    EXPECT_EQ(bytes.size(), 44u + 12u);
    Bytes floats = WriteToMemory(1, 48000.0f, 32, {0.25f});
    EXPECT_EQ(Bytes(floats.begin(), floats.begin() + 44), Header(1, 48000, 32, 4));
    // An odd data size is padded, and the sizes exclude the pad byte from the chunk.
    Bytes odd = WriteToMemory(1, 8000.0f, 24, {0.1f});
    EXPECT_EQ(odd.size(), 44u + 4u);
    EXPECT_EQ(Bytes(odd.begin(), odd.begin() + 44), Header(1, 8000, 24, 3));
}

TEST(WavWriter, ConversionRoundsAndClips)
{
    // Full scale is 32767 or 8388607 on both sides, so -1 gives -32767 and not -32768. The gain is
    // held to 0..1 before use: 0.5 with gain 2 stays 0.5, and 16383.5 rounds to 16384, while gain
    // -3 counts as 0.
    struct Case
    {
        unsigned bits;
        float value;
        float gain;
        Strova::s32 code;
    } cases[] = {
        {16, 1.0f, 1.0f, 32767},     {16, -1.0f, 1.0f, -32767}, {24, 1.0f, 1.0f, 8388607},
        {24, -1.0f, 1.0f, -8388607}, {16, 1.5f, 1.0f, 32767},   {24, -1.0000305f, 1.0f, -8388607},
        {16, 0.5f, 2.0f, 16384},     {16, 1.0f, -3.0f, 0},      {16, 0.25f, 1.0f, 8192},
        {16, -0.25f, 1.0f, -8192},   {16, 1.0f, 0.0f, 0},
    };
    for (const Case& c : cases)
    {
        Bytes bytes = WriteToMemory(1, 44100.0f, c.bits, {c.value}, c.gain);
        // A single 24-bit sample is three bytes, so one pad byte follows it; 16-bit data is
        // already even.
        ASSERT_EQ(bytes.size(), 44u + c.bits / 8 + (c.bits == 24));
        Strova::s32 code = 0;
        std::memcpy(&code, bytes.data() + 44, c.bits / 8);
        // memcpy fills just the low bytes, so the code is shifted to the top and back to spread
        // its sign. In 24 bits 0x800001 becomes 0xFF800001, which is -8388607.
        code = (code << (32 - c.bits)) >> (32 - c.bits);
        EXPECT_EQ(code, c.code) << c.bits << " bits, " << c.value << " x " << c.gain;
    }
}

TEST(WavWriter, RoutinesAndEmptyViews)
{
    // An unsupported depth yields a null routine, so callers can test for support before writing.
    EXPECT_EQ(DSP::GetWavWriteSamplesFn(8, false), nullptr);
    EXPECT_EQ(DSP::GetWavWriteSamplesFn(20, true), nullptr);
    EXPECT_NE(DSP::GetWavWriteSamplesFn(32, true), nullptr);
    EXPECT_EQ(WriteToMemory(2, 44100.0f, 16, {}).size(), 44u);
    // The caller's buffer keeps the scaled floats after the packed bytes.
    std::vector<float> values = {0.5f, 0.25f};
    Testing::MemoryFile file;
    Strova::Reference<RIFF_Writer> writer = DSP::CreateWavWriter(&file, 1, 44100.0f, 16);
    Strova::Reference<RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
    DSP::GetWavWriteSamplesFn(16, false)(*data, 0.5f, {values.data(), 2});
    // Two 16-bit codes take four bytes, the room of values[0] alone, so values[1] still holds 0.25
    // x 0.5.
    EXPECT_EQ(values[1], 0.125f);
}

TEST(WavWriter, FilesReadByToolsAndByUs)
{
    Testing::TempFolder dir;
    std::string soxi = Testing::ToolPath("soxi", "sox");
    for (unsigned bits : {16u, 24u, 32u})
    {
        std::string path = dir / ("out" + std::to_string(bits) + ".wav");
        std::vector<float> values;
        // Odd indices are the right channel and carry the opposite sign, so swapped channels would
        // not pass the comparison below.
        for (int i = 0; i < 2 * 301; ++i)
            values.push_back(0.9f * std::sin(0.05f * i) * (i % 2 ? -1.0f : 1.0f));
        // Copied before writing, since the routines change values in place.
        const std::vector<float> original = values;
        {
            Strova::Reference<RIFF_Writer> writer =
                DSP::CreateWavWriter(DspTest::WidePath(path), 2, 22050.0f, bits);
            // A chunk of the caller's own between format and data.
            {
                // Three bytes make an odd chunk, so readers must step over its pad byte to find
                // the data. The scope releases this chunk before the data chunk is created.
                Strova::Reference<RIFF_Writer::Chunk> own(
                    new (*Strova::Detail::kStandardAllocator)
                        RIFF_Writer::Chunk(*writer, Strova::File::MakeID("note")));
                own->Write("abc", 3);
            }
            Strova::Reference<RIFF_Writer::Chunk> data = DSP::CreateWavDataWriter(*writer);
            // The 602 values go out in two calls, 151 frames and then 150, to show that a second
            // call carries on where the first stopped.
            DSP::GetWavWriteSamplesFn(bits, true)(*data, 1.0f, {values.data(), 302});
            DSP::GetWavWriteSamplesFn(bits, true)(*data, 1.0f, {values.data() + 302, 300});
        }
        std::string info;
        for (const char* flag : {" -c ", " -r ", " -b ", " -s "})
            ASSERT_EQ(Testing::RunTool(soxi + flag + path, &info), 0) << path;
        EXPECT_EQ(info, "2\n22050\n" + std::to_string(bits) + "\n301\n");
        // The wave module is asked about the integer PCM files only, as the 32-bit one holds
        // floats.
        if (bits != 32)
        {
            std::string script =
                "import wave\nw = wave.open('" + path +
                "')\nprint(w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes())\n";
            Testing::WriteWholeFile(dir / "read.py", script.data(), script.size());
            std::string out;
            ASSERT_EQ(Testing::RunTool("/usr/bin/python3 " + (dir / "read.py"), &out), 0);
            EXPECT_EQ(out, "2 22050 " + std::to_string(bits / 8) + " 301\n");
        }
        Strova::Reference<DSP::Sample> back = DspTest::LoadFile(path);
        ASSERT_EQ(back->GetFrameCount(), 301u);
        // Integer depths may be off by one code at most; floats have a tolerance of zero and must
        // come back exactly.
        const double step = bits == 16 ? 1.0 / 32767 : bits == 24 ? 1.0 / 8388607 : 0.0;
        for (Strova::u32 f = 0; f < 301; ++f)
            for (Strova::u32 c = 0; c < 2; ++c)
                ASSERT_NEAR(back->GetChannel(c)[f], original[2 * f + c], step)
                    << bits << " bits, frame " << f;
    }
}
} // namespace
