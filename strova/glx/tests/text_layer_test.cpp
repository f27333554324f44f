/*
 * Takes text layers from layer string to drawn graphics and checks each stage with fonts that give
 * every character a width of one. Make parses a string and creates the layer, Value stores a text
 * on an object, and CreateState gives the state the stages share: OnAccommodate measures and puts
 * the text into it, OnAlign builds the lines, OnDraw renders them. The stages run in that order,
 * since a later one reads what an earlier one left in the state. UnitFont creates LineText objects
 * that remember their characters and origin, so a layout can be read back.
 */
#include "strova/glx/text_layer.h"

#include "raz_fixture.h"
#include "strova/data/dynamic.h"
#include "strova/glx/library.h"
#include "strova/glx/style.h"
#include "strova/glx/value_parsers.h"
#include "testing/allocation_guard.h"
#include "testing/captured_channel.h"

#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using Strova::RAZ::Detail::TextLayer;
using FontBase = Strova::RAZ::Detail::Font;
using Layer = Strova::RAZ::Detail::Layer;

// One laid-out line: what it was made from, drawn by a recording graphic.
class LineText : public FontBase::Text
{
public:
    LineText(std::wstring text, Point at, int id, int& alive) : characters(std::move(text)), origin(at), m_alive(alive)
    {
        graphic = new (*Strova::Detail::kStandardAllocator) Testing::RecordingRenderer::Graphic(id);
        ++m_alive;
    }
    ~LineText() override { --m_alive; }
    float GetWidth() const override { return static_cast<float>(characters.size()); }
    std::wstring characters;
    Point origin;

private:
    // Refers to the counter inside the font that made the text, so the font must outlive its
    // texts.
    int& m_alive;
};

// Every character one point wide; height and tail as given.
class UnitFont : public FontBase
{
public:
    UnitFont(float h, float t) : height(h), tail(t) {}
    Tuple<float, float> GetHeightAndTail() const override { return {height, tail}; }
    float GetTextWidth(const ArrayViewOfType<const wchar_t>& text) const override { return float(text.GetSize()); }
    FontBase::Text& CreateText(const ArrayViewOfType<const wchar_t>& text, const Point& origin, const Size& scale) const override
    {
        EXPECT_EQ(scale.width, 1.0f);
        return *new (*Strova::Detail::kStandardAllocator)
            LineText(std::wstring(text.GetData(), text.GetSize()), origin, ++made, alive);
    }
    float height, tail;
    mutable int made = 0;
    mutable int alive = 0;
};

