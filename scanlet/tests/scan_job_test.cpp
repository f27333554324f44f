// The scan job: its command line and record format in process, and the program itself over
// plug-in libraries of our own.
#include "engine/plugins/plugin_record.h"
#include "scanlet/vst_scan_job.h"
#include "strova/core/convert.h"
#include "scanlet/tests/scanlet_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

namespace
{
using Tessaline::VstScanJob;
using ScanletTest::ScanletProgramTest;
using namespace Strova;
namespace fs = std::filesystem;

Array<wchar_t> W(const wchar_t* text) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(text)); }

std::wstring Value(const VstScanJob::CommandLine& values, Key key)
{
    const s32 at = values.Search(key);
    if (at < 0) return L"<none>";
    const Array<wchar_t>& value = values.GetValue(u32(at));
    return std::wstring(value.GetData(), value.GetSize());
}

TEST(ScanJobTest, CommandLineTable)
{
    // Pins the keys' numbers. The cases below look values up through the same constants and would
    // still pass if a key and its parser changed together.
    EXPECT_EQ(VstScanJob::kPathKey.value, 0x7c9c25f2u);
    EXPECT_EQ(VstScanJob::kOutputKey.value, 0x13525d76u);
    EXPECT_EQ(VstScanJob::kDebugKey.value, 0x0f49a52cu);
    EXPECT_EQ(VstScanJob::kHdKey.value, 0x00597811u);
    struct Case
    {
        const wchar_t* line;
        const wchar_t* path;
        const wchar_t* output;
        const wchar_t* debug;
        const wchar_t* hd;
    } cases[] = {
        {L"\"path=/a/b.vst3;output=/t/0000;debug=/l/0000\"", L"/a/b.vst3", L"/t/0000", L"/l/0000", L"<none>"},
        {L"path=/p.so", L"/p.so", L"<none>", L"<none>", L"<none>"},
        // Quotes go only at the ends, every one of them.
        {L"\"\"\"path=/a\"b.so;hd=true\"\"", L"/a\"b.so", L"<none>", L"<none>", L"true"},
        // The value given last wins; a part without "=" is no part; a value may be empty.
        {L"path=/first.so;path=/last.so;junk;output=", L"/last.so", L"", L"<none>", L"<none>"},
        {L"hd=TRUE;path==x", L"=x", L"<none>", L"<none>", L"TRUE"},
        {L"", L"<none>", L"<none>", L"<none>", L"<none>"},
        {L"\"\"", L"<none>", L"<none>", L"<none>", L"<none>"},
        // Escaped values come back whole and set no other field; a "%" without two digits stays.
        {L"\"path=/v/a%3Bhd%3Dtrue%3Boutput%3D%2Fx%2541.so;output=/t/0%;debug=%22/l/0%22\"", L"/v/a;hd=true;output=/x%41.so",
         L"/t/0%", L"\"/l/0\"", L"<none>"},
        {L"path=/v/%zz%4g%e9%4", L"/v/%zz%4g\u00e9%4", L"<none>", L"<none>", L"<none>"},
    };
    for (const Case& c : cases)
    {
        const Array<wchar_t> line = W(c.line);
        // Escapes must be resolved after the line is split and in a single pass: "%3B" then yields
        // a ";" that stays inside the path instead of starting a new part, and "%2541" yields
        // "%41" rather than "A".
        const VstScanJob::CommandLine values = VstScanJob::ParseCommandLine(line.GetView());
        EXPECT_EQ(Value(values, VstScanJob::kPathKey), c.path) << c.line;
        EXPECT_EQ(Value(values, VstScanJob::kOutputKey), c.output) << c.line;
        EXPECT_EQ(Value(values, VstScanJob::kDebugKey), c.debug) << c.line;
        EXPECT_EQ(Value(values, VstScanJob::kHdKey), c.hd) << c.line;
    }
}

