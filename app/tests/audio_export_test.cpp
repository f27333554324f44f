#include "app/audio_export.h"

#include "dsp/sample.h"
#include "engine/players/offline_renderer.h"
#include "testing/file_size_cap.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Strova;

namespace
{
constexpr u32 Id(const char (&id)[5])
{
    return static_cast<u32>(id[0]) | static_cast<u32>(id[1]) << 8 | static_cast<u32>(id[2]) << 16 |
           static_cast<u32>(id[3]) << 24;
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A 16-bit mono WAV of silence, with the metadata chunks between "fmt " and "data".
void WriteWav(const Array<wchar_t>& path, u32 frames, const Data::Dynamic& metadata, bool viaRenderer = false)
{
    File::Detail::RIFF_Writer writer(path.GetView(), Id("WAVE"));
    {
        Reference<File::Detail::RIFF_Writer::Chunk> fmt(
            new (*Strova::Detail::kStandardAllocator) File::Detail::RIFF_Writer::Chunk(writer, Id("fmt ")));
        const unsigned char body[16] = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
        fmt->Write(body, 16);
    }
    if (viaRenderer)
        Tessaline::WriteWavMetaData(writer, 44100.0f, frames, metadata);
    else
        Tessaline::WriteWavLoopAndTempo(writer, 44100.0f, frames, metadata);
    Reference<File::Detail::RIFF_Writer::Chunk> data(
        new (*Strova::Detail::kStandardAllocator) File::Detail::RIFF_Writer::Chunk(writer, Id("data")));
    std::vector<unsigned char> silence(frames * 2u, 0);
    data->Write(silence.data(), static_cast<u32>(silence.size()));
    ASSERT_TRUE(writer.Close());
}

// The body of the chunk with that id, or "none".
std::string ChunkBody(const std::string& file, const std::string& id)
{
    for (size_t at = 12; at + 8 <= file.size();)
    {
        const u32 size = static_cast<unsigned char>(file[at + 4]) | static_cast<unsigned char>(file[at + 5]) << 8 |
                         static_cast<unsigned char>(file[at + 6]) << 16 |
                         static_cast<u32>(static_cast<unsigned char>(file[at + 7])) << 24;
        if (file.compare(at, 4, id) == 0) return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return "none";
}

Reference<Data::Dynamic> Metadata(double beats, bool loop, u32 start = 0, u32 length = 0)
{
    Reference<Data::Dynamic> set(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    if (beats >= 0)
        set->OnStoreObject(DSP::Sample::Beats::AddressOf(DSP::Sample::kBeats),
                           Reference<Object>(new (*Strova::Detail::kStandardAllocator) DSP::Sample::Beats(beats)));
    if (loop)
        set->OnStoreObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop),
                           Reference<Object>(new (*Strova::Detail::kStandardAllocator)
                                                 DSP::Sample::Loop(Tuple<unsigned int, unsigned int>(start, length))));
    return set;
}

std::string Le(u32 v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
} // namespace

TEST(AudioExport, LoopAndTempoChunksAsSamplersReadThem)
{
    if (!Testing::ExpectTool("sndfile-info", "sndfile-programs") || !Testing::ExpectTool("soxi", "sox")) return;
    Testing::TempFolder dir;
    // Through the renderer's entry: linking the product installs the writer.
    WriteWav(dir.Wide("a.wav"), 88200, *Metadata(4.0, true, 100, 1000), true);
    const std::string file = dir.Read("a.wav");
    EXPECT_EQ(Hex(ChunkBody(file, "acid")), "000000003C00FF7F000000000400000004000400" "0000F042");
    const std::string smpl = ChunkBody(file, "smpl");
    ASSERT_EQ(smpl.size(), 60u);
    EXPECT_EQ(smpl.substr(12, 4), Le(60));
    EXPECT_EQ(smpl.substr(28, 4), Le(1));
    EXPECT_EQ(smpl.substr(44, 8), Le(100) + Le(1099));

    std::string info;
    ASSERT_EQ(Testing::RunTool("sndfile-info " + dir.Native("a.wav"), &info), 0);
    for (const char* line : {"Beats     : 4\n", "Meter     : 4/4\n", "Tempo     : 120.000000\n", "Root note : 0x3C\n",
                             "Loop Count   : 1\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
    std::string samples;
    ASSERT_EQ(Testing::RunTool("soxi -s " + dir.Native("a.wav"), &samples), 0);
    EXPECT_EQ(samples, "88200\n");
}

TEST(AudioExport, ChunksAreLeftOutWithoutTheirValues)
{
    Testing::TempFolder dir;
    struct Case
    {
        const char* name;
        double beats;
        bool loop;
        u32 frames;
        bool smpl, acid;
        std::string beatsField;
    } cases[] = {
        {"nothing", -1, false, 100, false, false, ""},
        {"empty loop", -1, true, 100, false, false, ""},
        {"no frames", 4.0, false, 0, false, false, ""},
        {"fraction", 3.9, false, 88200, false, true, Le(3)},
    };
    for (const Case& c : cases)
    {
        WriteWav(dir.Wide("b.wav"), c.frames, *Metadata(c.beats, c.loop, 5, 0));
        const std::string file = dir.Read("b.wav");
        EXPECT_EQ(ChunkBody(file, "smpl") != "none", c.smpl) << c.name;
        const std::string acid = ChunkBody(file, "acid");
        EXPECT_EQ(acid != "none", c.acid) << c.name;
        if (c.acid)
        {
            EXPECT_EQ(acid.substr(12, 4), c.beatsField) << c.name;
            float tempo;
            std::memcpy(&tempo, acid.data() + 20, 4);
            EXPECT_FLOAT_EQ(tempo, 117.0f) << "the tempo keeps the fraction";
        }
    }
}

namespace
{
// A stand-in encoder: a shell script that records its arguments and then does what it is told.
Array<wchar_t> FakeLame(const Testing::TempFolder& dir, const std::string& body)
{
    dir.Write("lame.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + dir.Native("argv") +
                                 "\n" + body + "\n");
    chmod(dir.Native("lame.sh").c_str(), 0755);
    return dir.Wide("lame.sh");
}
} // namespace

TEST(AudioExport, ConvertToMP3PassesItsArgumentsAndNeedsANewFile)
{
    Testing::TempFolder dir;
    dir.Write("x.wav", "RIFF");
    const Array<wchar_t> wav = dir.Wide("x.wav");
    EXPECT_TRUE(Tessaline::ConvertToMP3(FakeLame(dir, "printf mp3 > \"$4\""), wav, 128));
    EXPECT_EQ(dir.Read("argv"), "-b 128\n-q 0\n" + dir.Native("x.wav") + "\n" + dir.Native("x.mp3") + "\n");
    EXPECT_EQ(dir.Read("x.mp3"), "mp3");

    // The MP3 is already there: a program that writes nothing, or fails, is no success.
    EXPECT_FALSE(Tessaline::ConvertToMP3(FakeLame(dir, "exit 0"), wav, 128));
    EXPECT_FALSE(Tessaline::ConvertToMP3(FakeLame(dir, "printf again > \"$4\"; exit 3"), wav, 128));
    EXPECT_FALSE(Tessaline::ConvertToMP3(FakeLame(dir, ": > \"$4\""), wav, 128)) << "an empty MP3";
    EXPECT_FALSE(Tessaline::ConvertToMP3(dir.Wide("no-such-lame"), wav, 128));
    EXPECT_FALSE(Tessaline::ConvertToMP3(dir.Wide(""), wav, 128)) << "a folder is no program";

    // Paths beyond Latin-1 reach the program and are checked as they are.
    dir.Write("\xce\xbb.wav", "RIFF");
    EXPECT_TRUE(Tessaline::ConvertToMP3(FakeLame(dir, "printf mp3 > \"$4\""),
                                        Array<wchar_t>((std::wstring(dir.Wide("").GetData(), dir.Wide("").GetSize()) + L"/\x3bb.wav").c_str()), 128));
    EXPECT_EQ(dir.Read("\xce\xbb.mp3"), "mp3");

    // Quotes, a leading '-', what a shell would run and a newline stay part of the one path.
    const std::string odd = "-b 8 \"q\" 'a' $(touch x) `touch y`; z\n.wav", oddMP3 = odd.substr(0, odd.size() - 3) + "mp3";
    dir.Write(odd, "RIFF");
    EXPECT_TRUE(Tessaline::ConvertToMP3(FakeLame(dir, "printf mp3 > \"$4\""), dir.Wide(odd), 128));
    EXPECT_EQ(dir.Read("argv"), "-b 128\n-q 0\n" + dir.Native(odd) + "\n" + dir.Native(oddMP3) + "\n");
    EXPECT_EQ(dir.Read(oddMP3), "mp3");

    // A path without extension gets one.
    dir.Write("plain", "RIFF");
    EXPECT_TRUE(Tessaline::ConvertToMP3(FakeLame(dir, "printf mp3 > \"$4\""), dir.Wide("plain"), 96));
    EXPECT_TRUE(std::filesystem::exists(dir.Native("plain.mp3")));
}

TEST(AudioExport, AHangingEncoderIsEnded)
{
    // The second ignores SIGTERM, which stays ignored across the exec.
    for (const char* script : {"exec sleep 600", "trap '' TERM; exec sleep 600"})
    {
        Testing::TempFolder dir;
        dir.Write("x.wav", "RIFF");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Tessaline::ConvertToMP3(FakeLame(dir, script), dir.Wide("x.wav"), 128)) << script;
        // Ended, not waited for: far less than the encoder's ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300)) << script;
    }
}

// A loaded machine slows the encoder down without bound: one that goes on writing is waited
// for past the time a hanging one gets.
TEST(AudioExport, ASlowEncoderThatKeepsWritingIsWaitedFor)
{
    Testing::TempFolder dir;
    dir.Write("x.wav", "RIFF");
    EXPECT_TRUE(Tessaline::ConvertToMP3(
        FakeLame(dir, ": > \"$4\"; for i in 1 2 3 4 5 6 7; do sleep 1; printf x >> \"$4\"; done"), dir.Wide("x.wav"),
        128));
    EXPECT_EQ(dir.Read("x.mp3"), "xxxxxxx");
}

TEST(AudioExport, DebianLameEncodesASine)
{
    if (!Testing::ExpectTool("sox", "sox") || !Testing::ExpectTool("ffprobe", "ffmpeg")) return;
    const std::string lame = Testing::ToolPath("lame", "lame");
    Testing::TempFolder dir;
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 2 -b 16 " + dir.Native("sine.wav") + " synth 2 sine 440"), 0);
    const std::wstring program(lame.begin(), lame.end());
    ASSERT_TRUE(Tessaline::ConvertToMP3(Array<wchar_t>(program.c_str()), dir.Wide("sine.wav"), 128));
    std::string probe;
    ASSERT_EQ(Testing::RunTool("ffprobe -v error -show_entries stream=codec_name,bit_rate -of default=nw=1 " +
                                   dir.Native("sine.mp3"),
                               &probe),
              0);
    EXPECT_EQ(probe, "codec_name=mp3\nbit_rate=128000\n");
}

namespace
{
// A 440 Hz sine of the amplitude on every channel, one second, written by sox.
void WriteSine(const std::string& path, const std::string& format, double amplitude, int channels, int rate)
{
    ASSERT_EQ(Testing::RunTool("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " " +
                               format + " " + path + " synth 1 sine 440 vol " + std::to_string(amplitude)),
              0);
}

// The peak of the first channel of the MP3 as ffmpeg decodes it.
double DecodedPeak(const std::string& mp3, int channels)
{
    const Testing::ToolRun run =
        Testing::RunProgram({"ffmpeg", "-v", "error", "-i", mp3, "-f", "f32le", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    double peak = 0;
    for (size_t at = 0; at + 4 <= run.out.size(); at += 4 * size_t(channels))
    {
        float v;
        std::memcpy(&v, run.out.data() + at, 4);
        peak = std::max(peak, double(std::fabs(v)));
    }
    return peak;
}
} // namespace

// Debian's LAME 3.100 takes an IEEE float WAV to near full scale whatever its level; the
// content tool's previews are such files, and so may be a user's samples.
TEST(AudioExport, FloatWavsKeepTheirLevel)
{
    if (!Testing::ExpectTool("sox", "sox") || !Testing::ExpectTool("ffmpeg", "ffmpeg")) return;
    const std::string lame = Testing::ToolPath("lame", "lame");
    const std::wstring program(lame.begin(), lame.end());
    Testing::TempFolder dir;
    struct Case
    {
        const char* format;
        double amplitude;
        int channels, rate;
    } cases[] = {{"-e floating-point -b 32", 0.5, 2, 44100},
                 {"-e floating-point -b 32", 0.01, 2, 44100},
                 {"-e floating-point -b 32", 0.1, 1, 48000},
                 {"-b 16", 0.25, 2, 44100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.amplitude));
        const std::string wav = dir.Native("sine.wav"), mp3 = dir.Native("sine.mp3");
        std::filesystem::remove(mp3);
        WriteSine(wav, c.format, c.amplitude, c.channels, c.rate);
        const std::string before = dir.Read("sine.wav");
        ASSERT_TRUE(Tessaline::ConvertToMP3(Array<wchar_t>(program.c_str()), dir.Wide("sine.wav"), 128));
        EXPECT_NEAR(DecodedPeak(mp3, c.channels), c.amplitude, c.amplitude * 0.1);
        const Testing::ToolRun probe =
            Testing::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=sample_rate,channels", "-of", "default=nw=1", mp3});
        EXPECT_EQ(probe.out.substr(0, probe.out.find("\n[")), "sample_rate=" + std::to_string(c.rate) +
                                                                  "\nchannels=" + std::to_string(c.channels) +
                                                                  "\n");
        EXPECT_EQ(dir.Read("sine.wav"), before) << "the WAV is the caller's";
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Native("")))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 2u) << "nothing left beside the WAV and the MP3";
    }
    // A file by the copy's name is the user's: kept as it was.
    WriteSine(dir.Native("sine.wav"), "-e floating-point -b 32", 0.5, 2, 44100);
    dir.Write("sine.wav.pcm.wav", "mine");
    EXPECT_TRUE(Tessaline::ConvertToMP3(Array<wchar_t>(program.c_str()), dir.Wide("sine.wav"), 128));
    EXPECT_EQ(dir.Read("sine.wav.pcm.wav"), "mine");
}

// On a full disk neither the 24-bit copy nor LAME's MP3 may pass for whole: a copy cut short
// would be encoded as a shorter MP3 and reported as done.
TEST(AudioExport, AFullDiskIsAFailureAndLeavesNoMP3)
{
    if (!Testing::ExpectTool("sox", "sox")) return;
    const std::string lame = Testing::ToolPath("lame", "lame");
    const std::wstring program(lame.begin(), lame.end());
    Testing::TempFolder dir;
    ASSERT_EQ(Testing::RunTool("sox -n -r 44100 -c 2 -e floating-point -b 32 " + dir.Native("long.wav") +
                               " synth 10 sine 440 vol 0.5"),
              0);
    // The float WAV is 3.5 MB, its copy 2.6 MB and the MP3 160 kB.
    Testing::FileSizeCap cap(100000);
    ASSERT_TRUE(cap.IsCapped());
    EXPECT_FALSE(Tessaline::Detail::WriteIntegerCopy(dir.Wide("long.wav"), dir.Wide("copy.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.Native("copy.wav"))) << "no cut-short copy left";
    EXPECT_FALSE(Tessaline::ConvertToMP3(Array<wchar_t>(program.c_str()), dir.Wide("long.wav"), 128));
    EXPECT_FALSE(std::filesystem::exists(dir.Native("long.mp3"))) << "no cut-short MP3 left";
    EXPECT_FALSE(std::filesystem::exists(dir.Native("long.wav.pcm.wav")));
    cap.Lift();

    // An encoder that fails after writing leaves nothing either; one that never wrote leaves
    // an older MP3 as it was.
    Testing::TempFolder other;
    other.Write("x.wav", "RIFF");
    EXPECT_FALSE(Tessaline::ConvertToMP3(FakeLame(other, "printf half > \"$4\"; exit 1"), other.Wide("x.wav"), 128));
    EXPECT_FALSE(std::filesystem::exists(other.Native("x.mp3")));
    other.Write("x.mp3", "older");
    EXPECT_FALSE(Tessaline::ConvertToMP3(FakeLame(other, "exit 1"), other.Wide("x.wav"), 128));
    EXPECT_EQ(other.Read("x.mp3"), "older");
}
