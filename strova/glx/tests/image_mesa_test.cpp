// "Image" layers drawn into a window canvas on Mesa, "Anti-Aliasing" 0, against Pillow's
// decode of the same PNG composited by numpy (image_expect.py).
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/mesa_fixture.h"
#include "strova/glx/value_parsers.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/temp_folder.h"
#include "testing/source_dir.h"

#include <optional>
#include <sstream>
#include <string>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

// The object's corner lies at 10 and the largest object is 40 wide, so background is left on all
// sides, and drawing outside the object is counted as wrong pixels.
constexpr int kSide = 80;
// Where LayerDrawer puts the object's corner.
constexpr int kAt = 10;

// Draws a layer through the GLX renderer and lets image_expect.py work out the same 80 x 80
// picture from the same PNG, then compares the two pixel by pixel.
class ImageMesaTest : public MesaFixture
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, since the renderer is already running when that returns.
        configuration.Retrieve(System::Renderer::kAntiAliasingKey) = 0;
        MesaFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so the failure has to be
        // checked here before lib is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(lib->renderer->Status()) << "the GLX renderer did not start";
        ASSERT_TRUE(Testing::ExpectPythonModule("PIL", "python3-pil"));
        png = scratch / "t.png";
        Testing::PythonNumbers(Script(), "make " + png);
        // The script writes a real file, but the sheet reads the bitmap from memory, so both sides
        // decode identical bytes.
        const std::vector<unsigned char> bytes = Testing::ReadWholeFile(png);
        ASSERT_FALSE(bytes.empty()) << "image_expect.py wrote no PNG";
        bitmaps[L"t.png"] = std::string(bytes.begin(), bytes.end());
        bitmaps[L"images.txt"] = "@Bitmap t: { path: \"t.png\"; };\n";
        MemoryLocator::Serve(*files, bitmaps);
        drawer.emplace();
        Open(kSide, kSide);
        window->SetBackgroundColour(Colour(0.2f, 0.4f, 0.6f, 1));
        Core::desktop->OnClock(nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, so the window and the pool are each
        // tested before use.
        if (window.Get()) window->container->SetRenderer(lib->nullRenderer, 0);
        if (pool.Get())
        {
            // Images and their canvases go with the renderer's context current.
            Core::Context access;
            // The drawer's layer is dropped before the flush, so that it no longer refers to
            // images of the pool.
            drawer.reset();
            File::FileSystem::Lock lock(*files);
            pool->Flush(lock);
        }
        MesaFixture::TearDown();
    }
    static std::string Script()
    {
        return "import runpy\nrunpy.run_path('" + std::string(Testing::SourceDir()) + "/strova/glx/tests/image_expect.py')\n";
    }
    // The pixels off the model by more than 1 in any channel, for the layer on a w x h object.
    int Wrong(const std::string& layer, int w, int h, const char* mode)
    {
        {
            // The context is held while the sheet and the layer are made and ends with this block,
            // before the frames are drawn and compared.
            Core::Context access;
            // Parsing works on views into this string, so it is a member and its bytes stay in
            // place.
            text = layer;
            Arguments args;
            const ByteView kind = ParseFunction(ByteView(text.data(), static_cast<u32>(text.size())), args);
            const StyleSheet& sheet = RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(L"images.txt"),
                                                         1.0f, IDE::Client::GetNull());
            drawer->Set(Layer::Create(KeyOf(kind), sheet, args), static_cast<float>(w),
                        static_cast<float>(h));
        }
        std::ostringstream request;
        request << png << " " << kSide << " " << kAt << " " << kAt << " " << mode << " " << w << " " << h;
        const std::vector<double> want = Testing::PythonNumbers(Script(), request.str());
        // Three numbers per pixel, 19200 in all. The -1 sets a script that gave no full picture
        // apart from a count of zero.
        if (want.size() != static_cast<std::size_t>(3 * kSide * kSide)) return -1;
        return WrongInFrames(*drawer, kSide, kSide,
                             [&](const System::ExportedBitmap& bitmap)
                             {
                                 const Array<u8>& got = Get<1>(bitmap);
                                 if (got.GetSize() != want.size()) return -1;
                                 int wrong = 0;
                                 // A pixel counts once, however many of its channels are off. The
                                 // expected values are doubles, so the byte subtraction cannot
                                 // wrap.
                                 for (u32 i = 0; i < got.GetSize(); i += 3)
                                     wrong += std::abs(got[i] - want[i]) > 1 ||
                                              std::abs(got[i + 1] - want[i + 1]) > 1 ||
                                              std::abs(got[i + 2] - want[i + 2]) > 1;
                                 return wrong;
                             });
    }

    Testing::TempFolder scratch{"image-mesa"};
    std::string png;
    MemoryLocator::Files bitmaps;
    // Made after the library, like every toolkit object.
    std::optional<LayerDrawer> drawer;
    std::string text;
};

// At 40 x 24 the 16 point tile fits two and a half times across and one and a half times down, so
// the clip has to cut tiles on both axes.
TEST_F(ImageMesaTest, ImagesShowTheDecodedPixels)
{
    struct Case
    {
        const char* layer;
        int w, h;
        const char* mode;
    } cases[] = {
        {"Image(bitmap: t)", 16, 16, "place"},
        // Contain at scale 2; the set samples nearest pixels.
        {"Image(bitmap: t; fit: contain)", 32, 32, "double"},
        // The tile period, and nothing past the clip.
        {"Image(bitmap: t; fit: repeat)", 40, 24, "repeat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wrong(c.layer, c.w, c.h, c.mode), 0) << c.layer;
}
} // namespace
} // namespace RazTest