TEST(ScanJobTest, BlockListComparesWholeIdentifiers)
{
    // Lays an identifier out low byte first, as the list compares it: 0x52656d35 becomes 35 6d 65
    // 52.
    const auto id4 = [](u32 id) { return std::vector<u8>{u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)}; };
    // The first argument stays a default key in every case, so the answers differ by the
    // identifier bytes alone.
    const auto allowed = [](const std::vector<u8>& id)
    { return VstScanJob::Whitelisted(Key(), ArrayViewOfType<const u8>(id.data(), u32(id.size()))); };
    for (u32 id : {0x54734C6Eu, 0x54734C6Fu, 714u, 602u, 391u, 0x52656d35u, 0x52653130u, 0x35357538u})
        EXPECT_FALSE(allowed(id4(id))) << std::hex << id;
    // Differs by one from the blocked 0x52656d35, which shows that a neighbour of a blocked
    // identifier is not caught with it.
    EXPECT_TRUE(allowed(id4(0x52656d36u)));
    // A sixteen-byte identifier that begins as a blocked four-byte one is another class.
    std::vector<u8> longer = id4(0x52656d35u);
    // Keeps the four blocked bytes in front and adds twelve zeros. A comparison of just the first
    // four bytes would refuse this one.
    longer.resize(16, 0);
    EXPECT_TRUE(allowed(longer));
    const std::vector<u8> blocked{0x01, 0xef, 0xcd, 0xab, 0x82, 0x91, 0xeb, 0xfa,
                                  0x53, 0x4f, 0x57, 0x49, 0x52, 0x65, 0x31, 0x30};
    // Sixteen-byte identifiers can be blocked too, when all of their bytes match.
    EXPECT_FALSE(allowed(blocked));
    // An empty identifier matches no entry and counts as allowed.
    EXPECT_TRUE(allowed({}));
}

// The record of the format's own example, byte for byte.
TEST(ScanJobTest, RecordPacksToItsPublishedBytes)
{
    // The fields take views of this array, so it has to stay alive until Fill has run. The same
    // four bytes, in the same order, close the packed record below.
    const u8 id[4] = {0x32, 0x72, 0x66, 0x64};
    Tessaline::Engine::PluginRecord::Fields fields;
    fields.format = Key("VST2").value;
    fields.id = ArrayViewOfType<const u8>(id, 4);
    fields.path = ArrayViewOfType<const wchar_t>(L"/p/x.so");
    fields.io = 0x02020000u;
    fields.flags = 0;
    fields.vendor = ArrayViewOfType<const char>("V");
    fields.name = ArrayViewOfType<const char>("Plate");
    fields.loadTime = 7;
    Data::Dynamic record;
    Tessaline::Engine::PluginRecord::Fill(record, fields);
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    ASSERT_TRUE(Tessaline::Engine::PluginRecord::Encode(encoder, record));
    // Asserted before the slices below are taken, because they reach 24 bytes in from the front
    // and 12 back from the end and need a buffer at least that long.
    ASSERT_EQ(bytes.GetSize(), 112u);
    // The channel word 0x02020000 shows here low byte first as 00 00 02 02, directly after its
    // length, 04 00 00 00.
    const std::vector<u8> head{0xec, 0x08, 0x90, 0x2b, 0x00, 0x00, 0x08, 0x00, 0xfd, 0x73, 0x59, 0x00,
                               0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0xb2, 0x96, 0x2e, 0x0d};
    const std::vector<u8> tail{0xa1, 0x50, 0x46, 0xe2, 0x04, 0x00, 0x00, 0x00, 0x32, 0x72, 0x66, 0x64};
    EXPECT_EQ(std::vector<u8>(bytes.GetData(), bytes.GetData() + head.size()), head);
    EXPECT_EQ(std::vector<u8>(bytes.GetData() + bytes.GetSize() - tail.size(), bytes.GetData() + bytes.GetSize()), tail);
}

