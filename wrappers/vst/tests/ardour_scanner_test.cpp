// Ardour's plug-in scanner reads the built plug-ins as the host it belongs to would.
#include "platform/vst/vst2.h"
#include "testing/patience.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace
{
using namespace Platform::Vst2;
namespace fs = std::filesystem;

const char kScanner[] = "/usr/lib/ardour7/ardour-vst-scanner";

intptr_t Host(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::string Attribute(const std::string& xml, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(xml, match, std::regex(" " + name + "=\"([^\"]*)\""))) return "<none>";
    return match[1];
}

// The cache entry the scanner writes for the plug-in. Under the sanitizers the scanner loads
// their runtimes first, and then hangs in its own exit: it is ended once its entry is whole.
std::string Scan(const std::string& plugin, const Testing::TempFolder& home)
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
#ifdef TESSALINE_SANITIZER_RUNTIMES
    env.push_back(std::string("LD_PRELOAD=") + TESSALINE_SANITIZER_RUNTIMES);
#endif
    std::vector<std::string> args{kScanner, "-f", plugin};
    std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);
    pid_t pid = 0;
    if (posix_spawn(&pid, kScanner, nullptr, nullptr, argv.data(), envp.data()) != 0) return "";
    std::string xml;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < until)
    {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(home.Path() + "/cache", ignored))
        {
            if (entry.path().extension() != ".v2i") continue;
            std::ifstream in(entry.path());
            xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (xml.find("</VST2Cache>") != std::string::npos) break;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return xml;
}

TEST(ArdourScannerTest, ReadsTheProductPluginsAsTheirHostWould)
{
    ASSERT_TRUE(fs::exists(kScanner)) << "Ardour's scanner is missing: install Debian's ardour (scripts/setup)";
    struct Case
    {
        const char* path;
        const char* id;
        const char* name;
        const char* instrument;
    } cases[] = {
        {TESSALINE_VST_PRODUCT, "1416842350", "Tessaline", "1"},
        {TESSALINE_VST_PRODUCT_FX, "1416842351", "TessalineFX", "0"},
    };
    for (const Case& c : cases)
    {
        Testing::TempFolder home("ardour-scan");
        const std::string xml = Scan(c.path, home);
        ASSERT_NE(xml.find("</VST2Cache>"), std::string::npos) << c.name << ": no cache entry\n" << xml;
        // The channels the product announces, read through our own load of the same file.
        void* library = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        AEffect* effect = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"))(&Host);
        ASSERT_NE(effect, nullptr);
        const std::string inputs = std::to_string(effect->numInputs), outputs = std::to_string(effect->numOutputs);
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);

        EXPECT_EQ(Attribute(xml, "id"), c.id) << xml;
        EXPECT_EQ(Attribute(xml, "name"), c.name);
        EXPECT_EQ(Attribute(xml, "creator"), "Morvaine");
        EXPECT_EQ(Attribute(xml, "n_inputs"), inputs);
        EXPECT_EQ(Attribute(xml, "n_outputs"), outputs);
        EXPECT_EQ(Attribute(xml, "n_midi_inputs"), "1");
        EXPECT_EQ(Attribute(xml, "n_midi_outputs"), "1");
        EXPECT_EQ(Attribute(xml, "is_instrument"), c.instrument);
        EXPECT_EQ(Attribute(xml, "can_process_replace"), "1");
        EXPECT_EQ(Attribute(xml, "has_editor"), "1");
    }
}
} // namespace
