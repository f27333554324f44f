#include "sound_rig.h"

#include "app/program.h"
#include "instrument.h"
#include "platform/midi/fake.h"
#include "orisca/words.h"
#include "platform/runloop/application.h"
#include "sampler_v3/component.h"
#include "sampler_v3/engine.h"
#include "sampler_v3/group.h"
#include "sampler_v3/zone.h"
#include "strova/core/convert.h"
#include "strova/system/osx/osx_app_delegate.h"
#include "testing/allocation_guard.h"
#include "testing/lock_counter.h"
#include "testing/tool_runner.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace SoundTest
{
namespace
{
Strova::Array<wchar_t> Wide(const std::string& text)
{
    return Strova::ToWString(Strova::ArrayViewOfType<const char>(text.c_str()));
}

Tessaline::Engine::Module* FindSampler(Tessaline::Instance& instance)
{
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
    {
        auto& module = static_cast<Tessaline::Engine::Module&>(child);
        if (module.GetClass().classID == Strova::Key("Orisca")) return &module;
    }
    return nullptr;
}
} // namespace

void Rig::SetUp()
{
    LibraryFixture::SetUp();
    // Ports are named by model and name: "Test Keys".
    keys = fakes.midi.AddSource({std::string("Test"), std::string("Keys")});
    Plug({"Other Out", "Test Out"});
}

void Rig::TearDown()
{
    if (Tessaline::Program::GetHost()) Quit();
    Platform::Audio::SetHardware(nullptr);
    LibraryFixture::TearDown();
}

void Rig::Plug(std::vector<std::string> names)
{
    auto fake = std::make_unique<Platform::Audio::Fake>();
    for (const std::string& name : names)
    {
        Platform::Audio::Fake::Description description;
        description.name = name;
        description.inputs = {2};
        description.outputs = {2};
        fake->AddDevice(description);
    }
    Platform::Audio::SetHardware(fake.get());
    hardware.push_back(std::move(fake));
    devices = std::move(names);
}

std::vector<std::string> Rig::ProgramFolders() const
{
    return {"HOME=" + home.Native(""), "XDG_DATA_HOME=" + home.Native("support"), "XDG_CONFIG_HOME=" + home.Native("config"),
            "XDG_CACHE_HOME=" + home.Native("cache")};
}

Tessaline::Instance& Rig::Launch()
{
    Platform::Runloop::Application::Shared().Reset();
    EXPECT_EQ(Tessaline::Program::Launch(0, nullptr), 0);
    Tessaline::Instance* instance = Tessaline::Program::GetInstance();
    EXPECT_NE(instance, nullptr);
    Tick(4);
    return *instance;
}

void Rig::Quit()
{
    Platform::Runloop::Application::Shared().Terminate();
    Strova::System::exit();
    EXPECT_EQ(Tessaline::Program::GetHost(), nullptr);
}

std::string Rig::WriteInstrument()
{
    sfzPath = WriteSineInstrument(home.Native("samples"), [](const std::string& wav) {
        return Testing::RunProgram(SineCommand(Testing::ToolPath("sox", "sox"), wav)).status == 0;
    });
    EXPECT_FALSE(sfzPath.empty()) << "sox could not write the sample";
    return sfzPath;
}

void Rig::LoadInstrument(Tessaline::Instance& instance, const std::string& sfz)
{
    EXPECT_TRUE(AddInstrument(instance, sfz));
    Tick(4);
    EXPECT_EQ(DescribeZones(instance), "group: trim 0+88200 loop 4400+83800\n");
}

void Rig::ChooseDevices(Tessaline::Instance& instance, const std::string& device, float rate)
{
    instance.SetAudioDevice(Wide(device));
    instance.SetBufferSize(512);
    instance.SetSampleRate(rate);
    instance.EnableMidiPort(false, Wide("Test Keys"), true);
}

Platform::Audio::DeviceID Rig::Device() const
{
    const std::string name = HostDevice();
    Platform::Audio::DeviceID device = 0;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == name) device = static_cast<Platform::Audio::DeviceID>(i + 1);
    EXPECT_NE(device, 0u) << "the host plays on " << name;
    return device;
}

Frames Rig::Run(u32 blocks)
{
    const Platform::Audio::DeviceID device = Device();
    Frames frames;
    for (u32 n = 0; n < blocks; ++n)
    {
        std::vector<std::vector<float>> out = hardware.back()->RunBlock(device);
        EXPECT_EQ(out.size(), 1u) << "block " << n << ": the device is not running";
        if (out.empty()) break;
        frames.insert(frames.end(), out[0].begin(), out[0].end());
    }
    return frames;
}

