// Conformance cases read from dsp/tests/cases/mp3 and from $TESSALINE_EXTRA_CASES: NAME.mp3 with its
// expected output NAME.pcm and NAME.txt, lines of "format f32|s16", "channels 1|2", "offset N" (our
// sample frames before the first expected one), "rms X" and "max Y" (limits, of full scale).
#include "dsp/tests/mp3_support.h"
#include "dsp/tests/tools.h"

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
};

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
        else
            FAIL() << "unknown key " << key;
    }
    ASSERT_TRUE(c.format == "f32" || c.format == "s16") << c.format;
    ASSERT_TRUE(c.channels == 1 || c.channels == 2);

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
    const std::size_t frames = expected.size() / c.channels;
    ASSERT_GE(ours.size() / 2, c.offset + frames) << "our output is shorter than the expected one";
    double sum = 0, max = 0;
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned int ch = 0; ch < c.channels; ++ch)
        {
            double d = ours[2 * (c.offset + i) + ch] - expected[c.channels * i + ch];
            sum += d * d;
            max = std::max(max, std::fabs(d));
        }
    EXPECT_LE(std::sqrt(sum / double(expected.size())), c.rms);
    EXPECT_LE(max, c.max);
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
