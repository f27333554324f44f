// Ardour's plug-in scanner reads the built plug-ins as the host it belongs to would.
#include "platform/vst/vst2.h"
#include "testing/scanlet/ardour_scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace
{
using namespace Platform::Vst2;
namespace fs = std::filesystem;

intptr_t Host(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(ArdourScannerTest, ReadsTheProductPluginsAsTheirHostWould)
{
    using namespace Testing::Ardour;
    ASSERT_TRUE(fs::exists(kScanner)) << kInstall;
    std::string preload;
#ifdef TESSALINE_SANITIZER_RUNTIMES
    preload = TESSALINE_SANITIZER_RUNTIMES;
#endif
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
} // namespace
