// "Image" layers made from layer strings over a sheet's @Bitmap blocks, on the recording
// renderer: the class each string chooses, the image it binds and where it draws.
#include "strova/glx/image_set.h"
#include "strova/glx/layer.h"
#include "strova/glx/tests/codec_fixture.h"
#include "strova/glx/tests/sheet_fixture.h"
#include "strova/glx/value.h"
#include "strova/glx/value_parsers.h"
#include "strova/system/gl/canvas.h"
#include "testing/captured_channel.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;
using Testing::RecordingRenderer;
using Testing::RenderCall;

using Box = Rect;

// Fixture whose tests share one sheet and one 400 x 300 canvas. A test builds a layer with Make,
// runs it with Draw, and reads the recorded renderer calls through Named, Drawn and ExpectBox.
// What is checked is the sequence of calls and their numbers; no pixels are compared.
class ImageLayers : public SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // Four bytes per pixel, all the same value: the tests look at rectangles and calls, so the
        // picture itself does not matter.
        const CodecFixture::Bytes pixels(64 * 64 * 4, 0x80);
        const CodecFixture::Bytes png = CodecFixture::ToBytes(
            EncodePNG(System::BitmapInfo{64, 64, 2, 1}, CodecFixture::View(pixels), true));
        for (const wchar_t* name : {L"icons.png", L"cycle.png"})
            files[name] = std::string(png.begin(), png.end());
        const CodecFixture::Bytes tile(16 * 16 * 4, 0x80);
        const CodecFixture::Bytes texture = CodecFixture::ToBytes(
            EncodePNG(System::BitmapInfo{16, 16, 2, 1}, CodecFixture::View(tile), true));
        // This bitmap's block has no frames, so the whole 16 x 16 image is one entry, and 16 is
        // the tile period in the repeat test.
        files[L"texture.png"] = std::string(texture.begin(), texture.end());
        // Frame rectangles are used as written, also past the bitmap.
        files[L"s.txt"] =
            "@Bitmap icons: { path: \"icons.png\"; frames: {\n"
            "  play: { rect: 0,0,16,16; }; remove: { rect: 16,0,16,16; };\n"
            "  fifty: { rect: 0,0,50,50; }; twenty: { rect: 0,0,20,20; };\n"
            "  zero: { rect: 0,0,0,8; }; }; };\n"
            "@Bitmap Cycle: { path: \"cycle.png\"; frames: [ { rect: 0,0,1,1; }, { rect: 0,0,2,2; },\n"
            "  { rect: 0,0,3,3; }, { rect: 0,0,4,4; }, { rect: 0,0,5,5; } ]; };\n"
            "@Bitmap texture: { path: \"texture.png\"; };\n"
            "Outer: { @Bitmap local: { path: \"icons.png\"; frames: { a: { rect: 0,0,7,9; }; }; };\n"
            "  Inner: { margin: 1; }; };\n";
        // Make falls back to this sheet, so the blocks at its top level are visible to a layer
        // made without a style. "local" sits inside Outer and is not.
        sheet = &Sheet(L"s.txt");
        ASSERT_EQ(sheet->GetError(), nullptr);
        canvas = Reference<System::Canvas>(GetDesktop().renderer->CreateCanvas(nullptr));
        // The same 400 x 300 as Draw's default clip, which the tests expect to see set again after
        // a layer has narrowed it.
        canvas->SetSize({400, 300}, 1);
    }
    void TearDown() override
    {
        // The canvas came from the desktop's renderer, so its reference is dropped before the base
        // class tears down.
        canvas = Reference<System::Canvas>();
        SheetFixture::TearDown();
    }

    Reference<Layer, false> Make(const std::string& layer, const Style* style = nullptr)
    {
        return MakeLayer(layer, style ? style : sheet);
    }
    // The class the layer string built, without its namespaces.
    std::string ClassOf(const std::string& layer)
    {
        // typeid on the dereferenced reference gives the dynamic type, so the result is the
        // implementation that was created and not the Layer base.
        Reference<Layer, false> made = Make(layer);
        int status = 0;
        // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. On failure it
        // returns null with a non-zero status, and the mangled name is used instead.
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(typeid(*made).name(), nullptr, nullptr, &status), &std::free);
        std::string text = status == 0 ? name.get() : typeid(*made).name();
        // Each prefix is erased wherever it occurs, not just at the front, so a qualified enum
        // inside the template arguments is shortened too and a fit mode reads "(Fit)1".
        for (const char* noise : {"Strova::RAZ::Detail::(anonymous namespace)::", "ImageLayer::"})
            for (std::size_t at; (at = text.find(noise)) != std::string::npos;)
                text.erase(at, std::strlen(noise));
        // Statefulness is a member of the layer and not part of its type name, so it is appended
        // to let one string comparison cover both.
        return text + (made->stateful ? " stateful" : "");
    }
    // Measures (when stateful), aligns and draws once with a matrix at the offset and scale on
    // the 400 x 300 canvas; the calls it made. The matrix must come back as it went in.
    std::vector<RenderCall> Draw(Layer& layer, RAZ::Object& object, Point offset = Point(0, 0),
                                 Scale scale = Scale(1, 1), Core::Matrix::Clip clip = {0, 0, 400, 300})
    {
        // Cleared before the state is created, so that calls made while measuring or aligning are
        // kept along with those of the drawing, and calls from loading the sheet or from an
        // earlier Draw are not.
        RecordingRenderer::Calls().clear();
        Reference<Strova::Object, false> state =
            layer.stateful ? layer.CreateState(object) : Reference<Strova::Object, false>();
        // A stateful layer has to be measured and aligned before it can draw, because the
        // alignment fills the state that OnDraw reads. A stateless one goes straight to OnDraw
        // with the null object as its state.
        if (layer.stateful)
        {
            Size content;
            bool flag = false;
            layer.OnAccommodate(object, state, content, flag);
            // An arbitrary number that OnAlign has to leave as it is.
            float value = 3;
            layer.OnAlign(object, state, value);
            EXPECT_EQ(value, 3.0f);
        }
        Core::Matrix matrix;
        matrix.SetCanvas(*canvas);
        matrix.offset = offset;
        matrix.scale = scale;
        matrix.clip = clip;
        layer.OnDraw(matrix, object.size, layer.stateful ? *state : Strova::Detail::gNullObject, false);
        EXPECT_EQ(matrix.offset, offset);
        EXPECT_EQ(matrix.scale, scale);
        EXPECT_EQ(matrix.clip.left, clip.left);
        EXPECT_EQ(matrix.clip.right, clip.right);
        // Returned by value, so a result stays valid after the next Draw clears the recording.
        return RecordingRenderer::Calls();
    }
    static std::vector<RenderCall> Named(const std::vector<RenderCall>& calls, const std::string& what)
    {
        // Keeps the order of the recording. The clip checks rely on it: the first SetClip is the
        // narrowed box, the second the one given back.
        std::vector<RenderCall> found;
        for (const RenderCall& c : calls)
            if (c.what == what) found.push_back(c);
        return found;
    }
    // Where the one Render of the calls put the unit square, in canvas units.
    static Box Drawn(const std::vector<RenderCall>& calls)
    {
        const std::vector<RenderCall> renders = Named(calls, "Render");
        EXPECT_EQ(renders.size(), 1u);
        // EXPECT_EQ does not end the function, so a missing Render must not reach renders[0]. The
        // impossible box makes the caller's comparison fail as well.
        if (renders.empty()) return Box{-1, -1, -1, -1};
        const System::Transform& t = renders[0].transform;
        // Render draws a unit square, so the transform's offset is the drawn corner and its scale
        // is the drawn width and height.
        return Box{t.offset.x, t.offset.y, t.scale.x, t.scale.y};
    }
    static void ExpectBox(const Box& got, const Box& want)
    {
        EXPECT_FLOAT_EQ(got.origin.x, want.origin.x);
        EXPECT_FLOAT_EQ(got.origin.y, want.origin.y);
        EXPECT_FLOAT_EQ(got.size.width, want.size.width);
        EXPECT_FLOAT_EQ(got.size.height, want.size.height);
    }

    const StyleSheet* sheet = nullptr;
    Reference<System::Canvas> canvas;
};

