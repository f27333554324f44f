/*
 * Runs the sampler program inside the test process on fake audio and MIDI devices and checks what
 * it plays. SetUp plugs in the fakes; Launch, ChooseDevices and LoadInstrument bring the program
 * to where Play can send a note, collect the rendered blocks and pass them to a Python script for
 * checking. Blocks are 512 stereo frames throughout, so ChooseDevices has to come before anything
 * counted in blocks. The desktop half needs UseDesktop first; RunDesktop then keeps the main loop
 * on the calling thread while the test's script runs on a second one, and work crosses to the loop
 * through a pipe and a mutex.
 */
#include "sound_rig.h"

#include "app/program.h"
#include "instrument.h"
#include "program_runner.h"
#include "program_window.h"
#include "platform/midi/fake.h"
#include "orisca/words.h"
#include "quib/settings.h"
#include "strova/data/encoder.h"
#include "testing/mesa_driver.h"
#include "testing/x_tools.h"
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

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace SoundTest
{
namespace
{
Strova::Array<wchar_t> Wide(const std::string& text)
{
    return Strova::ToWString(Strova::ArrayViewOfType<const char>(text.c_str()));
}

// Gives the first direct child of the root whose class key is Orisca, or null. The callers narrow
// the result with dynamic_cast, which also turns a null into a null, so they need one check only.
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
    ProgramTest::SeeTheGuide(home.Native("support"));
    // Ports are named by model and name: "Test Keys".
    midi = &fakes.midi;
    keys = midi->AddSource({std::string("Test"), std::string("Keys")});
    Plug({"Other Out", "Test Out"});
}

// Quits only when a host is still there, so a test may call Quit itself. The hardware pointer is
// cleared because the fake it points to belongs to this object; the MIDI services are cleared only
// where UseDesktop put its own in place.
void Rig::TearDown()
{
    if (Tessaline::Program::GetHost()) Quit();
    Platform::Audio::SetHardware(nullptr);
    if (desktopMidi) Platform::Midi::SetServices(nullptr);
    LibraryFixture::TearDown();
}

// Replaces the whole set of devices with a new fake. Earlier fakes stay in `hardware` until the
// rig goes, so a pointer the program still holds to one does not dangle; the last element is the
// one in use. The order of the names matters, as Device derives the IDs from it.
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

// The application object is shared by all launches in the process and Quit has called Terminate on
// it, so it is reset before each start.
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

// The exact text also proves that there is one group with one zone. The loop ends where the trim
// does: 4400 + 83800 = 88200.
void Rig::LoadInstrument(Tessaline::Instance& instance, const std::string& sfz)
{
    EXPECT_TRUE(AddInstrument(instance, sfz));
    Tick(4);
    EXPECT_EQ(DescribeZones(instance), "group: trim 0+88200 loop 4400+83800\n");
}

void Rig::ChooseDevices(Tessaline::Instance& instance, const std::string& device, float rate)
{
    instance.SetAudioDevice(Wide(device));
    // Run, Play and ExpectNote all convert between blocks and frames with this 512.
    instance.SetBufferSize(512);
    instance.SetSampleRate(rate);
    instance.EnableMidiPort(false, Wide("Test Keys"), true);
}

// IDs count from 1 in the order given to Plug: with "Other Out" and "Test Out" plugged in, "Test
// Out" is 2. 0 stands for a name not found and fails the test.
Platform::Audio::DeviceID Rig::Device() const
{
    const std::string name = HostDevice();
    Platform::Audio::DeviceID device = 0;
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == name) device = static_cast<Platform::Audio::DeviceID>(i + 1);
    EXPECT_NE(device, 0u) << "the host plays on " << name;
    return device;
}

// Collects interleaved samples, 1024 floats a block. A device that is not running ends the loop
// early, so the result can be shorter than asked for.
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

void Rig::Send(std::vector<u8> bytes) { EXPECT_EQ(midi->Send(keys, {bytes}), 1u); }

std::string Rig::HostDevice() const
{
    const Strova::Array<char> name = Strova::ToCString(Tessaline::Program::GetHost()->GetAudioDevice());
    return std::string(name.GetData(), name.GetSize());
}

// Counts direct children only, not modules nested in them.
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

// One line per group with its zones one after another on it, as LoadInstrument compares it. A
// missing sampler gives a text instead of a failure, so the comparison shows it.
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
            // The low byte and the one above it are printed as a pair: 0x8000 gives "0+128". The
            // upper half of the value is left out.
            const u32 range = OriscaX::GetKeyVelRange(zone);
            text += std::to_string(range & 0xFF) + "+" + std::to_string((range >> 8) & 0xFF) + " root " +
                    std::to_string(OriscaX::GetRootKey(zone)) + "\n";
        }
    return text;
}

