#pragma once
// The standalone program in the test's process: the launch sequence of its main on the fake
// run loop, audio hardware and MIDI, with a sampler instrument made from a generated sine.
#include "app/instance.h"
#include "platform/audio/fake.h"
#include "quib/tests/library_fixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SoundTest
{
using Strova::u32;
using Strova::u8;

// Interleaved stereo output, block after block.
using Frames = std::vector<float>;

class Rig : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The real program's folders: XDG_DATA_HOME holds "prefs" where this process writes it.
    std::vector<std::string> ProgramFolders() const;

    // Launches the program as its main does; the fake loop then runs the UI clock a while.
    Tessaline::Instance& Launch();
    // Quits as Control+Q does; the library writes "prefs".
    void Quit();

    // The sine instrument (instrument.h) in the home's "samples" folder.
    std::string WriteInstrument();
    // Adds it to the root and checks its one zone.
    void LoadInstrument(Tessaline::Instance& instance, const std::string& sfz);
    // Chooses the device, its block and rate and the MIDI input, as the preferences do.
    void ChooseDevices(Tessaline::Instance& instance, const std::string& device, float rate);

    // Blocks of the running device; MIDI bytes sent before a block reach it.
    Frames Run(u32 blocks);
    void Send(std::vector<u8> bytes);
    // The fake device the host plays on.
    Platform::Audio::DeviceID Device() const;
    // The device the host plays on, by name.
    std::string HostDevice() const;
    // The groups and zones (trim, loop) of the root's sampler engine.
    static std::string DescribeZones(Tessaline::Instance& instance);
    static u32 CountModules(Tessaline::Instance& instance);
    // The key range and root of each zone of the root's sampler engine ("0+128 root 69").
    static std::string DescribeKeys(Tessaline::Instance& instance);

    // Plays one note through the device: silence, note-on, a second held (under the
    // allocation and lock counters), note-off, a second and a half; checks it with numpy.
    struct Held
    {
        std::uint64_t allocations = 0;
        std::uint64_t locks = 0;
    };
    // `reference` is the instrument's frequency at key 69, `cents` the tolerance.
    Held Play(float rate, int note, float reference = 441, float cents = 5);

    // The numpy check of a note sent before block `onBlock` and released before `offBlock`.
    void ExpectNote(const Frames& frames, float rate, int note, u32 onBlock, u32 offBlock, float reference = 441,
                    float cents = 5);

    // New audio hardware with these output devices (2 in, 2 out each), in place of the last.
    void Plug(std::vector<std::string> names);

    std::vector<std::unique_ptr<Platform::Audio::Fake>> hardware;
    std::vector<std::string> devices;
    Platform::Midi::EndpointRef keys = 0;
    std::string sfzPath;
};
} // namespace SoundTest
