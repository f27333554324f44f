// SFZ files from Debian's tools and content: polyphone's exports of the GM SoundFont, Hydrogen's
// drum kits through a small converter, and polyphone reading our export back.
#include "orisca/export_sfz.h"
#include "orisca/tests/sfz_support.h"
#include "testing/tool_runner.h"

#include <cstdlib>
#include <fstream>

namespace OriscaTest
{
namespace
{
constexpr const char* kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Counts the literal header text, upper and lower case as written, so a header inside a comment
// would count too. The search resumes one character past each match, which ends the loop once the
// last header has been found.
u32 Regions(const std::string& text)
{
    u32 n = 0;
    for (std::string::size_type at = text.find("<region>"); at != std::string::npos; at = text.find("<region>", at + 1))
        ++n;
    return n;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which Regions then counts as 0.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// polyphone is a Qt program; it runs without a display this way.
void Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

// One rig takes the exported files in turn, so the zone count matches only if each Convert
// replaces the instrument before it. Each file is checked twice: as exported for its number of
// zones, then as a flattened copy for the zones' values.
TEST(SfzDebian, PolyphoneExportsOfTheGmSoundFontImportWithEveryRegion)
{
    ASSERT_TRUE(Testing::ExpectTool("polyphone", "polyphone"));
    ASSERT_TRUE(std::filesystem::exists(kSoundFont)) << "install timgm6mb-soundfont";
    Offscreen();
    SfzRig rig;
    ASSERT_EQ(Testing::RunProgram({"polyphone", "-3", "-i", kSoundFont, "-d", rig.folder.Native(), "-o", "tim"}).status, 0);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.folder.Native()))
        if (entry.path().extension() == ".sfz") files.push_back(entry.path());
    // With an empty list the loop below would check nothing and the test would still pass, so a
    // floor on the number of exports comes first.
    ASSERT_GT(files.size(), 100u);
    // Directory iteration has no set order; sorting makes runs go through the files alike.
    std::sort(files.begin(), files.end());
    const std::string tools = TestScript("sfz_tools.py");
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.string());
        rig.Convert(*rig.ReadFile(file.string()));
        rig.Run();
        u32 zones = 0;
        // A zone whose sample was not found adds 0, so the comparison with the region count also
        // fails when a sample is not loaded.
        for (Group* g : rig.Groups())
            for (Zone* z : SfzRig::Zones(*g))
                zones += z->sample->missing ? 0 : 1;
        EXPECT_EQ(zones, Regions(Slurp(file.string())));

        // Our reader has no inheritance: a copy with each group's opcodes in its regions gives
        // the ranges, roots and loops the file means.
        const std::string flat = file.parent_path().string() + "/flat.sfz.txt";
        // The flat copy is written beside its source so that relative sample paths still lead to
        // the same files.
        const Testing::PythonRun predicted = Testing::RunPython(tools, {}, {"flatten", file.string(), flat});
        ASSERT_EQ(predicted.status, 0) << predicted.err;
        // The predicted zones are wrapped as the single group of an instrument. The stream is a
        // temporary, closed at the end of this statement, so the file is complete before the check
        // below reads it. Files in the same folder overwrite it in turn.
        std::ofstream(file.parent_path().string() + "/expected.json") << "{\"groups\": [{\"zones\": " << predicted.out << "}]}";
        rig.Convert(*rig.ReadFile(flat));
        const Testing::PythonRun checked =
            Testing::RunPython(TestScript("sfz_generate.py"), Dump(rig), {"check", file.parent_path().string()});
        EXPECT_EQ(checked.out, "ok\n") << checked.err;
    }
}

