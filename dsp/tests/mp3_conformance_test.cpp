// Conformance cases read from dsp/tests/cases/mp3 and from $TESSALINE_EXTRA_CASES: NAME.mp3 with its
// expected output NAME.pcm and NAME.txt, lines of "format f32|s16", "channels 1|2", "offset N" (our
// sample frames before the first expected one), "rms X" and "max Y" (limits, of full scale; by default
// 2^-15 / sqrt(12) and 2^-14, the standard's), "round s16|none" (whether our output is rounded to 16
// bits before the limits apply, as the standard's test does; s16 by default for s16 references) and
// "switch F C" (from expected frame F on, the stream has C channels; repeatable, in frame order).
#include "dsp/tests/mp3_support.h"
#include "dsp/tests/tools.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct CaseFile
{
    std::string format = "f32";
    unsigned int channels = 2;
    std::size_t offset = 0;
    double rms = 8.8e-6, max = 6.1e-5;
    std::string round;
    // (first expected frame, channels) after the first stretch.
    std::vector<std::pair<std::size_t, unsigned int>> switches;
};

// The differences between our output and the expected one over the whole case.
struct Measured
{
    double rms = 0, max = 0;
    std::size_t values = 0;
};

// Our point as a 16-bit output would hold it: rounded to the nearest code, clipped.
double ToS16(float v)
{
    const double code = std::clamp(std::nearbyint(double(v) * 32768.0), -32768.0, 32767.0);
    return code / 32768.0;
}

std::vector<std::string> CasesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mp3") == 0)
                names.push_back(folder + "/" + name.substr(0, name.size() - 4));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void RunCase(const std::string& base)
{
    SCOPED_TRACE(base);
    std::ifstream text(base + ".txt");
    ASSERT_TRUE(text) << "no " << base << ".txt";
    CaseFile c;
    std::string key;
    while (text >> key)
    {
        if (key == "format")
            text >> c.format;
        else if (key == "channels")
            text >> c.channels;
        else if (key == "offset")
            text >> c.offset;
        else if (key == "rms")
            text >> c.rms;
        else if (key == "max")
            text >> c.max;
        else if (key == "round")
            text >> c.round;
        else if (key == "switch")
        {
            std::pair<std::size_t, unsigned int> at;
            text >> at.first >> at.second;
            ASSERT_TRUE(at.second == 1 || at.second == 2) << "switch to " << at.second << " channels";
            ASSERT_TRUE(c.switches.empty() || c.switches.back().first < at.first) << "switches out of order";
            c.switches.push_back(at);
        }
        else
            FAIL() << "unknown key " << key;
    }
    ASSERT_TRUE(c.format == "f32" || c.format == "s16") << c.format;
    ASSERT_TRUE(c.channels == 1 || c.channels == 2);
    if (c.round.empty()) c.round = c.format == "s16" ? "s16" : "none";
    ASSERT_TRUE(c.round == "s16" || c.round == "none") << c.round;

    std::vector<unsigned char> raw = Testing::ReadWholeFile(base + ".pcm");
    std::vector<float> expected;
    if (c.format == "f32")
    {
        expected.resize(raw.size() / 4);
        std::memcpy(expected.data(), raw.data(), expected.size() * 4);
    }
    else
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            expected.push_back(float(std::int16_t(raw[i] | (raw[i + 1] << 8))) / 32768.0f);
    ASSERT_FALSE(expected.empty());

    const std::vector<float> ours = Mp3Test::DecodeAll(Testing::ReadWholeFile(base + ".mp3"));
    const bool rounded = c.round == "s16";
    Measured m;
    double sum = 0;
    std::size_t at = 0, frame = 0, next = 0;
    unsigned int channels = c.channels;
    while (at < expected.size())
    {
        if (next < c.switches.size() && c.switches[next].first == frame) channels = c.switches[next++].second;
        ASSERT_LE(at + channels, expected.size()) << "the expected output ends inside frame " << frame;
        ASSERT_LT(2 * (c.offset + frame) + 1, ours.size()) << "our output is shorter than the expected one";
        for (unsigned int ch = 0; ch < channels; ++ch)
        {
            const float v = ours[2 * (c.offset + frame) + ch];
            const double d = (rounded ? ToS16(v) : double(v)) - expected[at + ch];
            sum += d * d;
            m.max = std::max(m.max, std::fabs(d));
        }
        at += channels;
        m.values += channels;
        ++frame;
    }
    EXPECT_EQ(next, c.switches.size()) << "a switch lies past the expected output";
    m.rms = std::sqrt(sum / double(m.values));
    EXPECT_LE(m.rms, c.rms);
    EXPECT_LE(m.max, c.max);
}

TEST(Mp3Conformance, RepositoryCases)
{
    const std::vector<std::string> cases = CasesIn(DspTest::SourceDir() + "/dsp/tests/cases/mp3");
    ASSERT_GE(cases.size(), 4u);
    for (const std::string& base : cases)
        RunCase(base);
}