class TextLayerTest : public RazFixture
{
protected:
    void SetUp() override
    {
        RazFixture::SetUp();
        sheet = new (*Strova::Detail::kStandardAllocator) StyleSheet(1.0f);
        AddFont("unit", *unit);
        AddFont("tall", *tall);
    }
    // Releases in the reverse order of SetUp: the layer, then the sheet it was created from, then
    // the base fixture's part. The fonts are held by members and stay readable until the fixture
    // object itself is destroyed.
    void TearDown() override
    {
        layer = nullptr;
        sheet = nullptr;
        RazFixture::TearDown();
    }
    void AddFont(const char* name, FontBase& font)
    {
        // The address uses FontBase's type index rather than UnitFont's, since a layer string
        // names a font and knows nothing of its concrete class.
        sheet->OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<FontBase>::value), Key(std::string_view(name))),
                             Reference<Strova::Object>(&font));
    }
    // Creates a layer and keeps it in the fixture. The returned reference, and any reference to
    // its properties, is good until the next call, which replaces the held layer. The cast relies
    // on the key being Text, whatever name the string itself carries.
    const TextLayer& Make(const char* text)
    {
        Layer::Arguments arguments;
        const std::string s(text);
        Strova::RAZ::Detail::ParseFunction(Strova::RAZ::Detail::ByteView(s.data(), u32(s.size())), arguments);
        layer = &Layer::Create(Key("Text"), *sheet, arguments);
        return static_cast<const TextLayer&>(*layer);
    }
    // A text is stored under the type index of RAZ::Text even when it is a MultiLineText, so the
    // layer finds both kinds the same way. The default key equals the textKey of a layer string
    // without a value, which connects the two without a name.
    static Reference<RAZ::Text> Value(RAZ::Object& object, const std::wstring& characters, u8 clip = 0, bool multi = false,
                                      Key key = Key())
    {
        Reference<RAZ::Text> text(multi ? new (*Strova::Detail::kStandardAllocator) MultiLineText()
                                        : new (*Strova::Detail::kStandardAllocator) RAZ::Text());
        const Array<wchar_t> value(ArrayViewOfType<const wchar_t>(characters.data(), u32(characters.size())));
        // Set as it stands: the splitting sees the breaks a caller left in the value.
        text->value = value;
        text->SetClip(clip);
        object.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), key), Reference<Strova::Object>(text.Get()));
        return text;
    }
    static TextLayer::ObjectProperties& StateOf(Reference<Strova::Object, false>& state)
    {
        return static_cast<TextLayer::ObjectProperties&>(*state.GetObject());
    }
    static const LineText& Line(TextLayer::ObjectProperties& s, u32 i) { return static_cast<const LineText&>(*s.lines[i]); }

    Reference<UnitFont> unit{new (*Strova::Detail::kStandardAllocator) UnitFont(10, 3)};
    Reference<UnitFont> tall{new (*Strova::Detail::kStandardAllocator) UnitFont(12, 4)};
    Reference<StyleSheet, false> sheet;
    Reference<Layer, false> layer;
};

TEST_F(TextLayerTest, LayerStringsSetTheProperties)
{
    Testing::CapturedChannel log(RAZ::log);
    {
        const TextLayer::Properties& p = Make("Text()").properties;
        EXPECT_EQ(p.alignment, 3);
        EXPECT_EQ(p.textAlignment, 3);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.textKey, Key());
        EXPECT_EQ(p.font.Get(), &library->nullFont);
        EXPECT_EQ(p.colour, Colour(1, 1, 1, 1));
        EXPECT_TRUE(layer->stateful);
        EXPECT_TRUE(log.Get().empty());
    }
    // The flags add up by property: indent 1, colour 8, uppercase 16 and blur 32 make 57. Presence
    // alone counts for blur, so a value of 0 sets 0x20 too, while an uppercase value of TRUE
    // leaves its flag clear.
    EXPECT_EQ(Make("Text(indent: 4; colour: &ink; uppercase: true; blur: 0.5)").properties.flags, 57);
    EXPECT_EQ(Make("Text(uppercase: TRUE)").properties.flags & 0x10, 0);
    EXPECT_EQ(Make("Text(blur: 0)").properties.flags, 0x20);
    EXPECT_EQ(Make("Text(align: bottom)").properties.textAlignment, 7);
    EXPECT_EQ(Make("Text(align: bottom; text-align: nowhere)").properties.textAlignment, 0);
    // An empty value and a bare ampersand are different: the first gives the key with all bits
    // set, the second the default key that an unnamed text is stored under.
    EXPECT_EQ(Make("Text(value: )").properties.textKey, Key(0xFFFFFFFFu));
    EXPECT_EQ(Make("Text(value: &)").properties.textKey, Key());
    EXPECT_EQ(Make("Text(value: &caption)").properties.textKey, Key("caption"));
    {
        const TextLayer::Properties& p = Make("Text(value: two$spcwords)").properties;
        EXPECT_EQ(std::wstring(p.defaultText->value.GetData(), p.defaultText->value.GetSize()), L"two words");
    }
    struct Clip
    {
        const char* text;
        u8 clip;
    };
    for (const Clip& c : {Clip{"Text(clip: wrap)", 4}, Clip{"Text(clip: path)", 3}, Clip{"Text(clip: up)", 0}, Clip{"Text(clip: )", 0}})
        EXPECT_EQ(Make(c.text).properties.clip, c.clip) << c.text;

    {
        // Braces name a colour just as &ink does, with the same kind of key and the same flag, but
        // log a deprecation notice.
        const TextLayer::Properties& p = Make("Text(colour: {ink})").properties;
        EXPECT_EQ(p.colourKey, Key("ink"));
        EXPECT_EQ(p.flags & 0x08, 0x08);
        EXPECT_EQ(log.Count("{id} is deprecated"), 1);
    }
    {
        const TextLayer::Properties& p = Make("Text(font: nope)").properties;
        EXPECT_EQ(p.font.Get(), &library->nullFont);
        EXPECT_EQ(p.lineHeight, 0.0f);
        EXPECT_EQ(log.Count("Text(): Missing font nope"), 1);
    }
    {
        const TextLayer::Properties& p = Make("Text(font: unit; autofit: false)").properties;
        EXPECT_EQ(p.font.Get(), unit.Get());
        // Without autofit the width is measured with the null font, while the line height still
        // comes from the named one; the measuring test shows the result, where "abc" adds no
        // width.
        EXPECT_EQ(p.measuringFont, &library->nullFont);
        EXPECT_EQ(p.lineHeight, 13.0f);
        // This second Make replaces the layer p refers to, so p is not read after this line.
        EXPECT_EQ(Make("Text(font: unit; autofit: true)").properties.measuringFont, unit.Get());
    }
    // One line plus its spacing is a whole number of pixels: round(1.25 x 2 x 16) / 2 - 16.
    library->densityFactor = 2.0f;
    EXPECT_EQ(Make("Text(font: tall; line-height: 1.25)").properties.lineSpacing, 4.0f);
    EXPECT_EQ(Make("Text(font: tall; line-height: 1.25; line-space: 9)").properties.lineSpacing, 4.0f);
    EXPECT_EQ(Make("Text(font: tall; line-space: 9)").properties.lineSpacing, 9.0f);
    // Put back to the plain scale by hand; the checks above are EXPECTs, which do not leave the
    // test early, so this line is reached even when one fails.
    library->densityFactor = 1.0f;
}

