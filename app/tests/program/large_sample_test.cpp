// The real program under an X server on a session naming the longest sample it takes: the
// window draws while the file is read, Control+Q ends it at once, and the session comes back
// as it was stored.
#include "app/program.h"
#include "dsp/sample_loads.h"
#include "instrument.h"
#include "platform/runloop/application.h"
#include "program_runner.h"
#include "sampler_v3/engine.h"
#include "sound_rig.h"
#include "testing/descriptor_cap.h"
#include "testing/patience.h"
#include "testing/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <utility>
#include <unistd.h>

namespace SoundTest
{
namespace
{
using LargeSample = Rig;

// Replaces the file with a sparse 16-bit WAV of `values` points, silent but its last.
void WriteLongWav(const std::string& path, u32 values, u32 channels = 1)
{
    std::vector<u8> b;
    auto put = [&b](u32 v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<u8>(v >> (8 * i)));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + 2 * values, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(channels, 2), put(44100, 4), put(88200 * channels, 4), put(2 * channels, 2), put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(2 * values, 4);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), file), b.size());
    ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(b.size() + 2 * std::uint64_t(values) - 2)), 0);
    ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
    const u8 last[2] = {0x00, 0x40};
    ASSERT_EQ(std::fwrite(last, 1, 2, file), 2u);
    std::fclose(file);
}

// True while the process holds one of the files open: a load of it is running.
bool HoldsOpen(pid_t pid, const std::vector<std::string>& paths)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        for (const std::string& path : paths)
            if (target == path) return true;
    }
    return false;
}

// An instrument of one zone for each of the samples, written into the folder.
std::string WriteZones(const std::string& folder, const std::vector<std::string>& samples)
{
    std::ofstream sfz(folder + "/long.sfz");
    for (std::size_t i = 0; i < samples.size(); ++i)
        sfz << "<region> sample=" << samples[i] << " lokey=" << 16 * i << " hikey=" << 16 * i + 15
            << " pitch_keycenter=" << 16 * i + 8 << "\n";
    return folder + "/long.sfz";
}

// Ticks the UI clock until no sample is left to read, up to the patience.
bool Arrived(const std::function<void(unsigned)>& tick)
{
    const double until = ProgramTest::Now() + Testing::kPatience;
    while (DSP::BackgroundLoads::GetPending() != 0 && ProgramTest::Now() < until)
    {
        tick(1);
        usleep(1000);
    }
    return DSP::BackgroundLoads::GetPending() == 0;
}
} // namespace

// Two zones on the longest samples taken (about one and a half seconds each to read in the
// sanitized build): the window's frames come, and Control+Q ends the program within two seconds
// of what a quit takes this build with nothing to read, whether a read still runs (it stops) or
// the samples have arrived.
TEST_F(LargeSample, TheWindowDrawsWhileLongSamplesLoadAndQuitEndsAtOnce)
{
    const std::string folder = home.Native("samples");
    std::filesystem::create_directories(folder);
    const std::vector<std::string> names = {"a.wav", "b.wav"};
    std::vector<std::string> wavs;
    for (const std::string& name : names)
    {
        wavs.push_back(folder + "/" + name);
        WriteLongWav(wavs.back(), 44100);
    }
    const std::string sfz = WriteZones(folder, names);
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        ASSERT_TRUE(AddInstrument(instance, sfz));
        Tick(4);
        ChooseDevices(instance, "Null Device", 48000);
        Quit();
    }
    Testing::Xvfb server;
    ASSERT_TRUE(server.IsRunning()) << server.GetError();
    // Drawn, then Control+Q: how long the program takes to end, and what it said.
    const auto quit = [&](const std::function<void(ProgramTest::Program&)>& drawn)
    {
        // The leak check at a sanitized build's exit reads the whole heap, here the samples'
        // 512 MiB, for longer than the quit itself takes: it is not part of the quit.
        std::vector<std::string> environment = ProgramFolders();
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
        ProgramTest::Program program({"--stdin-keys", "--verbose"}, server.GetDisplay(), -1, environment);
        EXPECT_TRUE(program.Drawn()) << program.GetErrors();
        drawn(program);
        const double asked = ProgramTest::Now();
        program.Type(17);
        EXPECT_EQ(program.Wait(ProgramTest::kPatience), 0) << program.GetErrors();
        const double took = ProgramTest::Now() - asked;
        for (const char* report : {"Sanitizer", "runtime error", "damaged", "Could not restore state"})
            EXPECT_EQ(program.GetErrors().find(report), std::string::npos) << program.GetErrors();
        return std::make_pair(took, program.GetErrors());
    };
    const double plain = quit([](ProgramTest::Program&) {}).first;

    // 256 MiB each that cost no disk.
    for (const std::string& wav : wavs)
        WriteLongWav(wav, static_cast<u32>(DSP::Sample::kMaxValues));
    bool reading = false;
    const double took = quit(
        [&](ProgramTest::Program& program)
        {
            EXPECT_TRUE(program.Drawn()) << program.GetErrors();
            reading = HoldsOpen(program.GetPid(), wavs);
        }).first;
    EXPECT_LT(took - plain, 2.0) << "Control+Q took " << took << " s, " << plain << " s with nothing to read"
                                 << (reading ? ", quit while a sample was read" : "");
}

