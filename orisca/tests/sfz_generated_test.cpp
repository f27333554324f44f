// Instruments written by sfz_generate.py (samples made by sox) with the zones its rules predict;
// the engine's groups and zones after the import, dumped as JSON, must match them.
#include "orisca/tests/sfz_support.h"
#include "testing/tool_runner.h"

namespace OriscaTest
{
namespace
{
TEST(SfzGenerated, ImportGivesTheZonesTheRulesPredict)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    for (const int seed : {1, 2, 3})
    {
        SCOPED_TRACE(seed);
        SfzRig rig;
        const std::string script = TestScript("sfz_generate.py");
        const Testing::PythonRun made =
            Testing::RunPython(script, {}, {"make", rig.folder.Native("gen"), std::to_string(seed), "300"});
        ASSERT_EQ(made.status, 0) << made.err;
        rig.Convert(*rig.ReadFile(rig.folder.Native("gen/gen.sfz")));
        const Testing::PythonRun checked = Testing::RunPython(script, Dump(rig), {"check", rig.folder.Native("gen")});
        ASSERT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.out, "ok\n");
    }
}
} // namespace
} // namespace OriscaTest
