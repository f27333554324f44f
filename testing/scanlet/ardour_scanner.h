#pragma once
// Ardour's VST2 scanner as a reference reader of plug-in files: its cache entry for one file.
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace Testing::Ardour
{
inline constexpr char kScanner[] = "/usr/lib/ardour7/ardour-vst-scanner";
inline constexpr char kInstall[] = "Ardour's scanner is missing: install Debian's ardour (scripts/setup)";

// The attribute of the first element that has it, "<none>" when none does.
inline std::string Attribute(const std::string& xml, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\""))) return "<none>";
    return match[1];
}

// Every VST2Info element of the entry.
inline std::vector<std::string> Infos(const std::string& xml)
{
    std::vector<std::string> out;
    const std::regex info("<VST2Info [^>]*>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), info); it != std::sregex_iterator(); ++it)
        out.push_back(it->str());
    return out;
}

// The cache entry the scanner writes for the plug-in file, with its cache under `home`; empty
// when none came, and a failure when the scanner neither wrote it nor ended. preload names the
// runtimes a sanitized plug-in needs loaded first; with them the scanner hangs in its own exit,
// so it is ended once its entry is whole.
inline std::string Scan(const std::string& plugin, const TempFolder& home, const std::string& preload = "")
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("LD_", 0) == 0 ||
            entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.Path());
    env.push_back("XDG_CACHE_HOME=" + home.Path() + "/cache");
    env.push_back("LD_LIBRARY_PATH=/usr/lib/ardour7");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
    std::vector<std::string> args{kScanner, "-f", plugin};
    std::vector<char*> argv = SpawnVector(args), envp = SpawnVector(env);
    pid_t pid = 0;
    if (posix_spawn(&pid, kScanner, nullptr, nullptr, argv.data(), envp.data()) != 0) return "";
    std::string xml;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    int status = 0;
    bool ended = false, whole = false;
    for (;;)
    {
        // Whether it ended is asked before the read, so that an entry written just before the
        // end is read all the same.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path() + "/cache", ignored))
        {
            if (entry.path().extension() != ".v2i") continue;
            std::ifstream in(entry.path());
            xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        whole = xml.find("</VST2Cache>") != std::string::npos;
        if (whole || ended || std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (!whole && !ended) ADD_FAILURE() << kScanner << " hung on " << plugin << " for " << kPatience << " s";
    return whole ? xml : std::string();
}
} // namespace Testing::Ardour