// Plays a note for just over a second between a silent lead-in and a tail. At 48000 Hz, 48000 /
// 512 = 93.75 is cut to 93 and raised to 94 blocks; the tail is 94 * 3 / 2 = 141 blocks, and a
// release of 0.5 s adds 46 more. The counts returned cover the held blocks alone, not the lead-in
// or the tail.
Rig::Held Rig::Play(float rate, int note, float reference, float cents, bool strongest, float release)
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
    // 4096 is in bytes: 512 frames of two 4-byte floats, the 1024 elements of each vector.
    Platform::Audio::Buffer in{2, 4096, input.data()}, out{2, 4096, output.data()};
    const Platform::Audio::BufferList inputs{1, &in};
    Platform::Audio::BufferList outputs{1, &out};
    const Platform::Audio::DeviceID device = Device();
    for (u32 n = 0; n < second; ++n)
    {
        {
            // Both counters live in this inner scope so that appending to `frames` below, which
            // allocates, is not counted against the program.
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
    Frames tail = Run(second * 3 / 2 + static_cast<u32>(release * rate / 512.0f));
    frames.insert(frames.end(), tail.begin(), tail.end());
    ExpectNote(frames, rate, note, kBefore, kBefore + second, reference, cents, strongest, release);
    return held;
}

// Block numbers become frame positions for the script: with 8 blocks before the note, it starts at
// frame 4096. The assertion on numpy leaves this function only; Play still returns its counts.
void Rig::ExpectNote(const Frames& frames, float rate, int note, u32 onBlock, u32 offBlock, float reference,
                     float cents, bool strongest, float release)
{
    const std::string raw = home.Native("out.f32");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Python opens it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
    const std::vector<unsigned char> script =
        Testing::ReadWholeFile(std::string(Testing::SourceDir()) + "/app/tests/program/check_sound.py");
    ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    const Testing::PythonRun run =
        Testing::RunPython(std::string(script.begin(), script.end()), {},
                           {raw, std::to_string(rate), std::to_string(note), std::to_string(onBlock * 512),
                            std::to_string(offBlock * 512), std::to_string(reference), std::to_string(cents),
                            strongest ? "strongest" : "present", std::to_string(0.5f + release)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (!strongest) std::cout << run.out;
}

// Moves the rig from the fake backends to a real X server and returns its display, or an empty
// string if the server does not run. The display variable is set before the backends are selected,
// and the fake MIDI and audio are installed after, so that they are what the program finds.
std::string Rig::UseDesktop()
{
    // A server of an earlier desktop start goes once the backends have left it.
    std::unique_ptr<Testing::Xvfb> earlier = std::move(server);
    server = std::make_unique<Testing::Xvfb>();
    EXPECT_TRUE(server->IsRunning()) << server->GetError();
    if (!server->IsRunning()) return {};
    setenv(Platform::Startup::kDisplayVariable, server->GetDisplay().c_str(), 1);
    Testing::KeepMesaDriverLoaded();
    // The application object goes with the fakes it was made on, and comes back on X.
    using Strova::System::OSX::App;
    Strova::Detail::Release<App>(&App::Acquire());
    std::string error;
    EXPECT_TRUE(Platform::Startup::SelectBackends(Platform::Startup::Backends::kDesktop, error)) << error;
    desktopMidi = std::make_unique<Platform::Midi::Fake>();
    Platform::Midi::SetServices(desktopMidi.get());
    midi = desktopMidi.get();
    // `keys` belongs to one MIDI fake, so it is made anew with `midi`; Send uses the two together.
    keys = midi->AddSource({std::string("Test"), std::string("Keys")});
    Plug(devices);
    Strova::Detail::Retain<App>(&App::Acquire());
    return server->GetDisplay();
}

// Runs on the main loop's thread, once per byte in the pipe. The work runs with the mutex held, so
// OnLoop cannot return and let the function go while it is in use; for the same reason the work
// must not call OnLoop.
void Rig::OnLoopWatch(int fd, void* context)
{
    auto* self = static_cast<Rig*>(context);
    char byte = 0;
    if (read(fd, &byte, 1) != 1) return;
    std::lock_guard<std::mutex> lock(self->m_loopMutex);
    // Null when the OnLoop call that wrote the byte has given up waiting; the late byte then does
    // nothing.
    if (self->m_loopWork) (*self->m_loopWork)();
    self->m_loopWork = nullptr;
    self->m_loopDone.notify_all();
}

// Has the main loop run `work` and waits until it has. Call it from the driver thread: on the
// loop's own thread it would wait for itself. Only a pointer to `work` is passed on, which holds
// because it is cleared under the lock before this returns.
void Rig::OnLoop(const std::function<void()>& work)
{
    std::unique_lock<std::mutex> lock(m_loopMutex);
    m_loopWork = &work;
    const char byte = 1;
    ASSERT_EQ(write(m_loopPipe[1], &byte, 1), 1);
    const bool done = m_loopDone.wait_for(lock, std::chrono::duration<double>(ProgramTest::kPatience),
                                          [this] { return m_loopWork == nullptr; });
    m_loopWork = nullptr;
    ASSERT_TRUE(done) << "the main loop did not come round";
}

// The script runs on the driver thread while Launch runs the loop here. Once the script is over,
// the driver ends the loop by a Terminate passed through OnLoop, so a script that returns early
// still lets Launch finish.
void Rig::RunDesktop(const std::function<void()>& script)
{
    ASSERT_TRUE(server && server->IsRunning()) << "UseDesktop first";
    ASSERT_EQ(pipe(m_loopPipe), 0);
    Platform::Runloop::Application::Shared().Reset();
    // Watched before the driver starts, so its first byte finds a reader.
    Platform::Runloop::GetMainLoop().AddWatch(m_loopPipe[0], OnLoopWatch, this);
    std::thread driver([this, &script] {
        script();
        OnLoop([] { Platform::Runloop::Application::Shared().Terminate(); });
    });
    EXPECT_EQ(Tessaline::Program::Launch(0, nullptr, true), 0);
    // The driver may still be in OnLoop when Launch returns, so the pipe is closed only after the
    // join.
    driver.join();
    Platform::Runloop::GetMainLoop().RemoveWatch(m_loopPipe[0]);
    close(m_loopPipe[0]);
    close(m_loopPipe[1]);
    m_loopPipe[0] = m_loopPipe[1] = -1;
    Strova::System::exit();
    EXPECT_EQ(Tessaline::Program::GetHost(), nullptr);
}

// The name is a pattern anchored at both ends, so "Files" does not match "Files 2", and special
// characters in it count as such. Of several windows the first line's is taken; none within the
// patience gives an empty string.
std::string Rig::FindDesktopWindow(const std::string& name)
{
    const Testing::ToolResult found = Testing::FindWindows(
        server->GetDisplay(), {"--onlyvisible", "--name", "^" + name + "$"}, {}, ProgramTest::kPatience);
    return found.status == 0 ? found.output.substr(0, found.output.find('\n')) : std::string();
}

// True once a frame asked for after this call has been drawn, false when the patience runs out.
// The counter is never reset, so it is compared with its value from before the request. It goes
// through OnLoop and so belongs on the driver thread.
bool Rig::Drawn()
{
    const unsigned before = m_frames.load();
    OnLoop([this] {
        Tessaline::Program::AfterNextFrame([](void* self) { ++static_cast<Rig*>(self)->m_frames; }, this);
    });
    const double until = ProgramTest::Now() + ProgramTest::kPatience;
    while (m_frames.load() == before && ProgramTest::Now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return m_frames.load() != before;
}

bool Rig::Xdotool(std::vector<std::string> args)
{
    args.insert(args.begin(), "xdotool");
    const bool done = Testing::RunX(server->GetDisplay(), args).status == 0;
    // Drawn comes first so that the frame is waited for even when the tool failed.
    return Drawn() && done;
}

std::string Rig::WriteA4(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const std::string wav = folder + "/a4.wav";
    EXPECT_TRUE(Testing::ExpectTool("sox", "sox"));
    // 24 bits: sox's own depth from -n is 32-bit integer PCM, which the sample reader refuses.
    EXPECT_EQ(Testing::RunProgram({Testing::ToolPath("sox", "sox"), "-n", "-r", "44100", "-c", "1", "-b", "24", wav,
                                   "synth", "2", "sine", "440"})
                  .status,
              0);
    // Key 69 plays the sample at its own 440 Hz, and the other keys shift it: key 57, twelve
    // lower, gives 220 Hz.
    std::ofstream(folder + "/a4.sfz") << "<region> sample=a4.wav pitch_keycenter=69 lokey=0 hikey=127\n";
    return folder + "/a4.sfz";
}

// Writes the setting into the library on disk, so call it before the program that is to read it
// starts. The record is the pane's byte followed by the encoded folder, in that order.
void Rig::SeedLastPane(u8 pane, const std::string& folder)
{
    constexpr Strova::Key kLastPane{u32(884438700u)};
    Strova::Reference<Quib::Library> library = OpenLibrary();
    Strova::Array<u8> record;
    Strova::Data::Encoder encoder(record);
    encoder.Append(pane);
    Strova::Data::Encode(encoder, Wide(folder).GetView());
    Quib::Detail::StoreSetting(library->GetSettings(), kLastPane, record.GetView());
    ASSERT_TRUE(library->SaveSettings());
}
} // namespace SoundTest