// The template arguments record what the string asked for. In these rows the first five are: a
// margin (indent or offset), a fixed width, a fixed height, something read from the object, and
// autofit. FastImplementation has just the margin and autofit, and appears where nothing is
// aligned, sized or bound. Unknown words and keys, such as "centre", "yes" or "fill", act as if
// they were absent.
TEST_F(ImageLayers, LayerStringsChooseTheirClass)
{
    struct Case
    {
        const char* layer;
        const char* made;
    } cases[] = {
        {"Image(id: icons; frame: play; align: center)",
         "CommonImplementation<false, false, false, false, false> stateful"},
        {"Image(id: icons; frame: remove; indent: 4)", "FastImplementation<true, false>"},
        {"Image(id: icons; frame: play; align: center; indent: 2,0; autofit: true)",
         "CommonImplementation<true, false, false, false, true> stateful"},
        {"Image(id: icons; autofit: true)", "FastImplementation<false, true> stateful"},
        {"Image(id: icons; autofit: yes)", "FastImplementation<false, false>"},
        {"Image(id: texture; fit: repeat)",
         "TextureImplementation<false, false, false, false, false> stateful"},
        {"Image(id: icons; frame: play; colour: 255,128; size: auto,auto)",
         "FitImplementation<false, false, false, false, false, (Fit)1> stateful"},
        {"Image(id: icons; size: auto; fit: cover)",
         "FitImplementation<false, false, false, false, false, (Fit)3> stateful"},
        // A fit word that is no mode cancels the stretch; "size" was there, so no alignment bit.
        {"Image(id: icons; size: auto; fit: fill; align: center)", "FastImplementation<false, false>"},
        {"Image(id: icons; size: 24)", "CommonImplementation<false, true, true, false, false> stateful"},
        {"Image(id: icons; size: 24,auto)",
         "CommonImplementation<false, true, false, false, false> stateful"},
        {"Image(image: &; autofit: true)", "CommonImplementation<false, false, false, true, true> stateful"},
        {"Image(id: icons; image: &pic)", "FastImplementation<false, false>"},
        {"Image(id: icons; colour: &)", "CommonImplementation<false, false, false, true, false> stateful"},
        {"Image(id: icons; align: centre)", "FastImplementation<false, false>"},
        {"Image(id: icons; fill: stretch)", "FastImplementation<false, false>"},
        {"Image(id: Cycle; idx: &; align: center; colour: 255,144)",
         "CommonImplementation<false, false, false, true, false> stateful"},
        {"Image(id: icons; offset: 1; size: 8; fit: contain)",
         "FitImplementation<true, true, true, false, false, (Fit)2> stateful"},
    };
    // Collects what the layers log from here on. The empty check has to come before the old-style
    // string below, which does log.
    Testing::CapturedChannel captured(RAZ::log);
    for (const Case& c : cases)
        EXPECT_EQ(ClassOf(c.layer), c.made) << c.layer;
    EXPECT_TRUE(captured.Get().empty());
    // The older spelling, with equals signs, quotes and "{}", is still accepted and builds the
    // same kind of layer as "&" would, at the cost of one deprecation message.
    EXPECT_EQ(ClassOf("Image(image='{}', fit='contain', align='center')"),
              "FitImplementation<false, false, false, true, false, (Fit)2> stateful");
    EXPECT_EQ(captured.Count("{id} is deprecated"), 1);
}

