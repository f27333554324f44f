// Plug-in views under a private X server: the recording VST2 plug-in's own editor window and
// its thumbnail, captured through the module database into its file, against the window's
// pixels as the server holds them, halved in numpy, and its place after an xdotool move; a
// bypassed effect's view read back against the same view on.
#include "app/module_views/plugin/plugin_editor_keeper.h"
#include "app/module_views/plugin/plugin_records.h"
#include "app/module_views/plugin/plugin_thumbnail.h"
#include "app/module_views/plugin/plugin_view.h"
#include "app/ui/modules/module_database_impl.h"
#include "engine/plugins/plugin.h"
#include "engine/interfaces.h"
#include "engine/plugins/tests/fake_plugin_host.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "engine/plugins/vst2.h"
#include "engine/tests/support.h"
#include "platform/windowing/windowing.h"
#include "strova/file/path.h"
#include "strova/glx/bitmap_codecs.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "quib/interface_slot.h"
#include "strova/system/libraries/dynamic_library.h"
#include "testing/plugins/vst2_fixture.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using Tessaline::Engine::Plugin;

// Reads "W H" and the window's RGB bytes from window.rgb, "w h bpp" and the stored pixels
// from thumb.rgb; each 2 x 2 block of the window becomes the floor of its mean, an odd last
// column or row of the result is repeated once. Prints the stored size and the number of
// bytes off the model.
const char* const kModel = R"(
import sys
import numpy as np
folder = sys.argv[1]
def read(name, fields):
    with open(folder + name, 'rb') as f:
        head = f.readline().split()
        return list(map(int, head[:fields])), np.frombuffer(f.read(), dtype=np.uint8)
