// The real program, headless, on a session this process wrote and then damaged as one flipped
// bit would: it plays on, and quits in order on a signal.
#include "engine/groups/root.h"
#include "engine/groups/transport.h"
#include "program_runner.h"
#include "sound_rig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <vector>

namespace SoundTest
{
namespace
{
using DamagedSession = Rig;

std::vector<u8> Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
}

// Where the four bytes of the value lie in the bytes.
std::vector<std::size_t> Find(const std::vector<u8>& bytes, float value)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &value, 4) == 0) at.push_back(i);
    return at;
}

// True once a thread of the process waits for the null device's next deadline (the only
// absolute sleep on the monotonic clock in the program): it has played a block whole.
bool PlaysABlock(pid_t pid, double seconds)
{
    const std::string wanted = std::to_string(SYS_clock_nanosleep) + " 0x1 0x1 ";
    const double until = ProgramTest::Now() + seconds;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    do
    {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error))
        {
            std::ifstream call(task.path() / "syscall");
            std::string line;
            if (std::getline(call, line) && line.rfind(wanted, 0) == 0) return true;
        }
        usleep(10000);
    } while (ProgramTest::Now() < until);
    return false;
}
} // namespace

// A flipped bit can turn the stored tempo into a huge but finite number: the program reads the
// default in its place, plays, and writes the default back.
TEST_F(DamagedSession, AHugeStoredTempoPlaysAtTheDefaultAndQuitsOnASignal)
{
    // A tempo whose bytes are found once in the session, so that they can be replaced there.
    const float marked = 1.2345f, huge = 1e30f;
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        ChooseDevices(instance, "Null Device", 48000);
        instance.GetRoot().GetTransport().SetTempo(marked);
        Quit();
    }
    std::vector<u8> session = Bytes(PrefsPath());
    const std::vector<std::size_t> tempo = Find(session, marked);
    ASSERT_EQ(tempo.size(), 1u) << "the session holds the tempo once, as its four bytes";
    std::memcpy(session.data() + tempo[0], &huge, 4);
    std::ofstream(PrefsPath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(session.data()), static_cast<std::streamsize>(session.size()));

    ProgramTest::Program program({"--headless"}, "", -1, ProgramFolders());
    // At that tempo the first block would never end.
    EXPECT_TRUE(PlaysABlock(program.GetPid(), 60)) << program.GetErrors();
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(60), 0) << program.GetErrors();
    const std::string& errors = program.GetErrors();
    for (const char* report : {"Sanitizer", "runtime error", "beyond the 2^31 limit", "Could not restore state"})
        EXPECT_EQ(errors.find(report), std::string::npos) << errors;

    // What it wrote back is the tempo it played at: the default, playing.
    EXPECT_TRUE(Find(Bytes(PrefsPath()), huge).empty());
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(instance.GetExtIn().tempo, 2.0f);
    EXPECT_TRUE(instance.GetExtIn().playing);
}
} // namespace SoundTest