// "idx" counts from zero, so 3 gives the frame 4 points wide, and an index outside 0 to 4 draws
// nothing. Where two keys compete, the width shows the winner: "frame: 2; idx: 3" would draw 4
// points if the index decided, and "bitmap: Cycle; id: icons" draws 1 point, a width no icons
// frame has.
TEST_F(ImageLayers, SetsFramesAndPositionsPickTheImage)
{
    // The Cycle frames are 1 to 5 points wide, in key order: a plain layer draws the one it
    // picked at its natural size.
    struct Case
    {
        const char* layer;
        float width; // 0: nothing drawn
    } cases[] = {
        {"Image(id: Cycle)", 1},
        {"Image(id: Cycle; idx: 3)", 4},
        {"Image(id: Cycle; idx: 7)", 0},
        {"Image(id: Cycle; idx: -1)", 0},
        {"Image(id: Cycle; frame: 2; idx: 3)", 0},
        {"Image(id: icons; frame: remove)", 16},
        {"Image(id: icons; frame: gone)", 0},
        {"Image(bitmap: Cycle; id: icons)", 1},
        {"Image(id: nothing)", 0},
        {"Image(id: local)", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Reference<Layer, false> layer = Make(c.layer);
        // Larger than each frame the table picks, so a frame that was stretched to the object
        // would show up as 40 wide.
        Reference<RAZ::Object> object = SizedObject(40, 40);
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        // Handled apart because Drawn itself reports a failure when there is no Render.
        if (c.width == 0)
            EXPECT_TRUE(Named(calls, "Render").empty());
        else
            ExpectBox(Drawn(calls), Box{0, 0, c.width, c.width});
    }
    // A set in an enclosing style is found from a child.
    Reference<Layer, false> inner = Make("Image(id: local)", Child(*sheet, {"Outer", "Inner"}));
    Reference<RAZ::Object> object = SizedObject(40, 40);
    // Inner has no bitmap block of its own; 7 x 9 is the one frame of the block in Outer.
    ExpectBox(Drawn(Draw(*inner, *object)), Box{0, 0, 7, 9});

    // "idx: &" follows the object's value: trunc(4 x 0.5) is entry 2; no value is entry 0.
    Reference<Layer, false> bound = Make("Image(id: Cycle; idx: &; align: center; colour: 255,144)");
    // Nothing is stored on the object yet, so entry 0 is drawn, 1 point wide and centred: (40 - 1)
    // / 2 = 19.5.
    ExpectBox(Drawn(Draw(*bound, *object)), Box{19.5f, 19.5f, 1, 1});
    Value* value = new (*Strova::Detail::kStandardAllocator) Value();
    // Stored under the empty key because "&" carries no name. The raw pointer is kept so that the
    // value can be changed in place between draws.
    object->OnStoreObject(Address(Value::GetTypeIndex(), Key()), Reference<Strova::Object>(value));
    value->Set(0.5f);
    ExpectBox(Drawn(Draw(*bound, *object)), Box{18.5f, 18.5f, 3, 3});
    value->Set(1.0f);
    // The factor is the last index and not the count: 4 x 1 = 4 is the fifth frame, centred at (40
    // - 5) / 2 = 17.5. With a factor of 5 a full value would run past the end.
    ExpectBox(Drawn(Draw(*bound, *object)), Box{17.5f, 17.5f, 5, 5});
}

// The box is the object less its margins; size, fit and alignment then work inside it. With size
// 24, indent 4 and bottom-right on 100 x 50, the corner is 100 - 4 - 24 = 72 and 50 - 4 - 24 = 22.
// The matrix comes last: a centred 4.5 at scale 2 and offset 5,7 lands on 14,16.
TEST_F(ImageLayers, PlacementFitsAndTiles)
{
    struct Case
    {
        const char* layer;
        float W, H;
        Box drawn;
        Point offset = Point(0, 0);
        Scale scale = Scale(1, 1);
    } cases[] = {
        {"Image(id: icons; frame: play; align: center)", 25, 25, {4.5f, 4.5f, 16, 16}},
        {"Image(id: icons; frame: play; align: center)", 25, 25, {14, 16, 32, 32}, Point(5, 7), Scale(2, 2)},
        {"Image(id: icons; frame: play; indent: 3,2)", 25, 25, {3, 2, 16, 16}},
        {"Image(id: icons; frame: play; size: 10,auto; align: right)", 100, 30, {90, 0, 10, 30}},
        {"Image(id: icons; frame: play; size: auto,10; align: bottom)", 100, 30, {0, 20, 100, 10}},
        {"Image(id: icons; frame: play; size: 24; indent: 4; align: bottom-right)",
         100,
         50,
         {72, 22, 24, 24}},
        {"Image(id: icons; frame: fifty; fit: contain; align: center)", 200, 100, {50, 0, 100, 100}},
        {"Image(id: icons; frame: fifty; fit: contain; align: bottom-right)", 100, 200, {0, 100, 100, 100}},
        {"Image(id: icons; frame: fifty; fit: cover; align: center)", 200, 100, {0, -50, 200, 200}},
        {"Image(id: icons; frame: fifty; fit: cover)", 200, 100, {0, 0, 200, 200}},
        {"Image(id: icons; frame: fifty; fit: stretch; align: center; size: 16)", 40, 20, {12, 2, 16, 16}},
        {"Image(id: icons; frame: fifty; fit: stretch; size: 40,auto; align: right)",
         100,
         30,
         {60, 0, 40, 30}},
        {"Image(id: icons; frame: fifty; size: auto)", 30, 20, {0, 0, 30, 20}},
        {"Image(id: icons; frame: fifty; fit: stretch; offset: 0,-0.5; indent: 2)",
         30,
         20,
         {2, 1.5f, 26, 16}},
    };
    // Contain takes the smaller ratio and cover the larger. For the 50 x 50 frame on 200 x 100 the
    // ratios are 4 and 2: contain draws 100 x 100 with 50 free on either side, cover draws 200 x
    // 200 starting at -50. An offset moves the box after the indent has shrunk it, so 2 - 0.5
    // gives 1.5 and the size stays 26 x 16.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Reference<Layer, false> layer = Make(c.layer);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        const std::vector<RenderCall> calls = Draw(*layer, *object, c.offset, c.scale);
        ExpectBox(Drawn(calls), c.drawn);
        // This includes the cover rows, whose image reaches past the object: without a margin the
        // layer sets no clip of its own.
        EXPECT_TRUE(Named(calls, "SetClip").empty());
    }

    // Cover with a margin clips to its box, then gives the clip back.
    Reference<Layer, false> cover =
        Make("Image(id: icons; frame: fifty; fit: cover; indent: 10; align: center)");
    Reference<RAZ::Object> object = SizedObject(200, 100);
    std::vector<RenderCall> calls = Draw(*cover, *object);
    // The margin leaves a box of 180 x 80. The larger ratio is 180 / 50 = 3.6, so the image
    // becomes 180 x 180 and its top lies at 10 + (80 - 180) / 2 = -40.
    ExpectBox(Drawn(calls), Box{10, -40, 180, 180});
    std::vector<RenderCall> clips = Named(calls, "SetClip");
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ((std::vector<int>{clips[0].x, clips[0].y, clips[0].w, clips[0].h}),
              (std::vector<int>{10, 10, 180, 80}));
    EXPECT_EQ((std::vector<int>{clips[1].x, clips[1].y, clips[1].w, clips[1].h}),
              (std::vector<int>{0, 0, 400, 300}));
    // The enclosing clip limits it.
    clips = Named(Draw(*cover, *object, Point(0, 0), Scale(1, 1), {0, 0, 100, 50}), "SetClip");
    ASSERT_EQ(clips.size(), 2u);
    // The matrix clip holds edges while SetClip records a position and a size: the box from 10,10
    // meets the edges 100 and 50, which leaves 90 x 40.
    EXPECT_EQ((std::vector<int>{clips[0].x, clips[0].y, clips[0].w, clips[0].h}),
              (std::vector<int>{10, 10, 90, 40}));

    // A cover of an image without width has no scale: nothing is drawn.
    Reference<Layer, false> zero = Make("Image(id: icons; frame: zero; fit: cover)");
    EXPECT_TRUE(Named(Draw(*zero, *object), "Render").empty());
}

