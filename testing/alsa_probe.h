#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace Testing
{
// While it lives, ALSA (in this process and the children it starts) offers one more device,
// "tessaline_probe", that plays into nothing: whatever the machine has, a program that asks
// ALSA for its devices lists it.
class AlsaProbe
{
public:
    static constexpr const char* kDeviceName = "tessaline_probe";

    AlsaProbe()
    {
        m_folder = std::filesystem::temp_directory_path() / ("tessaline-alsa-probe-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        std::ofstream(m_folder / "asoundrc") << "pcm." << kDeviceName
                                             << " {\n"
                                                "  type null\n"
                                                "  hint { show on description \"probe\" }\n"
                                                "}\n";
        if (const char* old = getenv("ALSA_CONFIG_PATH")) m_oldPath = old;
        m_hadPath = getenv("ALSA_CONFIG_PATH") != nullptr;
        // The caller's own configuration, where it has one, stays ahead of the probe's.
        std::string path = (m_hadPath ? m_oldPath : std::string("/usr/share/alsa/alsa.conf")) + ":" +
                           (m_folder / "asoundrc").string();
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    ~AlsaProbe()
    {
        if (m_hadPath)
            setenv("ALSA_CONFIG_PATH", m_oldPath.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
        std::filesystem::remove_all(m_folder);
    }
    AlsaProbe(const AlsaProbe&) = delete;
    AlsaProbe& operator=(const AlsaProbe&) = delete;

private:
    std::filesystem::path m_folder;
    std::string m_oldPath;
    bool m_hadPath = false;
};
} // namespace Testing
