// A Text layer's line on Mesa's software rasteriser, against python3-freetype's coverage of the
// same font file placed at the layer's pen positions with numpy.
#include "strova/core/convert.h"
#include "strova/glx/font.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/text_layer.h"
#include "strova/glx/value_parsers.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using Strova::RAZ::Detail::TextLayer;
using FontBase = Strova::RAZ::Detail::Font;
using Layer = Strova::RAZ::Detail::Layer;

// The oracle script and Draw both load this one file, so the two sides rasterise the same
// outlines. Without it the script fails, and the message in Expected shows why.
const char* const kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Draws one layer for the window's container with the state it was aligned with.
class LayerBlock : public Core::Renderer
{
public:
    LayerBlock(const TextLayer& textLayer, Strova::Object& layerState) : layer(textLayer), state(layerState) {}
    void OnDraw(Core::Matrix& matrix, RAZ::Object& object, bool) override
    {
        // The count ends up in the failure message, where zero draws tells a block that was not
        // drawn from one that drew wrong pixels.
        ++draws;
        layer.OnDraw(matrix, object.size, state, false);
    }
    int draws = 0;
    // Both members are references, so the layer and its state must outlive the block. Draw keeps
    // them in References declared before it.
    const TextLayer& layer;
    Strova::Object& state;
};

class TextMesaTest : public MesaFixture
{
protected:
    // Gives 64 * 32 coverage values from 0 to 255, row by row, or fewer when the script fails; the
    // caller has to check the size. The pen starts at x, and y is the baseline: a glyph whose
    // bitmap_top is 9 on baseline 20 has its first row at 11. y must be a whole number, because it
    // is written as it is and becomes part of a numpy index.
    std::vector<int> Expected(float x, float y, const char* text, int blurred)
    {
        std::ostringstream script;
        // The size 768 is in 64ths of a point, so at 72 dpi it gives 12 pixels, the size Draw asks
        // for. Overlaps compose as g + img * (1 - g), so 0.5 over 0.5 gives 0.75. The blur lays
        // four diagonal copies for each of four distances over one another, sixteen in all, and
        // the line goes on top. With n * dy = -2 the slices copy rows 2 to 31 onto rows 0 to 29;
        // what leaves the image is dropped. Unblurred, a stays zero and the last step gives the
        // plain line.
        script << "import freetype, numpy\n"
               << "face = freetype.Face('" << kRoboto << "')\nface.set_char_size(768, 768, 72, 72)\n"
               << "a = numpy.zeros((32, 64))\npen = " << x << "\n"
               << "def over(img, g, x0, y0):\n"
               << "    for r in range(g.shape[0]):\n"
               << "        for c in range(g.shape[1]):\n"
               << "            X, Y = x0 + c, y0 + r\n"
               << "            if 0 <= X < 64 and 0 <= Y < 32:\n"
               << "                img[Y, X] = g[r, c] + img[Y, X] * (1 - g[r, c])\n"
               << "line = numpy.zeros((32, 64))\n"
               << "for ch in '" << text << "':\n"
               << "    face.load_char(ch, 0x10020)\n"
               << "    adv = face.glyph.metrics.horiAdvance >> 6\n"
               << "    face.glyph.render(freetype.FT_RENDER_MODES['FT_RENDER_MODE_NORMAL'])\n"
               << "    b = face.glyph.bitmap\n"
               << "    g = numpy.array(b.buffer, dtype=float).reshape(b.rows, b.pitch)[:, :b.width] / 255.0\n"
               << "    over(line, g, int(pen) + face.glyph.bitmap_left, " << y << " - face.glyph.bitmap_top)\n"
               << "    pen += adv\n"
               << "if " << blurred << ":\n"
               << "    for n, w in ((1, 1.0), (2, 0.5), (3, 0.25), (4, 0.125)):\n"
               << "        for dx, dy in ((-1, -1), (-1, 1), (1, 1), (1, -1)):\n"
               << "            s = numpy.zeros((32, 64))\n"
               << "            ys, xs = slice(max(0, n * dy), 32 + min(0, n * dy)), slice(max(0, n * dx), 64 + min(0, n * dx))\n"
               << "            yd, xd = slice(max(0, -n * dy), 32 + min(0, -n * dy)), slice(max(0, -n * dx), 64 + min(0, -n * dx))\n"
               << "            s[ys, xs] = line[yd, xd] * w\n"
               << "            a = s + a * (1 - s)\n"
               << "a = line + a * (1 - line)\n"
               << "print(' '.join(str(int(round(v * 255))) for v in a.flatten()))\n";
        // The process id keeps test processes that run side by side from overwriting each other's
        // script.
        const std::string path = ::testing::TempDir() + "/text_mesa_" + std::to_string(::getpid()) + ".py";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Python opens it.
        std::ofstream(path) << script.str();
        // Unsetting FREETYPE_PROPERTIES keeps the caller's environment from changing how the
        // oracle's FreeType rasterises. Standard error joins the output so that a traceback
        // reaches the failure message.
        std::FILE* pipe = ::popen(("env -u FREETYPE_PROPERTIES /usr/bin/python3 " + path + " 2>&1").c_str(), "r");
        std::string all;
        char buffer[1 << 16];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            all += buffer;
        // A pipe that did not open counts as -1. The check does not stop the function, so the
        // script is still removed and whatever was parsed is returned.
        EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << "the oracle failed (python3-freetype, python3-numpy): " << all;
        std::remove(path.c_str());
        std::istringstream in(all);
        std::vector<int> values;
        // Reading stops at the first word that is not a number, so a traceback gives an empty list
        // and Draw's size check catches it.
        for (int v; in >> v;)
            values.push_back(v);
        return values;
    }

