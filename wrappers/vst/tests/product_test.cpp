// The built product plug-ins, loaded as a host loads them.
#include "platform/vst/vst2.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace
{
using namespace Platform::Vst2;

intptr_t Host(AEffect*, std::int32_t opcode, std::int32_t, intptr_t, void* ptr, float)
{
    if (opcode == audioMasterVersion) return 2400;
    if ((opcode == audioMasterGetVendorString || opcode == audioMasterGetProductString) && ptr)
        std::strcpy(static_cast<char*>(ptr), "Test");
    return 0;
}

TEST(VstProductTest, TheBuiltPluginsAnnounceTheProductAndExportOnlyTheEntry)
{
    // The product keeps its settings in the home it finds.
    Testing::TempFolder home("vst-product-home");
    const char* before = std::getenv("HOME");
    const std::string saved = before ? before : "";
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("DISPLAY");
    struct Case
    {
        const char* path;
        std::int32_t flags, id;
        const char* name;
    } cases[] = {
        {TESSALINE_VST_PRODUCT, 305, 0x54734C6E, "Tessaline"},
        {TESSALINE_VST_PRODUCT_FX, 49, 0x54734C6F, "TessalineFX"},
    };
    for (const Case& c : cases)
    {
        void* library = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<EntryProc>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(dlsym(library, "main"), nullptr);
        AEffect* effect = entry(&Host);
        ASSERT_NE(effect, nullptr) << c.name;
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->flags, c.flags) << c.name;
        EXPECT_EQ(effect->uniqueID, c.id) << c.name;
        EXPECT_EQ(effect->numParams, 128);
        EXPECT_EQ(effect->version, 1);
        EXPECT_EQ(effect->ioRatio, 1.0f);
        char text[80] = {};
        effect->dispatcher(effect, effGetEffectName, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, c.name);
        effect->dispatcher(effect, effGetVendorString, 0, 0, text, 0.0f);
        EXPECT_STREQ(text, "Morvaine");
        EXPECT_EQ(effect->dispatcher(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), c.flags == 305 ? 2 : 1);
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
        // The product stays loaded: its static registrations outlive any instance, as in a host.
    }
    if (before) setenv("HOME", saved.c_str(), 1);
}
} // namespace
