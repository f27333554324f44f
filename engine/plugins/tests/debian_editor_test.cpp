// Debian plug-ins' own editors in our windows under a private X server: they must find the
// window we hand them from their own connection, draw into it and close with it.
#include "adapter_support.h"

#include "engine/plugins/vst2.h"
#include "engine/plugins/vst3.h"
#include "platform/runloop/application.h"
#include "platform/runloop/x_connection.h"
#include "platform/windowing/windowing.h"
#include "testing/patience.h"
#include "testing/xvfb.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

using namespace PluginTest;

namespace
{
class DebianEditorTest : public AdapterTest
{
protected:
    static void SetUpTestSuite() { s_server = new Testing::Xvfb("1920x1080x24"); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        AdapterTest::SetUp();
        ASSERT_TRUE(s_server->IsRunning()) << s_server->GetError();
        // The plug-ins open their own connection to the display $DISPLAY names.
        setenv("DISPLAY", s_server->GetDisplay().c_str(), 1);
        std::string error;
        ASSERT_TRUE(Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kX11, s_server->GetDisplay(), error))
            << error;
        // Our windows on X; the loop stays the fake, so the test pumps X itself.
        Platform::Windowing::SetBackend(nullptr);
        VST2::RegisterFormat();
        VST3::Processor::RegisterFormat();
    }
    void TearDown() override
    {
        PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        PluginProcessor::UnregisterFormat(Strova::Key("VST3"));
        std::string error;
        Platform::Runloop::SelectBackend(Platform::Runloop::Backend::kHeadless, "", error);
        setenv("DISPLAY", ":65535", 1);
        AdapterTest::TearDown();
    }

    static Platform::Windowing::NativeWindow& NativeOf(Strova::System::Window& window)
    {
        return *static_cast<Platform::Windowing::View*>(window.GetSystemWindow())->GetWindow();
    }
    // Pumps our connection and the UI clock (the plug-ins idle on it) until `done`.
    template <class P> bool Until(P done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        while (std::chrono::steady_clock::now() < end)
        {
            Platform::Runloop::GetXConnection()->Dispatch();
            if (done()) return true;
            Tick();
            WaitBriefly();
        }
        return done();
    }
    static unsigned Children(std::uintptr_t handle)
    {
        ::Display* d = Platform::Runloop::GetXConnection()->GetDisplay();
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, handle, &root, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        return count;
    }
    static std::size_t Colours(const Platform::Windowing::Image& image)
    {
        std::set<std::uint32_t> seen;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
            {
                const std::uint8_t* p = image.bytes.data() + y * image.bytesPerRow + x * 4;
                seen.insert(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16);
            }
        return seen.size();
    }

    // Opens the editor, checks it embeds, draws and has the plug-in's size, then closes it.
    void ShowAndClose(Plugin& module)
    {
        ASSERT_TRUE(module.GetProcessor().HasEditor());
        {
            Strova::Reference<Strova::System::Window> window(&module.AquireEditor({40, 40}));
            Platform::Windowing::NativeWindow& native = NativeOf(*window);
            EXPECT_TRUE(Until([&] { return Children(native.GetHandle()) > 0; })) << "the editor embeds";
            EXPECT_EQ(native.GetContentRect().width, 561);
            EXPECT_EQ(native.GetContentRect().height, 107);
            std::size_t colours = 0;
            Until(
                [&]
                {
                    std::optional<Platform::Windowing::Image> image = native.CaptureContent();
                    colours = image ? Colours(*image) : 0;
                    return colours > 4;
                });
            EXPECT_GT(colours, 4u) << "the editor draws";
            window->SetClient(*Strova::Detail::NullInstance<Strova::System::Window::Client>::instance);
        }
        Open(module, "", Strova::Key(""), {});
        Platform::Runloop::GetXConnection()->Dispatch();
    }

    static inline Testing::Xvfb* s_server = nullptr;
};
} // namespace

TEST_F(DebianEditorTest, ZaMaximX2EditorsEmbedDrawAndClose)
{
#if defined(__SANITIZE_ADDRESS__)
    // The plug-ins' GL drivers keep allocations to the end of the process.
    __lsan::ScopedDisabler theirOwnLeaks;
#endif
    const std::vector<u8> id2 = {0x32, 0x58, 0x4D, 0x5A};
    Plugin& vst2 = Make();
    ASSERT_EQ(Open(vst2, "/usr/lib/vst/ZaMaximX2-vst.so", Strova::Key("VST2"), id2), 1);
    ShowAndClose(vst2);

    const std::vector<u8> id3 = {0x44, 0x50, 0x46, 0x20, 0x61, 0x73, 0x63, 0x6C,
                                 0x32, 0x58, 0x4D, 0x5A, 0x00, 0x00, 0x00, 0x00};
    Plugin& vst3 = Make();
    ASSERT_EQ(Open(vst3, "/usr/lib/vst3/ZaMaximX2.vst3", Strova::Key("VST3"), id3), 1);
    ShowAndClose(vst3);
}
