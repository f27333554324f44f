// The real program, headless, on sessions this process wrote and then damaged: it plays on,
// quits in order on a signal, and never writes over a damaged file without a copy of it.
#include "engine/groups/factory_table.h"
#include "engine/groups/root.h"
#include "engine/groups/transport.h"
#include "engine/script/strova_vm.h"
#include "program_runner.h"
#include "quib/instance.h"
#include "quib/settings.h"
#include "strova/file/property_set.h"
#include "strova/core/convert.h"
#include "zirv/engine.h"
#include "sound_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <vector>

namespace SoundTest
{
namespace
{
class DamagedSession : public Rig
{
protected:
    void ExpectTheSampleWaitedFor(bool unreadable);
};

std::vector<u8> Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
}

// A script module on the user's own program, added to the root.
void AddScript(Tessaline::Instance& instance, const std::string& script)
{
    Strova::Reference<Tessaline::Engine::Module, false> made(
        Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("ScriptProcessor")));
    ASSERT_NE(made.Get(), nullptr);
    instance.GetRoot().AddModule(*made);
    Tessaline::Engine::StrovaVM* vm = nullptr;
    for (Zove::Component& c : made->GetComponents())
        if (!vm) vm = dynamic_cast<Tessaline::Engine::StrovaVM*>(&c);
    ASSERT_NE(vm, nullptr);
    vm->SetProgram(Strova::ToWString(Strova::ArrayViewOfType<const char>(script.c_str())).GetView(),
                   Tessaline::Engine::Script::Origin::kUser);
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
    Testing::Patience patience(seconds);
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
    } while (!patience.Spent());
    return false;
}
void WriteBytes(const std::string& path, const std::vector<u8>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The damaged copies kept beside "prefs", by name.
std::map<std::string, std::vector<u8>> DamagedCopies(const std::string& prefs)
{
    std::map<std::string, std::vector<u8>> copies;
    const std::filesystem::path at(prefs);
    for (const auto& entry : std::filesystem::directory_iterator(at.parent_path()))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("prefs.damaged", 0) == 0) copies[name] = Bytes(entry.path().string());
    }
    return copies;
}

// The byte entries of a settings file, and of the instance's state inside it, by level and key.
using Entries = std::map<std::pair<int, u32>, std::vector<u8>>;
void Collect(const Strova::Data::Dynamic& set, int level, Entries& entries)
{
    for (const auto& entry : set.GetEntries())
    {
        const Strova::Object* object = entry.value.GetObject();
        if (!object->IsKindOf(Strova::File::ByteArray::kObjectType)) continue;
        const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(object)->GetValue();
        entries[{level, entry.key.GetKey().value}] = std::vector<u8>(bytes.begin(), bytes.end());
    }
}
Entries Read(const std::vector<u8>& file)
{
    Entries entries;
    Strova::File::PropertySet settings;
    Strova::Data::Decoder decoder(Strova::ArrayViewOfType<const u8>(file.data(), u32(file.size())));
    settings.Decode(decoder);
    if (decoder.HasFailed()) return entries;
    Collect(settings, 0, entries);
    Strova::File::PropertySet state;
    Quib::Instance::DeviceSetup setup;
    Quib::Instance::ReadStateEntry(state, Quib::Detail::GetSetting(settings, Quib::Instance::kStateEntry), setup);
    Collect(state, 1, entries);
    entries.erase({0, Quib::Instance::kStateEntry.value});
    return entries;
}

// A bit flipped in a setting's key makes it one this program does not know, as a later
// version's setting is: it is kept as it stands, and the setting it was gets its default.
bool KeepsEveryEntry(const std::vector<u8>& written, const std::vector<u8>& damaged, u32 besides = 0)
{
    const Entries before = Read(damaged), after = Read(written);
    for (const auto& [key, bytes] : before)
    {
        if (key == std::make_pair(1, besides)) continue;
        const auto found = after.find(key);
        if (found == after.end() || found->second != bytes) return false;
    }
    return !before.empty();
}

// More zones in the written session than in the read one wait for their sample's trim.
bool WaitsForMore(const std::vector<u8>& written, const std::vector<u8>& read)
{
    const u32 key = Strova::Key("MissingTrim").value;
    auto count = [key](const std::vector<u8>& bytes)
    {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
            n += std::memcmp(bytes.data() + i, &key, 4) == 0 ? 1 : 0;
        return n;
    };
    return count(written) > count(read);
}

struct Damage
{
    std::string name;
    std::vector<u8> bytes;
};