TEST_F(TextLayerTest, MeasuringFindsTheTextAndMeasuresItsLines)
{
    struct Case
    {
        const char* layer;
        std::wstring text;
        bool multi;
        u8 clip;
        Size size;
        bool wrap;
    };
    // Line height 13, spacing 2 where the layer string gives it.
    const Case cases[] = {
        {"Text(font: unit)", L"", false, 0, Size(0, 13), false},
        {"Text(font: unit; indent: 1,2,3,4)", L"", false, 0, Size(4, 19), false},
        {"Text(font: unit)", L"a\nb", false, 0, Size(3, 13), false},
        {"Text(font: unit; line-space: 2)", L"", true, 0, Size(0, 15), false},
        {"Text(font: unit; line-space: 2)", L"a\r\nbc", true, 0, Size(2, 30), false},
        {"Text(font: unit; line-space: 2)", L"a\rbc", true, 0, Size(2, 30), false},
        {"Text(font: unit; line-space: 2)", L"a\n\rb", true, 0, Size(1, 45), false},
        {"Text(font: unit; line-space: 2)", L"abc\r", true, 4, Size(3, 30), false},
        {"Text(font: unit)", L"wrap me", false, 4, Size(7, 13), true},
        {"Text(font: unit; clip: wrap)", L"wrap me", false, 0, Size(7, 13), false},
        {"Text(font: unit; autofit: no; indent: 2)", L"abc", false, 0, Size(4, 17), false},
        {"Text(font: unit; offset: 5)", L"abc", false, 0, Size(3, 13), false},
        {"Text(font: unit; uppercase: true)", L"abc", false, 0, Size(3, 13), false},
    };
    // Each line counts height, tail and spacing, so n lines of a MultiLineText with spacing 2 are
    // n * 15 high. CR LF is one break and LF CR two, hence 45 for the text with both in that
    // order; a trailing break adds an empty line. A single-line text treats breaks as characters.
    // In these cases the wrap flag is raised by the text's own clip mode 4, not by the layer's
    // clip: wrap, and not for multi-line text.
    for (const Case& c : cases)
    {
        const TextLayer& l = Make(c.layer);
        Reference<RAZ::Object> object = RazFixture::Make();
        Reference<RAZ::Text> text = Value(*object, c.text, c.clip, c.multi);
        Reference<Strova::Object, false> state = l.CreateState(*object);
        Size size(0, 0);
        bool wrap = false;
        l.OnAccommodate(*object, state, size, wrap);
        EXPECT_EQ(size.width, c.size.width) << c.layer << " " << c.text.size();
        EXPECT_EQ(size.height, c.size.height) << c.layer << " " << c.text.size();
        EXPECT_EQ(wrap, c.wrap) << c.layer;
        EXPECT_EQ(StateOf(state).text.Get(), text.Get());
        // The first measuring has put a reference to the text into the state; the second finds the
        // same text and must not take another one.
        const u32 count = text->GetRetainCount();
        size = Size(0, 0);
        l.OnAccommodate(*object, state, size, wrap);
        EXPECT_EQ(text->GetRetainCount(), count) << "a second measuring keeps the count";
    }
    // Upper case measures through the library's scratch text.
    const TextLayer& upper = Make("Text(font: unit; uppercase: true)");
    Reference<RAZ::Object> object = RazFixture::Make();
    Reference<RAZ::Text> text = Value(*object, L"ab\u00e9\u00ff\u00f7\u0101");
    Reference<Strova::Object, false> state = upper.CreateState(*object);
    Size size(0, 0);
    bool wrap = true;
    upper.OnAccommodate(*object, state, size, wrap);
    EXPECT_TRUE(wrap) << "a raised flag stays raised";
    // The scratch array is shared through the library, so it is read straight after the measuring
    // that filled it. Plain letters move to their capitals, while the division sign and U+0101
    // come through unchanged.
    const Array<wchar_t>& scratch = library->cache.upperCase;
    EXPECT_EQ(std::wstring(scratch.GetData(), scratch.GetSize()), L"AB\u00c9\u009f\u00f7\u0101");
}

