// Shape layers drawn into a window canvas on Mesa, "Anti-Aliasing" 0, against numpy models
// of their layer strings (shapes_expect.py).
#include "strova/glx/shape_layers.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/value_parsers.h"
#include "testing/source_dir.h"

#include <optional>
#include <sstream>
#include <string>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

class ShapesMesaTest : public MesaFixture
{
protected:
    static constexpr int kSide = 280;

    void SetUp() override
    {
        configuration.Retrieve(System::Renderer::kAntiAliasingKey) = 0;
        MesaFixture::SetUp();
    }
    // The numpy model's expected red values, one per device pixel (-1: either).
    static std::vector<double> Expected(const std::string& layer, float w, float h, int density)
    {
        std::ostringstream input;
        input << layer << "\n" << kSide << " " << kSide << " 10 10 " << w << " " << h << " " << density << "\n";
        return Testing::PythonNumbers("import runpy\nrunpy.run_path('" + std::string(Testing::SourceDir()) +
                                      "/strova/glx/tests/shapes_expect.py')\n",
                                      input.str());
    }
    // Draws the layer on a w x h object and counts the pixels off the model by more than the
    // tolerance.
    int Wrong(const std::string& layer, float w, float h, int density, int tolerance)
    {
        // Graphics are made and freed with the renderer's context current.
        {
            Core::Context access;
            text = layer;
            Arguments args;
            const ByteView kind = ParseFunction(ByteView(text.data(), static_cast<u32>(text.size())), args);
            drawer->Set(Layer::Create(KeyOf(kind), *Strova::Detail::NullInstance<Style>::instance, args), w, h);
        }
        const std::vector<double> want = Expected(layer, w, h, density);
        const int side = kSide * density;
        if (want.size() != static_cast<std::size_t>(side * side)) return -1;
        return WrongInFrames(*drawer, kSide, kSide, [&](const System::ExportedBitmap& bitmap) {
            const Array<u8>& bytes = Get<1>(bitmap);
            if (bytes.GetSize() != static_cast<u32>(3 * side * side)) return -1;
            int wrong = 0;
            for (int i = 0; i < side * side; ++i)
                wrong += want[i] >= 0 && std::abs(bytes[3 * i] - want[i]) > tolerance;
            return wrong;
        });
    }
    void Start(int density)
    {
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        lib->densityFactor = static_cast<float>(density);
        drawer.emplace();
        Open(kSide, kSide, density);
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        drawer.reset();
        MesaFixture::TearDown();
    }
    struct Case
    {
        std::string layer;
        float w, h;
        int tolerance;
    };
    // Made after the library, like every toolkit object.
    std::optional<LayerDrawer> drawer;
    std::string text;
};

TEST_F(ShapesMesaTest, ShapesMatchTheirModels)
{
    Start(1);
    if (HasFatalFailure()) return;
    const std::vector<Case> cases = {
        {"Fill(colour: 48)", 100, 30, 0},
        {"Fill(size: 24,auto; align: right; colour: 48)", 100, 30, 0},
        {"Fill(indent: 2,-1; colour: 255,128)", 100, 30, 1},
        {"Gradient(from: 0; to: 255)", 256, 30, 1},
        {"Gradient(from: 0; to: 255; axis: y)", 30, 256, 1},
        {"Gradient()", 50, 30, 0},
        {"Fill(corner: 8)", 40, 40, 0},
        {"Border(colour: 96)", 100, 30, 0},
        {"Border(colour: 96; width: 1,0)", 100, 30, 0},
        {"CircleFill()", 40, 40, 0},
        {"TriFill(direction: bottom; size: 8,6; align: center; colour: 128)", 20, 20, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wrong(c.layer, c.w, c.h, 1, c.tolerance), 0) << c.layer;
}

// Lines at both densities: the hairline is one device pixel at the object's edge.
class ShapesMesaLines : public ShapesMesaTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(ShapesMesaLines, LightTheirEdge)
{
    Start(GetParam());
    if (HasFatalFailure()) return;
    for (const std::string layer : {"Line()", "Line(position: far)", "Line(axis: y; position: far)",
                                    "Line(indent: 0,4; position: far)"})
        EXPECT_EQ(Wrong(layer, 20, 30, GetParam(), 0), 0) << layer;
}

INSTANTIATE_TEST_SUITE_P(Densities, ShapesMesaLines, ::testing::Values(1, 2));
} // namespace
} // namespace RazTest
