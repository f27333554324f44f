// The real program scans the VST folder its settings name at start-up, and a plug-in that
// hangs there (in effOpen, deaf to SIGTERM, with a child it started) costs nothing: Control+Q
// during the scan quits, nothing of the scan is left running, and the next start does not
// run the plug-in again but scans what else is there.
#include "app/folders.h"
#include "strova/core/convert.h"
#include "program_runner.h"
#include "sound_rig.h"
#include "testing/processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace SoundTest
{
namespace
{
class PluginScanRoad : public Rig
{
protected:
    void SeedVstFolder(const std::string& folder)
    {
        Strova::Reference<Quib::Library> library = OpenLibrary();
        Tessaline::FolderList folders;
        folders.Push(Strova::ToWString(Strova::ArrayViewOfType<const char>(folder.c_str())));
        Tessaline::SetUserFolders(library->GetSettings(), true, folders);
        ASSERT_TRUE(library->SaveSettings());
    }
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment = ProgramFolders();
        environment.push_back("TESSALINE_BAD_PIDS=" + home.Native("pids"));
        return environment;
    }
};

TEST_F(PluginScanRoad, AQuitDuringAHangingScanEndsItAndTheNextStartSkipsTheFile)
{
    const std::string vst = home.Native("vst") + "/";
    std::filesystem::create_directories(vst);
    std::filesystem::create_directories(home.Native("pids"));
    std::filesystem::copy_file(std::string(TESSALINE_BAD_VST2) + "/HangOpen.so", vst + "HangOpen.so");
    SeedVstFolder(vst);
    const std::string written = home.Native("pids/HangOpen");
    {
        ProgramTest::Program program({"--stdin-keys"}, "", -1, Environment());
        ASSERT_TRUE(program.Until([&] { return !Testing::ReadPids(written).empty(); }))
            << "the start-up scan did not reach the plug-in: " << program.GetErrors();
        const pid_t scanlet = Testing::ReadPids(written)[0];
        program.Type(17); // Control+Q
        ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
        EXPECT_TRUE(Testing::HasEnded(scanlet)) << "Scanlet is left running";
    }

    // A plug-in added beside it is scanned after it: its notice shows the scan got past.
    std::filesystem::remove(written);
    std::filesystem::copy_file(TESSALINE_SCAN_FIXTURE, vst + "Plate.so");
    ProgramTest::Program again({"--stdin-keys", "--verbose"}, "", -1, Environment());
    ASSERT_TRUE(again.WaitForError("Found Plate.so")) << again.GetErrors();
    again.Type(17);
    ASSERT_EQ(again.Wait(ProgramTest::kPatience), 0) << again.GetErrors();
    EXPECT_FALSE(std::filesystem::exists(written)) << "the failed file was run again";
}
} // namespace
} // namespace SoundTest