TEST_F(TextLayerTest, LayoutPlacesLinesAndWrapReportsItsHeight)
{
    const TextLayer& l = Make("Text(font: unit; line-space: 2; align: top-left)");
    Reference<RAZ::Object> object = RazFixture::Make();
    // Six points hold one three-letter word but not "aaa bbb", which needs 7, so each word gets a
    // line of its own.
    object->size = Size(6, 100);
    Reference<RAZ::Text> text = Value(*object, L"aaa bbb ccc", 4);
    Reference<Strova::Object, false> state = l.CreateState(*object);
    Size size(0, 0);
    bool wrap = false;
    l.OnAccommodate(*object, state, size, wrap);
    float required = 0;
    l.OnAlign(*object, state, required);
    TextLayer::ObjectProperties& s = StateOf(state);
    ASSERT_EQ(s.lines.GetSize(), 3u);
    // Pitch 15 from the font's own height and tail, block 40.
    EXPECT_EQ(Line(s, 0).origin.y, 10.0f);
    EXPECT_EQ(Line(s, 1).origin.y, 25.0f);
    EXPECT_EQ(Line(s, 2).origin.y, 40.0f);
    EXPECT_EQ(Line(s, 0).characters, L"aaa");
    // Two pitches of 15 plus the height of the last line, 10: the tail and spacing below it are
    // left out, unlike in the measured size, which counts them for each line.
    EXPECT_EQ(required, 40.0f);

    // A second alignment rebuilds: as many lines, the first call's graphics released.
    const int made = unit->made;
    l.OnAlign(*object, state, required);
    EXPECT_EQ(s.lines.GetSize(), 3u);
    EXPECT_EQ(unit->made, made + 3);
    // The made counter keeps rising while alive returns to three, which shows that the first three
    // texts were destroyed and not merely dropped from the list.
    EXPECT_EQ(unit->alive, 3);

    struct Case
    {
        const char* layer;
        std::wstring text;
        u8 clip;
        bool multi;
        Size object;
        std::vector<std::wstring> lines;
        std::vector<Point> origins;
    };
    const Case cases[] = {
        // The centred free room 2.5 rounds to 2, 3.5 to 4.
        {"Text(font: unit; align: top)", L"abc", 0, false, Size(8, 20), {L"abc"}, {Point(2, 10)}},
        {"Text(font: unit; align: top)", L"ab", 0, false, Size(9, 20), {L"ab"}, {Point(4, 10)}},
        {"Text(font: unit; align: bottom)", L"a\nb", 0, false, Size(9, 20), {L"a\nb"}, {Point(3, 20)}},
        {"Text(font: unit; indent: 2,1; align: top-left)", L"", 0, false, Size(9, 20), {L""}, {Point(2, 11)}},
        {"Text(font: unit; align: top-left; size: 5,auto)", L"abcdefgh", 1, false, Size(9, 20), {L"ab..."}, {Point(0, 10)}},
        {"Text(font: unit; align: center; size: 4,auto)", L"ab", 0, false, Size(9, 20), {L"ab"}, {Point(3.5f, 15)}},
        {"Text(font: unit; align: center; size: 4,auto)", L"abcdef", 2, false, Size(9, 20), {L"...f"}, {Point(2, 15)}},
        {"Text(font: unit; uppercase: true; align: top-left)", L"abc\u00ff\u0101", 0, false, Size(9, 20),
         {L"ABC\u009f\u0101"}, {Point(0, 10)}},
        {"Text(font: unit; line-space: 2; text-align: top-right)", L"ab\ncde\n", 4, true, Size(9, 99),
         {L"ab", L"cde", L""}, {Point(7, 10), Point(6, 25), Point(9, 40)}},
        // The text's own clip mode wins over the layer's.
        {"Text(font: unit; clip: left; align: top-left)", L"abcdefgh", 1, false, Size(6, 20), {L"abc..."}, {Point(0, 10)}},
    };
    for (const Case& c : cases)
    {
        const TextLayer& cl = Make(c.layer);
        Reference<RAZ::Object> o = RazFixture::Make();
        o->size = c.object;
        Reference<RAZ::Text> t = Value(*o, c.text, c.clip, c.multi);
        Reference<Strova::Object, false> st = cl.CreateState(*o);
        Size sz(0, 0);
        bool w = false;
        cl.OnAccommodate(*o, st, sz, w);
        // A wrapped block has no negative height, so -1 surviving the call shows that nothing was
        // written. That includes the multi-line text with clip mode 4, which does not wrap.
        float h = -1;
        cl.OnAlign(*o, st, h);
        EXPECT_EQ(h, -1.0f) << "only wrapping writes the height";
        TextLayer::ObjectProperties& cs = StateOf(st);
        ASSERT_EQ(cs.lines.GetSize(), c.lines.size()) << c.layer;
        for (u32 i = 0; i < cs.lines.GetSize(); ++i)
        {
            EXPECT_EQ(Line(cs, i).characters, c.lines[i]) << c.layer;
            EXPECT_EQ(Line(cs, i).origin.x, c.origins[i].x) << c.layer << " line " << i;
            EXPECT_EQ(Line(cs, i).origin.y, c.origins[i].y) << c.layer << " line " << i;
        }
        EXPECT_EQ(std::wstring(t->value.GetData(), t->value.GetSize()), c.text) << "the value is not changed";
    }
}