// The number of columns is the truncated quotient plus one: 100 / 16 gives 6 + 1 = 7, and 64 / 20
// gives 3 + 1 = 4. The last column may reach past the rectangle, and the clip cuts it off. Origins
// are in points before the matrix, while the clip is in whole canvas pixels.
TEST_F(ImageLayers, RepeatTilesTheRectangleAndClipsToIt)
{
    struct Case
    {
        const char* layer;
        float W, H;
        std::vector<float> xs, ys; // tile origins, points
        std::vector<int> clip;     // x, y, w, h
        // The exact-multiple row shows the truncation: its edges 0.7 and 0.7 + 32 x 1.5 = 48.7
        // become 0 and 48, and 0.9 and 24.9 become 0 and 24.
        Point offset = Point(0, 0);
        Scale scale = Scale(1, 1);
        float tile = 16;
    } cases[] = {
        {"Image(id: texture; fit: repeat)", 100, 30, {0, 16, 32, 48, 64, 80, 96}, {0, 16}, {0, 0, 100, 30}},
        {"Image(id: icons; frame: twenty; fit: repeat; size: 64,32; align: center)",
         200,
         50,
         {68, 88, 108, 128},
         {9, 29},
         {68, 9, 64, 32},
         Point(0, 0),
         Scale(1, 1),
         20},
        // An exact multiple gets one more column on the edge; the clip truncates its pixel edges.
        {"Image(id: texture; fit: repeat)",
         32,
         16,
         {0, 16, 32},
         {0, 16},
         {0, 0, 48, 24},
         Point(0.7f, 0.9f),
         Scale(1.5f, 1.5f)},
        // Without a size the margin insets the rectangle and the alignment has no effect.
        {"Image(id: texture; fit: repeat; indent: 4; align: right)",
         40,
         30,
         {4, 20, 36},
         {4, 20},
         {4, 4, 32, 22}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Reference<Layer, false> layer = Make(c.layer);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        const std::vector<RenderCall> calls = Draw(*layer, *object, c.offset, c.scale);
        const std::vector<RenderCall> built = Named(calls, "CreateTextures");
        // All tiles go into one texture block, so the number of calls does not grow with the
        // number of tiles.
        ASSERT_EQ(built.size(), 1u);
        // Two entries per tile, the origin and then the size; 7 x 2 tiles make 28. The assertion
        // also guards the indexing in the loop.
        ASSERT_EQ(built[0].targets.size(), 2 * c.xs.size() * c.ys.size());
        for (std::size_t i = 0; i < built[0].targets.size(); i += 2)
        {
            // Tiles are laid out row by row. With 7 columns, entry 18 is tile 9, which is row 1
            // and column 2, at 32,16.
            const std::size_t tile = i / 2, row = tile / c.xs.size(), column = tile % c.xs.size();
            EXPECT_FLOAT_EQ(built[0].targets[i].x, c.xs[column]) << "tile " << tile;
            EXPECT_FLOAT_EQ(built[0].targets[i].y, c.ys[row]) << "tile " << tile;
            EXPECT_EQ(built[0].targets[i + 1].x, c.tile);
            EXPECT_EQ(built[0].targets[i + 1].y, c.tile);
            // Each source is the image's size at the canvas origin.
            EXPECT_EQ(built[0].points[i].x, 0.0f);
            EXPECT_EQ(built[0].points[i + 1].x, c.tile);
        }
        // The tile graphic draws with the matrix as it is.
        ExpectBox(Drawn(calls), Box{c.offset.x, c.offset.y, c.scale.x, c.scale.y});
        const std::vector<RenderCall> clips = Named(calls, "SetClip");
        // The narrowed clip comes first and the matrix's own clip is set again after the drawing,
        // so later layers are not cut.
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ((std::vector<int>{clips[0].x, clips[0].y, clips[0].w, clips[0].h}), c.clip);
        EXPECT_EQ((std::vector<int>{clips[1].x, clips[1].y, clips[1].w, clips[1].h}),
                  (std::vector<int>{0, 0, 400, 300}));
    }

    // Without an image, with a margin past the object, with more tiles than one block counts
    // (2^30 - 1) or without a size, nothing is built or drawn.
    struct Empty
    {
        const char* layer;
        float W, H;
    } empties[] = {
        {"Image(id: nothing; fit: repeat)", 40, 40},
        {"Image(id: texture; fit: repeat; indent: 30)", 40, 40},
        {"Image(id: icons; frame: zero; fit: repeat)", 40, 40},
        {"Image(id: texture; fit: repeat)", 16 * 32768, 16 * 32768},
        {"Image(id: texture; fit: repeat)", 1e30f, 16},
        {"Image(id: texture; fit: repeat)", std::nanf(""), 16},
    };
    for (const Empty& c : empties)
    {
        // The width is added because the last three rows share one layer string.
        SCOPED_TRACE(c.layer + std::string(" on ") + std::to_string(c.W));
        Reference<Layer, false> layer = Make(c.layer);
        Reference<RAZ::Object> object = SizedObject(c.W, c.H);
        const std::vector<RenderCall> calls = Draw(*layer, *object);
        EXPECT_TRUE(Named(calls, "CreateTextures").empty());
        EXPECT_TRUE(Named(calls, "Render").empty());
    }
}

TEST_F(ImageLayers, BoundImagesAndColoursComeFromTheObject)
{
    // The images are taken straight from the set, to be stored on an object the way a program
    // would bind them.
    const ImageSet* icons = static_cast<const ImageSet*>(
        FindResource(*sheet, Address(kResourceRTTIDs[1], Key("icons")), ImageSet::kObjectType));
    ASSERT_NE(icons, nullptr);
    // Puts the named frame under the "pic" key that "&pic" reads. Storing again under the same key
    // replaces the image, which the state checks below depend on.
    auto store = [&](RAZ::Object& object, const char* frame)
    {
        const Reference<const Image, true>* image =
            icons->GetValue().SearchValue(Key(std::string_view(frame)));
        ASSERT_NE(image, nullptr);
        object.OnStoreObject(Address(Data::Detail::TypeIndexOf<Image>(), Key("pic")),
                             Reference<Strova::Object>(const_cast<Image*>(image->Get())));
    };
    Reference<Layer, false> layer = Make("Image(image: &pic; colour: &ink; align: center)");
    Reference<RAZ::Object> object = SizedObject(100, 100);
    // No image on the object: nothing drawn, but the missing colour is stored black.
    EXPECT_TRUE(Named(Draw(*layer, *object), "Render").empty());
    Strova::Object* ink = nullptr;
    // The colour was created by the layer during the Draw above; this test has not stored one. The
    // pointer leads to the object's own copy, so writing through it changes the tint of the next
    // drawing.
    object->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("ink")), ink);
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<Colour>*>(ink)->GetValue(), Colour(0, 0, 0, 1));

    store(*object, "fifty");
    static_cast<ObjectOf<Colour>*>(ink)->GetValue() = Colour(0.5f, 0.25f, 1, 1);
    std::vector<RenderCall> calls = Draw(*layer, *object);
    ExpectBox(Drawn(calls), Box{25, 25, 50, 50});
    EXPECT_EQ(Named(calls, "Render")[0].colour, (System::Colour{0.5f, 0.25f, 1, 1}));

    // The state keeps the image of its last alignment until it is aligned again.
    Reference<Strova::Object, false> state = layer->CreateState(*object);
    float value = 0;
    layer->OnAlign(*object, state, value);
    store(*object, "play");
    Core::Matrix matrix;
    RecordingRenderer::Calls().clear();
    layer->OnDraw(matrix, object->size, *state, false);
    // The object already holds the 16 point image, yet the 50 point one is drawn at (100 - 50) / 2
    // = 25, because OnDraw uses what OnAlign left in the state.
    ExpectBox(Drawn(RecordingRenderer::Calls()), Box{25, 25, 50, 50});
    layer->OnAlign(*object, state, value);
    // Drawn expects exactly one Render, so the earlier drawing has to be cleared first.
    RecordingRenderer::Calls().clear();
    layer->OnDraw(matrix, object->size, *state, false);
    ExpectBox(Drawn(RecordingRenderer::Calls()), Box{42, 42, 16, 16});

    // "colour: &" names no property: the tint stays white and nothing is stored.
    Reference<Layer, false> white = Make("Image(image: &pic; colour: &)");
    // A new object, without the "ink" colour of the first, so that any colour found on it must
    // have come from this layer.
    Reference<RAZ::Object> plain = SizedObject(20, 20);
    store(*plain, "play");
    calls = Draw(*white, *plain);
    EXPECT_EQ(Named(calls, "Render")[0].colour, (System::Colour{1, 1, 1, 1}));
    Strova::Object* none = nullptr;
    plain->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key()), none);
    EXPECT_EQ(none, nullptr);
}