TEST(ScanJobTest, PathAboveTheBasicPlaneIsPackedAsPairs)
{
    Data::Dynamic record;
    const wchar_t path[] = {L'/', wchar_t(0x1F3B9), L'.', L's', L'o', 0};
    Tessaline::Engine::PluginRecord::SetPath(record, ArrayViewOfType<const wchar_t>(path));
    const ArrayViewOfType<const u8> bytes = Tessaline::Engine::PluginRecord::GetField(record, Key("Path"));
    // Five characters become six UTF-16 units, since the one above U+FFFF takes two: 6 * 2 = 12
    // bytes. The closing null is not stored, or the size would be 14.
    ASSERT_EQ(bytes.size, 12u);
    // U+1F3B9 is D83C DFB9.
    EXPECT_EQ(bytes.data[2] | bytes.data[3] << 8, 0xD83C);
    // Bytes 0 and 1 hold the "/", so the pair starts at byte 2, with the high surrogate first and
    // each unit low byte first.
    EXPECT_EQ(bytes.data[4] | bytes.data[5] << 8, 0xDFB9);
    const Array<wchar_t> back = Tessaline::Engine::PluginRecord::GetPath(record);
    // Reading the path must join the pair into one wide character again; left as two units, the
    // string would be one longer than the input.
    EXPECT_EQ(std::wstring(back.GetData(), back.GetSize()), std::wstring(path));
}

// The class list gives hexadecimal id, inputs, outputs and instrument flag for each class. Of the
// six, three have an odd count and one is blocked, which leaves 11110002 and 11110004. Classes are
// opened from the last listed to the first, so 11110004 heads the records. No inputs at all count
// as even.
TEST_F(ScanletProgramTest, RecordsTheEvenClassesLastListedFirstAndDeletesTheDebugFile)
{
    const std::string output = folder.Path() + "/0000", debug = Touch("debug0000");
    // A shell of six: odd inputs (a stereo effect with a mono side-chain) or odd outputs are
    // skipped, a blocked id is never opened; one channel alone the adapter never opens.
    const Run run =
        Start(Argument(TESSALINE_SCAN_FIXTURE, output, debug),
              "11110001:1:2:0,11110005:3:2:0,11110002:0:2:1,11110003:2:5:0,52656d35:2:2:0,11110004:4:8:0");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    const std::vector<Data::Dynamic> records = Records(output);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(IdOf(records[0]), 0x11110004u);
    EXPECT_EQ(IdOf(records[1]), 0x11110002u);
    using namespace Tessaline::Engine;
    // Outputs sit in the high byte and inputs in the low one: "4:8" gives 0x0804.
    EXPECT_EQ(PluginRecord::GetU32(records[0], PluginRecord::kIO) >> 16, 0x0804u);
    EXPECT_EQ(PluginRecord::GetU32(records[0], PluginRecord::kFlags), 0u);
    EXPECT_EQ(PluginRecord::GetU32(records[1], PluginRecord::kFlags), 1u);
    EXPECT_EQ(PluginRecord::GetFormat(records[1]), kFormatVST2.value);
    const ArrayViewOfType<const u8> vendor = PluginRecord::GetField(records[1], PluginRecord::kVendor);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vendor.data), vendor.size), "Scan Fixture");
    const ArrayViewOfType<const u8> name = PluginRecord::GetField(records[1], PluginRecord::kName);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data), name.size), "Fixture 11110002");
    const Array<wchar_t> path = PluginRecord::GetPath(records[1]);
    // The record keeps the path in UTF-16 and GetPath returns wide characters, so it is turned
    // into UTF-8 before it can be compared with the fixture's narrow path.
    Array<char> utf8;
    EncodeUTF8(path.GetView(), utf8);
    EXPECT_EQ(std::string(utf8.GetData(), utf8.GetSize()), TESSALINE_SCAN_FIXTURE);
    EXPECT_FALSE(fs::exists(debug)) << "a clean end deletes the debug file";
}