// In the program's own launch: the session restores at once, a stored zone on a long sample
// starting on the silent placeholder, and takes the sample, with the ranges it had, once the
// clock hands it over; the swap is no edit to undo.
TEST_F(LargeSample, AStoredZoneTakesItsSampleOnceItIsRead)
{
    const std::string folder = home.Native("samples");
    std::filesystem::create_directories(folder);
    // Stereo, so that its frames stay below 2^24.
    const u32 frames = static_cast<u32>(DSP::kBackgroundBytes / 4) + 4410;
    WriteLongWav(folder + "/a.wav", 2 * frames, 2);
    const std::string sfz = WriteZones(folder, {"a.wav"});
    Plug({"Null Device"});
    std::string zones;
    {
        Tessaline::Instance& instance = Launch();
        ASSERT_TRUE(AddInstrument(instance, sfz));
        Tick(4);
        zones = DescribeZones(instance);
        Quit();
    }
    EXPECT_EQ(zones, "group: trim 0+" + std::to_string(frames) + " loop 0+" + std::to_string(frames) + "\n");

    // Launched as Launch does, but without its clock ticks: only a tick hands a sample over.
    Platform::Runloop::Application::Shared().Reset();
    ASSERT_EQ(Tessaline::Program::Launch(0, nullptr), 0);
    ASSERT_NE(Tessaline::Program::GetInstance(), nullptr);
    Tessaline::Instance& instance = *Tessaline::Program::GetInstance();
    const auto held = [&instance]
    {
        for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
            if (auto* sampler = dynamic_cast<SamplerV3::Engine*>(&child))
                for (const SamplerV3::Group& group : sampler->GetComponent().groups)
                    for (const SamplerV3::Zone& zone : group.zones)
                        return zone.sample->missing ? 0u : zone.sample->GetFrameCount();
        return 0u;
    };
    // The launch came back with the sample not yet in place: it is read off the run loop's thread.
    EXPECT_EQ(DSP::BackgroundLoads::GetPending(), 1u);
    EXPECT_EQ(held(), 0u) << "the zone is on the placeholder";
    const Strova::s32 edits = instance.GetNetwork().GetNumItem();
    ASSERT_TRUE(Arrived([this](unsigned n) { Tick(n); }));
    Tick(4);
    EXPECT_EQ(held(), frames);
    EXPECT_EQ(DescribeZones(instance), zones);
    EXPECT_EQ(instance.GetNetwork().GetNumItem(), edits);
}
// A session of more long samples than the process has descriptors to spare: each waits for its
// turn without holding its file open, and every zone takes its sample.
TEST_F(LargeSample, MoreLongSamplesThanFreeDescriptorsAllArrive)
{
    const std::string folder = home.Native("samples");
    std::filesystem::create_directories(folder);
    const u32 frames = static_cast<u32>(DSP::kBackgroundBytes / 4) + 4410;
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i)
    {
        names.push_back("s" + std::to_string(i) + ".wav");
        WriteLongWav(folder + "/" + names.back(), 2 * frames, 2);
    }
    const std::string sfz = WriteZones(folder, names);
    Plug({"Null Device"});
    {
        Tessaline::Instance& instance = Launch();
        ASSERT_TRUE(AddInstrument(instance, sfz));
        Tick(4);
        Quit();
    }
    // A few descriptors for the launch besides the four every open leaves spare.
    std::optional<Testing::DescriptorCap> cap(std::in_place, 12);
    ASSERT_TRUE(cap->IsCapped());
    Platform::Runloop::Application::Shared().Reset();
    ASSERT_EQ(Tessaline::Program::Launch(0, nullptr), 0);
    ASSERT_NE(Tessaline::Program::GetInstance(), nullptr);
    cap.reset();
    Tessaline::Instance& instance = *Tessaline::Program::GetInstance();
    ASSERT_TRUE(Arrived([this](unsigned n) { Tick(n); }));
    Tick(4);
    u32 zones = 0;
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
        if (auto* sampler = dynamic_cast<SamplerV3::Engine*>(&child))
            for (const SamplerV3::Group& group : sampler->GetComponent().groups)
                for (const SamplerV3::Zone& zone : group.zones)
                {
                    ++zones;
                    EXPECT_FALSE(zone.sample->missing) << zones;
                    EXPECT_EQ(zone.sample->GetFrameCount(), frames) << zones;
                }
    EXPECT_EQ(zones, names.size());
}
} // namespace SoundTest
