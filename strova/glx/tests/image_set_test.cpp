/*
 * Checks which images an @Bitmap block is cut into, by reading the rectangles that the recording
 * renderer was asked to make textures from. Cuts stores the block as a new sheet, loads it, looks
 * up the set named "set" and pairs its keys with the recorded textures; ExpectCuts compares the
 * result with a table. The recording is cleared before each load, so the calls seen belong to that
 * sheet, and a bitmap that an earlier sheet loaded is reused. The last test covers density,
 * smoothing and a file that does not exist.
 */
#include "strova/glx/image_set.h"
#include "strova/glx/tests/codec_fixture.h"
#include "strova/glx/tests/sheet_fixture.h"
#include "strova/system/gl/canvas.h"

#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace CodecFixture;
using Testing::RecordingRenderer;
using RAZ::Detail::ImageSet;

// One image of a set: its key and its source rectangle as written in the sheet, not multiplied by
// the density.
struct Cut
{
    u32 key;
    float x, y, w, h;
};

class ImageSets : public SheetFixture
{
protected:
    static std::string Png(s32 w, s32 h)
    {
        const Bytes pixels(u32(w * h * 4), 0x40);
        const Bytes png = ToBytes(RAZ::Detail::EncodePNG(System::BitmapInfo{w, h, 2, 1}, View(pixels), true));
        return std::string(png.begin(), png.end());
    }

    // The set stored under the block's name, with each image's key, source rectangle and size.
    std::vector<Cut> Cuts(const char* block, const ImageSet** out = nullptr)
    {
        RecordingRenderer::Calls().clear();
        // Each sheet under its own path: the pool keeps the ones read before.
        const std::wstring path = L"s" + std::to_wstring(++m_sheets) + L".txt";
        files[path] = std::string(block);
        const StyleSheet& sheet = Sheet(path.c_str());
        Strova::Object* found = nullptr;
        // The lookup uses the fixed key "set", so each block passed in has to carry that name.
        sheet.OnQueryObject(Address(RAZ::Detail::kResourceRTTIDs[1], Key("set")), found);
        std::vector<Cut> cuts;
        if (out) *out = static_cast<const ImageSet*>(found);
        // The out pointer is already assigned here, so a caller can tell a set that was not
        // stored, null, from a stored set without images.
        if (!found) return cuts;
        const auto& items = static_cast<const ImageSet*>(found)->GetValue();
        std::vector<Testing::RenderCall> textures;
        for (const Testing::RenderCall& c : RecordingRenderer::Calls())
            if (c.what == "CreateTextures") textures.push_back(c);
        EXPECT_EQ(textures.size(), items.GetSize());
        for (u32 i = 0; i < items.GetSize() && i < textures.size(); ++i)
        {
            const RAZ::Detail::Image& image = *items.GetValue(i);
            EXPECT_EQ(image.size.width, textures[i].points[1].x);
            EXPECT_EQ(image.size.height, textures[i].points[1].y);
        }
        // Images are made in key order except for named frames; match each by its rectangle.
        for (u32 i = 0; i < textures.size(); ++i)
            cuts.push_back(Cut{0, textures[i].points[0].x, textures[i].points[0].y, textures[i].points[1].x,
                               textures[i].points[1].y});
        // The i-th key is put beside the i-th texture made, so a table row lists its images in key
        // order.
        for (u32 i = 0; i < items.GetSize() && i < cuts.size(); ++i)
            cuts[i].key = items.GetKey(i).value;
        return cuts;
    }
    int m_sheets = 0;
};

void ExpectCuts(const std::vector<Cut>& got, const std::vector<Cut>& want)
{
    // The sizes are asserted first because the loop indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(got[i].key, want[i].key);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
        EXPECT_EQ(got[i].w, want[i].w);
        EXPECT_EQ(got[i].h, want[i].h);
    }
}

