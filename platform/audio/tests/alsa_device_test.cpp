#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Platform::Audio
{
namespace
{
// Points ALSA at its own configuration plus the test's devices for the life of the object.
class AlsaConfiguration
{
public:
    explicit AlsaConfiguration(const std::string& devices)
    {
        m_folder = std::filesystem::temp_directory_path() / ("tessaline-alsa-" + std::to_string(::getpid()));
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
} // namespace Platform::Audio
