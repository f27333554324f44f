// The preparation's pieces on real files: the preview's length and its WAV file as sox reads
// it, item names, and the private folder of a run.
#include "lirrow/views/content_preparation.h"
#include "lirrow/views/tests/test_view.h"
#include "strova/system/files/system_info.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace NimbrelTest;
namespace Preparation = Tessaline::Lirrow::Preparation;

Array<wchar_t> Wide(const std::string& text)
{
    Array<wchar_t> wide;
    for (char c : text)
        wide.Push(wchar_t(static_cast<unsigned char>(c)));
    return wide;
}

TEST(PreviewLength, FramesOfAPatternAtItsTempo)
{
    // The model: ticks / 384 beats, at tempo beats a second, of 44,100 frames a second.
    for (const auto& [ticks, tempo] : std::vector<std::pair<u32, float>>{{384, 2.0f}, {768, 2.0f}, {384, 1.0f}, {1000, 1.5f}, {1, 2.0f}})
        EXPECT_EQ(Preparation::PreviewFrames(ticks, tempo), u32(std::floor(ticks / 384.0 / tempo * 44100.0)))
            << ticks << " at " << tempo;
    EXPECT_EQ(Preparation::PreviewFrames(384, 2.0f), 22050u);
    EXPECT_EQ(Preparation::PreviewFrames(384, 0.0f), 0u) << "no tempo, no preview";
}

TEST(ItemNames, TheLastExtensionIsTheType)
{
    const struct
    {
        std::string path, name, type;
    } cases[] = {
        {"/src/Lead.tsfx", "Lead", "tsfx"},
        {"/src/Lead.x.tsfx", "Lead.x", "tsfx"},
        {"/src/dir.v2/Pad", "Pad", ""},
        {"/src/Caf\xE9.wav", "Caf\xC3\xA9", "wav"},
    };
    for (const auto& c : cases)
    {
        Array<char> name, type;
        Preparation::SplitItemName(Wide(c.path).GetView(), name, type);
        EXPECT_EQ(std::string(name.GetData(), name.GetSize()), c.name) << c.path;
        EXPECT_EQ(std::string(type.GetData(), type.GetSize()), c.type) << c.path;
    }
}

class Preview : public LirrowViewsTest::ToolkitFixture
{
};

TEST_F(Preview, HalfASecondInBlocksAsSoxReadsIt)
{
    const std::string path = Home("preview.wav");
    std::vector<u32> blocks;
    u32 rendered = 0;
    ASSERT_TRUE(Preparation::WritePreview(Wide(path).GetView(), Preparation::PreviewFrames(384, 2.0f),
                                          [&](float* left, float* right, u32 count) {
                                              blocks.push_back(count);
                                              for (u32 i = 0; i < count; ++i, ++rendered)
                                              {
                                                  left[i] = 0.5f * std::sin(0.01f * float(rendered));
                                                  right[i] = -left[i];
                                              }
                                          }));
    ASSERT_EQ(blocks.size(), 44u);
    EXPECT_EQ(blocks.back(), 34u) << "22,050 - 43 x 512";
    EXPECT_EQ(std::vector<u32>(blocks.begin(), blocks.end() - 1), std::vector<u32>(43, 512u));
    const auto soxi = [&](const char* option) {
        const Testing::ToolRun run = Testing::RunProgram({"soxi", option, path});
        EXPECT_EQ(run.status, 0) << run.err << " (soxi comes with sox, scripts/setup)";
        std::string out = run.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    };
    EXPECT_EQ(soxi("-c"), "2");
    EXPECT_EQ(soxi("-r"), "44100");
    EXPECT_EQ(soxi("-s"), "22050");
    EXPECT_EQ(soxi("-e"), "Floating Point PCM");
    EXPECT_EQ(soxi("-b"), "32");
    // The samples as written: sox's own reading of frame 100, right channel.
    const Testing::ToolRun stats = Testing::RunProgram({"sox", path, "-t", "f32", "-"});
    ASSERT_EQ(stats.status, 0) << stats.err;
    ASSERT_EQ(stats.out.size(), 22050u * 8u);
    float right100 = 0;
    std::memcpy(&right100, stats.out.data() + 100 * 8 + 4, 4);
    EXPECT_FLOAT_EQ(right100, -0.5f * std::sin(1.0f));
}

TEST_F(Preview, EachRunWorksInAFolderOfItsOwnAndLeavesTheDesktopAlone)
{
    const std::string desktop = Narrow(Strova::System::GetPath(Strova::System::kPathDesktop).GetView());
    std::filesystem::create_directories(desktop + "work");
    std::ofstream(desktop + "work/Lead.tsfx") << "the user's own";
    std::string first, second;
    {
        Preparation::WorkFolder run;
        Preparation::WorkFolder other;
        first = Narrow(run.GetPath().GetView());
        second = Narrow(other.GetPath().GetView());
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first, second);
        EXPECT_EQ(first.back(), '/');
        EXPECT_NE(first.rfind(desktop, 0), 0u) << "not on the desktop: " << first;
        std::ofstream(first + "Lead.tsfx") << "work copy";
        std::ofstream(first + "preview.wav") << "wave";
        EXPECT_TRUE(std::filesystem::is_directory(second));
    }
    EXPECT_FALSE(std::filesystem::exists(first)) << "gone with what it held";
    EXPECT_FALSE(std::filesystem::exists(second));
    std::ifstream kept(desktop + "work/Lead.tsfx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");
}
} // namespace
