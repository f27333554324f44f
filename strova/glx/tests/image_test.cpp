/*
 * Checks how encoded bytes become canvases and images, from the decoder up to the pool that shares
 * results by path. The fixture serves an in-memory map of files through a file system locator, so
 * a test adds an entry and then asks for its path. Results are judged in two ways: by the returned
 * canvas or image, and by the calls left in the recording renderer's shared log. A test that
 * counts calls clears that log first.
 */
#include "strova/glx/image.h"
#include "strova/glx/tests/codec_fixture.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/system/gl/canvas.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/null_renderer.h"

#include <map>
#include <string>

namespace RazTest
{
namespace
{
using namespace CodecFixture;
using Testing::RecordingRenderer;

// Image files served from memory; a file's time can be moved to make the pool reload it.
class ImageFixture : public RazFixture
{
protected:
    class Files final : public File::FileSystem::Locator
    {
    public:
        explicit Files(ImageFixture& f) : Locator(Key("images")), fixture(&f) {}
        bool OnOpen(Array<wchar_t>& path, File::InStream& stream, u64& fileTime) const override
        {
            // The map compares whole strings, so paths differing only in letter case are separate
            // files.
            const auto found = fixture->files.find(std::wstring(path.GetData(), path.GetSize()));
            if (found == fixture->files.end()) return false;
            stream = File::ReadMemory(View(found->second));
            // One time serves all the files, so moving it makes each of them look changed.
            fileTime = fixture->time;
            return true;
        }
        // Not owned: the fixture must outlive the locator. It is read at each open, so files added
        // after SetUp are found.
        ImageFixture* fixture;
    };

    void SetUp() override
    {
        RazFixture::SetUp();
        File::FileSystem::Lock lock(*fileSystem);
        Reference<Files> locator(new (*Strova::Detail::kStandardAllocator) Files(*this));
        locator->Attach(lock, false);
    }
    void TearDown() override
    {
        {
            // The inner block releases the lock before the base teardown starts.
            File::FileSystem::Lock lock(*fileSystem);
            pool->Flush(lock);
        }
        RazFixture::TearDown();
    }

    static Array<wchar_t> Path(const wchar_t* p) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(p, u32(std::wcslen(p)))); }
    static Bytes Png(s32 w, s32 h)
    {
        // Four bytes a pixel, all alike: a 3 x 3 picture takes 36. The tests look at sizes, not
        // colours.
        const Bytes pixels(u32(w * h * 4), 0x80);
        return ToBytes(RAZ::Detail::EncodePNG(System::BitmapInfo{w, h, 2, 1}, View(pixels), true));
    }
    static System::Canvas& NullCanvas() { return System::NullCanvas::null.Get(); }
    static std::vector<Testing::RenderCall> CallsNamed(const char* what)
    {
        std::vector<Testing::RenderCall> found;
        for (const Testing::RenderCall& c : RecordingRenderer::Calls())
            if (c.what == what) found.push_back(c);
        return found;
    }

    std::map<std::wstring, Bytes> files;
    u64 time = 1;
};

TEST_F(ImageFixture, OpenBitmapUploadsConsistentRecordsOnly)
{
    const Bytes eight = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const Bytes odd = Png(3, 3);
    // The header claims 5 x 5, which at three bytes a pixel is 75 bytes, but only 12 follow.
    const Bytes liar = ToBytes(RAZ::Detail::EncodeGLX(System::BitmapInfo{5, 5, 0, 1}, View(Bytes(12))));
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Both sides must divide by it: 3 at density 2 leaves a remainder, so that PNG is refused
        // though it is well formed.
        u32 density;
    } nulls[] = {{"empty", {}, 1}, {"eight bytes", eight, 1}, {"3x3 at density 2", odd, 2}, {"count off", liar, 1}};
    RecordingRenderer::Calls().clear();
    for (const Case& c : nulls)
    {
        SCOPED_TRACE(c.name);
        // Failure yields the shared null canvas, not a null pointer, so the address identifies it.
        EXPECT_EQ(&RAZ::Detail::OpenBitmap(View(c.bytes), c.density, true), &NullCanvas());
    }
    EXPECT_TRUE(CallsNamed("CreateBitmap").empty());

    const Bytes png = Png(6, 4);
    Reference<System::Canvas> canvas(&RAZ::Detail::OpenBitmap(View(png), 2, false));
    ASSERT_NE(canvas.Get(), &NullCanvas());
    const auto made = CallsNamed("CreateBitmap");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].x, 1); // alpha storage
    EXPECT_EQ(made[0].y, 0); // nearest-pixel sampling
    // The log still holds whatever the refused cases did, so a single entry also shows that none
    // of them set a size. The 6 x 4 pixels at density 2 give 3 x 2.
    const auto sized = CallsNamed("SetSize");
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_EQ(sized[0].w, 3);
    EXPECT_EQ(sized[0].h, 2);
    EXPECT_EQ(sized[0].x, 2);
}

