#include "platform/audio/alsa_device.h"
#include "platform/audio/audio.h"
#include "testing/patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace Platform::Audio
{
namespace
{
// Points ALSA at its own configuration plus the test's devices for the life of the object.
class AlsaConfiguration
{
public:
    // A second configuration in force at once needs a tag of its own: ALSA reads its files
    // again when the list of paths changes.
    explicit AlsaConfiguration(const std::string& devices, const std::string& tag = "")
    {
        m_folder = std::filesystem::temp_directory_path() / ("tessaline-alsa-" + std::to_string(::getpid()) + tag);
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "asoundrc") << devices;
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        m_old = old ? old : "";
        m_hadOld = old != nullptr;
        std::string path = "/usr/share/alsa/alsa.conf:" + (m_folder / "asoundrc").string();
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    ~AlsaConfiguration()
    {
        if (m_hadOld)
            setenv("ALSA_CONFIG_PATH", m_old.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
        std::filesystem::remove_all(m_folder);
    }

private:
    std::filesystem::path m_folder;
    std::string m_old;
    bool m_hadOld = false;
};

std::vector<std::string> Names(Hardware& hardware)
{
    std::vector<DeviceID> devices;
    hardware.GetDevices(devices);
    std::vector<std::string> names;
    for (DeviceID device : devices)
    {
        char name[256];
        hardware.GetDeviceName(device, name, sizeof name);
        names.push_back(name);
    }
    return names;
}

Status Nothing(DeviceID, const TimeStamp*, const BufferList*, const TimeStamp*, BufferList*, const TimeStamp*,
               void*)
{
    return kNoError;
}
} // namespace

TEST(AlsaDevices, ListDefaultFirstThenNamedDevicesThenTheNullDevice)
{
    AlsaConfiguration configuration(R"(
pcm.tessaline_one { type null hint { show on description "one" } }
pcm.tessaline_two { type null hint { show on description "two" } }
)");
    std::unique_ptr<Hardware> hardware = CreateHardware(Backend::kAlsa);
    std::vector<std::string> names = Names(*hardware);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names.front(), "default");
    EXPECT_EQ(names.back(), kNullDeviceName);
    EXPECT_NE(std::find(names.begin(), names.end(), "tessaline_one"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "tessaline_two"), names.end());
    // ALSA's own "null" never blocks and is left out; the Null Device takes its place.
    EXPECT_EQ(std::find(names.begin(), names.end(), "null"), names.end());
    EXPECT_EQ(std::count(names.begin(), names.end(), "default"), 1);
}

TEST(AlsaDevices, DeviceThatCannotOpenHasNoBuffersAndRefusesToStart)
{
    AlsaConfiguration configuration(R"(
pcm.tessaline_gone { type hw card 97 hint { show on description "gone" } }
)");
    std::unique_ptr<Hardware> hardware = CreateHardware(Backend::kAlsa);
    std::vector<std::string> names = Names(*hardware);
    auto at = std::find(names.begin(), names.end(), "tessaline_gone");
    ASSERT_NE(at, names.end());
    DeviceID device = static_cast<DeviceID>(at - names.begin() + 1);

    std::vector<std::uint32_t> inputs{9}, outputs{9};
    hardware->GetStreamConfiguration(device, Scope::kInput, inputs);
    hardware->GetStreamConfiguration(device, Scope::kOutput, outputs);
    EXPECT_TRUE(inputs.empty());
    EXPECT_TRUE(outputs.empty());
    std::vector<ValueRange> rates{{1, 1}};
    hardware->GetAvailableNominalSampleRates(device, rates);
    EXPECT_TRUE(rates.empty());

    IOProcID proc = kNoIOProc;
    ASSERT_EQ(hardware->CreateIOProcID(device, &Nothing, nullptr, proc), kNoError);
    EXPECT_NE(hardware->Start(device, proc), kNoError);
    std::uint32_t running = 1;
    hardware->GetDeviceIsRunning(device, running);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(hardware->DestroyIOProcID(device, proc), kNoError);
}

// A device that was busy or not there when it was first asked about can be chosen once it is.
TEST(AlsaDevices, ADeviceThatCouldNotOpenIsAskedAgainUntilItOpens)
{
    AlsaConfiguration absent(R"(
pcm.tessaline_later { type hw card 97 }
)");
    AlsaDevice device("tessaline_later");
    EXPECT_TRUE(device.GetStreamConfiguration(Scope::kOutput).empty());
    EXPECT_TRUE(device.GetAvailableNominalSampleRates().empty());
    {
        AlsaConfiguration present(R"(
pcm.tessaline_later { type null }
)",
                                  "-present");
        EXPECT_EQ(device.GetStreamConfiguration(Scope::kOutput), std::vector<std::uint32_t>{2});
        EXPECT_EQ(device.GetAvailableNominalSampleRates().size(), 5u);
    }
    // What it offered once it opened stays, gone or not.
    EXPECT_EQ(device.GetStreamConfiguration(Scope::kOutput), std::vector<std::uint32_t>{2});
}