// Bit flips, bytes set, cuts, inserted, deleted and repeated runs, bytes past the end and a
// splice of the two sessions, at places drawn from a fixed seed.
std::vector<Damage> Damages(const std::vector<u8>& session, const std::vector<u8>& other, unsigned seed)
{
    unsigned state = seed;
    auto next = [&state](std::size_t below)
    {
        state = state * 1103515245u + 12345u;
        return static_cast<std::size_t>((state >> 8) % below);
    };
    std::vector<Damage> damages;
    auto add = [&](std::string name, std::vector<u8> bytes) { damages.push_back({std::move(name), std::move(bytes)}); };
    const std::size_t n = session.size();
    for (int i = 0; i < 14; ++i)
    {
        std::vector<u8> bytes = session;
        const std::size_t at = next(n);
        const int bit = static_cast<int>(next(8));
        bytes[at] = static_cast<u8>(bytes[at] ^ (1u << bit));
        add("bit " + std::to_string(bit) + " of byte " + std::to_string(at), std::move(bytes));
    }
    for (int i = 0; i < 5; ++i)
    {
        std::vector<u8> bytes = session;
        const std::size_t at = next(n);
        bytes[at] = i % 2 ? 0xFF : 0x00;
        add("byte " + std::to_string(at) + " set", std::move(bytes));
    }
    for (int i = 0; i < 3; ++i)
    {
        const std::size_t at = 1 + next(n - 1);
        add("cut at " + std::to_string(at), std::vector<u8>(session.begin(), session.begin() + at));
    }
    for (std::size_t at : {std::size_t(180) < n ? std::size_t(180) : n / 2, next(n), next(n)})
    {
        std::vector<u8> bytes = session;
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), {7, 0, 0, 0, 0x41, 0x42, 0x43});
        add("7 bytes inserted at " + std::to_string(at), std::move(bytes));
    }
    {
        std::vector<u8> bytes = session;
        bytes.insert(bytes.end(), {1, 2, 3});
        add("3 bytes past the end", std::move(bytes));
    }
    for (int i = 0; i < 3; ++i)
    {
        const std::size_t at = next(n - 16), length = 1 + next(15);
        std::vector<u8> cut = session, repeated = session;
        cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(at), cut.begin() + static_cast<std::ptrdiff_t>(at + length));
        add(std::to_string(length) + " bytes deleted at " + std::to_string(at), std::move(cut));
        repeated.insert(repeated.begin() + static_cast<std::ptrdiff_t>(at), session.begin() + static_cast<std::ptrdiff_t>(at),
                        session.begin() + static_cast<std::ptrdiff_t>(at + length));
        add(std::to_string(length) + " bytes repeated at " + std::to_string(at), std::move(repeated));
    }
    for (int i = 0; i < 2; ++i)
    {
        const std::size_t head = 8 + next(n - 8), tail = next(other.size());
        std::vector<u8> bytes(session.begin(), session.begin() + static_cast<std::ptrdiff_t>(head));
        bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(tail), other.end());
        add("spliced at " + std::to_string(head) + " onto the other from " + std::to_string(tail), std::move(bytes));
    }
    return damages;
}
} // namespace

// Each damaged copy of a session the program wrote (an SFZ instrument; four engines), the
// other spliced into it too: the program either writes back what it read, or first keeps that
// file byte for byte beside it and says where. A second damaged file keeps the first one's
// copy. A test a session, so that each stays short on its own.
class DamagedSessions : public DamagedSession, public ::testing::WithParamInterface<int>
{
};

