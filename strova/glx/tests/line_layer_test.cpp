/*
 * Checks how the text of a "Line(...)" layer becomes properties and how those become a single
 * render call. Line parses the arguments and creates the layer through the registry, as a style
 * would. A layer with references is stateful: CreateState and OnAlign must run before OnDraw,
 * which then takes its values from that state. Drawing is judged by the recorded graphic and
 * transform, and the caller's matrix has to come back unchanged.
 */
#include "strova/glx/line_layer.h"

#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/value_parsers.h"
#include "testing/captured_channel.h"

#include <cmath>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

struct LineLayerTest : RazFixture
{
    // The layer of a "Line(...)" string; the text outlives the arguments.
    Reference<LineLayer, false> Line(const std::string& arguments)
    {
        // Kept in the fixture because the parsed arguments point into this text. The next call
        // overwrites it, so only the finished layer may be kept.
        text = "Line(" + arguments + ")";
        Arguments args;
        ParseFunction(ByteView(text.data(), static_cast<u32>(text.size())), args);
        const Style& style = *Strova::Detail::NullInstance<Style>::instance;
        Layer& made = Layer::Create(Key("Line"), style, args);
        EXPECT_NE(&made, &g_nulllayer) << "the registry holds \"Line\"";
        return Reference<LineLayer, false>(static_cast<LineLayer*>(&made));
    }
    // The cast holds only for graphics made by the recording renderer, such as the library's
    // shared ones.
    static int IdOf(System::Graphic* g) { return static_cast<Testing::RecordingRenderer::Graphic*>(g)->id; }
    std::string text;
};

TEST_F(LineLayerTest, ArgumentsChooseTheVariantAndItsProperties)
{
    // At two device pixels a point, the default line is 0.5 wide and its shift to the pixel's
    // middle is 0.25.
    lib->densityFactor = 2;
    struct Case
    {
        std::string args;
        u8 flags, orientation;
        float width, pixelShift;
        Margin indent;
        bool stateful;
    };
    // Names are case-sensitive, so "Far" and "Y" fall back to the defaults. The dotted flag
    // follows the argument's presence, and "dotted: false" sets it too. An offset moves the box
    // without resizing it, hence 3 on the near sides and -3 on the far ones. Three offset values
    // set the flag but leave the indent at zero. A reference makes the layer stateful.
    const std::vector<Case> cases = {
        {"", 0, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"position: far", 0, LineLayer::kFar, 0.5f, -0.25f, Margin(), false},
        {"position: far; width: 2", 0x20, LineLayer::kFar, 2, -0.0f, Margin(), false},
        {"position: Far", 0, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"position: fit", 0, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"position: center", 0, LineLayer::kCenter, 0.5f, 0.25f, Margin(), false},
        {"axis: Y", 0, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"axis: x", 0, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"axis: y", 0x10, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"dotted: false", 0x40, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"offset: 3", 0x01, LineLayer::kNear, 0.5f, 0.25f, Margin(3, 3, -3, -3), false},
        {"offset: 2,5", 0x01, LineLayer::kNear, 0.5f, 0.25f, Margin(2, 5, -2, -5), false},
        {"offset: 1,2,3", 0x01, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"offset: &name", 0x81, LineLayer::kNear, 0.5f, 0.25f, Margin(), true},
        {"colour: &name", 0x08, LineLayer::kNear, 0.5f, 0.25f, Margin(), true},
        {"size: auto,10", 0x04, LineLayer::kNear, 0.5f, 0.25f, Margin(), false},
        {"width: 0", 0x20, LineLayer::kNear, 0, 0, Margin(), false},
        {"width: px", 0x20, LineLayer::kNear, 0, 0, Margin(), false},
    };
    for (const Case& c : cases)
    {
        Reference<LineLayer, false> line = Line(c.args);
        const LineLayer::Properties& p = line->properties;
        EXPECT_EQ(p.flags, c.flags) << c.args;
        EXPECT_EQ(line->orientation, c.orientation) << c.args;
        EXPECT_EQ(p.width, c.width) << c.args;
        EXPECT_EQ(p.pixelShift, c.pixelShift) << c.args;
        // EXPECT_EQ takes 0 and -0 as equal, so the sign is compared on its own; the wide far line
        // has -0.
        EXPECT_EQ(std::signbit(p.pixelShift), std::signbit(c.pixelShift)) << c.args;
        EXPECT_EQ(p.indent, c.indent) << c.args;
        EXPECT_EQ(line->stateful, c.stateful) << c.args;
        EXPECT_EQ(p.colour, kWhite) << c.args;
    }
}