void Rig::Send(std::vector<u8> bytes) { EXPECT_EQ(fakes.midi.Send(keys, {bytes}), 1u); }

std::string Rig::HostDevice() const
{
    const Strova::Array<char> name = Strova::ToCString(Tessaline::Program::GetHost()->GetAudioDevice());
    return std::string(name.GetData(), name.GetSize());
}

u32 Rig::CountModules(Tessaline::Instance& instance)
{
    u32 count = 0;
    for (Zove::Core::Module& child : instance.GetRoot().GetChildren())
    {
        (void)child;
        ++count;
    }
    return count;
}

std::string Rig::DescribeZones(Tessaline::Instance& instance)
{
    auto* sampler = dynamic_cast<SamplerV3::Engine*>(FindSampler(instance));
    if (!sampler) return "(no sampler)";
    std::string text;
    for (const SamplerV3::Group& group : sampler->GetComponent().groups)
    {
        text += "group:";
        for (const SamplerV3::Zone& zone : group.zones)
            text += " trim " + std::to_string(zone.GetTrim().start) + "+" + std::to_string(zone.GetTrim().length) +
                    " loop " + std::to_string(zone.GetLoop().start) + "+" + std::to_string(zone.GetLoop().length);
        text += "\n";
    }
    return text;
}

std::string Rig::DescribeKeys(Tessaline::Instance& instance)
{
    auto* sampler = dynamic_cast<SamplerV3::Engine*>(FindSampler(instance));
    if (!sampler) return "(no sampler)";
    std::string text;
    for (const SamplerV3::Group& group : sampler->GetComponent().groups)
        for (const SamplerV3::Zone& zone : group.zones)
        {
            const u32 range = OriscaX::GetKeyVelRange(zone);
            text += std::to_string(range & 0xFF) + "+" + std::to_string((range >> 8) & 0xFF) + " root " +
                    std::to_string(OriscaX::GetRootKey(zone)) + "\n";
        }
    return text;
}

Rig::Held Rig::Play(float rate, int note, float reference, float cents)
{
    constexpr u32 kBefore = 8;
    const u32 second = static_cast<u32>(rate / 512) + 1;
    Held held;
    Frames frames = Run(kBefore);
    Send({0x90, u8(note), 100});
    // The held blocks go straight to the host's procedure (the fake device times its blocks
    // under a lock of its own), so that only the host's block and the instance's OnProcess
    // run under the counters.
    std::vector<float> input(1024), output(1024);
    Platform::Audio::Buffer in{2, 4096, input.data()}, out{2, 4096, output.data()};
    const Platform::Audio::BufferList inputs{1, &in};
    Platform::Audio::BufferList outputs{1, &out};
    const Platform::Audio::DeviceID device = Device();
    for (u32 n = 0; n < second; ++n)
    {
        {
            Testing::AllocationGuard allocations;
            Testing::LockCounter locks;
            const Platform::Audio::TimeStamp now{};
            EXPECT_EQ(Strova::System::OSX::CoreAudio::ProcessAudioCallback(device, &now, &inputs, &now, &outputs, &now,
                                                                           Tessaline::Program::GetHost()),
                      Platform::Audio::kNoError);
            held.allocations += allocations.GetCount();
            held.locks += locks.GetCount();
        }
        frames.insert(frames.end(), output.begin(), output.end());
    }
    Send({0x80, u8(note), 0});
    Frames tail = Run(second * 3 / 2);
    frames.insert(frames.end(), tail.begin(), tail.end());
    ExpectNote(frames, rate, note, kBefore, kBefore + second, reference, cents);
    return held;
}

void Rig::ExpectNote(const Frames& frames, float rate, int note, u32 onBlock, u32 offBlock, float reference,
                     float cents)
{
    const std::string raw = home.Native("out.f32");
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
    const std::vector<unsigned char> script =
        Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/tests/program/check_sound.py");
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    const Testing::PythonRun run =
        Testing::RunPython(std::string(script.begin(), script.end()), {},
                           {raw, std::to_string(rate), std::to_string(note), std::to_string(onBlock * 512),
                            std::to_string(offBlock * 512), std::to_string(reference), std::to_string(cents)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}
} // namespace SoundTest
