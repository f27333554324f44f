/*
 * Runs the sample reader over folders of audio files and compares each result with a list of
 * floats stored beside the file. RunFolder pairs the files up and CheckCase loads and compares one
 * pair. A new case needs only the two files.
 */
#include "dsp/sample.h"
#include "tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
using DSP::Sample;

void CheckCase(const std::filesystem::path& path, const std::filesystem::path& expectedPath)
{
    SCOPED_TRACE(path.string());
    const std::vector<float> expected = DspTest::ReadFloats(expectedPath.string());
    Strova::Reference<Sample> s = DspTest::LoadFile(path.string());
    // An empty list marks a file that has to be refused: the reader then gives one frame of 0 at
    // rate 1.
    if (expected.empty())
    {
        EXPECT_EQ(s->GetSampleRate(), 1.0f);
        EXPECT_EQ(s->GetFrameCount(), 1u);
        EXPECT_EQ(s->GetChannel(0)[0], 0.0f);
        return;
    }
    const Strova::u32 channels = s->GetChannelCount();
    // The sizes must agree before the loop, which indexes the expected values by frame and
    // channel, interleaved. The match is exact, without a tolerance.
    ASSERT_EQ(std::size_t(s->GetFrameCount()) * channels, expected.size());
    for (Strova::u32 f = 0; f < s->GetFrameCount(); ++f)
        for (Strova::u32 c = 0; c < channels; ++c)
            ASSERT_EQ(s->GetChannel(c)[f], expected[std::size_t(f) * channels + c])
                << "frame " << f << ", channel " << c;
}

// Every audio file of the folder with its expected .f32 beside it; returns how many ran.
int RunFolder(const std::filesystem::path& folder)
{
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::filesystem::path path = entry.path();
        const std::filesystem::path expectedPath = std::filesystem::path(path).replace_extension(".f32");
        if (path.extension() == ".f32" || !std::filesystem::exists(expectedPath)) continue;
        ++cases;
        CheckCase(path, expectedPath);
    }
    return cases;
}

TEST(ReaderConformance, Cases)
{
    // The minimum count keeps the test from passing when the folder holds no pairs.
    EXPECT_GE(RunFolder(std::filesystem::path(DspTest::SourceDir()) / "dsp/tests/cases/wav"), 7);
    // More cases without new code: the named folder itself or its wav/ sub-folder.
    const char* extra = std::getenv("TESSALINE_EXTRA_CASES");
    if (extra && *extra)
    {
        std::filesystem::path folder(extra);
        if (std::filesystem::is_directory(folder / "wav")) folder /= "wav";
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        RunFolder(folder);
    }
}
} // namespace