(W, H), window = read('window.rgb', 2)
(w, h, bpp), thumb = read('thumb.rgb', 3)
img = window.reshape(H, W, 3).astype(np.uint32)
half = img[0:H // 2 * 2:2, 0:W // 2 * 2:2] + img[1::2, 0:W // 2 * 2:2][:H // 2] \
     + img[0:H // 2 * 2:2, 1::2][:, :W // 2] + img[1::2, 1::2][:H // 2, :W // 2]
half = (half >> 2).astype(np.uint8)
if half.shape[1] % 2: half = np.concatenate([half, half[:, -1:]], axis=1)
if half.shape[0] % 2: half = np.concatenate([half, half[-1:]], axis=0)
if bpp != 3 or thumb.size != half.size:
    print(w, h, 'size', thumb.size, half.size); sys.exit()
print(w, h, int(np.count_nonzero(thumb.reshape(half.shape) != half)))
)";

constexpr int kWidth = 301, kHeight = 203;

class PluginWindowMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        MesaFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
        VST2::RegisterFormat();
        fixture = System::DynamicLibrary::Create(ToWString(ArrayViewOfType<const char>(TESSALINE_VST2_FIXTURE)).GetView());
        ASSERT_TRUE(fixture->Status());
        reinterpret_cast<void (*)()>(fixture->GetFunction("FixtureReset"))();
        control = reinterpret_cast<Testing::Vst2Fixture::ControlProc>(fixture->GetFunction("FixtureControl"))();
        control->flags |= Platform::Vst2::effFlagsHasEditor;
        // Odd both ways: the halved picture gets a last column and row of its own.
        control->editorWidth = kWidth;
        control->editorHeight = kHeight;
        // The plug-in's own connection, as a plug-in draws from one.
        own = XOpenDisplay(s_server->GetDisplay().c_str());
        ASSERT_NE(own, nullptr);
    }
    void TearDown() override
    {
        if (own) XCloseDisplay(own);
        database = nullptr;
        Tessaline::Engine::PluginProcessor::UnregisterFormat(Strova::Key("VST2"));
        MesaFixture::TearDown();
    }
    Plugin& Opened()
    {
        Plugin* module = Plugin::Create(*patch.network);
        module->Attach(patch.network->GetRoot().GetOwnAccess());
        const u8 id[] = {0x32, 0x58, 0x4D, 0x5A};
        module->Open(ToWString(ArrayViewOfType<const char>(TESSALINE_VST2_FIXTURE)).GetView(), Strova::Key("VST2"),
                     ArrayViewOfType<const u8>(id, 4));
        return *module;
    }
    // A pixel of a 24-bit image in 32-bit words, which the test server keeps in the machine's order.
    static std::uint32_t& Pixel(XImage& image, int x, int y)
    {
        return reinterpret_cast<std::uint32_t*>(image.data + std::ptrdiff_t(y) * image.bytes_per_line)[x];
    }
    // What the plug-in draws: a child of the window it was given whose background is a pattern
    // that changes from pixel to pixel in every channel, so that a wrong average shows.
    void Draw(::Window parent, int width, int height)
    {
        const int screen = DefaultScreen(own);
        ::Pixmap pixmap = XCreatePixmap(own, parent, unsigned(width), unsigned(height), 24);
        XImage* image = XCreateImage(own, DefaultVisual(own, screen), 24, ZPixmap, 0, nullptr, unsigned(width),
                                     unsigned(height), 32, 0);
        image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Pixel(*image, x, y) = (unsigned(x * 7 + y) & 255u) << 16 | (unsigned(y * 13 + x * 3) & 255u) << 8 |
                                      (unsigned(x * y) & 255u);
        GC gc = XCreateGC(own, pixmap, 0, nullptr);
        XPutImage(own, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        XFreeGC(own, gc);
        image->f.destroy_image(image);
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = pixmap;
        ::Window child = XCreateWindow(own, parent, 0, 0, unsigned(width), unsigned(height), 0, 24, InputOutput,
                                       DefaultVisual(own, screen), CWBackPixmap, &attributes);
        XMapWindow(own, child);
        XFreePixmap(own, pixmap);
        XSync(own, False);
    }
    // The window's pixels as the server holds them, "W H" and RGB bytes.
    bool ReadWindow(::Window handle, int width, int height, const std::string& path)
    {
        XImage* image = XGetImage(own, handle, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return false;
        EXPECT_EQ(image->bits_per_pixel, 32);
        std::ofstream out(path, std::ios::binary);
        out << width << " " << height << "\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t p = Pixel(*image, x, y);
                out.put(char(p >> 16 & 255)).put(char(p >> 8 & 255)).put(char(p & 255));
            }
        image->f.destroy_image(image);
        return true;
    }

    Testing::FakePluginHost host;
    EngineTest::Patch patch;
    Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
    Reference<System::DynamicLibrary> fixture;
    Testing::Vst2Fixture::Control* control = nullptr;
    ::Display* own = nullptr;
    Reference<Tessaline::ModuleDatabase> database;
    Testing::TempFolder folder;
};

