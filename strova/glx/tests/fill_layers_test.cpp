/*
 * Layer factories turn a layer string such as "Fill(corner: 4)" into flags, margins and colours,
 * and choose a variant by index from a table. Fake tables record the choice and the data passed
 * with it, so the tests compare these records and draw nothing. Make parses a string, runs the
 * factory for its kind and returns the latest record. Gradients are also checked for the graphic
 * they build in advance, through the calls of the recording renderer.
 */
#include "strova/glx/fill_layers.h"

#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/value_parsers.h"
#include "testing/fake_raz_layer_tables.h"

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

struct FillFactories : RazFixture
{
    void SetUp() override
    {
        RazFixture::SetUp();
        layerTables = std::make_unique<Testing::FakeRazLayerTables>();
    }
    void TearDown() override
    {
        // The fake tables go before the base fixture, the reverse of the order in SetUp.
        layerTables.reset();
        RazFixture::TearDown();
    }
    // Runs the factory of the layer string's kind; the recorded call is the last one.
    const Testing::FakeRazLayerTables::Call& Make(const std::string& layer)
    {
        // The parsed kind is a view into this text, so the string is kept in a member and not in a
        // temporary.
        text = layer;
        Arguments args;
        const ByteView kind = ParseFunction(ByteView(text.data(), static_cast<u32>(text.size())), args);
        const Style& style = *Strova::Detail::NullInstance<Style>::instance;
        const std::string k(kind.data, kind.size);
        // A kind other than Fill and Gradient ends up at Border, so a misspelt one in a test would
        // be checked as a border.
        Layer::Factory factory = k == "Fill" ? &FillLayer::Create : k == "Gradient" ? &GradientLayer::Create : &BorderLayer::Create;
        made = Reference<Layer, false>(&factory(style, args));
        EXPECT_FALSE(Testing::FakeRazLayerTables::Log().empty());
        return Testing::FakeRazLayerTables::Log().back();
    }
    std::unique_ptr<Testing::FakeRazLayerTables> layerTables;
    std::string text;
    Reference<Layer, false> made;
};

TEST_F(FillFactories, FillAndBorderArgumentsChooseTheirVariant)
{
    struct Case
    {
        std::string layer, table;
        unsigned index;
        u8 flags;
        Margin corner, width;
    };
    // For fills the index is the whole flag byte: 0x13 is 19. For borders the corner's bit 0x10
    // stays out of it, so 0x19 gives 9. One number fills all four sides and two repeat, 2,6
    // becoming 2,6,2,6. Three numbers give an empty margin, though the corner's flag is still set;
    // for a border's width that also replaces the default of 1.
    const std::vector<Case> cases = {
        {"Fill()", "fill", 0, 0, Margin(), Margin()},
        {"Fill(corner: 4)", "fill", 16, 0x10, Margin(4, 4, 4, 4), Margin()},
        {"Fill(corner: 2,6)", "fill", 16, 0x10, Margin(2, 6, 2, 6), Margin()},
        {"Fill(corner: 1,2,3)", "fill", 16, 0x10, Margin(), Margin()},
        {"Fill(colour: &n)", "fill", 8, 0x08, Margin(), Margin()},
        {"Fill(indent: 2; size: 4,auto; corner: 1)", "fill", 19, 0x13, Margin(1, 1, 1, 1), Margin()},
        {"Border()", "border", 0, 0, Margin(), Margin(1, 1, 1, 1)},
        {"Border(corner: 3)", "border", 0, 0x10, Margin(3, 3, 3, 3), Margin(1, 1, 1, 1)},
        {"Border(width: 1,2,3)", "border", 0, 0, Margin(), Margin()},
        {"Border(width: 2,3)", "border", 0, 0, Margin(), Margin(2, 3, 2, 3)},
        {"Border(colour: &c; corner: 1; offset: 1)", "border", 9, 0x19, Margin(1, 1, 1, 1), Margin(1, 1, 1, 1)},
    };
    for (const Case& c : cases)
    {
        const auto& call = Make(c.layer);
        EXPECT_EQ(call.table, c.table) << c.layer;
        EXPECT_EQ(call.index, c.index) << c.layer;
        if (c.table == "fill")
        {
            EXPECT_EQ(call.fill.flags, c.flags) << c.layer;
            EXPECT_EQ(call.fill.corner, c.corner) << c.layer;
        }
        else
        {
            EXPECT_EQ(call.border.flags, c.flags) << c.layer;
            EXPECT_EQ(call.border.corner, c.corner) << c.layer;
            EXPECT_EQ(call.border.width, c.width) << c.layer;
        }
    }
    EXPECT_EQ(Make("Fill(colour: &n)").fill.colourKey, Key("n"));
    // Two numbers are a grey level and an opacity, both out of 255; a name after & is kept as a
    // key instead.
    EXPECT_EQ(Make("Fill(colour: 0,72)").fill.colour, Colour(0, 0, 0, 72.0f / 255.0f));
}

TEST_F(FillFactories, GradientsReadTheirColoursAndPrebuildTheSquare)
{
    // Cleared so that the one call counted below is the gradient's own.
    Testing::RecordingRenderer::Calls().clear();
    const auto& plain = Make("Gradient(colour: 7)");
    EXPECT_EQ(plain.table, "gradient");
    EXPECT_EQ(plain.index, 0u);
    EXPECT_EQ(plain.gradient.from, kWhite);
    EXPECT_EQ(plain.gradient.to, kWhite);
    EXPECT_EQ(plain.gradient.colour, kWhite) << "colour is not read";
    EXPECT_FALSE(plain.gradient.axisY);
    ASSERT_EQ(Testing::RecordingRenderer::Calls().size(), 1u);
    const Testing::RenderCall& square = Testing::RecordingRenderer::Calls()[0];
    EXPECT_EQ(square.kind, 2u);
    EXPECT_EQ(square.effects, 0u);
    // Two triangles that share the diagonal from (1, 0) to (0, 1) and together cover the unit
    // square.
    const std::vector<System::Point<float>> unit = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(square.points, unit);
    // The layer has to hold the very graphic that this call filled.
    EXPECT_EQ(static_cast<Testing::RecordingRenderer::Graphic*>(plain.gradient.graphic.Get())->id, square.target);
    EXPECT_EQ(Make("Gradient(from: 0)").gradient.from, kBlack);
    // The axis name is case-sensitive: a capital Y leaves the default.
    EXPECT_EQ(Make("Gradient(axis: Y)").gradient.axisY, false);
    EXPECT_EQ(Make("Gradient(axis: y)").gradient.axisY, true);
    Testing::RecordingRenderer::Calls().clear();
    const auto& rounded = Make("Gradient(corner: 2; size: 3)");
    EXPECT_EQ(rounded.index, 0x0Eu);
    EXPECT_TRUE(Testing::RecordingRenderer::Calls().empty()) << "a rounded gradient builds per object";
    // With no shape common to all objects to prepare, the layer keeps the null graphic.
    EXPECT_EQ(rounded.gradient.graphic.Get(), Strova::Detail::NullInstance<System::Graphic>::instance);
}
} // namespace
} // namespace RazTest