    // The worst channel difference from the expectation, the frame read back from the screen.
    int Draw(const char* layerString, const char* text, int blurred)
    {
        // The window has the size of the script's arrays, so pixel i of the frame matches value i
        // of the expectation.
        Open(64, 32);
        // On opaque black nothing of the background adds to a channel, so the line's blended
        // channels can be compared with the script's coverage directly.
        window->SetBackgroundColour(Colour(0, 0, 0, 1));
        std::ifstream in(kRoboto, std::ios::binary);
        const std::vector<u8> bytes(std::istreambuf_iterator<char>(in), {});
        FontBase::FaceDesc face;
        face.size = Size(12, 12);
        face.render = 1;
        face.antialias = true;
        face.data = new (*Strova::Detail::kStandardAllocator)
            ObjectOf<Array<u8>>(Array<u8>(ArrayViewOfType<const u8>(bytes.data(), u32(bytes.size()))));
        FontBase* font = FontBase::Retrieve(ArrayViewOfType<const FontBase::FaceDesc>(&face, 1));
        Reference<StyleSheet, false> sheet(new (*Strova::Detail::kStandardAllocator) StyleSheet(1.0f));
        // The layer string names its font as roboto, so the font has to be in the sheet under that
        // key before Layer::Create gets the sheet.
        sheet->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<FontBase>::value), Key("roboto")),
                             Reference<Strova::Object>(font));
        Layer::Arguments arguments;
        const std::string s(layerString);
        Strova::RAZ::Detail::ParseFunction(Strova::RAZ::Detail::ByteView(s.data(), u32(s.size())), arguments);
        Reference<Layer, false> layer(&Layer::Create(Key("Text"), *sheet, arguments));
        const TextLayer& textLayer = static_cast<const TextLayer&>(*layer);


        RAZ::Object& object = *window->container;
        object.size = Size(64, 32);
        Reference<RAZ::Text> value(new (*Strova::Detail::kStandardAllocator) RAZ::Text());
        const std::string narrow(text);
        value->SetValue(Array<wchar_t>(Strova::ToWString(ArrayViewOfType<const char>(narrow.data(), u32(narrow.size())))));
        // The layer calls below take the object and not the string, so the text has to be stored
        // on it before the state is created and measured.
        object.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()), Reference<Strova::Object>(value.Get()));
        Reference<Strova::Object, false> state;
        Point origin;
        {
            Core::Context access;
            state = textLayer.CreateState(object);
            Size size(0, 0);
            bool wrap = false;
            float required = 0;
            // Measuring comes before aligning, and the lines are read after both. The context
            // covers these calls and ends before the first frame is run.
            textLayer.OnAccommodate(object, state, size, wrap);
            textLayer.OnAlign(object, state, required);
            auto& lines = static_cast<TextLayer::ObjectProperties&>(*state.GetObject()).lines;
            EXPECT_EQ(lines.GetSize(), 1u);
            // The expectation starts from the origin the layer itself chose. The comparison
            // therefore covers glyph shapes, advances and blending, but not whether that origin is
            // the right one.
            origin = static_cast<const Strova::RAZ::Detail::Freetype::Texture&>(*lines[0]).origin;
        }
        const std::vector<int> expected = Expected(origin.x, origin.y, text, blurred);
        EXPECT_EQ(expected.size(), 64u * 32u);
        // The loops below index expected up to 64 * 32 - 1, so a short list must not reach them.
        // 255 is beyond the limit of both tests.
        if (expected.size() != 64u * 32u) return 255;
        LayerBlock block(textLayer, *state.GetObject());
        // The first frame lays the window out and gives the container its style's renderer.
        Core::desktop->OnClock(nullptr);
        // This has to follow the first frame, which would otherwise replace the block with the
        // style's renderer.
        object.SetRenderer(block, 0);
        Core::desktop->OnClock(nullptr);
        int worst = 0;
        std::string report;
        WrongAfterFrame(64, 32,
                        [&](const System::ExportedBitmap& bitmap)
                        {
                            const Array<u8>& got = Get<1>(bitmap);
                            // Reset on entry, so that the result belongs to the frame just read
                            // and not to an earlier call.
                            worst = 0;
                            // The frame holds three bytes per pixel, and all three are compared
                            // with the same coverage value.
                            for (u32 i = 0; i < 64 * 32; ++i)
                                for (u32 c = 0; c < 3; ++c)
                                    worst = std::max(worst, std::abs(int(got[3 * i + c]) - expected[i]));
                            if (worst > 2)
                            {
                                long sumGot = 0, sumExpected = 0;
                                std::string where;
                                // The sums and the position use the first channel alone, so a
                                // difference in the other two leaves the position empty. Pixel 130
                                // is reported as "2,2": column 130 % 64, row 130 / 64.
                                for (u32 i = 0; i < 64 * 32; ++i)
                                {
                                    sumGot += got[3 * i];
                                    sumExpected += expected[i];
                                    if (where.empty() && std::abs(int(got[3 * i]) - expected[i]) > 2)
                                        where = std::to_string(i % 64) + "," + std::to_string(i / 64);
                                }
                                report = "screen sum " + std::to_string(sumGot) + ", expected " + std::to_string(sumExpected) +
                                         ", first difference at " + where;
                            }
                            return worst > 2 ? 1 : 0;
                        });
        EXPECT_LE(worst, 2) << report << " after " << block.draws << " draws";
        // The block is a local, so the container must stop pointing at it before this function
        // returns.
        object.SetRenderer(lib->nullRenderer, 0);
        {
            Core::Context access;
            // The state goes before the layer it was made by, and the font cache is cleared last,
            // when this function's references to both are gone.
            state = Reference<Strova::Object, false>();
            layer = Reference<Layer, false>();
            lib->fonts.Clear();
        }
        return worst;
    }
};

TEST_F(TextMesaTest, ALineShowsTheFontsCoverageAtItsPenPositions)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    // Draw itself accepts a difference of 2; the plain line is held to 1, so a worst value of 2
    // passes there and fails here.
    EXPECT_LE(Draw("Text(font: roboto; colour: 255)", "Hello", 0), 1);
}

TEST_F(TextMesaTest, ABlurredLineComposesItsSixteenPassesBeneathTheLine)
{
    ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
    // The flag 1 turns on the script's blur loop to match blur: 1 in the layer string; the two
    // have to be changed together.
    EXPECT_LE(Draw("Text(font: roboto; colour: 255; blur: 1)", "Hello", 1), 2);
}
} // namespace
} // namespace RazTest