TEST_F(PluginWindowMesa, TheStoredThumbnailIsTheEditorWindowHalved)
{
    Plugin& module = Opened();
    ASSERT_TRUE(module.GetProcessor().HasEditor());
    database = Reference<Tessaline::ModuleDatabase>(&Tessaline::ModuleDatabaseHolder::Acquire());
    auto& db = static_cast<Tessaline::ModuleDatabaseImpl&>(*database);
    db.imagesFolder = ToWString(ArrayViewOfType<const char>(folder.Native("images/").c_str()));
    File::CreatePath(db.imagesFolder.GetView());

    Tessaline::CapturePluginThumbnail(module, false);
    const auto parent = ::Window(reinterpret_cast<std::uintptr_t>(control->editorParent));
    ASSERT_NE(parent, 0u) << "the editor opened in a window of ours";
    const int width = kWidth, height = kHeight;
    Draw(parent, width, height);
    ASSERT_TRUE(Wait(
        [&]
        {
            XWindowAttributes a{};
            return XGetWindowAttributes(own, parent, &a) && a.map_state == IsViewable && a.width == width;
        }))
        << "the editor window shows at the plug-in's size";
    Pump();
    ASSERT_TRUE(ReadWindow(parent, width, height, folder.Native("window.rgb")));

    Core::desktop->clockSignal.Notify(2.1f);
    const Tessaline::PluginID id = Tessaline::PluginRecords::MakePluginID(module.GetProcessor());
    const Array<u8> file = File::Open(db.GetThumbnailPath(id).GetView());
    ASSERT_FALSE(file.Empty()) << "a thumbnail file was written";
    const RAZ::Detail::DecodedBitmap stored = RAZ::Detail::DecodeGLX(file.GetView());
    const System::BitmapInfo& info = Get<0>(stored);
    {
        std::ofstream out(folder.Native("thumb.rgb"), std::ios::binary);
        out << info.width * int(info.density) << " " << info.height * int(info.density) << " "
            << System::kBPP[info.format % 6] << "\n";
        out.write(reinterpret_cast<const char*>(Get<1>(stored).GetData()), std::streamsize(Get<1>(stored).GetSize()));
    }
    const Testing::PythonRun model = Testing::RunPython(kModel, "", {folder.Native() + "/"});
    ASSERT_EQ(model.status, 0) << model.err;
    EXPECT_EQ(model.out, "150 102 0\n") << "the stored pixels' size, then the bytes off the halved window";
    EXPECT_EQ(info.density, 2u);
    EXPECT_EQ(info.width, 75);
    EXPECT_EQ(info.height, 51);
    EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<Strova::System::Window>::instance)
        << "the window opened for the capture is let go";
}

