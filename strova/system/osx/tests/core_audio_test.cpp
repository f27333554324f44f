/*
 * Checks how the host picks a device, block size, sample rate and channels, and how it stops and
 * restarts the device around changes. Each test adds devices to a fake hardware layer, builds a
 * host on them, then compares the calls that reach the fake, the client's notes and the log lines.
 * Devices must be added before the host is built. TakeCalls and TakeNotes empty what they return,
 * so tests also use them to drop the setup's traffic before the step they examine.
 */
#include "strova/system/osx/tests/core_audio_fixture.h"

#include "strova/core/convert.h"

namespace CoreAudioTest
{
namespace
{
using Platform::Audio::Fake;
using Platform::Audio::ValueRange;

std::vector<std::string> Texts(const Array<Array<wchar_t>>& names)
{
    std::vector<std::string> texts;
    for (const Array<wchar_t>& name : names)
        texts.emplace_back(Strova::ToCString(name).CStr());
    return texts;
}

class CoreAudioDevices : public CoreAudioFixture
{
};

TEST_F(CoreAudioDevices, ListsTheSystemsDevicesAndStartsWithNoDevice)
{
    hardware.AddDevice(Described("Studio"));
    hardware.AddDevice(Described("Laptop"));
    CoreAudio& audio = MakeHost();
    EXPECT_EQ(Texts(audio.GetAudioDevices()), (std::vector<std::string>{"Studio", "Laptop"}));
    EXPECT_EQ(audio.GetAudioDevice(), Wide("No Device"));
    EXPECT_EQ(audio.GetBufferSize(), 512u);
    EXPECT_EQ(audio.GetSampleRate(), 44100.0f);
    EXPECT_EQ(&audio.GetLibrary(), static_cast<Object*>(&GetApp()));
    EXPECT_EQ(CoreAudio::st_self, &audio);
    EXPECT_TRUE(audio.IsPaused());

    // Without a device the start fails at the I/O procedure, and says so.
    audio.OnStart();
    // OnStart ends the initial pause even though no procedure could be created, so the paused
    // state does not tell whether a device is running.
    EXPECT_FALSE(audio.IsPaused());
    EXPECT_EQ(SystemLog(), (std::vector<std::string>{"CoreAudio AudioDeviceCreateIOProcID failed"}));
    EXPECT_EQ(hardware.CountCalls("Start"), 0u);
    // The client still hears the layout, the block size and the rate first.
    EXPECT_EQ(client->TakeNotes(),
              (std::vector<std::string>{"OnSetIO 0 0", "OnSetBufferSize 512", "OnSetSampleRate 44100"}));
}

// The offered sizes are the powers of two from 64 to 2048 inside the device's range, or just 512
// when there are none, as for 16 to 32. The size in effect stays if it is offered. Otherwise an
// offered one replaces it: 512 meeting the range 100 to 300, which offers 128 and 256, becomes
// 256.
TEST_F(CoreAudioDevices, BlockSizesArePowersOfTwoInsideTheFrameSizeRange)
{
    struct Case
    {
        ValueRange range;
        u32 inEffect;
        std::vector<u32> offered;
        u32 chosen;
    } cases[] = {
        {{14, 4096}, 512, {64, 128, 256, 512, 1024, 2048}, 512},
        {{100, 300}, 512, {128, 256}, 256},
        {{16, 32}, 512, {512}, 512},
        {{14, 4096}, 128, {64, 128, 256, 512, 1024, 2048}, 128},
        {{1000, 1500}, 512, {1024}, 1024},
        {{63.6, 128.4}, 512, {64, 128}, 128},
    };
    for (const Case& c : cases)
    {
        Fake fake;
        Platform::Audio::SetHardware(&fake);
        // The wide range lets each inEffect size of the table be set before the switch to the
        // device under test; the ASSERT below checks that it took.
        fake.AddDevice(Described("Any", [](Fake::Description& s) { s.frames = {1, 8192}; }));
        fake.AddDevice(Described("Device", [&](Fake::Description& s) { s.frames = c.range; }));
        auto* audio = new (*Strova::Detail::kStandardAllocator) CoreAudio(GetApp(), hosts);
        audio->SetAudioDevice(Wide("Any"));
        audio->SetBufferSize(c.inEffect);
        ASSERT_EQ(audio->GetBufferSize(), c.inEffect);
        audio->SetAudioDevice(Wide("Device"));
        Array<u32> sizes = audio->GetBufferSizes();
        EXPECT_EQ(std::vector<u32>(sizes.begin(), sizes.end()), c.offered)
            << c.range.minimum << " to " << c.range.maximum;
        EXPECT_EQ(audio->GetBufferSize(), c.chosen) << c.range.minimum << " to " << c.range.maximum;
        // The host must go while its fake still exists, since the fake is a local of this loop
        // body.
        hosts.Detach(*audio);
    }
    // The last local fake is gone by now, so the fixture's own is put back before teardown uses
    // the hardware.
    Platform::Audio::SetHardware(&hardware);
}

// A rate is offered when a range starts exactly at it and the host knows it: 32000 is dropped, and
// 8000 to 192000 leaves only the fallback 44100, though 48000 lies inside. An offered rate in
// effect is kept. When 48000 is not offered, 44100 is taken if it is there, and 88200 with 96000
// ends at 96000.
TEST_F(CoreAudioDevices, SampleRatesAreTheKnownMinimaOfTheRateRanges)
{
    struct Case
    {
        std::vector<ValueRange> ranges;
        float inEffect;
        std::vector<float> offered;
        float chosen;
    } cases[] = {
        {{{44100, 44100}, {48000, 48000}, {32000, 32000}}, 44100, {44100, 48000}, 44100},
        {{{8000, 192000}}, 44100, {44100}, 44100},
        {{{44100, 44100}, {96000, 96000}}, 48000, {44100, 96000}, 44100},
        {{{88200, 88200}, {96000, 96000}}, 48000, {88200, 96000}, 96000},
        {{{44100, 44100}, {48000, 48000}}, 48000, {44100, 48000}, 48000},
    };
    for (const Case& c : cases)
    {
        Fake fake;
        Platform::Audio::SetHardware(&fake);
        std::vector<ValueRange> all = c.ranges;
        // The added 48000 lets the first device run at that rate even where the tested ranges lack
        // it, as in the third and fourth cases.
        all.push_back({48000, 48000});
        fake.AddDevice(Described("Before", [&](Fake::Description& s) { s.rates = all; }));
        fake.AddDevice(Described("Device", [&](Fake::Description& s) { s.rates = c.ranges; }));
        auto* audio = new (*Strova::Detail::kStandardAllocator) CoreAudio(GetApp(), hosts);
        audio->SetAudioDevice(Wide("Before"));
        audio->SetSampleRate(c.inEffect);
        ASSERT_EQ(audio->GetSampleRate(), c.inEffect);
        audio->SetAudioDevice(Wide("Device"));
        Array<float> rates = audio->GetSampleRates();
        EXPECT_EQ(std::vector<float>(rates.begin(), rates.end()), c.offered);
        EXPECT_EQ(audio->GetSampleRate(), c.chosen);
        hosts.Detach(*audio);
    }
    Platform::Audio::SetHardware(&hardware);
}

TEST_F(CoreAudioDevices, ChannelsAreNamedAfterTheDeviceAndStartDisabled)
{
    hardware.AddDevice(Described("Duet",
                                 [](Fake::Description& s)
                                 {
                                     // The names count on across streams: two output streams of
                                     // two channels run from Duet 1 to Duet 4.
                                     s.inputs = {1};
                                     s.outputs = {2, 2};
                                 }));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Duet"));
    EXPECT_EQ(audio.GetAudioDevice(), Wide("Duet"));
    EXPECT_EQ(Texts(audio.GetAudioChannels(true)),
              (std::vector<std::string>{"Duet 1", "Duet 2", "Duet 3", "Duet 4"}));
    EXPECT_EQ(Texts(audio.GetAudioChannels(false)), (std::vector<std::string>{"Duet 1"}));
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FALSE(audio.AudioChannelEnabled(true, i));
    EXPECT_FALSE(audio.AudioChannelEnabled(true, 4));
    EXPECT_FALSE(audio.AudioChannelEnabled(false, 1));

    // An index past the end changes nothing and restarts nothing.
    audio.OnStart();
    hardware.TakeCalls();
    audio.EnableAudioChannel(true, 4, true);
    EXPECT_TRUE(hardware.TakeCalls().empty());
}

TEST_F(CoreAudioDevices, OnlyEnabledChannelsReachTheClientTheOthersPlaySilence)
{
    Platform::Audio::DeviceID device = hardware.AddDevice(Described("Quad",
                                                                    [](Fake::Description& s)
                                                                    {
                                                                        s.inputs = {2};
                                                                        s.outputs = {4};
                                                                    }));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Quad"));
    audio.EnableAudioChannel(true, 1, true);
    audio.EnableAudioChannel(true, 2, true);
    audio.EnableAudioChannel(false, 1, true);
    audio.OnStart();
    client->TakeNotes();

    auto outputs = hardware.RunBlock(device, {Interleaved(2, 512, 0)});
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_EQ(client->lastInputs.size(), 1u);
    // Input channel 2 alone: the second of each interleaved pair.
    EXPECT_EQ(client->lastInputs[0][0], 100.0f);
    EXPECT_EQ(client->lastInputs[0][511], 611.0f);
    // A step of 73 reaches both ends of the block, since 7 * 73 = 511. Enabled outputs 1 and 2 are
    // fed by client pointers 0 and 1, so frame 73 holds 0, 1073, 2073, 0 at indices 292 to 295.
    for (u32 i = 0; i < 512; i += 73)
    {
        EXPECT_EQ(outputs[0][i * 4 + 0], 0.0f);
        EXPECT_EQ(outputs[0][i * 4 + 1], 1000.0f + i);
        EXPECT_EQ(outputs[0][i * 4 + 2], 2000.0f + i);
        EXPECT_EQ(outputs[0][i * 4 + 3], 0.0f);
    }

    // The client hears the new layout once, before the next block.
    audio.EnableAudioChannel(true, 3, true);
    EXPECT_EQ(client->TakeNotes(), (std::vector<std::string>{"OnSetIO 1 3"}));
    outputs = hardware.RunBlock(device);
    // Device output 3 is the client's third pointer, k = 2, as disabled output 0 takes none: 1000
    // * 3 + frame 0 = 3000.
    EXPECT_EQ(outputs[0][3], 3000.0f);
}

TEST_F(CoreAudioDevices, PausesNestAndTheDeviceRestartsOnceAtTheLastResume)
{
    hardware.AddDevice(Described("Device"));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Device"));
    audio.OnStart();
    hardware.TakeCalls();
    client->TakeNotes();

    // Only the first Pause and the last Resume touch the device: two pauses and one resume yield a
    // single stop, and the start waits for the second resume.
    audio.Pause();
    audio.Pause();
    audio.Resume();
    EXPECT_TRUE(audio.IsPaused());
    EXPECT_EQ(hardware.TakeCalls(), (std::vector<std::string>{"Stop 1", "DestroyIOProcID 1"}));
    audio.Resume();
    EXPECT_FALSE(audio.IsPaused());
    EXPECT_EQ(hardware.TakeCalls(), (std::vector<std::string>{"CreateIOProcID 1", "Start 1"}));
    // Nothing changed, so the client is told nothing.
    EXPECT_TRUE(client->TakeNotes().empty());

    // A Resume with nothing to resume is refused: the next Pause still stops the device.
    Testing::SystemLogLines log;
    audio.Resume();
    EXPECT_FALSE(audio.IsPaused());
    EXPECT_EQ(log.Get(), (std::vector<std::string>{"CoreAudio Resume without a Pause ignored"}));
    // Had the stray Resume taken a pause count below zero, this Pause would merely bring it back
    // to zero and the device would play on.
    audio.Pause();
    EXPECT_TRUE(audio.IsPaused());
    EXPECT_EQ(hardware.TakeCalls(), (std::vector<std::string>{"Stop 1", "DestroyIOProcID 1"}));
    audio.Resume();
    EXPECT_EQ(hardware.TakeCalls(), (std::vector<std::string>{"CreateIOProcID 1", "Start 1"}));

    // A device change sets the rate and the size inside its own pause: one restart.
    audio.SetAudioDevice(Wide("Device"));
    EXPECT_EQ(hardware.CountCalls("Start"), 1u);
    // Choosing a device reports the layout anew even when it is the same device with the same
    // counts, whereas the unchanged size and rate are not repeated.
    EXPECT_EQ(client->TakeNotes(), (std::vector<std::string>{"OnSetIO 0 0"}));
}

TEST_F(CoreAudioDevices, ChangesReachTheClientOnceInOrderBeforeTheDeviceStarts)
{
    hardware.AddDevice(Described("Device",
                                 [](Fake::Description& s)
                                 {
                                     s.outputs = {2};
                                     s.rates = {{44100, 44100}, {96000, 96000}};
                                 }));
    CoreAudio& audio = MakeHost();
    // Neither this choice nor the enabled channel reaches the client before the start; OnStart
    // then reports just the final layout.
    audio.SetAudioDevice(Wide("Device"));
    audio.EnableAudioChannel(true, 0, true);
    audio.OnStart();
    EXPECT_EQ(client->TakeNotes(),
              (std::vector<std::string>{"OnSetIO 0 1", "OnSetBufferSize 512", "OnSetSampleRate 44100"}));

    audio.SetSampleRate(96000);
    audio.SetBufferSize(256);
    EXPECT_EQ(client->TakeNotes(),
              (std::vector<std::string>{"OnSetSampleRate 96000", "OnSetBufferSize 256"}));
    EXPECT_EQ(hardware.CountCalls("SetBufferFrameSize 1 256"), 1u);
}

TEST_F(CoreAudioDevices, RefusedSizesAndRatesFallBackToTheDevicesOwnOrTheDefaults)
{
    Platform::Audio::DeviceID device = hardware.AddDevice(Described("Stubborn",
                                                                    [](Fake::Description& s)
                                                                    {
                                                                        s.rates = {{48000, 48000}};
                                                                        s.frames = {1024, 1024};
                                                                    }));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Stubborn"));
    // The refusals come after the device is chosen, because choosing it sets a rate and a size as
    // well. With the set calls refused, the host takes what the device reads: 48000 and 1024.
    Fake::Refusals& refusals = hardware.GetRefusals(device);
    refusals.setRate = true;
    refusals.setFrameSize = true;
    audio.SetSampleRate(44100);
    audio.SetBufferSize(256);
    EXPECT_EQ(audio.GetSampleRate(), 48000.0f);
    EXPECT_EQ(audio.GetBufferSize(), 1024u);

    // Now reading back yields zero too, which leaves the defaults. Asking for 96000 and 128 makes
    // sure that 44100 and 512 cannot be the requested values echoed back.
    refusals.rateReadsZero = true;
    refusals.frameSizeReadsZero = true;
    audio.SetSampleRate(96000);
    audio.SetBufferSize(128);
    EXPECT_EQ(audio.GetSampleRate(), 44100.0f);
    EXPECT_EQ(audio.GetBufferSize(), 512u);
}

TEST_F(CoreAudioDevices, UnknownNameKeepsTheDeviceInEffectAndRestartsIt)
{
    hardware.AddDevice(Described("Device"));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Device"));
    audio.OnStart();
    hardware.TakeCalls();
    // One letter short, to show that a name must match whole and not just as a prefix.
    audio.SetAudioDevice(Wide("Devic"));
    EXPECT_EQ(audio.GetAudioDevice(), Wide("Device"));
    EXPECT_EQ(hardware.TakeCalls(),
              (std::vector<std::string>{"Stop 1", "DestroyIOProcID 1", "CreateIOProcID 1", "Start 1"}));
}

TEST_F(CoreAudioDevices, StartAndStopAreLoggedAndTheirWaitsEnd)
{
    Platform::Audio::DeviceID device = hardware.AddDevice(Described("Device"));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Device"));
    audio.OnStart();
    EXPECT_EQ(SystemLog(), (std::vector<std::string>{"CoreAudio Start"}));

    // A device that takes two more reads to stop is waited for, one line per wait.
    hardware.GetRefusals(device).runningAfterStop = 2;
    audio.Pause();
    EXPECT_EQ(SystemLog(), (std::vector<std::string>{"CoreAudio Start", "CoreAudio Waiting to stop...",
                                                     "CoreAudio Waiting to stop..."}));

    // A refused start is logged and not waited for.
    hardware.GetRefusals(device).start = true;
    // The refused start must not add a single read of the running state, so the count is taken
    // just before it.
    const u32 reads = hardware.CountRunningReads(device);
    audio.Resume();
    EXPECT_EQ(hardware.CountRunningReads(device), reads);
    EXPECT_EQ(SystemLog().back(), "CoreAudio Fail");
    // The refused start still left the host unpaused, so a Pause has to come first for the next
    // Resume to try the device again.
    hardware.GetRefusals(device).start = false;
    audio.Pause();
    audio.Resume();
    EXPECT_EQ(SystemLog().back(), "CoreAudio Start");
}

TEST_F(CoreAudioDevices, ADeviceThatNeverAnswersDoesNotHangPauseOrResume)
{
    Platform::Audio::DeviceID device = hardware.AddDevice(Described("Device"));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Device"));
    // The running state never turns true after the start, so the wait can end only by using up its
    // polls, one read each.
    hardware.GetRefusals(device).neverRuns = true;
    const u32 reads = hardware.CountRunningReads(device);
    audio.OnStart();
    // Each wait gives up after its polls.
    EXPECT_EQ(hardware.CountRunningReads(device), reads + CoreAudio::kMaxPolls);
    // The opposite case, a device that keeps reading as running after Stop, tests the second wait
    // alone. It adds its own kMaxPolls reads, hence twice that number in total.
    hardware.GetRefusals(device).neverRuns = false;
    hardware.GetRefusals(device).runningAfterStop = Fake::kForever;
    audio.Pause();
    EXPECT_EQ(hardware.CountRunningReads(device), reads + 2 * CoreAudio::kMaxPolls);
    std::vector<std::string> log = SystemLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "CoreAudio Waiting to stop..."),
              static_cast<long>(CoreAudio::kMaxPolls));
}

TEST_F(CoreAudioDevices, ReleasingARunningHostStopsItsDeviceFirst)
{
    hardware.AddDevice(Described("Device"));
    CoreAudio& audio = MakeHost();
    audio.SetAudioDevice(Wide("Device"));
    audio.OnStart();
    hardware.TakeCalls();
    hosts.Detach(audio);
    host = nullptr;
    EXPECT_EQ(hardware.TakeCalls(), (std::vector<std::string>{"Stop 1", "DestroyIOProcID 1"}));
    EXPECT_EQ(CoreAudio::st_self, nullptr);
    // With the procedure destroyed the device has nothing to call, so the block yields no output
    // and cannot reach the released host.
    EXPECT_TRUE(hardware.RunBlock(1).empty());
    // The client survives the host here, so the test gives up that reference itself.
    Strova::Detail::Release<AudioPlugin::Client>(client);
}
} // namespace
} // namespace CoreAudioTest