TEST(SfzDebian, HydrogenKitsPlayEachPadOnItsOwnKey)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    const std::string kits = "/usr/share/hydrogen/data/drumkits/";
    ASSERT_TRUE(std::filesystem::exists(kits + "HardElectro1/drumkit.xml")) << "install hydrogen-drumkits";
    for (const char* kit : {"HardElectro1", "VariBreaks", "GMRockKit"})
    {
        SCOPED_TRACE(kit);
        // Only the first kit is required, by the assertion above; the others are tested where they
        // are installed.
        if (!std::filesystem::exists(kits + kit + "/drumkit.xml")) continue;
        SfzRig rig;
        const Testing::PythonRun made = Testing::RunPython(TestScript("sfz_tools.py"), {}, {"hydrogen", kits + kit, rig.folder.Native()});
        ASSERT_EQ(made.status, 0) << made.err;
        rig.Convert(*rig.ReadFile(rig.folder.Native("kit.sfz")));
        const std::vector<Zone*> zones = SfzRig::Zones(*rig.Groups().at(0));
        // The converter prints its pads separated by commas, so two commas mean three zones.
        ASSERT_EQ(zones.size(), u32(std::count(made.out.begin(), made.out.end(), ',') + 1));
        u32 expectedKey = 36;
        for (Zone* z : zones)
        {
            EXPECT_FALSE(z->sample->missing);
            // The low 16 bits hold the lowest key and, from bit 8, the number of keys. The first
            // pad gives 36 + 256 = 292: key 36 and a width of one.
            EXPECT_EQ(OriscaX::GetKeyVelRange(*z) & 0xFFFF, expectedKey | 1u << 8);
            EXPECT_EQ(OriscaX::GetRootKey(*z), expectedKey);
            ++expectedKey;
        }
    }
}

TEST(SfzDebian, PolyphoneReadsOurExportBackWithItsRangesAndRoots)
{
    ASSERT_TRUE(Testing::ExpectTool("polyphone", "polyphone"));
    Offscreen();
    SfzRig rig;
    Group& g = rig.NewGroup();
    // Each row is lowest key, key count, root, lowest velocity and velocity count. The first zone
    // covers keys 0 to 47 at any velocity; the other two share keys 48 to 71 and split at velocity
    // 64, so mixing up their roots or velocities would show.
    const int layout[3][5] = {{0, 48, 40, 0, 128}, {48, 24, 60, 0, 64}, {48, 24, 62, 64, 64}};
    for (const auto& [low, width, root, lowVel, velWidth] : layout)
    {
        // The root is part of the file name, which gives each zone a sample of its own.
        Zone& z = OriscaX::AddZone(g, rig.FileSample((L"s" + std::to_wstring(root) + L".wav").c_str(), 4000));
        OriscaX::SetKeyVelRange(z, low, width, lowVel, velWidth);
        OriscaX::SetRootKey(z, root);
    }
    ASSERT_TRUE(OriscaX::ExportSFZ(rig.Component(), *rig.files, rig.folder.Wide("out/i.sfz").GetView()));
    std::filesystem::create_directories(rig.folder.Native("back"));
    ASSERT_EQ(Testing::RunProgram({"polyphone", "-1", "-i", rig.folder.Native("out/i.sfz"), "-d", rig.folder.Native("back"),
                                   "-o", "back"}).status, 0);
    std::string sf2;
    for (const auto& entry : std::filesystem::directory_iterator(rig.folder.Native("back")))
        if (entry.path().extension() == ".sf2") sf2 = entry.path().string();
    ASSERT_FALSE(sf2.empty());
    const Testing::PythonRun zones = Testing::RunPython(TestScript("sfz_tools.py"), {}, {"sf2zones", sf2});
    ASSERT_EQ(zones.status, 0) << zones.err;
    for (const auto& [low, width, root, lowVel, velWidth] : layout)
    {
        // Compared as text, so the order and spacing of the fields must stay as the script prints
        // them. The pattern stops after the root without a closing brace, leaving room for more
        // fields.
        const std::string zone = "{\"lowKey\": " + std::to_string(low) + ", \"keyCount\": " + std::to_string(width) +
                                 ", \"lowVelocity\": " + std::to_string(lowVel) + ", \"velocityCount\": " +
                                 std::to_string(velWidth) + ", \"root\": " + std::to_string(root);
        EXPECT_NE(zones.out.find(zone), std::string::npos) << zone << " in " << zones.out;
    }
}
} // namespace
} // namespace OriscaTest