TEST_P(DamagedSessions, NoDamagedFileIsWrittenOverWithoutACopyBesideIt)
{
    const std::string sfz = WriteInstrument();
    Plug({"Null Device"});
    std::vector<u8> sessions[2];
    for (int which = 0; which < 2; ++which)
    {
        std::filesystem::remove(PrefsPath());
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        for (int i = 0; which == 1 && i < 3; ++i)
        {
            Tessaline::Engine::Module* engine =
                Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("Orisca"));
            ASSERT_NE(engine, nullptr);
            instance.GetRoot().AddModule(*engine);
        }
        ChooseDevices(instance, "Null Device", 48000);
        Quit();
        sessions[which] = Bytes(PrefsPath());
        ASSERT_GT(sessions[which].size(), 200u);
    }
    EXPECT_GT(sessions[1].size(), sessions[0].size());

    std::vector<std::string> keptCases;
    const int which = GetParam();
    for (const Damage& damage : Damages(sessions[which], sessions[1 - which], 17u + which))
    {
        SCOPED_TRACE("session " + std::to_string(which) + ", " + damage.name);
        const bool second = keptCases.size() == 1;
        const std::map<std::string, std::vector<u8>> before = DamagedCopies(PrefsPath());
        // Past the first copy made, each case starts with none, so that what it keeps is its own.
        if (!second)
            for (const auto& [name, bytes] : before)
                std::filesystem::remove(std::filesystem::path(PrefsPath()).parent_path() / name);
        WriteBytes(PrefsPath(), damage.bytes);
        ProgramTest::Program program({"--headless"}, "", -1, ProgramFolders());
        EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
        program.Signal(SIGTERM);
        ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
        const std::string& errors = program.GetErrors();
        for (const char* report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;

        const std::map<std::string, std::vector<u8>> copies = DamagedCopies(PrefsPath());
        const bool written = Bytes(PrefsPath()) != damage.bytes;
        const auto newest = copies.find("prefs.damaged");
        const bool kept = newest != copies.end() && newest->second == damage.bytes;
        // A damaged path reads as a moved sample's: the zone waits for its sample, and the
        // file is written back with what it held and the trim and loop the zone waits with.
        const bool waits = WaitsForMore(Bytes(PrefsPath()), damage.bytes) &&
                           KeepsEveryEntry(Bytes(PrefsPath()), damage.bytes, Strova::Key("Chunk").value);
        EXPECT_TRUE(kept || !written || waits || KeepsEveryEntry(Bytes(PrefsPath()), damage.bytes))
            << "written over without a copy beside it";
        if (!kept) continue;
        keptCases.push_back(damage.name);
        const std::string copy = (std::filesystem::path(PrefsPath()).parent_path() / "prefs.damaged").string();
        EXPECT_NE(errors.find("tessaline: The stored session is damaged; a copy of it was kept as " + copy),
                  std::string::npos)
            << errors;
        if (second)
        {
            // The first copy moved down a place, whole.
            const auto first = before.find("prefs.damaged");
            ASSERT_NE(first, before.end());
            const auto moved = copies.find("prefs.damaged.1");
            ASSERT_NE(moved, copies.end());
            EXPECT_EQ(moved->second, first->second);
        }
    }
    EXPECT_GE(keptCases.size(), 2u) << "too few of the damages were set aside to show a second one";
}

INSTANTIATE_TEST_SUITE_P(Sessions, DamagedSessions, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
    return std::string(info.param == 0 ? "AnInstrument" : "FourEngines");
});

// A sample moved away after the session was saved is an ordinary event, not damage: the
// restored zones wait for it, nothing is set aside as a damaged copy, and the file is written
// back with all it held and the trim and loop the zone waits with. The next start, the sample
// still away, reads back what it wrote. So it is for a sample still in its place but no longer
// readable (replaced by a file no loader reads).
void DamagedSession::ExpectTheSampleWaitedFor(bool unreadable)
{
    const std::string sfz = WriteInstrument();
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        LoadInstrument(instance, sfz);
        ChooseDevices(instance, "Null Device", 48000);
        Quit();
    }
    const std::vector<u8> saved = Bytes(PrefsPath());
    const std::string wav = home.Native("samples") + "/a.wav";
    std::filesystem::rename(wav, home.Native("a.wav"));
    if (unreadable) WriteBytes(wav, std::vector<u8>(64, u8('x')));
    std::vector<u8> written;
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        ProgramTest::Program program({"--headless"}, "", -1, ProgramFolders());
        EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
        program.Signal(SIGTERM);
        ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
        const std::string& errors = program.GetErrors();
        for (const char* report : {"Sanitizer", "runtime error", "The stored session is damaged"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
        EXPECT_TRUE(DamagedCopies(PrefsPath()).empty());
        // Written back with every entry it held and the zone's trim and loop beside them.
        EXPECT_TRUE(KeepsEveryEntry(Bytes(PrefsPath()), start ? written : saved,
                                    start ? 0u : Strova::Key("Chunk").value));
        if (!start) written = Bytes(PrefsPath());
    }
    // Back in its place, the sample plays with the trim and loop it was saved with.
    std::filesystem::rename(home.Native("a.wav"), wav);
    Tessaline::Instance& instance = Launch();
    EXPECT_EQ(DescribeZones(instance), "group: trim 0+88200 loop 4400+83800\n");
}

TEST_F(DamagedSession, AMovedSampleIsNotCalledDamage) { ExpectTheSampleWaitedFor(false); }

TEST_F(DamagedSession, AnUnreadableSampleIsNotCalledDamage) { ExpectTheSampleWaitedFor(true); }

