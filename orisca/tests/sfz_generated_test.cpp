// Instruments written by sfz_generate.py (samples made by sox) with the zones its rules predict;
// the engine's groups and zones after the import, dumped as JSON, must match them.
#include "orisca/tests/sfz_support.h"
#include "testing/tool_runner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace OriscaTest
{
namespace
{
std::string Script()
{
    const char* root = std::getenv("TESSALINE_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : TESSALINE_SOURCE_DIR) + "/orisca/tests/sfz_generate.py");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Dump(SfzRig& rig)
{
    std::ostringstream out;
    out.precision(9);
    out << "{\"groups\": [";
    const char* comma = "";
    for (Group* g : rig.Groups())
    {
        const SamplerV3::Group::PageView main = g->GetMainPage(), env = g->GetAmpEnvPage();
        out << comma << "{\"pitch\": " << main.values[0].AsFloat() << ", \"pan\": " << main.values[3].AsFloat()
            << ", \"attack\": " << env.values[0].AsFloat() << ", \"sustain\": " << env.values[3].AsFloat()
            << ", \"release\": " << env.values[4].AsFloat() << ", \"zones\": [";
        comma = ", ";
        const char* zoneComma = "";
        for (Zone* z : SfzRig::Zones(*g))
        {
            const u32 range = OriscaX::GetKeyVelRange(*z);
            const SamplerV3::FrameRange trim = z->GetTrim(), loop = z->GetLoop();
            out << zoneComma << "{\"lowKey\": " << (range & 0xFF) << ", \"keyCount\": " << ((range >> 8) & 0xFF)
                << ", \"root\": " << int(OriscaX::GetRootKey(*z)) << ", \"lowVelocity\": " << ((range >> 16) & 0xFF)
                << ", \"velocityCount\": " << (range >> 24) << ", \"gain\": "
                << OriscaX::GetFloatProperty(*z, OriscaX::kZoneAmp, 0.0f) << ", \"trim\": [" << trim.start << ", "
                << trim.length << "], \"loop\": " << (z->LoopEnabled() ? "true" : "false")
                << ", \"loopRelease\": " << (z->LoopReleaseEnabled() ? "true" : "false") << ", \"loopRange\": ["
                << loop.start << ", " << loop.length << "]}";
            zoneComma = ", ";
        }
        out << "]}";
    }
    out << "]}";
    return out.str();
}

TEST(SfzGenerated, ImportGivesTheZonesTheRulesPredict)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    for (const int seed : {1, 2, 3})
    {
        SCOPED_TRACE(seed);
        SfzRig rig;
        const Testing::PythonRun made =
            Testing::RunPython(Script(), {}, {"make", rig.folder.Native("gen"), std::to_string(seed), "300"});
        ASSERT_EQ(made.status, 0) << made.err;
        std::ifstream in(rig.folder.Native("gen/gen.sfz"), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        rig.Import("gen/gen.sfz", text);
        const Testing::PythonRun checked = Testing::RunPython(Script(), Dump(rig), {"check", rig.folder.Native("gen")});
        ASSERT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.out, "ok\n");
    }
}
} // namespace
} // namespace OriscaTest