// Whole tiles are kept and the rest is dropped: 100 x 64 at 32 gives 3 columns and 2 rows, with 4
// points left over on the right. Of three tile numbers the first is the width and the last the
// height, so 32,24,16 makes 3 x 4 images. A tile setting overrides frames, and a rectangle of two
// numbers is skipped.
TEST_F(ImageSets, TilesFramesAndWholeBitmaps)
{
    files[L"t.png"] = Png(100, 64);
    files[L"graphics.png"] = Png(256, 128);
    files[L"logo.png"] = files[L"t.png"];
    struct Case
    {
        const char* name;
        const char* sheet;
        std::vector<Cut> cuts;
    } cases[] = {
        {"square tiles", "@Bitmap set: { path: \"t.png\"; tile: 32; frames: { A: { rect: 0,0,1,1; }; }; };",
         {{0, 0, 0, 32, 32}, {1, 32, 0, 32, 32}, {2, 64, 0, 32, 32}, {3, 0, 32, 32, 32}, {4, 32, 32, 32, 32}, {5, 64, 32, 32, 32}}},
        {"first and last", "@Bitmap set: { path: \"t.png\"; tile: 32,24,16; };",
         {{0, 0, 0, 32, 16}, {1, 32, 0, 32, 16}, {2, 64, 0, 32, 16}, {3, 0, 16, 32, 16}, {4, 32, 16, 32, 16},
          {5, 64, 16, 32, 16}, {6, 0, 32, 32, 16}, {7, 32, 32, 32, 16}, {8, 64, 32, 32, 16}, {9, 0, 48, 32, 16},
          {10, 32, 48, 32, 16}, {11, 64, 48, 32, 16}}},
        {"tile larger than the region", "@Bitmap set: { path: \"t.png\"; tile: 64; rect: 0,0,32,32; };", {}},
        {"tiled region", "@Bitmap set: { path: \"t.png\"; tile: 10; rect: 5,6,25,10; };", {{0, 5, 6, 10, 10}, {1, 15, 6, 10, 10}}},
        {"named frames", "@Bitmap set: { path: \"t.png\"; frames: { B: { rect: 8,0,8,8; }; A: { rect: 0,0,8,8; }; C: { rect: 1,2; }; }; };",
         {{177638, 0, 0, 8, 8}, {177639, 8, 0, 8, 8}}},
        // A list of frame blocks numbers the ones with a rectangle; the second has none.
        {"frames list", "@Bitmap set: { path: \"t.png\"; frames: [ { rect: 1,2,3,4; }, { rect: 1,2; }, { rect: 5,6,7.5,8; } ]; };",
         {{0, 1, 2, 3, 4}, {1, 5, 6, 7.5f, 8}}},
        {"whole bitmap", "@Bitmap set: { path: \"logo.png\"; };", {{0x80308DC9u, 0, 0, 100, 64}}},
        {"density", "@Bitmap set: { path: \"graphics.png\"; pixel-density: 2; frames: { Poti: { rect: 64,0,58,58; }; }; };",
         {{Key("Poti").value, 64, 0, 58, 58}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ImageSet* set = nullptr;
        const std::vector<Cut> cuts = Cuts(c.sheet, &set);
        // Holds for the oversized tile too: the set is stored, just with no images in it.
        ASSERT_NE(set, nullptr);
        ExpectCuts(cuts, c.cuts);
    }
}

TEST_F(ImageSets, DensityAntialiasAndMissingFiles)
{
    files[L"d.png"] = Png(8, 8);
    // 1.9 truncates to 1; a word other than "true" keeps nearest-pixel sampling.
    Cuts("@Bitmap set: { path: \"d.png\"; pixel-density: 1.9; antialias: yes; };");
    // Asks for density 2 with smoothing but gets density 1, because the bitmap the sheet loaded is
    // returned as it was made.
    const System::Canvas& canvas = RAZ::Detail::RetrieveBitmap(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"d.png")), 2, true);
    EXPECT_EQ(canvas.GetPixelDensity(), 1);
    EXPECT_EQ(canvas.GetSize().width, 8);

    // A new file name, since d.png is already loaded and would not be created again.
    files[L"e.png"] = Png(8, 8);
    Cuts("@Bitmap set: { path: \"e.png\"; antialias: true; pixel-density: 0; };");
    // Starts at -1 so that a missing CreateBitmap call is not mistaken for smoothing being off.
    int smooth = -1;
    for (const Testing::RenderCall& c : RecordingRenderer::Calls())
        if (c.what == "CreateBitmap") smooth = c.y;
    EXPECT_EQ(smooth, 1);
    // The written density of 0 has been raised to 1.
    EXPECT_EQ(RAZ::Detail::RetrieveBitmap(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"e.png")), 2, true).GetPixelDensity(), 1);

    // A missing file stores nothing: a layer naming the set finds the null set.
    const ImageSet* set = nullptr;
    EXPECT_TRUE(Cuts("@Bitmap set: { path: \"gone.png\"; };", &set).empty());
    EXPECT_EQ(set, nullptr);
    Data::Dynamic block;
    // A block without content gives the shared null instance rather than an empty reference.
    EXPECT_EQ(RAZ::Detail::CreateImageSet(block).Get(), Strova::Detail::NullInstance<ImageSet>::instance);
}
} // namespace
} // namespace RazTest
