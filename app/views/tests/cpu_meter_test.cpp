// The CPU meter over a real block loop: the sine instrument played by the Null Device, whose
// thread runs the instance's host entry, and the label read against the record it left.
#include "app/tests/program/instrument.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "app/views/root_view_impl.h"
#include "platform/audio/audio.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"
#include "zove/network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::RootViewImpl;

constexpr u32 kFrames = 512;
constexpr double kRate = 44100.0;

// The standalone host's part: the device's interleaved stereo to and from the instance, a
// note-on in the first block.
struct Player
{
    // Runs on the device's thread once per block; until the device stops, the test thread reads
    // just the two atomics.
    static Platform::Audio::Status Block(Platform::Audio::DeviceID, const Platform::Audio::TimeStamp*,
                                         const Platform::Audio::BufferList* input,
                                         const Platform::Audio::TimeStamp*,
                                         Platform::Audio::BufferList* output,
                                         const Platform::Audio::TimeStamp*, void* self)
    {
        auto& player = *static_cast<Player*>(self);
        Platform::Audio::Buffer& out = output->buffers[0];
        // Two float channels share the buffer, so 4096 bytes make 512 frames. The cap keeps
        // OnProcess and the copy loop inside the vectors, which hold kFrames samples each.
        const u32 frames = std::min<u32>(out.dataByteSize / (2 * sizeof(float)), kFrames);
        (void)input;
        const float* ins[2] = {player.silence.data(), player.silence.data()};
        float* outs[2] = {player.left.data(), player.right.data()};
        // A note-on for key 69 at velocity 100. It lives on this stack frame and events points to
        // it, so it is good only for the OnProcess call below.
        System::AudioPlugin::Event note = System::AudioPlugin::Event::Midi(0, 0, 0x90, 69, 100);
        System::AudioPlugin::EventBuffer events, sent;
        // Later blocks pass an empty event list, so the note is struck once and, with no note-off,
        // left held.
        if (player.blocks.load() == 0)
        {
            events.events = &note;
            events.count = 1;
        }
        player.instance->OnProcess(frames, events, sent, ins, outs);
        auto* interleaved = static_cast<float*>(out.data);
        float peak = player.peak.load();
        for (u32 i = 0; i < frames; ++i)
        {
            interleaved[2 * i] = player.left[i];
            interleaved[2 * i + 1] = player.right[i];
            // Only the left channel is measured, which is enough to tell sound from silence.
            peak = std::max(peak, std::abs(player.left[i]));
        }
        // Stored before the block is counted, so a thread that sees 40 blocks also sees the peak
        // of those 40. A separate load and store will do, as no other thread writes it.
        player.peak.store(peak);
        player.blocks.fetch_add(1);
        return Platform::Audio::kNoError;
    }

    Tessaline::Instance* instance = nullptr;
    std::vector<float> silence = std::vector<float>(kFrames, 0.0f);
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    std::atomic<u32> blocks{0};
    std::atomic<float> peak{0.0f};
};

class CpuMeterTest : public ShellTest::InstanceFixture
{
protected:
    void TearDown() override
    {
        // The view was created on the instance, so its reference is dropped before the base class
        // tears down its own part.
        view = nullptr;
        InstanceFixture::TearDown();
    }
    std::string Label() const { return ShellTest::TextOf(view->cpuLabel); }

    Reference<RootViewImpl, false> view;
};

// What the meter must show for a record: rate * 0.1 / frames² times it, at most 99, one decimal.
std::string Expected(double record)
{
    // At 44100 Hz and 512 frames the factor is about 0.01682: a record of 1000 reads 16.8%, and
    // from about 5885 on the cap holds the label at 99.0%.
    const double load = std::min(99.0, kRate * 0.1 / (double(kFrames) * double(kFrames)) * record);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", load);
    return text;
}

TEST_F(CpuMeterTest, PlayingOnTheNullDeviceTheLabelIsTheFactorTimesTheRecord)
{
    const std::string sfz = SoundTest::WriteSineInstrument(
        home.Native("samples"),
        [](const std::string& wav) {
            return Testing::RunProgram(SoundTest::SineCommand(Testing::ToolPath("sox", "sox"), wav)).status ==
                   0;
        });
    ASSERT_FALSE(sfz.empty()) << "sox could not write the sample";
    // The device is given the same block size and rate below, and Expected computes with them, so
    // all three have to agree.
    instance->OnSetBufferSize(kFrames);
    instance->OnSetSampleRate(static_cast<float>(kRate));
    instance->OnSetIO(2, 2);
    ASSERT_TRUE(SoundTest::AddInstrument(*instance, sfz));
    instance->GetNetwork().Refresh();
    view = Reference<RootViewImpl, false>(
        static_cast<RootViewImpl*>(&Tessaline::RootView::Create(*instance, instance->GetRoot())));
    // The first tick, before any block has run, puts 0.0% on the label, so the last check cannot
    // pass on a text left from the start.
    view->OnClock(0.025f);
    EXPECT_EQ(Label(), "0.0%") << "the device not started yet";

    std::unique_ptr<Platform::Audio::Hardware> hardware =
        Platform::Audio::CreateHardware(Platform::Audio::Backend::kHeadless);
    std::vector<Platform::Audio::DeviceID> devices;
    ASSERT_EQ(hardware->GetDevices(devices), Platform::Audio::kNoError);
    ASSERT_EQ(devices.size(), 1u);
    char name[64];
    hardware->GetDeviceName(devices[0], name, sizeof name);
    ASSERT_STREQ(name, Platform::Audio::kNullDeviceName);
    ASSERT_EQ(hardware->SetBufferFrameSize(devices[0], kFrames), Platform::Audio::kNoError);
    ASSERT_EQ(hardware->SetNominalSampleRate(devices[0], kRate), Platform::Audio::kNoError);
    Player player;
    player.instance = instance.Get();
    Platform::Audio::IOProcID proc = Platform::Audio::kNoIOProc;
    // The device gets a bare pointer to the local player, so the callback is stopped and removed
    // below before the results are checked.
    ASSERT_EQ(hardware->CreateIOProcID(devices[0], &Player::Block, &player, proc), Platform::Audio::kNoError);
    ASSERT_EQ(hardware->Start(devices[0], proc), Platform::Audio::kNoError);
    // 40 blocks are under half a second of the device's clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    // The deadline ends the wait if the device stalls; the assertion on the block count then
    // reports it.
    while (player.blocks.load() < 40 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hardware->Stop(devices[0], proc);
    hardware->DestroyIOProcID(devices[0], proc);
    ASSERT_GE(player.blocks.load(), 40u) << "the Null Device ran too few blocks";
    EXPECT_GT(player.peak.load(), 0.01f) << "the instrument sounded";

    // Read after the device has stopped, so no further block changes the record before the label
    // is compared with it.
    const double record = Tessaline::AquireProcessingLoad(instance->GetNetwork()).Load();
    EXPECT_GT(record, 0.0) << "the last block was measured";
    // A second of the clock after the first value: the label takes the new one.
    view->OnClock(1.0f);
    EXPECT_EQ(Label(), Expected(record)) << "record " << record;
}
} // namespace
