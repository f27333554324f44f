// The real program under an X server on a session this process made: it runs, quits on
// Control+Q, and writes back a session that still names its device and MIDI input and holds
// the instrument.
#include "app/program.h"
#include "program_runner.h"
#include "quib/settings.h"
#include "sound_rig.h"
#include "strova/core/convert.h"
#include "testing/x_tools.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace SoundTest
{
namespace
{
class StoredSession : public Rig
{
protected:
    // A session on the Null Device holding one instrument, stored by a launch in this process;
    // its zones as described.
    std::string StoreAnInstrument()
    {
        const std::string sfz = WriteInstrument();
        Plug({"Null Device"});
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Null Device", 48000);
        std::string zones = DescribeZones(instance);
        Quit();
        return zones;
    }
};

std::string Narrow(const Strova::Array<wchar_t>& text)
{
    const Strova::Array<char> narrow = Strova::ToCString(text);
    return std::string(narrow.GetData(), narrow.GetSize());
}

// The instance's state and device setup as the last run stored them.
bool ReadStoredState(Quib::Library& library, Strova::File::PropertySet& state, Quib::Instance::DeviceSetup& setup)
{
    const Strova::ArrayViewOfType<const u8> entry = Quib::Detail::GetSetting(library.GetSettings(), Quib::Instance::kStateEntry);
    return Quib::Instance::ReadStateEntry(state, entry, setup);
}
} // namespace

TEST_F(StoredSession, TheProgramRunsOnItAndWritesItBackWhole)
{
    const std::string zones = StoreAnInstrument();

    struct stat before{};
    ASSERT_EQ(stat(PrefsPath().c_str(), &before), 0);

    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    ProgramTest::Program program({"--stdin-keys"}, server.GetDisplay(), -1, ProgramFolders());
    EXPECT_TRUE(program.Drawn()) << "ended before it was asked to: " << program.GetErrors();
    program.Type(17);
    ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    const std::string& errors = program.GetErrors();
    for (const char* report : {"Sanitizer", "runtime error", "Could not restore state", "Could not open"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;

    struct stat info{};
    ASSERT_EQ(stat(PrefsPath().c_str(), &info), 0);
    EXPECT_NE(info.st_ino, before.st_ino) << "the program did not write \"prefs\" again";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    {
        Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::File::PropertySet state;
        Quib::Instance::DeviceSetup setup;
        ASSERT_TRUE(ReadStoredState(*library, state, setup));
        EXPECT_EQ(Narrow(setup.device), "Null Device");
        EXPECT_EQ(setup.bufferSize, 512u);
        ASSERT_EQ(setup.enabled[0].GetSize(), 1u) << "the absent MIDI input is kept";
        EXPECT_EQ(Narrow(setup.enabled[0][0]), "Test Keys");
    }

    // Its "Chunk" restores to the same engine and zones.
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(DescribeZones(instance), zones);
    EXPECT_EQ(CountModules(instance), 1u);
}

// A display that goes away under the program (the server ends at logout, or the client is
// killed from it) ends the program without its window, but the session is written as on a
// quit: nothing the user made since the last start is lost.
TEST_F(StoredSession, ALostDisplayStillWritesTheSessionBack)
{
    const std::string zones = StoreAnInstrument();
    struct stat before{};
    ASSERT_EQ(stat(PrefsPath().c_str(), &before), 0);

    std::optional<Testing::Xvfb> server(std::in_place);
    ASSERT_TRUE(server->IsRunning()) << server->GetError();
    ProgramTest::Program program({"--stdin-keys"}, server->GetDisplay(), -1, ProgramFolders());
    EXPECT_TRUE(program.Drawn()) << "ended before it was asked to: " << program.GetErrors();
    server.reset();
    EXPECT_EQ(program.Wait(ProgramTest::kPatience), 1) << program.GetErrors();
    const std::string& errors = program.GetErrors();
    EXPECT_NE(errors.find("tessaline: the connection to the display was lost"), std::string::npos) << errors;
    for (const char* report : {"Sanitizer", "runtime error", "could not save"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;

    struct stat info{};
    ASSERT_EQ(stat(PrefsPath().c_str(), &info), 0);
    EXPECT_NE(info.st_ino, before.st_ino) << "the program did not write \"prefs\" again";
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(DescribeZones(instance), zones);
    EXPECT_EQ(CountModules(instance), 1u);
}

// The editor keeps its view (pane, sizes) in the instance's state: the real program started
// again under X shows it from there and writes back the same record.
TEST_F(StoredSession, TheEditorsViewStateComesBackUnchanged)
{
    constexpr Strova::Key kMainViewState{Strova::u32(884438700u)};
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    std::vector<u8> records[2];
    for (std::vector<u8>& record : records)
    {
        ProgramTest::Program program({"--stdin-keys"}, server.GetDisplay(), -1, ProgramFolders());
        ASSERT_FALSE(ProgramTest::WaitForWindow(program, server.GetDisplay()).empty())
            << ProgramTest::WindowMissing(program);
        EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        program.Type(17);
        ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();

        Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::File::PropertySet state;
        Quib::Instance::DeviceSetup setup;
        ASSERT_TRUE(ReadStoredState(*library, state, setup));
        const Strova::ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(state, kMainViewState);
        record.assign(stored.begin(), stored.end());
    }
    EXPECT_FALSE(records[0].empty()) << "the editor stored no view state";
    EXPECT_EQ(records[0], records[1]);
}
} // namespace SoundTest