// Two decoders on two threads, as the sample loader and the preview streamer may run: the tables
// they share are made once, on whichever thread comes first.
TEST(Mp3Decoder, ConcurrentDecodersAgree)
{
    const std::vector<std::string> cases = CasesIn(DspTest::SourceDir() + "/dsp/tests/cases/mp3");
    ASSERT_FALSE(cases.empty());
    const std::vector<unsigned char> bytes = Testing::ReadWholeFile(cases.back() + ".mp3");
    std::vector<float> results[2];
    std::thread a([&] { results[0] = Mp3Test::DecodeAll(bytes); });
    std::thread b([&] { results[1] = Mp3Test::DecodeAll(bytes); });
    a.join();
    b.join();
    EXPECT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
}

// Cases made as a user would make them for the standard's streams: 16-bit references (mpg123's, without
// gapless trimming) at the standard's limits, which hold only once our output is rounded to 16 bits too;
// and streams that switch between mono and stereo (two lame streams back to back, silence at the joint so
// that a decoder's state carried across it adds nothing), whose reference is each part's output in turn.
TEST(Mp3Conformance, GeneratedCasesRoundTo16BitsAndSwitchChannels)
{
    const std::string sox = Testing::ToolPath("sox", "sox"), lame = Testing::ToolPath("lame", "lame"),
                      mpg123 = Testing::ToolPath("mpg123", "mpg123");
    Testing::TempFolder dir;
    struct Part
    {
        const char* name;
        const char* sox; // after the output file
        const char* lame;
        std::vector<unsigned char> mp3, pcm;
    } parts[] = {
        {"mono", " synth 0.6 sine 300-3000 gain -6 pad 0.2 0.2", "-b 96 -m m", {}, {}},
        {"stereo", " synth 0.6 sine 440 pinknoise gain -8 pad 0.2 0.2", "-b 160 -m j", {}, {}},
    };
    for (Part& part : parts)
    {
        const std::string wav = dir / (std::string(part.name) + ".wav"), mp3 = dir / (std::string(part.name) + ".part");
        const char* channels = std::string(part.name) == "mono" ? "1" : "2";
        ASSERT_EQ(Testing::RunTool(sox + " -n -r 44100 -c " + channels + " " + wav + part.sox), 0);
        // No information frame: inside a joined stream it would be taken for audio.
        ASSERT_EQ(Testing::RunTool(lame + " --quiet -t --resample 44.1 " + part.lame + " " + wav + " " + mp3), 0);
        std::string pcm;
        ASSERT_EQ(Testing::RunTool(mpg123 + " -q --no-gapless -e s16 -s " + mp3, &pcm), 0);
        part.mp3 = Testing::ReadWholeFile(mp3);
        part.pcm.assign(pcm.begin(), pcm.end());
        ASSERT_FALSE(part.mp3.empty());
        ASSERT_GT(part.pcm.size(), 40000u);
    }
    auto write = [&](const std::string& name, std::vector<const Part*> order, const std::string& text)
    {
        std::vector<unsigned char> mp3, pcm;
        for (const Part* part : order)
        {
            mp3.insert(mp3.end(), part->mp3.begin(), part->mp3.end());
            pcm.insert(pcm.end(), part->pcm.begin(), part->pcm.end());
        }
        Testing::WriteWholeFile(dir / (name + ".mp3"), mp3.data(), mp3.size());
        Testing::WriteWholeFile(dir / (name + ".pcm"), pcm.data(), pcm.size());
        Testing::WriteWholeFile(dir / (name + ".txt"), text.data(), text.size());
    };
    const std::size_t monoFrames = parts[0].pcm.size() / 2, stereoFrames = parts[1].pcm.size() / 4;
    // Unrounded, float output differs from any 16-bit reference by about 2^-15 / sqrt(12) RMS wherever
    // there is signal; rounded, only where the decoders fall on either side of a code. This limit tells
    // the two apart.
    write("stereo", {&parts[1]}, "format s16\nchannels 2\nrms 3e-6\n");
    write("mono_then_stereo", {&parts[0], &parts[1]},
          "format s16\nchannels 1\nswitch " + std::to_string(monoFrames) + " 2\n");
    write("stereo_then_mono_then_stereo", {&parts[1], &parts[0], &parts[1]},
          "format s16\nswitch " + std::to_string(stereoFrames) + " 1\nswitch " +
              std::to_string(stereoFrames + monoFrames) + " 2\nrms 8.8e-6\nmax 6.1e-5\n");
    const std::vector<std::string> cases = CasesIn(dir.Path());
    ASSERT_EQ(cases.size(), 3u);
    for (const std::string& base : cases)
        RunCase(base);
}

TEST(Mp3Conformance, ExtraCases)
{
    const char* extra = std::getenv("TESSALINE_EXTRA_CASES");
    if (!extra || !*extra) GTEST_SKIP() << "TESSALINE_EXTRA_CASES is not set";
    std::vector<std::string> cases = CasesIn(extra);
    std::vector<std::string> nested = CasesIn(std::string(extra) + "/mp3");
    cases.insert(cases.end(), nested.begin(), nested.end());
    EXPECT_FALSE(cases.empty()) << "no .mp3 case in " << extra;
    for (const std::string& base : cases)
        RunCase(base);
}
} // namespace
