// Vector icons, shadows, bar graphs and box grids drawn into a window canvas on Mesa,
// "Anti-Aliasing" 0, against numpy models (meter_expect.py). The shadow model's values are
// the blends at pixel centres; the others are exact.
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/value_parsers.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/source_dir.h"

#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

// The canvas side, and where LayerDrawer puts the object's corner.
constexpr int kSide = 128, kAt = 10;

// Draws one layer at a time on a real window and counts the pixels that disagree with a numpy
// model of the same picture. SetUp serves the files and opens the window once; Wrong may then be
// called many times in a test, each call putting a new layer into the same drawer.
class MeterMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        SetUpUnsmoothed();
        // A fatal failure inside SetUpUnsmoothed returns only from that function, so without this
        // check the set-up would go on with nothing to draw on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
        // The icon file is binary, so Python prints it as hex digits and the loop below turns them
        // back into bytes.
        const std::string icons = Testing::PythonOutput(
            "import sys, runpy\n"
            "v = runpy.run_path('" + std::string(Testing::SourceDir()) + "/strova/glx/tests/vector_file.py')\n"
            "print(v['file_bytes']([('play', 20, 20, [[('type', 'Fill'), ('size', '12'), ('align', 'centre')]])]).hex())\n");
        std::string bytes;
        // Two digits make one byte, and the bound i + 1 < size skips a lone last character such as
        // the line end: "0aff" with a newline has size 5 and gives the bytes 0x0a and 0xff.
        for (std::size_t i = 0; i + 1 < icons.size(); i += 2) bytes.push_back(char(std::stoi(icons.substr(i, 2), nullptr, 16)));
        sheetFiles[L"icons.dat"] = bytes;
        sheetFiles[L"s.txt"] = "@VectorSet icons: { path: \"icons.dat\"; };\n";
        MemoryLocator::Serve(*files, sheetFiles);
        drawer.emplace();
        Open(kSide, kSide);
        // The first frame readies the renderer for graphics made outside a draw.
        Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        // The container gets the null renderer before the drawer is destroyed, so that it does not
        // go on using what is about to go.
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        if (pool.Get())
        {
            Core::Context access;
            // The drawer holds a layer made from a pooled style sheet, so it is released before
            // the pool is flushed, and while the context is held.
            drawer.reset();
            File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        MesaFixture::TearDown();
    }
    // The pixels whose red differs from the model by more than the tolerance (or whose
    // channels differ), for the layer on a w x h object over the background.
    int Wrong(const std::string& layer, float w, float h, const char* model, const Colour& background, int tolerance,
              const std::function<void(RAZ::Object&)>& prepare = nullptr)
    {
        window->SetBackgroundColour(background);
        {
            Core::Context access;
            // Kept in a member because ParseFunction is handed only a pointer and a size: the
            // characters stay in place after this block ends, until the next call replaces them.
            text = layer;
            Arguments args;
            const ByteView kind = ParseFunction(ByteView(text.data(), static_cast<u32>(text.size())), args);
            const StyleSheet& sheet =
                RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"s.txt"), 1.0f, IDE::Client::GetNull());
            Layer& made = Layer::Create(KeyOf(kind), sheet, args);
            // Measured first, for the layers that make their state there.
            drawer->Set(*new (*Strova::Detail::kStandardAllocator) NullLayer(), w, h);
            // The object already has its size here and the real layer does not exist yet, so
            // whatever prepare stores is there when CreateState and the measuring calls look for
            // it.
            if (prepare) prepare(*drawer->target);
            drawer->layer = Reference<Layer, false>(&made);
            drawer->state = made.CreateState(*drawer->target);
            // The results of measuring and aligning are dropped: the calls are made for what they
            // leave in the state, and the object keeps the size w x h.
            Size measured = drawer->target->size;
            bool unused = false;
            float value = 0;
            made.OnAccommodate(*drawer->target, drawer->state, measured, unused);
            made.OnAlign(*drawer->target, drawer->state, value);
        }
        std::ostringstream request;
        // The request reads like "grid 128 10 10". It carries neither the object's size nor the
        // background, so a caller's w, h and background have to agree with what the model assumes
        // for that name.
        request << model << " " << kSide << " " << kAt << " " << kAt;
        const std::vector<double> want = Testing::PythonNumbers(
            "import runpy\nrunpy.run_path('" + std::string(Testing::SourceDir()) + "/strova/glx/tests/meter_expect.py')\n", request.str());
        // A count of wrong pixels is never negative, so -1 marks a picture or model of the wrong
        // length and still fails a comparison with 0.
        if (want.size() != static_cast<std::size_t>(kSide * kSide)) return -1;
        return WrongInFrames(*drawer, kSide, kSide,
                             [&](const System::ExportedBitmap& bitmap)
                             {
                                 const Array<u8>& got = Get<1>(bitmap);
                                 if (got.GetSize() != want.size() * 3) return -1;
                                 int wrong = 0;
                                 // A negative model value leaves the brightness of that pixel
                                 // open, but its three channels must still be equal. With a
                                 // tolerance of 2 and a wanted 128, a red of 130 passes and 131
                                 // counts as wrong.
                                 for (u32 i = 0; i < want.size(); ++i)
                                     wrong += (want[i] >= 0 && std::abs(got[3 * i] - want[i]) > tolerance) || got[3 * i] != got[3 * i + 1] ||
                                              got[3 * i] != got[3 * i + 2];
                                 return wrong;
                             });
    }

    MemoryLocator::Files sheetFiles;
    // Optional so that it can be made after the files are served and destroyed in TearDown under a
    // context, ahead of the fixture's other members.
    std::optional<LayerDrawer> drawer;
    std::string text;
};

TEST_F(MeterMesaTest, IconsShadowsBarsAndGrids)
{
    const Colour black(0, 0, 0, 1), white(1, 1, 1, 1);
    EXPECT_EQ(Wrong("Image(id: icons; frame: play)", 20, 20, "icon", black, 0), 0);
    EXPECT_EQ(Wrong("Shadow()", 40, 40, "shadow", white, 2), 0);
    EXPECT_EQ(Wrong("BarGraph()", 100, 60, "bars", black, 0,
                    [](RAZ::Object& o)
                    {
                        // Three bars: half, full and empty. The array goes under the empty key, as
                        // the layer's text names no value.
                        auto* v = new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<float>>();
                        for (float f : {0.5f, 1.0f, 0.0f}) v->GetValue().Push(f);
                        o.OnStoreObject(Address(ObjectOf<Array<float>>::GetTypeIndex(), Key()), Reference<Strova::Object>(v));
                    }),
              0);
    EXPECT_EQ(Wrong("BoxGrid(unit: 32,20)", 100, 50, "grid", black, 0), 0);
    // The gradient shows only inside the object's own graphic.
    EXPECT_EQ(Wrong("Graphic(from: 96)", 40, 40, "gradient", black, 1,
                    [](RAZ::Object& o)
                    {
                        // Half of the 40 x 40 object, cut along x + y = 40: the point (10, 10)
                        // lies in the graphic and (30, 30) does not, so a gradient that filled the
                        // whole object would be caught.
                        const System::Point<float> p[3] = {{0, 0}, {40, 0}, {0, 40}};
                        System::Graphic& g = Core::desktop->renderer->CreatePrimitives(
                            System::kPrimitiveTriangles, ArrayViewOfType<const System::Point<float>>(p, 3), 0, 1.0f);
                        o.OnStoreObject(Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()),
                                        Reference<Strova::Object>(&g));
                    }),
              0);
}
} // namespace
} // namespace RazTest
