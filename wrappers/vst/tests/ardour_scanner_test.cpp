// Ardour's plug-in scanner reads the built plug-ins as the host it belongs to would.
#include "platform/vst/vst2.h"
#include "testing/scanlet/ardour_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The plug-in builds are left out with -DTESSALINE_VST=OFF, and what loads them with them.
#ifdef TESSALINE_VST_PRODUCT
namespace
{
using namespace Platform::Vst2;
namespace fs = std::filesystem;

intptr_t Host(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

// What a sanitized plug-in needs loaded before it in a host that was not built with them.
std::string SanitizerRuntimes()
{
#ifdef TESSALINE_SANITIZER_RUNTIMES
    return TESSALINE_SANITIZER_RUNTIMES;
#else
    return "";
#endif
}

TEST(ArdourScannerTest, ReadsTheProductPluginsAsTheirHostWould)
{
    using namespace Testing::Ardour;
    ASSERT_TRUE(fs::exists(kScanner)) << kInstall;
    const std::string preload = SanitizerRuntimes();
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
        const std::string xml = Scan(c.path, home, preload);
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

// Ardour 7's own Linux VST path, used whenever LXVST_PATH is unset; the variable replaces it.
constexpr char kArdourDefaultPath[] = "/usr/local/lib64/lxvst:/usr/local/lib/lxvst:/usr/lib64/lxvst:/usr/lib/lxvst:"
                                      "/usr/local/lib64/linux_vst:/usr/local/lib/linux_vst:/usr/lib64/linux_vst:"
                                      "/usr/lib/linux_vst:/usr/lib/vst:/usr/local/lib/vst";

// The names Ardour's session tool lists as Linux VST plug-ins, with the home's scanner cache and
// LXVST_PATH as given (unset when empty).
std::multiset<std::string> ArdourList(const std::string& home, const std::string& path)
{
    // The names come on the tool's output alone: its errors, written unbuffered while the output
    // waits in its buffer, would land inside a line of it.
    const std::string script = home + "/list.lua", log = home + "/list.log", errors = home + "/list.err";
    std::ofstream(script) << "local backend = AudioEngine:set_backend('None (Dummy)', '', '')\n"
                             "assert(backend, 'no dummy backend')\n"
                             "backend:set_device_name('Silence')\n"
                             "assert(AudioEngine:start(false) == 0, 'the engine did not start')\n"
                             "for p in ARDOUR.LuaAPI.list_plugins():iter() do\n"
                             "  if p.type == ARDOUR.PluginType.LXVST then print('listed ' .. p.name) end\n"
                             "end\n"
                             "print('script done')\n";
    std::string command = "env -u LXVST_PATH -u LD_PRELOAD HOME=" + home + " XDG_CACHE_HOME=" + home +
                          "/cache XDG_CONFIG_HOME=" + home + "/config XDG_DATA_HOME=" + home + "/data ";
    if (!path.empty()) command += "LXVST_PATH=" + path + " ";
    command += "/usr/bin/ardour7-lua " + script + " > " + log + " 2> " + errors;
    const int status = std::system(command.c_str());
    std::ifstream in(log), err(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
        said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << command << "\n" << said;
    EXPECT_NE(text.find("script done"), std::string::npos) << text << said;
    std::multiset<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("listed ", 0) == 0) names.insert(line.substr(7));
    return names;
}

// The README's install step for a user without root: the plug-ins with Scanlet in a folder of
// the home, named first in LXVST_PATH before Ardour's default folders. Ardour then lists both
// beside every plug-in it listed before; the folder alone would hide all others.
TEST(ArdourScannerTest, TheInstalledPluginsAreListedBesideEveryOtherOne)
{
    using namespace Testing::Ardour;
    ASSERT_TRUE(fs::exists(kScanner)) << kInstall;
    const std::string preload = SanitizerRuntimes();
    Testing::TempFolder home("ardour-install");
    const fs::path installed = home.Path() + "/.lxvst";
    fs::create_directories(installed);
    for (const fs::path& file : {fs::path(TESSALINE_VST_PRODUCT), fs::path(TESSALINE_VST_PRODUCT_FX),
                                fs::path(TESSALINE_VST_PRODUCT).parent_path() / "Scanlet"})
    {
        // A hard link is a file of the folder as a copy is, without writing the sanitized
        // builds' half a gigabyte each again on every run; a copy where links cannot be made.
        std::error_code linked;
        fs::create_hard_link(file, installed / file.filename(), linked);
        if (linked) fs::copy_file(file, installed / file.filename());
    }

    // Ardour lists what its scanner has cached for the files on its path: every file there
    // scanned once, each in a home of its own, its entry then in this home's cache.
    const fs::path cache = home.Path() + "/cache/ardour7/vst";
    fs::create_directories(cache);
    std::vector<fs::path> files;
    std::istringstream folders(std::string(kArdourDefaultPath) + ":" + installed.string());
    for (std::string folder; std::getline(folders, folder, ':');)
    {
        std::error_code missing;
        for (const auto& entry : fs::recursive_directory_iterator(folder, missing))
            if (entry.path().extension() == ".so") files.push_back(entry.path());
    }
    for (const fs::path& file : files)
    {
        Testing::TempFolder scan("ardour-scan");
        const bool ours = file.parent_path() == installed;
        if (Scan(file.string(), scan, ours ? preload : "").empty())
        {
            // Another plug-in that does not scan is in neither list; ours must scan.
            ASSERT_FALSE(ours) << file << ": no cache entry";
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(scan.Path() + "/cache"))
            if (entry.path().extension() == ".v2i")
                fs::copy_file(entry.path(), cache / entry.path().filename(), fs::copy_options::overwrite_existing);
    }

    const std::multiset<std::string> before = ArdourList(home.Path(), "");
    EXPECT_EQ(before.count("Tessaline"), 0u);
    std::multiset<std::string> expected = before;
    expected.insert({"Tessaline", "TessalineFX"});
    EXPECT_EQ(ArdourList(home.Path(), installed.string() + ":" + kArdourDefaultPath), expected);
    EXPECT_EQ(ArdourList(home.Path(), installed.string()), (std::multiset<std::string>{"Tessaline", "TessalineFX"}))
        << "the folder alone hides the others";
}
} // namespace
#endif