TEST_F(LineLayerTest, ReferencesTakeTheirKeys)
{
    Testing::CapturedChannel captured(RAZ::log);
    EXPECT_EQ(Line("offset: &name")->properties.offsetKey, Key("name"));
    EXPECT_EQ(Line("offset: &")->properties.offsetKey, Key());
    EXPECT_TRUE(captured.Get().empty());
    EXPECT_EQ(Line("offset: {name}")->properties.offsetKey, Key("name"));
    // The old brace form drops the first and last character without looking at the last, so
    // "{name" loses its e. Each of the two uses logs the deprecation. A lone "{" is too short to
    // be a reference and leaves the offset static.
    EXPECT_EQ(Line("offset: {name")->properties.offsetKey, Key("nam"));
    EXPECT_EQ(captured.Count("{id} is deprecated"), 2);
    Reference<LineLayer, false> lone = Line("offset: {");
    EXPECT_FALSE(lone->properties.flags & LineLayer::kDynamicOffset);
    EXPECT_EQ(Line("colour: &c")->properties.colourKey, Key("c"));
}

TEST_F(LineLayerTest, AMissingColourIsStoredBlackAtTheFirstAlignment)
{
    Reference<LineLayer, false> line = Line("colour: &ink");
    Reference<RAZ::Object> object = Make();
    Reference<Strova::Object, false> state = line->CreateState(*object);
    float height = 7;
    // The first alignment looks the colour up on the object, stores black where it finds none and
    // copies it into the state. The height passes through unchanged.
    line->OnAlign(*object, state, height);
    EXPECT_EQ(height, 7.0f);
    Strova::Object* found = nullptr;
    object->OnQueryObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("ink")), found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<Colour>*>(found)->GetValue(), kBlack);
    EXPECT_EQ(static_cast<LineLayer::DynamicProperties&>(*state).GetValue().colour, kBlack);
    // The offset step runs too, under the empty key.
    found = nullptr;
    object->OnQueryObject(Address(ObjectOf<float>::GetTypeIndex(), Key()), found);
    EXPECT_NE(found, nullptr);
}

