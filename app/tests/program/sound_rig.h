#pragma once
// The standalone program in the test's process: the launch sequence of its main on the fake
// run loop, audio hardware and MIDI, with a sampler instrument made from a generated sine.
#include "app/instance.h"
#include "platform/audio/fake.h"
#include "platform/midi/fake.h"
#include "quib/tests/library_fixture.h"
#include "testing/xvfb.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
    // `reference` is the instrument's frequency at key 69, `cents` the tolerance; with
    // `strongest` false the note's frequency need only be one of its partials. `release` is
    // the seconds the instrument's own release takes on top of the half second it is given.
    Held Play(float rate, int note, float reference = 441, float cents = 5, bool strongest = true,
              float release = 0.0f);

    // The numpy check of a note sent before block `onBlock` and released before `offBlock`.
    void ExpectNote(const Frames& frames, float rate, int note, u32 onBlock, u32 offBlock, float reference = 441,
                    float cents = 5, bool strongest = true, float release = 0.0f);

    // New audio hardware with these output devices (2 in, 2 out each), in place of the last.
    void Plug(std::vector<std::string> names);

    std::vector<std::unique_ptr<Platform::Audio::Fake>> hardware;
    std::vector<std::string> devices;
    Platform::Midi::EndpointRef keys = 0;
    std::string sfzPath;

    // The desktop mode: the run loop, windows, GL, screens and dialogs on an X server of the
    // rig's own (Xvfb), audio and MIDI still on fakes ("Test Out", 2 in and 2 out; "Test
    // Keys"). Call it first; the application object is made again on those backends.
    // Answers the display (":N"), empty when the server did not start.
    std::string UseDesktop();
    // Launches the program with its window on the desktop loop, which runs on this thread
    // until the script, run on a thread of its own meanwhile, has ended; the program is then
    // terminated and the library writes "prefs". The script reaches the program through
    // OnLoop, and drives the X server with the X tools.
    void RunDesktop(const std::function<void()>& script);
    // From the script: runs `work` on the main loop and waits for it.
    void OnLoop(const std::function<void()>& work);
    // From the script: the program's window ("Tessaline") once it maps; empty when none does.
    std::string FindDesktopWindow(const std::string& name = "Tessaline");
    // From the script: true once what the server sent the program so far is handled and a
    // frame drawn after it.
    bool Drawn();
    // From the script: xdotool on the rig's display, then Drawn; false when either fails.
    bool Xdotool(std::vector<std::string> args);

    // A folder holding only a4.sfz over the a4.wav beside it (a 440 Hz sine, key centre 69).
    std::string WriteA4(const std::string& folder);
    // The library's last side pane and the Files pane's folder, as the editor keeps them.
    void SeedLastPane(u8 pane, const std::string& folder);

    std::unique_ptr<Testing::Xvfb> server;
    // The MIDI the rig's port is on: the fixture's fake, or the desktop mode's own.
    Platform::Midi::Fake* midi = nullptr;
    std::unique_ptr<Platform::Midi::Fake> desktopMidi;

private:
    static void OnLoopWatch(int fd, void* self);
    int m_loopPipe[2] = {-1, -1};
    std::mutex m_loopMutex;
    std::condition_variable m_loopDone;
    const std::function<void()>* m_loopWork = nullptr;
    std::atomic<unsigned> m_frames{0};
};
} // namespace SoundTest