// The window as the server places it: its top-left corner on the screen.
std::pair<int, int> ScreenPlace(::Display* display, ::Window handle)
{
    int x = -1, y = -1;
    ::Window child = 0;
    XTranslateCoordinates(display, handle, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

::Window NativeHandle(System::Window& window)
{
    return ::Window(static_cast<Platform::Windowing::View*>(window.GetSystemWindow())->GetWindow()->GetHandle());
}

// Moved with xdotool while open in the rack, the plug-in's window is at the moved place when
// the rack shows the module again.
TEST_F(PluginWindowMesa, TheEditorWindowReopensWhereItWasMoved)
{
    Plugin& module = Opened();
    namespace Records = Tessaline::PluginRecords;
    {
        Tessaline::PluginEditorKeeper rack(module);
        rack.SetContext(Records::kRackContext);
        System::Window& window = rack.Open(nullptr);
        ASSERT_NE(&window, Strova::Detail::NullInstance<System::Window>::instance);
        const ::Window handle = NativeHandle(window);
        ASSERT_TRUE(Wait([&] { return ScreenPlace(own, handle) == std::make_pair(128, 128); }))
            << "a first open at (128, 128)";
        Do({"windowmove", std::to_string(handle), "300", "210"});
        ASSERT_TRUE(Wait([&] { return module.GetEditorRect()->x == 300.0f && module.GetEditorRect()->y == 210.0f; }))
            << "the server's move reaches the module";
        rack.Detach();
    }
    EXPECT_EQ(&module.GetEditorWindow(), Strova::Detail::NullInstance<System::Window>::instance) << "closed with the view";

    Tessaline::PluginEditorKeeper structure(module);
    structure.SetContext(Records::kStructureContext);
    structure.Attach(nullptr);
    EXPECT_FALSE(structure.IsOpen()) << "left open in the rack only";

    Tessaline::PluginEditorKeeper again(module);
    again.SetContext(Records::kRackContext);
    again.Attach(nullptr);
    ASSERT_TRUE(again.IsOpen());
    const ::Window handle = NativeHandle(module.GetEditorWindow());
    EXPECT_TRUE(Wait([&] { return ScreenPlace(own, handle) == std::make_pair(300, 210); }))
        << "at " << ScreenPlace(own, handle).first << ", " << ScreenPlace(own, handle).second;
    again.Close();
}

// Reads the ratio, then "W H" and the RGB bytes of the view as drawn with its module on and
// then as drawn with it bypassed; prints how many channel values of at least 50 were
// compared and how many of them are off ratio x value by more than 2.
const char* const kDimModel = R"(
import sys
import numpy as np
v = sys.stdin.buffer.read().split(b' ', 3)
ratio, W, H = float(v[0]), int(v[1]), int(v[2])
both = np.frombuffer(v[3], dtype=np.uint8).astype(np.float64)
on, off = both[:W * H * 3], both[W * H * 3:]
bright = on >= 50
print(int(np.count_nonzero(bright)), int(np.count_nonzero(np.abs(off[bright] - ratio * on[bright]) > 2)))
)";

// A plug-in module's view alone in a window over black, read back from the canvas.
class PluginViewMesa : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpKitDialogs(home.Native("support/"));
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("numpy", "python3-numpy"));
    }
    void TearDown() override
    {
        if (window.Get())
            window->Core::Window::SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        if (!view.IsNull()) view->Detach();
        view = nullptr;
        CloseShown();
        MesaFixture::TearDown();
    }
    Plugin& Hosted(const std::string& name, Testing::FakePluginSpec spec = {})
    {
        Plugin* module = Plugin::Create(*patch.network);
        module->Attach(patch.network->GetRoot().GetOwnAccess());
        const std::string path = host.root.Native(name);
        host.root.Write(name, "plug-in");
        formats.Describe(path, spec);
        module->Open(ToWString(ArrayViewOfType<const char>(path.data(), u32(path.size()))).GetView(), Key(spec.format),
                     ArrayViewOfType<const u8>(spec.id.data(), u32(spec.id.size())));
        return *module;
    }
    // The canvas's RGB bytes once settled.
    std::string Settled() { return SettledCanvas(kViewWidth); }
    // The view's pixels with its module on and then bypassed, against the ratio.
    std::string Dimmed(Plugin& module, Tessaline::Engine::iBypass& bypass, float ratio)
    {
        OpenShown(kViewWidth, kViewHeight);
        if (HasFailure()) return "no window";
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        view = Reference<Tessaline::PluginViewImpl>(&static_cast<Tessaline::PluginViewImpl&>(Tessaline::CreatePluginView(module)));
        window->Core::Window::SetContent(*view);
        bypass.Enable(true);
        view->OnUpdate();
        const std::string on = Settled();
        bypass.Enable(false);
        view->OnUpdate();
        const std::string off = Settled();
        std::ostringstream input;
        input << ratio << ' ' << kViewWidth << ' ' << kViewHeight << ' ' << on << off;
        return Testing::PythonOutput(kDimModel, input.str());
    }
    static constexpr int kViewWidth = 480, kViewHeight = 320;
    Testing::TempFolder home;
    Testing::FakePluginHost host;
    Testing::FakePluginFormats formats;
    EngineTest::Patch patch;
    Reference<Tessaline::Engine::PluginRegistry> registry{&Tessaline::Engine::PluginRegistry::Aquire(true)};
    Reference<Tessaline::PluginViewImpl> view;
};

TEST_F(PluginViewMesa, ABypassedEffectDrawsAtThirtyFivePercent)
{
    Plugin& effect = Hosted("Effect.so");
    auto* bypass = Quib::FindInterface<Tessaline::Engine::iBypass>(effect);
    ASSERT_NE(bypass, nullptr) << "an effect module offers its bypass";
    const std::string result = Dimmed(effect, *bypass, 0.35f);
    std::istringstream counts(result);
    int compared = 0, off = -1;
    counts >> compared >> off;
    EXPECT_GT(compared, 10000) << "the view draws: " << result;
    EXPECT_EQ(off, 0) << "every value dims to 0.35 of itself: " << result;
}
} // namespace