TEST_F(TextLayerTest, ANamedColourIsFetchedAtEveryAlignment)
{
    const TextLayer& l = Make("Text(font: unit; colour: &ink; size: 0)");
    Reference<RAZ::Object> object = RazFixture::Make();
    Value(*object, L"abc");
    Reference<Strova::Object, false> state = l.CreateState(*object);
    Size size(0, 0);
    bool wrap = false;
    float required = 0;
    l.OnAccommodate(*object, state, size, wrap);
    // Cleared first so that the white found afterwards must have been written by OnAlign. With no
    // ink on the object the colour falls back to white; once ink is stored, the next alignment
    // picks it up without a new state or another measuring.
    StateOf(state).GetValue().colour = Colour(0, 0, 0, 0);
    l.OnAlign(*object, state, required);
    EXPECT_EQ(StateOf(state).GetValue().colour, Colour(1, 1, 1, 1));
    object->OnStoreObject(Address(ObjectOf<Colour>::GetTypeIndex(), Key("ink")),
                          Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(Colour(0.25f, 0.5f, 0.75f, 1))));
    l.OnAlign(*object, state, required);
    EXPECT_EQ(StateOf(state).GetValue().colour, Colour(0.25f, 0.5f, 0.75f, 1));
}

struct Drawn
{
    float x, y, sx, sy, opacity;
};

