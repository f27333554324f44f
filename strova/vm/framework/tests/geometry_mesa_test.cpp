// A script's graphic drawn by the GLX renderer on Mesa's software rasteriser, read back from
// the window's canvas.
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "strova/vm/framework/tests/bound_fixture.h"

#include "strova/glx/tests/mesa_fixture.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/value_types.h"

#include "testing/temp_folder.h"

#include <cstdio>
#include <cstdlib>

namespace CompilerTesting
{
namespace
{
// What the script hands to "Keep": the graphic the test draws, and the points it came from.
std::vector<float>& KeptPoints()
{
    // Holds x and y in turn, two floats a point and six a triangle, which is the layout
    // CoverageModel reshapes. It lives as long as the process, so TearDown has to empty it between
    // tests.
    static std::vector<float> points;
    return points;
}
Reference<System::Graphic>& Kept()
{
    // Created on the first call and kept until the process ends. TearDown must therefore let go of
    // the graphic, or it would outlive the renderer that made it.
    static Reference<System::Graphic> graphic;
    return graphic;
}
// Takes a reference of its own, so the graphic is still there to draw once the script has
// finished.
void Keep(System::Graphic& graphic) { Kept() = Reference<System::Graphic>(&graphic); }
void KeepPoint(float x, float y)
{
    KeptPoints().push_back(x);
    KeptPoints().push_back(y);
}

struct DrawingScripts : BoundScripts
{
    DrawingScripts()
    {
        // The value types go in first: BindGeometry needs the number that BindValueTypes returns.
        const u32 space = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindGeometry(*environment, space);
        VD::BindFast<&Keep>(*environment, "Keep");
        VD::BindFast<&KeepPoint>(*environment, "KeepPoint");
    }
};

class GeometryMesa : public RazTest::MesaFixture
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which brings up the library with this configuration. The
        // tests decide whole pixels as lit or dark, and blended edges would spoil that.
        configuration.Insert(System::Renderer::kAntiAliasingKey, 0u);
        MesaFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the next line could use a library that was never made.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        // The window's size is repeated as 100 in the pixel loops, the byte counts and the Python
        // model; they have to change together.
        Open(100, 100);
        scripts = std::make_unique<DrawingScripts>();
    }
    void TearDown() override
    {
        // The graphic is released before the base TearDown takes the renderer down.
        Kept() = Reference<System::Graphic>();
        KeptPoints().clear();
        scripts.reset();
        MesaFixture::TearDown();
    }

    // Draws the kept graphic in the colour over black and counts the pixels whose channels
    // differ by more than one from what expect gives.
    int WrongPixels(const System::Colour& colour, std::function<int(int x, int y)> expect)
    {
        // The bitmap handed to the callback is not used: each call draws the graphic anew and
        // exports the canvas itself.
        return WrongAfterFrame(100, 100, [&](const System::ExportedBitmap&) {
            {
                // The inner block ends this Context before the second one is taken for reading
                // back.
                RAZ::Core::Context access;
                window->GetCanvas().SetCurrent();
                lib->renderer->Clear(System::Colour{0, 0, 0, 1});
                Kept()->Render(System::Transform{}, colour);
                window->GetCanvas().Flush();
            }
            RAZ::Core::Context access;
            const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
            const Array<u8>& bytes = Get<1>(bitmap);
            // Too few bytes give -1, which can never equal the expected count of 0, so a failed
            // export does not pass as a perfect picture.
            if (bytes.GetSize() < 100u * 100u * 3u) return -1;
            int wrong = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x)
                {
                    // Rows follow one another without padding at three bytes a pixel: pixel (10,
                    // 10) starts at byte 3 * 1010 = 3030.
                    const u8* p = bytes.GetData() + 3 * (y * 100 + x);
                    const int e = expect(x, y);
                    for (int k = 0; k < 3; ++k)
                        if (std::abs(p[k] - e) > 1)
                        {
                            ++wrong;
                            // One differing channel is enough, so a pixel counts once however many
                            // of its channels are off.
                            break;
                        }
                }
            return wrong;
        });
    }

    std::unique_ptr<DrawingScripts> scripts;
};