// A script that migrates its own state stores other bytes than it was restored with: that is
// the program's to do, not damage. Each save still asks the program for its state.
TEST_F(DamagedSession, AScriptThatMigratesItsStateIsNotCalledDamage)
{
    const std::string script = home.Native("migrate.c");
    std::ofstream(script) << "Int32 version = 1;\n"
                              "void OnInitalise() {}\n"
                              "Int32 OnStore(Array@UInt8 s) { s.Push(1ub); return version; }\n"
                              "void OnRestore(Int32 v, Array@UInt8 s) { version = v + 100; }\n";
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        ASSERT_NO_FATAL_FAILURE(AddScript(instance, script));
        Tick(4);
        Quit();
    }
    // The state as the chunk holds it: the version, a count of one and the byte.
    auto holds = [this](Strova::s32 version)
    {
        const std::vector<u8> bytes = Bytes(PrefsPath());
        u8 wanted[9] = {0, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(wanted, &version, 4);
        return std::search(bytes.begin(), bytes.end(), std::begin(wanted), std::end(wanted)) != bytes.end();
    };
    ASSERT_TRUE(holds(1));
    for (int start = 0; start < 2; ++start)
    {
        Launch();
        EXPECT_TRUE(DamagedCopies(PrefsPath()).empty()) << "start " << start;
        Quit();
        EXPECT_TRUE(holds(1 + 100 * (start + 1))) << "start " << start;
    }
    // The program itself, started on that session, says nothing of damage either.
    ProgramTest::Program program({"--headless"}, "", -1, ProgramFolders());
    EXPECT_TRUE(program.WaitForError("running without a display")) << program.GetErrors();
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    EXPECT_EQ(program.GetErrors().find("The stored session is damaged"), std::string::npos) << program.GetErrors();
    EXPECT_TRUE(DamagedCopies(PrefsPath()).empty());
    EXPECT_TRUE(holds(301));
}

// A script whose background thread never returns: the quit, in this process and in the
// program on a signal, still ends and writes the session; nothing waits for the loop.
TEST_F(DamagedSession, AScriptThreadThatNeverEndsDoesNotHoldTheQuit)
{
    const std::string script = home.Native("stuck.c"), started = home.Native("started");
    std::ofstream(home.Native("spin.c"))
        << "Object Spin(Object o) { File::Save(\"" << started
        << "\", Data::HexToBytes(\"00\")); Int32 n = 0; while (n == 0) {} return o; }\n";
    std::ofstream(script)
        << "System::Thread t;\n"
           "void OnInitalise() { Dynamic in; t = new System::Thread(\"spin.c\", \"Spin\", in); }\n";
    auto wait = [&] { return std::filesystem::exists(started); };
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        ASSERT_NO_FATAL_FAILURE(AddScript(instance, script));
        ASSERT_TRUE(
            Testing::StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, wait))
            << "the script's thread never started";
        Quit();
    }
    ASSERT_TRUE(std::filesystem::exists(PrefsPath()));
    std::filesystem::remove(started);

    ProgramTest::Program program({"--headless"}, "", -1, ProgramFolders());
    EXPECT_TRUE(program.Until(wait)) << "the program's script thread never started: " << program.GetErrors();
    std::filesystem::remove(PrefsPath());
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
    EXPECT_EQ(program.GetErrors().find("Sanitizer"), std::string::npos) << program.GetErrors();
    // The session it wrote at the quit holds the script module with its program.
    Tessaline::Instance& instance = Launch();
    std::string programs;
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
        if (auto* module = dynamic_cast<Tessaline::Engine::Module*>(&child))
            for (Zove::Component& c : module->GetComponents())
                if (auto* vm = dynamic_cast<Tessaline::Engine::StrovaVM*>(&c);
                    vm && vm->GetContext().GetExecutable().files.GetSize())
                    programs +=
                        Strova::ToCString(vm->GetContext().GetExecutable().files[0].GetView()).GetData();
    EXPECT_EQ(programs, script);
}

// A flipped bit can turn the stored tempo into a huge but finite number: the program reads the
// default in its place, plays, and writes the default back.
// A slicer on a sample that sox wrote, with no loop in it: the session it leaves is read back
// whole at the next start, not set aside as damaged.
TEST_F(DamagedSession, ASlicerOnASampleWithoutALoopIsRestoredWhole)
{
    WriteInstrument();
    const std::string wav = home.Native("samples") + "/a.wav";
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        {
            Strova::Reference<Tessaline::Engine::Module, false> made(
                Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("Zirv")));
            auto* slicer = dynamic_cast<Zirv::Engine*>(made.Get());
            ASSERT_NE(slicer, nullptr);
            instance.GetRoot().AddModule(*slicer);
            const auto path = Strova::ToWString(Strova::ArrayViewOfType<const char>(wav.c_str()));
            slicer->SetSample(DSP::Sample::Retrieve(path), false);
            ASSERT_EQ(slicer->GetSample().GetFrameCount(), 88200u);
        }
        Tick(4);
        Quit();
    }
    ASSERT_TRUE(std::filesystem::exists(PrefsPath()));
    Launch();
    EXPECT_FALSE(std::filesystem::exists(PrefsPath() + ".damaged"));
}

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
    EXPECT_TRUE(PlaysABlock(program.GetPid(), ProgramTest::kPatience)) << "no block played: " << program.GetErrors();
    program.Signal(SIGTERM);
    ASSERT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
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
