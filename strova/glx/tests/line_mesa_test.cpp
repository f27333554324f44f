// Line layers drawn through their OnDraw into a window canvas on Mesa, "Anti-Aliasing" 0.
#include "strova/glx/line_layer.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/value_parsers.h"

#include <algorithm>
#include <functional>
#include <string>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

// Draws one layer over a 10 x 10 object at (3, 3).
class LayerRenderer : public Core::Renderer
{
public:
    void OnDraw(Core::Matrix& matrix, RAZ::Object&, bool) override
    {
        const Point offset = matrix.offset;
        matrix.offset = Point(offset.x + 3, offset.y + 3);
        layer->OnDraw(matrix, Size(10, 10), Strova::Detail::gNullObject, false);
        matrix.offset = offset;
    }
    Reference<Layer, false> layer;
};

class LineMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        configuration.Retrieve(System::Renderer::kAntiAliasingKey) = 0;
        MesaFixture::SetUp();
    }
    Reference<Layer, false> Line(const std::string& arguments)
    {
        text = "Line(" + arguments + ")";
        Arguments args;
        ParseFunction(ByteView(text.data(), static_cast<u32>(text.size())), args);
        return Reference<Layer, false>(&LineLayer::Create(*Strova::Detail::NullInstance<Style>::instance, args));
    }
    // The pixels of the bitmap that differ from lit(x, y).
    static int Differ(const System::ExportedBitmap& bitmap, const std::function<bool(int, int)>& lit, int side)
    {
        const Array<u8>& bytes = Get<1>(bitmap);
        if (bytes.GetSize() != static_cast<u32>(3 * side * side)) return -1;
        int wrong = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                wrong += (bytes[3 * (y * side + x)] == 255) != lit(x, y);
        return wrong;
    }
    // The pixels that differ from lit(x, y) once the server shows the frame.
    int WrongPixels(const std::function<bool(int, int)>& lit, int side = 16)
    {
        // The canvas is 16 points wide at every density; side counts device pixels.
        return WrongAfterFrame(16, 16, [&](const System::ExportedBitmap& bitmap) { return Differ(bitmap, lit, side); });
    }
    std::string text;
};

TEST_F(LineMesaTest, HairlinesLightOneColumnOfDevicePixels)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    lib->densityFactor = 1;
    Open(16, 16);
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    Core::desktop->OnClock(nullptr);
    LayerRenderer renderer;
    window->container->SetRenderer(renderer, 0);
    auto inBox = [](int y) { return y >= 3 && y < 13; };
    struct Case
    {
        std::string args;
        std::function<bool(int, int)> lit;
    };
    const std::vector<Case> cases = {
        {"", [&](int x, int y) { return x == 3 && inBox(y); }},
        {"position: far", [&](int x, int y) { return x == 12 && inBox(y); }},
        {"axis: y", [&](int x, int y) { return y == 3 && x >= 3 && x < 13; }},
        {"position: far; width: 2", [&](int x, int y) { return (x == 11 || x == 12) && inBox(y); }},
    };
    for (const Case& c : cases)
    {
        renderer.layer = Line(c.args);
        // A frame is drawn only after a change.
        window->container->SetRenderer(lib->nullRenderer, 0);
        window->container->SetRenderer(renderer, 0);
        Core::desktop->OnClock(nullptr);
        EXPECT_EQ(WrongPixels(c.lit), 0) << c.args;
    }
    // Dotted: every other pixel of the column, whichever phase the stipple starts on.
    renderer.layer = Line("dotted: 1");
    window->container->SetRenderer(lib->nullRenderer, 0);
    window->container->SetRenderer(renderer, 0);
    Core::desktop->OnClock(nullptr);
    const int wrong = WrongAfterFrame(16, 16, [&](const System::ExportedBitmap& bitmap) {
        const int even = Differ(bitmap, [&](int x, int y) { return x == 3 && inBox(y) && y % 2 == 1; }, 16);
        const int odd = Differ(bitmap, [&](int x, int y) { return x == 3 && inBox(y) && y % 2 == 0; }, 16);
        return std::min(even, odd);
    });
    EXPECT_EQ(wrong, 0) << "every other pixel of column 3";
    window->container->SetRenderer(lib->nullRenderer, 0);
}
TEST_F(LineMesaTest, AtDensityTwoHairlinesStayOneDevicePixelWide)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    lib->densityFactor = 2;
    Open(16, 16, 2);
    window->SetBackgroundColour(Colour(0, 0, 0, 1));
    Core::desktop->OnClock(nullptr);
    LayerRenderer renderer;
    // The object spans device pixels 6 to 25; the hairlines lie half a device pixel inside.
    auto inBox = [](int v) { return v >= 6 && v < 26; };
    for (const auto& [args, column] : std::vector<std::pair<std::string, int>>{{"", 6}, {"position: far", 25}})
    {
        renderer.layer = Line(args);
        window->container->SetRenderer(lib->nullRenderer, 0);
        window->container->SetRenderer(renderer, 0);
        Core::desktop->OnClock(nullptr);
        EXPECT_EQ(WrongPixels([&](int x, int y) { return x == column && inBox(y); }, 32), 0) << args;
    }
    window->container->SetRenderer(lib->nullRenderer, 0);
}
} // namespace
} // namespace RazTest
