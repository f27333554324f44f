// Scanlet's records of Debian's VST2 plug-ins against what Ardour's scanner reads from them.
#include "scanlet/tests/scanlet_program.h"
#include "testing/scanlet/ardour_scanner.h"

#include <filesystem>
#include <map>

namespace
{
using namespace Tessaline::Engine;
using ScanletTest::ScanletProgramTest;
namespace fs = std::filesystem;

// Builds the string from pointer and size, so the bytes need no terminating null, and a stray null
// inside a field would show up as a mismatch.
std::string Text(Strova::ArrayViewOfType<const Strova::u8> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

using ScanletOracleTest = ScanletProgramTest;

TEST_F(ScanletOracleTest, RecordsOfDebiansPluginsMatchArdoursScanner)
{
    ASSERT_TRUE(fs::exists(Testing::Ardour::kScanner)) << Testing::Ardour::kInstall;
    // Some of each package: effects and instruments, mono ones (which Scanlet skips) among them.
    const char* files[] = {"/usr/lib/vst/3BandEQ-vst.so", "/usr/lib/vst/Kars-vst.so", "/usr/lib/vst/ZaMaximX2-vst.so",
                           "/usr/lib/vst/ZamComp-vst.so", "/usr/lib/vst/amsynth_vst.so",
                           "/usr/lib/lxvst/DragonflyHallReverb-vst.so"};
    // Counts records over all the files. A scan that wrote nothing would skip the record loop
    // below without a failure, so the total is checked at the end.
    int recorded = 0;
    for (const char* file : files)
    {
        ASSERT_TRUE(fs::exists(file)) << file << " is missing: install the plug-in packages (scripts/setup)";
        // Each library gets an output file of its own, named after it, so records of one plug-in
        // never mix with those of the next.
        const std::string output = folder.Path() + "/" + fs::path(file).filename().string();
        // The plug-ins' own leaks are not for this run to report.
        const Run run = Start(Argument(file, output, ""), "", {"ASAN_OPTIONS=detect_leaks=0"});
        ASSERT_TRUE(run.exited) << file;
        const std::vector<Strova::Data::Dynamic> records = Records(output);

        Testing::TempFolder ardourHome("ardour-oracle");
        const std::string xml = Testing::Ardour::Scan(file, ardourHome);
        const std::vector<std::string> infos = Testing::Ardour::Infos(xml);
        ASSERT_FALSE(infos.empty()) << file << ": Ardour found nothing\n" << xml;
        // Indexed by Ardour's id text, so that a record finds its counterpart whatever the order
        // in which the two scanners list the classes.
        std::map<std::string, std::string> byId;
        for (const std::string& info : infos)
            byId[Testing::Ardour::Attribute(info, "id")] = info;

        for (const Strova::Data::Dynamic& record : records)
        {
            ++recorded;
            // The stored id is unsigned, while the text is compared as a signed decimal:
            // 0xFFFFFFFF must read "-1", not "4294967295", or ids with the top bit set would find
            // no match.
            const std::string id = std::to_string(std::int32_t(PluginRecord::GetU32(record, PluginRecord::kPluginID)));
            // Must come before the lookup below, since operator[] would insert an empty entry for
            // an unknown id and the later comparisons would then fail with a misleading message.
            ASSERT_TRUE(byId.count(id)) << file << ": Ardour has no plug-in " << id;
            const std::string& info = byId[id];
            const Strova::u32 io = PluginRecord::GetU32(record, PluginRecord::kIO);
            EXPECT_EQ(Text(PluginRecord::GetField(record, PluginRecord::kName)), Testing::Ardour::Attribute(info, "name"));
            EXPECT_EQ(Text(PluginRecord::GetField(record, PluginRecord::kVendor)),
                      Testing::Ardour::Attribute(info, "creator"));
            // The channel word holds inputs in bits 16 to 23 and outputs in bits 24 to 31:
            // 0x02010000 would be one input and two outputs.
            EXPECT_EQ(std::to_string((io >> 16) & 0xFF), Testing::Ardour::Attribute(info, "n_inputs")) << file;
            EXPECT_EQ(std::to_string(io >> 24), Testing::Ardour::Attribute(info, "n_outputs")) << file;
            EXPECT_EQ(std::to_string(PluginRecord::GetU32(record, PluginRecord::kFlags)),
                      Testing::Ardour::Attribute(info, "is_instrument"))
                << file;
        }
        // Every plug-in Ardour lists with even channel counts has a record.
        for (const std::string& info : infos)
        {
            const int inputs = std::stoi(Testing::Ardour::Attribute(info, "n_inputs"));
            const int outputs = std::stoi(Testing::Ardour::Attribute(info, "n_outputs"));
            // The OR is odd when either count is odd: 1 and 2 give 3 and are skipped, 2 and 4 give
            // 6 and must have a record.
            if ((inputs | outputs) & 1) continue;
            bool found = false;
            // The reverse direction of the check above: that loop would not notice a class Scanlet
            // dropped, so each even class from Ardour is searched for among the records.
            for (const Strova::Data::Dynamic& record : records)
                found = found || std::to_string(std::int32_t(PluginRecord::GetU32(record, PluginRecord::kPluginID))) ==
                                     Testing::Ardour::Attribute(info, "id");
            EXPECT_TRUE(found) << file << ": no record of " << info;
        }
    }
    EXPECT_GE(recorded, 4);
}
} // namespace