TEST_F(TextLayerTest, DrawingRendersEachLineAndItsHalo)
{
    const auto draw = [&](const char* layerString, const std::wstring& text, bool multi, Point offset, Scale scale, float opacity)
    {
        const TextLayer& l = Make(layerString);
        Reference<RAZ::Object> object = RazFixture::Make();
        object->size = Size(50, 50);
        Value(*object, text, 0, multi);
        Reference<Strova::Object, false> state = l.CreateState(*object);
        Size size(0, 0);
        bool wrap = false;
        float required = 0;
        l.OnAccommodate(*object, state, size, wrap);
        // An empty text stays unaligned here and so has no lines, which lets the first check below
        // see that nothing is drawn for it, even with a halo asked for.
        if (!text.empty()) l.OnAlign(*object, state, required);
        Core::Matrix matrix;
        matrix.offset = offset;
        matrix.scale = scale;
        matrix.opacity = opacity;
        // The recorder's list is shared between draws, so it is emptied right before the call and
        // then holds this draw alone.
        Testing::RecordingRenderer::Calls().clear();
        l.OnDraw(matrix, object->size, *state.GetObject(), false);
        EXPECT_EQ(matrix.offset.x, offset.x);
        EXPECT_EQ(matrix.offset.y, offset.y);
        EXPECT_EQ(matrix.scale.x, scale.x);
        EXPECT_EQ(matrix.opacity, opacity);
        std::vector<Drawn> out;
        for (const Testing::RenderCall& c : Testing::RecordingRenderer::Calls())
            if (c.what == "Render")
                out.push_back({c.transform.offset.x, c.transform.offset.y, c.transform.scale.x, c.transform.scale.y,
                               c.transform.opacity});
        return out;
    };
    EXPECT_TRUE(draw("Text(font: unit; blur: 1)", L"", false, Point(0, 0), Scale(1, 1), 1).empty());

    std::vector<Drawn> plain = draw("Text(font: unit)", L"abc", false, Point(3, 4), Scale(1, 1), 0.5f);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].x, 3.0f);
    EXPECT_EQ(plain[0].opacity, 0.5f);

    std::vector<Drawn> zero = draw("Text(font: unit; blur: 0)", L"abc", false, Point(0, 0), Scale(1, 1), 1);
    // Sixteen halo copies, four rings of four, and then the text itself. Zero strength makes the
    // copies transparent but does not skip them.
    ASSERT_EQ(zero.size(), 17u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(zero[i].opacity, 0.0f);
    EXPECT_EQ(zero[16].opacity, 1.0f);

    std::vector<Drawn> halo = draw("Text(font: unit; blur: 0.4)", L"abc", false, Point(10, 20), Scale(2, 2), 0.5f);
    ASSERT_EQ(halo.size(), 17u);
    // The first ring has the blur times the matrix opacity, 0.4 * 0.5 = 0.2, and each further ring
    // half of the one before. Ring n lies n + 1 units out on the diagonals, scaled by the matrix:
    // the second ring starts at x = 10 - 2 * 2 = 6.
    const float ring[4] = {0.2f, 0.1f, 0.05f, 0.025f};
    const float shift[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int n = 0; n < 4; ++n)
        for (int d = 0; d < 4; ++d)
        {
            const Drawn& p = halo[4 * n + d];
            EXPECT_FLOAT_EQ(p.opacity, ring[n]);
            EXPECT_EQ(p.x, 10 + (n + 1) * shift[d][0] * 2);
            EXPECT_EQ(p.y, 20 + (n + 1) * shift[d][1] * 2);
            EXPECT_EQ(p.sx, 2.0f);
        }
    EXPECT_EQ(halo[0].x, 8.0f);
    EXPECT_EQ(halo[0].y, 18.0f);
    EXPECT_EQ(halo[4].x, 6.0f);
    EXPECT_EQ(halo[4].y, 16.0f);
    EXPECT_EQ(halo[16].x, 10.0f);
    EXPECT_EQ(halo[16].opacity, 0.5f);

    std::vector<Drawn> two = draw("Text(font: unit; blur: 1)", L"a\nb", true, Point(0, 0), Scale(1, 1), 1);
    // Each line is drawn complete, halo then text, before the next begins: index 16 is the first
    // line's text and 17 the first halo copy of the second line.
    ASSERT_EQ(two.size(), 34u);
    EXPECT_EQ(two[16].x, 0.0f);
    EXPECT_EQ(two[16].opacity, 1.0f);
    EXPECT_EQ(two[17].x, -1.0f);
}

