#pragma once
// The folder dialog's program (zenity) stood in by a script that answers one folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace LirrowProgramTest
{
// Puts a "zenity" in `bin` ahead on PATH that prints `folder`, as the dialog does when one is
// chosen; answers the PATH before, for the test to put back.
inline std::string StandInFolderDialog(const std::string& bin, const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(bin);
    std::ofstream(bin + "/answer") << folder << "\n";
    std::ofstream(bin + "/zenity") << "#!/bin/sh\ncat '" << bin << "/answer'\n";
    fs::permissions(bin + "/zenity", fs::perms::owner_all);
    const std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + before).c_str(), 1);
    return before;
}
} // namespace LirrowProgramTest
