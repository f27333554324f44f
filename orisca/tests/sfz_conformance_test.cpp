// Real-world-shaped instruments read from orisca/tests/sfz_cases and from the folder
// $TESSALINE_EXTRA_CASES names: each NAME.sfz is copied beside a 1000-frame a.wav (a 500-frame one
// lies in ../elsewhere/samples), read, converted and played for a block. A first line "// regions: N" says
// how many regions must be kept.
#include "orisca/tests/sfz_support.h"
#include "testing/source_dir.h"

#include <cstdlib>
#include <fstream>

namespace OriscaTest
{
namespace
{
std::vector<std::filesystem::path> Cases()
{
    std::vector<std::filesystem::path> folders;
    const char* root = std::getenv("TESSALINE_SOURCE_DIR");
    folders.emplace_back(std::filesystem::path(root ? root : Testing::SourceDir()) / "orisca/tests/sfz_cases");
    if (const char* extra = std::getenv("TESSALINE_EXTRA_CASES"); extra && *extra) folders.emplace_back(extra);
    std::vector<std::filesystem::path> cases;
    for (const auto& folder : folders)
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().extension() == ".sfz") cases.push_back(entry.path());
    std::sort(cases.begin(), cases.end());
    return cases;
}

TEST(SfzConformance, EveryCaseImportsKeepingEveryRegionItCanRead)
{
    const std::vector<std::filesystem::path> cases = Cases();
    ASSERT_GE(cases.size(), 10u);
    for (const auto& path : cases)
    {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        SfzRig rig;
        rig.PutWav("inst/a.wav");
        rig.PutWav("elsewhere/samples/a.wav", 500);
        rig.Import("inst/i.sfz", text);
        rig.Run();

        u32 zones = 0;
        for (Group* g : rig.Groups())
            for (Zone* z : SfzRig::Zones(*g))
            {
                ++zones;
                const SamplerV3::FrameRange trim = z->GetTrim();
                const Strova::s32 frames = Strova::s32(z->sample->GetFrameCount());
                EXPECT_GE(trim.start, 0);
                EXPECT_LE(trim.start + trim.length, frames);
                if (z->LoopEnabled() && !z->sample->missing)
                {
                    EXPECT_GE(z->GetLoop().start, trim.start);
                    EXPECT_LE(z->GetLoop().start + z->GetLoop().length, trim.start + trim.length);
                }
            }
        const std::string::size_type mark = text.find("// regions: ");
        if (mark == 0)
        {
            EXPECT_EQ(zones, u32(std::stoul(text.substr(12))));
        }
    }
}
} // namespace
} // namespace OriscaTest