TEST_F(TextLayerTest, TheRegistryMakesTextLayers)
{
    Layer::Arguments none;
    Layer& made = Layer::Create(Key("Text"), *sheet, none);
    Reference<Layer, false> hold(&made);
    EXPECT_NE(&made, &Strova::RAZ::Detail::g_nulllayer);
    EXPECT_TRUE(made.stateful);
}
} // namespace

namespace
{
TEST_F(TextLayerTest, EveryVariantDrawsWithoutAllocatingAndHandsTheMatrixBack)
{
    // The loop counter is the set of flags expected from the string, one bit per property; a fixed
    // width is bit 2 and a fixed height bit 4, and a single size value sets both. For 38 the
    // string holds size: 5 and the blur, 2 + 4 + 32.
    for (int i = 0; i < 64; ++i)
    {
        std::string s = "Text(";
        if (i & 1) s += "indent: 2;";
        if ((i & 6) == 6)
            s += "size: 5;";
        else if (i & 2)
            s += "size: 5,auto;";
        else if (i & 4)
            s += "size: auto,5;";
        if (i & 8) s += "colour: &ink;";
        if (i & 16) s += "uppercase: true;";
        if (i & 32) s += "blur: 0.5;";
        s += ")";
        const TextLayer& l = Make(s.c_str());
        ASSERT_EQ(l.properties.flags, i) << s;
        Reference<RAZ::Object> object = RazFixture::Make();
        object->size = Size(30, 30);
        Value(*object, L"two lines", 0);
        Reference<Strova::Object, false> state = l.CreateState(*object);
        Size size(0, 0);
        bool wrap = false;
        float required = 0;
        l.OnAccommodate(*object, state, size, wrap);
        l.OnAlign(*object, state, required);
        ASSERT_EQ(StateOf(state).lines.GetSize(), 1u);
        Core::Matrix matrix;
        // Each component has a different value, so one restored into another's place would show
        // below.
        matrix.offset = Point(7, 9);
        matrix.scale = Scale(2, 3);
        matrix.opacity = 0.75f;
        u64 allocations = 0;
        {
            // The guard covers OnDraw alone. Its count is copied out before the scope ends, so
            // allocations by the checks and their messages stay outside.
            Testing::AllocationGuard guard;
            l.OnDraw(matrix, object->size, *state.GetObject(), true);
            allocations = guard.GetCount();
        }
        EXPECT_EQ(allocations, 0u) << s;
        EXPECT_EQ(matrix.offset.x, 7.0f);
        EXPECT_EQ(matrix.offset.y, 9.0f);
        EXPECT_EQ(matrix.scale.x, 2.0f);
        EXPECT_EQ(matrix.scale.y, 3.0f);
        EXPECT_EQ(matrix.opacity, 0.75f);
    }
}
} // namespace
