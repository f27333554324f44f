/*
 * Checks the headless backend's null device from the outside, through the Hardware interface. The
 * first test looks at its identity, stream layout and the settings it takes or refuses. The second
 * runs it with CountBlocks as its procedure: the device calls CountBlocks on a thread of its own,
 * which records block counts and faults in a Counter, and the test thread polls that Counter.
 * Pace, stop and teardown are then judged from the counts, so the order of create, start, stop and
 * destroy matters.
 */
#include "platform/audio/audio.h"
#include "testing/patience.h"
#include "testing/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace Platform::Audio
{
namespace
{
// The fields are atomic because the device's thread writes them while the test thread reads them.
struct Counter
{
    std::atomic<std::uint32_t> blocks{0};
    std::atomic<bool> badLayout{false};
    // Negative until the first block arrives, which tells CountBlocks that there is no earlier
    // block to compare with.
    std::atomic<double> lastSampleTime{-1};
};

// Runs on the device's thread, so it records a fault in the Counter and leaves the assertions to
// the test body.
Status CountBlocks(DeviceID, const TimeStamp* now, const BufferList* input, const TimeStamp*,
                   BufferList* output, const TimeStamp*, void* data)
{
    auto* counter = static_cast<Counter*>(data);
    std::uint32_t frames = 0;
    if (input->numberBuffers != 1 || output->numberBuffers != 1 || input->buffers[0].numberChannels != 2 ||
        output->buffers[0].numberChannels != 2)
        counter->badLayout = true;
    else
        frames = output->buffers[0].dataByteSize / (2 * sizeof(float));
    // A stereo float block of 512 frames holds 512 * 2 * 4 = 4096 bytes. After a wrong channel
    // layout frames is still 0, so this check fails too.
    if (frames != 512 || input->buffers[0].dataByteSize != output->buffers[0].dataByteSize)
        counter->badLayout = true;
    // Each block follows the one before it by one block of frames.
    double expected = counter->lastSampleTime.load() + 512;
    // The first block may start at whatever time it likes; after one at 1024 the next must be at
    // 1536.
    if (counter->lastSampleTime.load() >= 0 && now->sampleTime != expected) counter->badLayout = true;
    counter->lastSampleTime = now->sampleTime;
    // Counted last, so a reader that sees this block in the count also sees the faults it
    // recorded.
    counter->blocks.fetch_add(1);
    return kNoError;
}

DeviceID FindNullDevice(Hardware& hardware)
{
    std::vector<DeviceID> devices;
    hardware.GetDevices(devices);
    for (DeviceID device : devices)
    {
        char name[256];
        if (hardware.GetDeviceName(device, name, sizeof name) == kNoError &&
            std::string(name) == kNullDeviceName)
            return device;
    }
    return kUnknownDevice;
}
} // namespace

TEST(NullDevice, IsTheOnlyHeadlessDeviceAndOffersTheUsualRatesAndSizes)
{
    std::unique_ptr<Hardware> hardware = CreateHardware(Backend::kHeadless);
    std::vector<DeviceID> devices;
    ASSERT_EQ(hardware->GetDevices(devices), kNoError);
    // An assertion that ends the test, since devices[0] is read from here on.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(FindNullDevice(*hardware), devices[0]);

    std::vector<std::uint32_t> inputs, outputs;
    hardware->GetStreamConfiguration(devices[0], Scope::kInput, inputs);
    hardware->GetStreamConfiguration(devices[0], Scope::kOutput, outputs);
    EXPECT_EQ(inputs, std::vector<std::uint32_t>{2});
    EXPECT_EQ(outputs, std::vector<std::uint32_t>{2});

    EXPECT_EQ(hardware->SetNominalSampleRate(devices[0], 32000), kUnsupported);
    EXPECT_EQ(hardware->SetNominalSampleRate(devices[0], 96000), kNoError);
    double rate = 0;
    hardware->GetNominalSampleRate(devices[0], rate);
    EXPECT_EQ(rate, 96000);
    EXPECT_EQ(hardware->SetBufferFrameSize(devices[0], 8192), kUnsupported);
    EXPECT_EQ(hardware->SetBufferFrameSize(devices[0], 0), kUnsupported);

    // A name cut to the caller's buffer stays terminated.
    char shortName[5];
    // Five bytes leave room for four characters and the terminator.
    hardware->GetDeviceName(devices[0], shortName, sizeof shortName);
    EXPECT_STREQ(shortName, "Null");
    EXPECT_EQ(hardware->GetDeviceName(99, shortName, sizeof shortName), kBadDevice);
}

TEST(NullDeviceConcurrent, RunsAbout86BlocksASecondAt44100And512)
{
    std::unique_ptr<Hardware> hardware = CreateHardware(Backend::kHeadless);
    DeviceID device = FindNullDevice(*hardware);
    ASSERT_EQ(hardware->SetNominalSampleRate(device, 44100), kNoError);
    // Must match the 512 that CountBlocks expects.
    ASSERT_EQ(hardware->SetBufferFrameSize(device, 512), kNoError);

    Counter counter;
    IOProcID proc = kNoIOProc;
    ASSERT_EQ(hardware->CreateIOProcID(device, &CountBlocks, &counter, proc), kNoError);
    // One procedure per device.
    IOProcID second = kNoIOProc;
    EXPECT_EQ(hardware->CreateIOProcID(device, &CountBlocks, &counter, second), kIllegalOperation);

    // Taken before the start, so that the comparison after it can single out the device's thread.
    const std::set<pid_t> others = Testing::Threads();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(hardware->Start(device, proc), kNoError);
    const std::set<pid_t> clock = Testing::StartedSince(others);
    EXPECT_FALSE(clock.empty()) << "the device runs its blocks on a thread of its own";
    std::uint32_t running = 0;
    hardware->GetDeviceIsRunning(device, running);
    EXPECT_EQ(running, 1u);
    // Settings stay while it runs.
    EXPECT_EQ(hardware->SetBufferFrameSize(device, 256), kIllegalOperation);

    // Blocks come, however late a loaded machine runs its thread...
    const auto until = start + std::chrono::duration<double>(Testing::kPatience);
    // Twenty blocks need about 20 * 512 / 44100 = 0.23 seconds; the deadline ends the wait if they
    // do not come.
    while (counter.blocks.load() < 20 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The count is read before the clock, so the measured time covers the blocks counted. The
    // other order could make the upper bound below too tight.
    std::uint32_t blocks = counter.blocks.load();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(hardware->Stop(device, proc), kNoError);
    hardware->GetDeviceIsRunning(device, running);
    EXPECT_EQ(running, 0u);
    EXPECT_GE(blocks, 20u);
    // ...and never ahead of the clock: 44100 / 512 = 86.13 a second at most.
    EXPECT_LE(blocks, seconds * 44100 / 512 + 2);
    EXPECT_FALSE(counter.badLayout.load());

    // Once the device's thread has ended, no block can follow the ones counted at the stop.
    std::uint32_t stopped = counter.blocks.load();
    EXPECT_TRUE(Testing::Ended(clock));
    EXPECT_EQ(counter.blocks.load(), stopped);
    EXPECT_EQ(hardware->DestroyIOProcID(device, proc), kNoError);
    EXPECT_EQ(hardware->Start(device, proc), kIllegalOperation);
}
} // namespace Platform::Audio