namespace
{
// Stands in for a device's answers; the PCM underneath is ALSA's "null", opened by name.
struct FakePcm
{
    static inline std::atomic<int> writes{0}, reads{0};
    static inline std::atomic<int> failWrite{-1}, failRead{-1};
    static inline std::atomic<long> writeError{-EPIPE}, readError{-ESTRPIPE};
    static inline std::atomic<bool> recoverFails{false};
    // Every write from now on fails: a device that is gone.
    static inline std::atomic<bool> gone{false};
    static inline std::atomic<bool> oneFullPeriodOnly{false};
    // A period the device grants in place of the one asked for; 0 keeps ALSA's answer.
    static inline std::atomic<unsigned long> grantedPeriod{0};
    // A device that takes a third of what it is offered (at least a frame) at each write, and
    // keeps the interleaved stereo samples it took.
    static inline std::atomic<bool> shortWrites{false};
    static inline std::vector<float> written;
    static inline std::mutex guard;
    static inline std::vector<int> recovered;

    static void Reset()
    {
        writes = reads = 0;
        failWrite = failRead = -1;
        recoverFails = false;
        gone = false;
        oneFullPeriodOnly = false;
        grantedPeriod = 0;
        shortWrites = false;
        std::lock_guard<std::mutex> lock(guard);
        recovered.clear();
        written.clear();
    }
    static int Negotiate(snd_pcm_t* pcm, std::uint32_t channels, double rate, std::uint32_t frames,
                         unsigned long& period, unsigned long& buffer)
    {
        int error = Detail::kAlsaPcmCalls.negotiate(pcm, channels, rate, frames, period, buffer);
        if (grantedPeriod) period = grantedPeriod, buffer = 3 * grantedPeriod;
        if (oneFullPeriodOnly) buffer = period + period / 2;
        return error;
    }
    static long Write(snd_pcm_t*, const void* samples, unsigned long frames)
    {
        if (writes.fetch_add(1) == failWrite || gone) return writeError;
        if (shortWrites)
        {
            frames = std::max(1ul, frames / 3);
            const auto* from = static_cast<const float*>(samples);
            std::lock_guard<std::mutex> lock(guard);
            written.insert(written.end(), from, from + 2 * frames);
            return static_cast<long>(frames);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the device's pace
        return static_cast<long>(frames);
    }
    static long Read(snd_pcm_t*, void* samples, unsigned long frames)
    {
        if (reads.fetch_add(1) == failRead) return readError;
        std::memset(samples, 0, frames * 2 * sizeof(float));
        return static_cast<long>(frames);
    }
    static int Recover(snd_pcm_t*, int error, int)
    {
        std::lock_guard<std::mutex> lock(guard);
        recovered.push_back(error);
        return recoverFails ? -EIO : 0;
    }
    static std::vector<float> Written()
    {
        std::lock_guard<std::mutex> lock(guard);
        return written;
    }
    static std::vector<int> Recovered()
    {
        std::lock_guard<std::mutex> lock(guard);
        return recovered;
    }
    static constexpr Detail::PcmCalls kCalls{&Negotiate, &Read, &Write, &Recover};
};

Status CountBlocks(DeviceID, const TimeStamp*, const BufferList*, const TimeStamp*, BufferList*, const TimeStamp*,
                   void* blocks)
{
    static_cast<std::atomic<int>*>(blocks)->fetch_add(1);
    return kNoError;
}

// Keeps the frames of the smallest and largest output block handed to the procedure.
struct BlockSizes
{
    std::atomic<std::uint32_t> smallest{~0u}, largest{0}, blocks{0};
};

Status NoteBlockSize(DeviceID, const TimeStamp*, const BufferList*, const TimeStamp*, BufferList* output,
                     const TimeStamp*, void* data)
{
    auto* sizes = static_cast<BlockSizes*>(data);
    const Buffer& buffer = output->buffers[0];
    const std::uint32_t frames = buffer.dataByteSize / (buffer.numberChannels * sizeof(float));
    if (frames < sizes->smallest) sizes->smallest = frames;
    if (frames > sizes->largest) sizes->largest = frames;
    sizes->blocks.fetch_add(1);
    return kNoError;
}

// Each output sample says where it stands: frame (counted from the first block) times two,
// plus its channel.
Status WriteCounting(DeviceID, const TimeStamp*, const BufferList*, const TimeStamp*, BufferList* output,
                     const TimeStamp*, void* next)
{
    auto& frame = *static_cast<std::atomic<std::uint32_t>*>(next);
    const Buffer& buffer = output->buffers[0];
    const std::uint32_t frames = buffer.dataByteSize / (buffer.numberChannels * sizeof(float));
    auto* samples = static_cast<float*>(buffer.data);
    for (std::uint32_t i = 0; i < frames; ++i, ++frame)
        for (std::uint32_t ch = 0; ch < buffer.numberChannels; ++ch)
            samples[i * buffer.numberChannels + ch] = static_cast<float>(2 * frame + ch);
    return kNoError;
}

template <class F> bool Eventually(F condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    while (!condition() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

class AlsaDeviceConcurrent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakePcm::Reset();
        Detail::SetPcmCalls(&FakePcm::kCalls);
    }
    void TearDown() override { Detail::SetPcmCalls(nullptr); }

    AlsaConfiguration configuration{"pcm.tessaline_quiet { type null }\n"};
    AlsaDevice device{"tessaline_quiet"};
    std::atomic<int> blocks{0};
};
} // namespace

TEST_F(AlsaDeviceConcurrent, OverAndUnderrunsAreRecoveredAndCounted)
{
    ASSERT_EQ(device.GetStreamConfiguration(Scope::kOutput), std::vector<std::uint32_t>{2});
    ASSERT_EQ(device.GetStreamConfiguration(Scope::kInput), std::vector<std::uint32_t>{2});
    // Two blocks of silence go first: the third write is the first block's, and it underruns.
    FakePcm::failWrite = 2;
    FakePcm::failRead = 4;
    IOProcID proc = kNoIOProc;
    ASSERT_EQ(device.CreateIOProc(&CountBlocks, &blocks, proc), kNoError);
    ASSERT_EQ(device.Start(proc), kNoError);
    EXPECT_TRUE(Eventually([&] { return blocks.load() >= 10; }));
    EXPECT_TRUE(device.IsRunning());
    EXPECT_EQ(device.GetXrunCount(), 2u);
    EXPECT_EQ(FakePcm::Recovered(), (std::vector<int>{-EPIPE, -ESTRPIPE}));

    // A device that cannot be recovered (unplugged) stops, and says so.
    FakePcm::recoverFails = true;
    FakePcm::writeError = -ENODEV;
    // Not one numbered write: the device's thread may pass any number while this one waits.
    FakePcm::gone = true;
    EXPECT_TRUE(Eventually([&] { return !device.IsRunning(); }));
    EXPECT_EQ(device.Stop(proc), kNoError);
    EXPECT_EQ(device.DestroyIOProc(proc), kNoError);
}

TEST_F(AlsaDeviceConcurrent, ABufferSmallerThanTwoPeriodsIsRefused)
{
    FakePcm::oneFullPeriodOnly = true;
    IOProcID proc = kNoIOProc;
    ASSERT_EQ(device.CreateIOProc(&CountBlocks, &blocks, proc), kNoError);
    EXPECT_NE(device.Start(proc), kNoError);
    EXPECT_FALSE(device.IsRunning());
    EXPECT_EQ(blocks.load(), 0);
    EXPECT_EQ(device.DestroyIOProc(proc), kNoError);
}
TEST_F(AlsaDeviceConcurrent, BlocksHaveTheFrameSizeSetWhateverPeriodTheDeviceGrants)
{
    // The host renders blocks of the size it set: a device that settles on a longer
    // period must still hand it blocks of that size.
    FakePcm::grantedPeriod = 1024;
    ASSERT_EQ(device.SetBufferFrameSize(256), kNoError);
    BlockSizes sizes;
    IOProcID proc = kNoIOProc;
    ASSERT_EQ(device.CreateIOProc(&NoteBlockSize, &sizes, proc), kNoError);
    ASSERT_EQ(device.Start(proc), kNoError);
    EXPECT_TRUE(Eventually([&] { return sizes.blocks.load() >= 5; }));
    EXPECT_EQ(device.Stop(proc), kNoError);
    EXPECT_EQ(sizes.smallest.load(), 256u);
    EXPECT_EQ(sizes.largest.load(), 256u);
    EXPECT_EQ(device.DestroyIOProc(proc), kNoError);
}

// A device that takes part of a block at a time gets the rest from where it stopped: the
// samples written, after the two blocks of silence, run on without a gap or a repeat.
TEST_F(AlsaDeviceConcurrent, APartialWriteResumesAtTheFirstSampleNotTaken)
{
    ASSERT_EQ(device.GetStreamConfiguration(Scope::kOutput), std::vector<std::uint32_t>{2});
    ASSERT_EQ(device.SetBufferFrameSize(256), kNoError);
    FakePcm::shortWrites = true;
    std::atomic<std::uint32_t> next{0};
    IOProcID proc = kNoIOProc;
    ASSERT_EQ(device.CreateIOProc(&WriteCounting, &next, proc), kNoError);
    ASSERT_EQ(device.Start(proc), kNoError);
    constexpr std::size_t kSilence = 2 * 2 * 256, kChecked = 4 * 2 * 256;
    EXPECT_TRUE(Eventually([&] { return FakePcm::Written().size() >= kSilence + kChecked; }));
    EXPECT_EQ(device.Stop(proc), kNoError);
    EXPECT_EQ(device.DestroyIOProc(proc), kNoError);
    const std::vector<float> written = FakePcm::Written();
    ASSERT_GE(written.size(), kSilence + kChecked);
    for (std::size_t i = 0; i < kSilence; ++i)
        ASSERT_EQ(written[i], 0.0f) << "sample " << i;
    for (std::size_t i = 0; i < kChecked; ++i)
        ASSERT_EQ(written[kSilence + i], static_cast<float>(i)) << "sample " << i << " after the silence";
}
} // namespace Platform::Audio