TEST_F(LineLayerTest, TheWorkedExampleDrawsThroughTheMatrix)
{
    lib->densityFactor = 2;
    struct Case
    {
        std::string args;
        System::Graphic* graphic;
        float ox, oy, sx, sy;
    };
    const std::vector<Case> cases = {
        {"", kVline, 10.5f, 20, 2, 60},
        {"position: far", kVline, 409.5f, 20, 2, 60},
        {"position: far; width: 4", kSolidRectangle, 402, 20, 8, 60},
        {"axis: y; indent: 5", kHline, 20, 30.5f, 380, 2},
        {"size: 40; align: center", kVline, 170.5f, 10, 2, 80},
        {"offset: &p", kVline, 16.5f, 20, 2, 60},
        {"position: far; axis: y; dotted: 1", kHlineDotted, 10, 79.5f, 400, 2},
        {"position: far; axis: y; width: 4; dotted: 1", kSolidRectangle, 10, 72, 400, 8},
        {"position: center; width: 4", kSolidRectangle, 10, 20, 8, 60},
        {"dotted: 1", kVlineDotted, 10.5f, 20, 2, 60},
        {"indent: 300,0,0,0", kVline, 610.5f, 20, 2, 60},
    };
    Reference<RAZ::Object> object = Make();
    ObjectOf<float>* p = new (*Strova::Detail::kStandardAllocator) ObjectOf<float>(3.0f);
    object->OnStoreObject(Address(ObjectOf<float>::GetTypeIndex(), Key("p")), Reference<Strova::Object>(p));
    for (const Case& c : cases)
    {
        Reference<LineLayer, false> line = Line(c.args);
        Reference<Strova::Object, false> state = line->CreateState(*object);
        float height = 0;
        if (line->stateful) line->OnAlign(*object, state, height);
        Core::Matrix matrix;
        matrix.offset = Point(10, 20);
        matrix.scale = Scale(2, 2);
        matrix.opacity = 0.5f;
        Testing::RecordingRenderer::Calls().clear();
        line->OnDraw(matrix, Size(200, 30), line->stateful ? *state : Strova::Detail::gNullObject, false);
        ASSERT_EQ(Testing::RecordingRenderer::Calls().size(), 1u) << c.args;
        const Testing::RenderCall& call = Testing::RecordingRenderer::Calls()[0];
        EXPECT_EQ(call.what, "Render");
        EXPECT_EQ(call.target, IdOf(c.graphic)) << c.args;
        EXPECT_EQ(call.transform.offset.x, c.ox) << c.args;
        EXPECT_EQ(call.transform.offset.y, c.oy) << c.args;
        EXPECT_EQ(call.transform.scale.x, c.sx) << c.args;
        EXPECT_EQ(call.transform.scale.y, c.sy) << c.args;
        EXPECT_EQ(call.transform.opacity, 0.5f);
        EXPECT_EQ(call.colour, (System::Colour{1, 1, 1, 1}));
        EXPECT_EQ(matrix.offset, Point(10, 20));
        EXPECT_EQ(matrix.scale, Scale(2, 2));
    }
    // The offset is followed live: a new value moves the line without an alignment.
    Reference<LineLayer, false> line = Line("offset: &p");
    Reference<Strova::Object, false> state = line->CreateState(*object);
    float height = 0;
    line->OnAlign(*object, state, height);
    // The object holds this value, and the raw pointer stays good because the object outlives its
    // use here.
    p->GetValue() = 0;
    Core::Matrix matrix;
    Testing::RecordingRenderer::Calls().clear();
    line->OnDraw(matrix, Size(200, 30), *state, false);
    EXPECT_EQ(Testing::RecordingRenderer::Calls().at(0).transform.offset.x, 0.25f);
    // A centred hairline runs through the box's middle, taken down to a whole point, half a
    // device pixel in as the near one; a 7-point separator's line is its fourth row.
    for (const auto& [args, size, x, y] : {std::tuple{"position: center", Size(200, 30), 100.25f, 0.0f},
                                           std::tuple{"position: center; axis: y", Size(200, 7), 0.0f, 3.25f},
                                           std::tuple{"position: center; axis: y; indent: 6,2", Size(200, 9), 6.0f, 4.25f}})
    {
        // The middle of 7 is 3.5, taken down to 3, plus 0.25. With an indent of 2 a height of 9
        // leaves 2 to 7, whose middle 4.5 gives 4.25.
        Testing::RecordingRenderer::Calls().clear();
        Line(args)->OnDraw(matrix, size, Strova::Detail::gNullObject, false);
        ASSERT_EQ(Testing::RecordingRenderer::Calls().size(), 1u) << args;
        EXPECT_EQ(Testing::RecordingRenderer::Calls()[0].transform.offset.x, x) << args;
        EXPECT_EQ(Testing::RecordingRenderer::Calls()[0].transform.offset.y, y) << args;
    }
}

TEST_F(LineLayerTest, TheMatrixIsBackWhenRenderThrows)
{
    class Throwing : public System::Graphic
    {
    public:
        void Render(const System::Transform&, const System::Colour&) const override { throw std::runtime_error("x"); }
    };
    Reference<System::Graphic> throwing(new (*Strova::Detail::kStandardAllocator) Throwing());
    // The shared pointer is swapped before the layer is made, so the default line draws with the
    // throwing graphic.
    System::Graphic* saved = kVline;
    kVline = throwing.Get();
    Reference<LineLayer, false> line = Line("");
    Core::Matrix matrix;
    matrix.offset = Point(1, 2);
    matrix.scale = Scale(3, 4);
    matrix.opacity = 0.25f;
    EXPECT_THROW(line->OnDraw(matrix, Size(10, 10), Strova::Detail::gNullObject, false), std::runtime_error);
    // Put back before the local graphic is released, or kVline would point at a dead object in the
    // tests that follow.
    kVline = saved;
    // OnDraw changes the caller's matrix while it draws, so it has to undo that on the way out of
    // an exception as well.
    EXPECT_EQ(matrix.offset, Point(1, 2));
    EXPECT_EQ(matrix.scale, Scale(3, 4));
    EXPECT_EQ(matrix.opacity, 0.25f);
}
} // namespace
} // namespace RazTest