TEST_F(ScanletProgramTest, TheLogFileIsWrittenOnlyIntoAFolderThatExists)
{
    const std::string plugin = TESSALINE_SCAN_FIXTURE;
    // With the log folder absent the scan must still end normally: logging is optional and neither
    // makes the folder nor fails the run.
    Run run = Start("path=" + plugin);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(home.Path() + "/Desktop")) << "no folder is made for the log";

    const std::string logs = home.Path() + "/Desktop/Logs/Scanlet";
    fs::create_directories(logs);
    run = Start("path=" + plugin + ";debug=" + folder.Path() + "/debug");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    std::ifstream in(logs + "/log.txt");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("MicroApp::Instance"), std::string::npos) << log;
    // The path, then one block per class that opened.
    EXPECT_NE(log.find(plugin), std::string::npos) << log;
    EXPECT_NE(log.find("[ZovE]VST2\n[ZovE]32726664\n[ZovE]Scan Fixture\n[ZovE]Fixture 64667232\n[ZovE]fx\n"
                       "[ZovE]1 0 2 2 \n[ZovE]\n"),
              std::string::npos)
        << log;
}

// Each run's log holds that run's lines alone; one that crashes after its class opened has
// left them there.
TEST_F(ScanletProgramTest, EachRunCutsTheLogAndACrashKeepsWhatWasLogged)
{
    const std::string logs = home.Path() + "/Desktop/Logs/Scanlet";
    fs::create_directories(logs);
    // Opens the file anew at each call, so it returns what the latest run left. A missing file
    // gives an empty string, which fails the searches for expected text.
    auto log = [&]
    {
        std::ifstream in(logs + "/log.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string plugin = TESSALINE_SCAN_FIXTURE;
    // The fifth number, 2, makes the class abort after it has opened. Its lines must be in the
    // file by then, because an abort flushes no stream buffers.
    Run run = Start(Argument(plugin, folder.Path() + "/0000", Touch("0000")), "64667232:2:2:0:2");
    EXPECT_EQ(run.status, 128 + SIGABRT);
    const std::string first = log();
    EXPECT_NE(first.find("[ZovE]Fixture 64667232\n[ZovE]fx\n"), std::string::npos) << first;

    const std::string empty = Touch("Empty.so");
    // Truncates the file so that it surely has no bytes: the second run then has a path to log but
    // no class to open.
    std::ofstream(empty, std::ios::trunc).close();
    run = Start(Argument(empty, folder.Path() + "/0100", Touch("0100")));
    EXPECT_EQ(run.status, 0);
    const std::string second = log();
    EXPECT_NE(second.find(empty), std::string::npos) << second;
    // These absences mean something because the first run logged both the fixture's name and its
    // path; a log that was appended to would still contain them.
    EXPECT_EQ(second.find("Fixture"), std::string::npos) << second;
    EXPECT_EQ(second.find(plugin), std::string::npos) << second;
}

#ifdef TESSALINE_VST_PRODUCT // the instrument plug-in, built with -DTESSALINE_VST=ON
// Scanning the product's own library counts as a normal end: status 0, no result file, and the
// debug file deleted as after any clean scan.
TEST_F(ScanletProgramTest, OurOwnPluginIsNeverOpened)
{
    const std::string output = folder.Path() + "/0000", debug = Touch("debug0000");
    // What the product's library allocates at its start stays behind once it is unloaded.
    const Run run = Start(Argument(TESSALINE_VST_PRODUCT, output, debug), "", {"ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(debug));
}
#endif

TEST_F(ScanletProgramTest, StartedByHandWithTheDialogCancelledItMakesItsFolderAndQuits)
{
    // Set before Start, so that the program comes up as if opened by hand and asks for a file
    // instead of reading a scan command line.
    noArgument = true;
    // Without a desktop the open dialog answers "cancel".
    const Run run = Start("");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    // The folder is made even though the dialog was cancelled, unlike the log folder, which is
    // never created. The output file must not appear, as nothing was scanned.
    EXPECT_TRUE(fs::is_directory(home.Path() + "/Desktop/Scanlet"));
    EXPECT_FALSE(fs::exists(home.Path() + "/Desktop/Scanlet/output.txt"));
}

// A plug-in that throws while it opens ends the scan: after a recorded class the whole records
// so far are written (the last-listed class opens first), at the first class none.
TEST_F(ScanletProgramTest, AnExceptionWhileAClassOpensEndsTheScanWithTheWholeRecordsSoFar)
{
    // Each fixture with the ids that must be recorded; a fifth number of 1 makes the class throw.
    // In the first case 11110002 opens and is recorded before 11110001 throws. In the second
    // 11110002 throws at once, so 11110001 is never reached.
    const std::pair<const char*, std::vector<u32>> cases[] = {
        {"11110001:2:2:0:1,11110002:2:2:0", {0x11110002u}},
        {"11110001:2:2:0,11110002:2:2:0:1", {}},
    };
    for (const auto& [fixture, ids] : cases)
    {
        const std::string output = folder.Path() + "/0000", debug = Touch("debug0000");
        // Both cases use the same output path. Without this the file written by the first would
        // still be there when the second checks that none exists.
        fs::remove(output);
        const Run run = Start(Argument(TESSALINE_SCAN_FIXTURE, output, debug), fixture);
        ASSERT_TRUE(run.exited) << fixture;
        EXPECT_EQ(run.status, 0) << fixture;
        std::vector<u32> got;
        for (const Data::Dynamic& record : Records(output))
            got.push_back(IdOf(record));
        EXPECT_EQ(got, ids) << fixture;
        EXPECT_EQ(fs::exists(output), !ids.empty()) << fixture;
        // A thrown exception ends the scan in an orderly way and the debug file goes, whereas an
        // abort leaves it behind.
        EXPECT_FALSE(fs::exists(debug)) << fixture;
    }
}

TEST_F(ScanletProgramTest, NothingOpenedWritesNoFile)
{
    const std::string output = folder.Path() + "/0000", debug = Touch("debug0000");
    // One class has an odd input count and the other is blocked, so no record is made. The result
    // must then be no file at all, not an empty one, while the debug file is still deleted.
    const Run run = Start(Argument(TESSALINE_SCAN_FIXTURE, output, debug), "11110001:1:2:0,52656d35:2:2:0");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(debug));
}

TEST_F(ScanletProgramTest, OnlyAPathWritesNothingAndDeletesNothing)
{
    // This file is not named on the command line, so the scan has no claim on it and must leave
    // it. It is also the single entry the count at the end expects in the folder.
    const std::string debug = Touch("debug");
    const Run run = Start("path=" + std::string(TESSALINE_SCAN_FIXTURE));
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(fs::exists(debug));
    // Nothing lands beside the plug-in or in the working folder's name for an empty path.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST_F(ScanletProgramTest, ACrashingPluginEndsScanletWithoutAResultAndKeepsTheDebugFile)
{
    const std::string output = folder.Path() + "/0000", debug = Touch("debug0000");
    const Run run = Start(Argument(std::string(TESSALINE_BAD_VST2) + "/Crash.so", output, debug));
    EXPECT_NE(run.status, 0);
    // The abort must reach the caller as the signal's status. Together with the missing output and
    // the debug file left in place, this tells a crash from a scan that found nothing.
    EXPECT_EQ(run.status, 128 + SIGABRT);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::exists(debug));
}

TEST_F(ScanletProgramTest, AFileThatIsNoPluginEndsCleanlyWithoutAResult)
{
    const std::string output = folder.Path() + "/0000", debug = Touch("debug0000");
    const std::string fake = Touch("NotAPlugin.so");
    const Run run = Start(Argument(fake, output, debug));
    ASSERT_TRUE(run.exited);
    // A file that cannot be loaded as a plug-in is an ordinary outcome, not an error: status 0 and
    // no output, the same as for a library with nothing to record.
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(output));
}
} // namespace