// The margin counts on both sides and is reported even without autofit: "indent: 4" gives 8 x 8.
// Autofit adds the image's size, with a fixed size taking its place per axis: "size: auto,10" on
// the 50 point image gives 50 x 10, and 30,10 with indent 1 gives 32 x 12. A set that is not found
// measures 1 x 1.
TEST_F(ImageLayers, MeasuringReportsMarginsAndNaturalSizes)
{
    // A style holding another stateful layer would ask every layer; ask them directly.
    struct Case
    {
        const char* layer;
        Size reported;
    } cases[] = {
        {"Image(id: icons; frame: play)", Size(0, 0)},
        {"Image(id: icons; frame: play; indent: 4)", Size(8, 8)},
        {"Image(id: icons; frame: play; autofit: true)", Size(16, 16)},
        {"Image(id: icons; frame: play; indent: 1,2; autofit: true)", Size(18, 20)},
        {"Image(id: nothing; autofit: true)", Size(1, 1)},
        {"Image(id: icons; frame: play; align: center; autofit: true)", Size(16, 16)},
        {"Image(image: &pic; size: auto,10; autofit: true)", Size(50, 10)},
        {"Image(image: &pic; size: 30,10; autofit: true; indent: 1)", Size(32, 12)},
        {"Image(id: icons; frame: play; fit: contain; autofit: true)", Size(16, 16)},
    };
    const ImageSet* icons = static_cast<const ImageSet*>(
        FindResource(*sheet, Address(kResourceRTTIDs[1], Key("icons")), ImageSet::kObjectType));
    ASSERT_NE(icons, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        Reference<Layer, false> layer = Make(c.layer);
        Reference<RAZ::Object> object = SizedObject(100, 100);
        // Stored for every row, though just the two "&pic" rows read it; the others must report
        // the size of the set's own image.
        object->OnStoreObject(Address(Data::Detail::TypeIndexOf<Image>(), Key("pic")),
                              Reference<Strova::Object>(
                                  const_cast<Image*>(icons->GetValue().SearchValue(Key("fifty"))->Get())));
        Reference<Strova::Object, false> state = layer->CreateState(*object);
        Size size;
        bool flag = false;
        layer->OnAccommodate(*object, state, size, flag);
        EXPECT_EQ(size, c.reported);
        EXPECT_FALSE(flag);
    }
}
} // namespace
} // namespace RazTest