TEST_F(GeometryMesa, ARectanglesGraphicLightsExactlyItsPixels)
{
    ASSERT_EQ(scripts->Outcome("Array@RAZ::Point a; RAZ::Rect r; r.point.x = 10.0f; r.point.y = 10.0f; r.size.w = 20.0f;"
                               "r.size.h = 20.0f; RAZ::AddRect(a, r); Keep(new RAZ::Graphic(a)); Emit(1);"),
              std::vector<std::string>{"1"});
    ASSERT_TRUE(Kept().Get());
    // Chosen so that a lit channel reads back as 200, give or take the one step that WrongPixels
    // allows for rounding.
    const float grey = 200.0f / 255.0f;
    EXPECT_EQ(WrongPixels(System::Colour{grey, grey, grey, 1},
                          [](int x, int y) { return x >= 10 && x < 30 && y >= 10 && y < 30 ? 200 : 0; }),
              0);
}
// The pixels whose centres numpy finds inside one of the triangles, row by row, as 0 and 1.
std::string CoverageModel(const std::vector<float>& points)
{
    // The folder is local, so the points file exists until Shell has returned.
    Testing::TempFolder folder;
    std::string list;
    for (float v : points)
        list += std::to_string(v) + " ";
    folder.Write("points", list);
    // For each triangle, d gives the side of an edge on which every pixel centre lies. A centre is
    // inside when all three signs agree, in either direction, so the triangles' winding does not
    // matter. The grid has y as its first axis, so the flattened text is indexed as y * 100 + x.
    const std::string command =
        "/usr/bin/python3 -c \"import numpy as n, sys; p = n.loadtxt(sys.argv[1]).reshape(-1, 3, 2);"
        "y, x = n.mgrid[0:100, 0:100] + 0.5; m = n.zeros((100, 100), bool)\n"
        "for a, b, c in p:\n"
        "  d = lambda u, v: (v[0]-u[0])*(y-u[1]) - (v[1]-u[1])*(x-u[0])\n"
        "  s = [d(a, b), d(b, c), d(c, a)]\n"
        "  m |= ((s[0] >= 0) & (s[1] >= 0) & (s[2] >= 0)) | ((s[0] <= 0) & (s[1] <= 0) & (s[2] <= 0))\n"
        "print(''.join('1' if v else '0' for v in m.ravel()), end='')\" " + folder.Native("points");
    return Shell(command);
}

TEST_F(GeometryMesa, AnEllipsesGraphicLightsWhatTheCoverageModelOfItsTrianglesLights)
{
    // The 240 points are 80 triangles. KeepPoint hands the same points to the model that the
    // graphic was built from, so the comparison tests the drawing and not the shape of the
    // ellipse.
    ASSERT_EQ(scripts->Outcome("Array@RAZ::Point a; RAZ::Rect r; r.point.x = 20.0f; r.point.y = 30.0f; r.size.w = 40.0f;"
                               "r.size.h = 40.0f; RAZ::AddEllipse(a, r); Keep(new RAZ::Graphic(a));"
                               "foreach (p : a) KeepPoint(p.x, p.y); Emit(a.GetSize());"),
              std::vector<std::string>{"240"});
    const std::string model = CoverageModel(KeptPoints());
    // Checked before lit indexes the string; if numpy does not load, the script prints no model.
    ASSERT_EQ(model.size(), 100u * 100u) << "python3-numpy is needed (scripts/setup)";
    // Inside or outside by the model, except within a pixel of the model's edge, where either is right.
    auto lit = [&](int x, int y) { return x >= 0 && x < 100 && y >= 0 && y < 100 && model[y * 100 + x] == '1'; };
    // Compares a pixel with its eight neighbours; places outside the window count as unlit.
    auto edge = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (lit(x + dx, y + dy) != lit(x, y)) return true;
        return false;
    };
    // Starts at -1 so that the loop is entered and a run without a finished comparison cannot
    // pass.
    int wrong = -1;
    // Draws up to 50 times, 20 ms apart, and stops at the first frame without a wrong pixel, which
    // gives the window about a second to become ready.
    for (int attempt = 0; attempt < 50 && wrong != 0; ++attempt)
    {
        if (attempt) usleep(20000);
        Pump();
        {
            RAZ::Core::Context access;
            window->GetCanvas().SetCurrent();
            lib->renderer->Clear(System::Colour{0, 0, 0, 1});
            Kept()->Render(System::Transform{}, System::Colour{1, 1, 1, 1});
            window->GetCanvas().Flush();
        }
        RAZ::Core::Context access;
        const System::ExportedBitmap bitmap = window->GetCanvas().ExportBitmap();
        const Array<u8>& bytes = Get<1>(bitmap);
        ASSERT_GE(bytes.GetSize(), 100u * 100u * 3u);
        // Counts afresh for each frame, so only the last one drawn decides the result.
        wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
            {
                if (edge(x, y)) continue;
                // The graphic is white on black, so the red channel alone tells lit from dark.
                const bool on = bytes[3 * (y * 100 + x)] > 127;
                if (on != lit(x, y)) ++wrong;
            }
    }
    EXPECT_EQ(wrong, 0);
}
} // namespace
} // namespace CompilerTesting