TEST_F(ImageFixture, RetrievalSharesOneCanvasAtItsFirstDensity)
{
    files[L"art/A.png"] = Png(8, 8);
    files[L"art/a.png"] = Png(4, 4);
    System::Canvas& first = RAZ::Detail::RetrieveBitmap(Path(L"art/A.png"), 2, true);
    System::Canvas& again = RAZ::Detail::RetrieveBitmap(Path(L"art/A.png"), 1, true);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(first.GetPixelDensity(), 2);
    EXPECT_EQ(first.GetSize().width, 4);
    // Letter case makes another item.
    System::Canvas& lower = RAZ::Detail::RetrieveBitmap(Path(L"art/a.png"), 1, true);
    EXPECT_NE(&lower, &first);
    // Both canvases are 4 wide (8 / 2 and 4 / 1), so only address and density tell them apart.
    EXPECT_EQ(lower.GetSize().width, 4);
    EXPECT_EQ(lower.GetPixelDensity(), 1);
    EXPECT_EQ(&RAZ::Detail::RetrieveBitmap(Path(L"art/none.png"), 1, true), &NullCanvas());

    // The file changes; the pool drops the held entry and the next retrieval, at density 1,
    // still makes it at density 2.
    Reference<System::Canvas> held(&first);
    time = 2;
    pool->Reload();
    System::Canvas& reloaded = RAZ::Detail::RetrieveBitmap(Path(L"art/A.png"), 1, false);
    EXPECT_NE(&reloaded, &first);
    EXPECT_EQ(reloaded.GetPixelDensity(), 2);
    // The bytes are unchanged: 8 / 2 is 4, where the requested density 1 would give 8.
    EXPECT_EQ(reloaded.GetSize().width, 4);
}

TEST_F(ImageFixture, ImagesOfWholeBitmaps)
{
    files[L"ui/panel.png"] = Png(48, 32);
    RecordingRenderer::Calls().clear();
    Reference<RAZ::Detail::Image> image(&RAZ::Detail::CreateImage(Path(L"ui/panel.png"), 2));
    EXPECT_EQ(image->size.width, 24.0f);
    EXPECT_EQ(image->size.height, 16.0f);
    const auto textures = CallsNamed("CreateTextures");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].x, 1);
    EXPECT_EQ(textures[0].points[0].x, 0.0f);
    // The corners are in density-divided units, 48 / 2 by 32 / 2, not in pixels.
    EXPECT_EQ(textures[0].points[1].x, 24.0f);
    EXPECT_EQ(textures[0].points[1].y, 16.0f);

    // Bytes stand for a path the pool has not seen, and are ignored for one it holds.
    const Bytes other = Png(10, 6);
    Reference<RAZ::Detail::Image> cached(&RAZ::Detail::CreateImage(Path(L"ui/panel.png"), View(other), 1));
    // Neither the 10 x 6 bytes nor density 1 takes effect: the held canvas keeps its 24.
    EXPECT_EQ(cached->size.width, 24.0f);
    EXPECT_EQ(cached->canvas, image->canvas);
    Reference<RAZ::Detail::Image> given(&RAZ::Detail::CreateImage(Path(L"mem/thumb.png"), View(other), 1));
    EXPECT_EQ(given->size.width, 10.0f);
    EXPECT_EQ(given->size.height, 6.0f);
    // The locator is gone again: another path is missing.
    Reference<RAZ::Detail::Image> missing(&RAZ::Detail::CreateImage(Path(L"mem/other.png"), 1));
    EXPECT_EQ(missing->canvas, &NullCanvas());
    EXPECT_EQ(missing->size.width, 0.0f);

    // A default image measures 1 x 1, unlike one made from a missing file, whose width is 0.
    Reference<RAZ::Detail::Image> blank(new (*Strova::Detail::kStandardAllocator) RAZ::Detail::Image());
    EXPECT_EQ(blank->size.width, 1.0f);
    EXPECT_EQ(blank->size.height, 1.0f);
    EXPECT_EQ(blank->graphic, &System::NullGraphic::null.Get());
    EXPECT_EQ(Strova::Detail::NullInstance<RAZ::Detail::Image>::instance->graphic, &System::NullGraphic::null.Get());
}
} // namespace
} // namespace RazTest
