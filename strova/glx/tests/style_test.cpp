/*
 * Checks that values put into a style come out right once compiled, and that compiled styles reach
 * the objects wearing them. The first tests are plain arithmetic on alignment and rectangles. The
 * others build a style by hand, compile it and read the fields and bits of the result, or set it
 * on an object, bring that object up to date and read its layout data. Calls into the layout and
 * renderer tables land in a shared log, which some tests clear just before the step they count.
 */
#include "strova/glx/tests/raz_fixture.h"

#include <cmath>
#include <initializer_list>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

TEST(LayoutData, AlignPlacesByTheTables)
{
    // The free room is 10 - 4 = 6: fit uses none of it, centre half and far all.
    EXPECT_EQ(Align(10.0f, 4.0f, kOrientationFit), 0.0f);
    EXPECT_EQ(Align(10.0f, 4.0f, kOrientationCenter), 3.0f);
    EXPECT_EQ(Align(10.0f, 4.0f, kOrientationFar), 6.0f);
    // Far sides mirror the offset inwards.
    EXPECT_EQ(Align(Size(100, 50), Rect(5, 5, 10, 10), kAlignmentBottomRight), Point(85, 35));
    // Only x is on a far side here: 100 - 10 - 5 = 85, while y keeps its offset of 5.
    EXPECT_EQ(Align(Size(100, 50), Rect(5, 5, 10, 10), kAlignmentTopRight), Point(85, 5));
    // Centring adds the offset to half the free room: 90 / 2 + 5 = 50 and 40 / 2 + 5 = 25.
    EXPECT_EQ(Align(Size(100, 50), Rect(5, 5, 10, 10), kAlignmentCenter), Point(50, 25));
    // A point has no size to subtract, so the far corner is 100 - 5 and 50 - 5.
    EXPECT_EQ(Align(Size(100, 50), Point(5, 5), kAlignmentBottomRight), Point(95, 45));
    EXPECT_EQ(Align(Size(100, 50), Size(10, 10), kAlignmentBottom), Point(45, 40));
}

TEST(LayoutData, MakeRectPlacesALayerInItsArea)
{
    struct Case
    {
        u8 flags, alignment;
        Margin indent;
        Rect expected;
    };
    // In this area equal margins cancel out around the centre, (100 - 20) / 2 = 40 with or without
    // them, so flags 7 and 6 agree. With flags 0 neither size nor indent counts. Margins wider
    // than the area are not clamped: 100 - 60 - 60 leaves a width of -20. With flags 3 the width
    // comes from the size and the height still fills the area.
    const Size area(100, 50);
    for (const Case& c : {
             Case{7, kAlignmentCenter, Margin(2, 2, 2, 2), Rect(40, 20, 20, 10)},
             Case{6, kAlignmentCenter, Margin(2, 2, 2, 2), Rect(40, 20, 20, 10)},
             Case{7, kAlignmentBottomRight, Margin(2, 2, 2, 2), Rect(78, 38, 20, 10)},
             Case{0, kAlignmentBottomRight, Margin(2, 2, 2, 2), Rect(0, 0, 100, 50)},
             Case{1, kAlignmentTopLeft, Margin(60, 0, 60, 0), Rect(60, 0, -20, 50)},
             Case{3, kAlignmentRight, Margin(10, 0, 0, 0), Rect(80, 0, 20, 50)},
         })
    {
        LayerProperties p;
        p.flags = c.flags;
        p.alignment = c.alignment;
        p.size = Size(20, 10);
        p.indent = c.indent;
        const Rect r = MakeRect(area, p);
        // The casts make the flags print as numbers, since a byte type would stream as a
        // character.
        EXPECT_EQ(r, c.expected) << int(c.flags) << " " << int(c.alignment) << ": " << r.origin.x << ","
                                 << r.origin.y << "," << r.size.width << "," << r.size.height;
    }
}

struct StyleTest : RazFixture
{
    void TearDown() override
    {
        // The flags are global and a test here raises them to 255. Resetting them in the teardown
        // also covers a test that leaves early through a failed ASSERT.
        kCreateRendererFlags = 127;
        RazFixture::TearDown();
    }
    // A style holding the given values, compiled.
    static Reference<Style, false> StyleOf(std::initializer_list<std::pair<const char*, Array<float>>> floats)
    {
        Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        // Numbers go in as arrays, even single ones, in the order of the list. The caller decides
        // whether to compile the style or to set it on an object.
        for (const auto& [name, values] : floats)
            Data::Detail::Setter<Array<float>>::Store(*style, Key(std::string_view(name)), values);
        return style;
    }
    // Holding the result in a Reference lets a chained read such as Compile(...)->min work, as the
    // temporary lives to the end of the full expression.
    static Reference<CStyle, false> Compile(const Style& style) { return Reference<CStyle, false>(&CStyle::Create(style)); }
    // The stored type follows the argument, so 1.0f goes in as a plain float and not as an array
    // of one, unlike in StyleOf.
    template <class T> static void Put(Style& style, const char* name, const T& value)
    {
        Data::Detail::Setter<T>::Store(style, Key(std::string_view(name)), value);
    }
};

TEST_F(StyleTest, NumberListsFollowTheirCountRules)
{
    struct Case
    {
        Array<float> values;
        Margin margin;
    };
    // One number fills all four sides, two repeat as 4, 8, 4, 8, and four are taken in order.
    // Three match no rule and give an empty margin, yet the property bit is still set.
    for (const Case& c : {Case{{4}, Margin(4, 4, 4, 4)}, Case{{4, 8}, Margin(4, 8, 4, 8)},
                          Case{{1, 2, 3}, Margin()}, Case{{1, 2, 3, 4}, Margin(1, 2, 3, 4)}})
    {
        auto compiled = Compile(*StyleOf({{"margin", c.values}}));
        EXPECT_EQ(compiled->margin, c.margin) << c.values.GetSize();
        EXPECT_EQ(compiled->properties, CStyle::kPropMargin);
    }
    // Of three numbers the first and the last make the size, so the 30 has no effect. The layout
    // bits hold the padding alone, so a size sets none.
    auto sized = Compile(*StyleOf({{"size", {20, 30, 40}}, {"padding", {3}}}));
    EXPECT_EQ(sized->min, Size(20, 40));
    EXPECT_EQ(sized->layoutBits, CStyle::kLayoutPadded);
    EXPECT_EQ(sized->padding, Margin(3, 3, 3, 3));
    EXPECT_EQ(Compile(*StyleOf({{"size", {20}}}))->min, Size(20, 20));
    // A maximum raises the bounded bit, and a z-index drops its fraction: 3.7 becomes 3.
    auto bounded = Compile(*StyleOf({{"max", {50, 60}}, {"z-index", {3.7f}}}));
    EXPECT_EQ(bounded->max, Size(50, 60));
    EXPECT_EQ(bounded->layoutBits, CStyle::kLayoutBounded);
    EXPECT_EQ(bounded->zindex, 3);
    EXPECT_EQ(Compile(*StyleOf({{"z-index", {1e11f}}}))->zindex, 0) << "no integer holds it";
    EXPECT_EQ(Compile(*StyleOf({{"z-index", {-1e11f}}}))->zindex, 0);
}

TEST_F(StyleTest, ScaleAndOpacityKeepTheirBounds)
{
    // A scale of 0 is raised to 0.0001 instead of being kept, and it marks the layout as bounded.
    auto zero = Compile(*StyleOf({{"scale", {0}}}));
    EXPECT_EQ(zero->scale, 0.0001f);
    EXPECT_EQ(zero->layoutBits & CStyle::kLayoutBounded, CStyle::kLayoutBounded);

    // "scale" 1 clears the bounded bit only when no "max" holds it, in either order.
    {
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        Put(*s, "scale", 1.0f);
        Put(*s, "max", Array<float>{50, 60});
        EXPECT_EQ(Compile(*s)->layoutBits & CStyle::kLayoutBounded, CStyle::kLayoutBounded);
    }
    // The same pair again, now with the scale stored as an array of one number.
    EXPECT_EQ(Compile(*StyleOf({{"scale", {1}}, {"max", {50, 60}}}))->layoutBits & CStyle::kLayoutBounded,
              CStyle::kLayoutBounded);
    // A scale of 1 alone counts as no scale at all: no layout bit and no property bit.
    auto unbounded = Compile(*StyleOf({{"scale", {1}}}));
    EXPECT_EQ(unbounded->layoutBits, 0u);
    EXPECT_EQ(unbounded->properties & CStyle::kPropScale, 0u);
    // This overload starts from a compiled style, so the bounded bit is already there when the
    // factors of 1 arrive. The source is a temporary that ends with this statement; the result is
    // held on the next line.
    CStyle& scaled = CStyle::Create(*Compile(*StyleOf({{"max", {50, 60}}})), 1.0f, 1.0f, CStyle::kRenderAuto);
    Reference<CStyle, false> keepScaled(&scaled);
    EXPECT_EQ(scaled.layoutBits & CStyle::kLayoutBounded, CStyle::kLayoutBounded) << "max first, then scale 1";

    // Opacity is clamped to 0..1 before its property bit is chosen: 1.5 becomes 1 and counts as
    // unset, -1 becomes 0 and counts as set.
    auto high = Compile(*StyleOf({{"opacity", {1.5f}}}));
    EXPECT_EQ(high->opacity, 1.0f);
    EXPECT_EQ(high->properties & CStyle::kPropOpacity, 0u);
    auto low = Compile(*StyleOf({{"opacity", {-1}}}));
    EXPECT_EQ(low->opacity, 0.0f);
    EXPECT_EQ(low->properties & CStyle::kPropOpacity, CStyle::kPropOpacity);
    auto object = Make();
    // The lowest bit of the renderer index is off at opacity 0 and on at 1.
    EXPECT_EQ(static_cast<const CStyleImpl&>(*low).GetRendererIndex(*object) & 1, 0u) << "invisible";
    EXPECT_EQ(static_cast<const CStyleImpl&>(*high).GetRendererIndex(*object) & 1, 1u);
}

TEST_F(StyleTest, ColoursTruncateAndWrapToBytes)
{
    struct Case
    {
        Array<float> values;
        Colour colour;
    };
    // Each number loses its fraction and keeps its low byte: 300.5 becomes 300, then 300 - 256 =
    // 44. One number makes a grey, four give red, green, blue and alpha, and a list of five falls
    // back to opaque black.
    for (const Case& c : {Case{{255, 0, 0}, Colour(1, 0, 0, 1)}, Case{{128}, Colour(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1)},
                          Case{{300}, Colour(44 / 255.0f, 44 / 255.0f, 44 / 255.0f, 1)},
                          Case{{10, 255}, Colour(10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1)},
                          Case{{10, 20, 30, 128}, Colour(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 128 / 255.0f)},
                          Case{{0, 0, 255, 300.5f}, Colour(0, 0, 1, 44 / 255.0f)},
                          Case{{1, 2, 3, 4, 5}, Colour(0, 0, 0, 1)},
                          // Numbers no integer holds (a sheet typed by hand) read as 0.
                          Case{{1e11f}, Colour(0, 0, 0, 1)},
                          Case{{-1e11f, 255, NAN, 255}, Colour(0, 1, 0, 1)}})
    {
        auto compiled = Compile(*StyleOf({{"bg-colour", c.values}}));
        EXPECT_EQ(compiled->backgroundColour, c.colour) << c.values[0];
        // The colour counts as present even when its list was unusable or its numbers read as 0.
        EXPECT_TRUE(compiled->hasBackgroundColour);
        EXPECT_EQ(compiled->rendererBits & CStyle::kRendererBgColour, CStyle::kRendererBgColour);
    }
}

TEST_F(StyleTest, RenderModesChooseCaching)
{
    struct Case
    {
        const char* mode;
        float opacity;
        u8 render;
        bool cached;
    };
    // "auto" caches at opacity 0.5 but not at 1, "false" refuses even at 0.5, and "x4" and "true"
    // cache at full opacity. An unknown word reads as "auto".
    for (const Case& c : {Case{"x4", 1, 4, true}, Case{"false", 0.5f, 7, false}, Case{"auto", 0.5f, 0, true},
                          Case{"auto", 1, 0, false}, Case{"nonsense", 1, 0, false}, Case{"true", 1, 1, true}})
    {
        Reference<Style, false> s(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
        Put(*s, "render", Key(std::string_view(c.mode)));
        Put(*s, "opacity", c.opacity);
        auto compiled = Compile(*s);
        EXPECT_EQ(compiled->render, c.render) << c.mode;
        EXPECT_EQ((compiled->rendererBits & CStyle::kRendererCached) != 0, c.cached) << c.mode;
    }

    Reference<Style, false> cached(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("s")));
    Put(*cached, "render", Key("true"));
    auto compiled = Compile(*cached);
    auto object = Make();
    Testing::FakeRazTables::Log().clear();
    // 127 lacks the bit 0x80 and 255 has it, so the same compiled style must give two different
    // indices.
    kCreateRendererFlags = 127;
    compiled->CreateRenderer(*object);
    kCreateRendererFlags = 255;
    compiled->CreateRenderer(*object);
    const auto calls = Testing::FakeRazTables::Of("renderer");
    // An ASSERT, because the lines below index the list.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].index & 0x80, 0u) << "without render-to-texture";
    EXPECT_EQ(calls[1].index & 0x80, 0x80u);
}

TEST_F(StyleTest, SetStyleChangesOnlyWhatChangedAndSharesTheCompiledStyle)
{
    struct Watching : RAZ::Object
    {
        void OnSetStyle(const Style&) override { ++calls; }
        int calls = 0;
    };
    Reference<Style, false> style = StyleOf({{"margin", {2}}});
    Reference<Watching> a(new (*Strova::Detail::kStandardAllocator) Watching());
    Reference<Watching> b(new (*Strova::Detail::kStandardAllocator) Watching());
    a->SetStyle(*style);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(&a->GetStyle(), style.Get());
    EXPECT_EQ(&a->GetAppliedStyle(), style.Get());
    // Clearing the flags by hand makes any effect of the second, identical SetStyle visible.
    a->dirty = 0;
    const u32 changes = Changes();
    a->SetStyle(*style);
    EXPECT_EQ(a->calls, 1);
    EXPECT_EQ(a->dirty, 0u);
    EXPECT_EQ(Changes(), changes);
    b->SetStyle(*style);
    // The flags of a were cleared above, so it has to ask for a layout again; b still has its own
    // from SetStyle.
    a->RebuildLayout(true);
    Core::Object::BringUpToDate(*a);
    Core::Object::BringUpToDate(*b);
    EXPECT_EQ(a->layoutData.cstyle.Get(), b->layoutData.cstyle.Get()) << "the style's cached compile";
    EXPECT_EQ(a->layoutData.cstyle->margin, Margin(2, 2, 2, 2));
    EXPECT_EQ(a->renderer, &Testing::FakeRazTables::SharedRenderer());
    EXPECT_EQ(Core::Context::st_count, 0u);
}

TEST_F(StyleTest, APaddedStyleAddsItsLayoutBitToTheLayoutByte)
{
    Reference<Style, false> padded = StyleOf({{"padding", {4}}});
    auto w = Make();
    w->SetStyle(*padded);
    // Cleared after SetStyle, so just the calls made while bringing the object up to date are
    // counted.
    Testing::FakeRazTables::Log().clear();
    Core::Object::BringUpToDate(*w);
    const auto measured = Testing::FakeRazTables::Of("accommodate");
    const auto aligned = Testing::FakeRazTables::Of("align");
    ASSERT_EQ(measured.size(), 1u);
    ASSERT_EQ(aligned.size(), 1u);
    EXPECT_EQ(measured[0].index, 0x70u);
    EXPECT_EQ(aligned[0].index, 0x70u);
}

TEST_F(StyleTest, ModifiersFoldInAscendingKeyOrder)
{
    using ModifierList = ObjectOf<Sequence<Key, Reference<CStyle, true>, StandardCompare, false>>;
    Reference<Style, false> style = StyleOf({{"margin", {1}}});
    auto w = Make();
    w->SetStyle(*style);
    ModifierList* list = new (*Strova::Detail::kStandardAllocator) ModifierList();
    Reference<Strova::Object> keep(list);
    // The keys go in out of order on purpose. The margins become 3, 1 and 2, and each modify step
    // appends a digit: 1, 11, 112, 1123. Insertion order would end in 1312.
    for (u32 key : {30u, 10u, 20u})
    {
        CStyle& modifier = CStyle::Create(*Compile(*StyleOf({{"margin", {float(key / 10)}}})), 1.0f, 1.0f, CStyle::kRenderAuto);
        list->GetValue().Retrieve(Key(key)) = &modifier;
    }
    // The list is filled before this line because the move hands the Reference over.
    w->OnStoreObject(Address(ModifierList::GetTypeIndex(), Key()), std::move(keep));
    Core::Object::BringUpToDate(*w);
    EXPECT_EQ(w->layoutData.cstyle->margin.left, 1123.0f) << "1, then the keys 10, 20 and 30";
    EXPECT_EQ(Testing::FakeRazTables::Of("modify").size(), 3u);
    // The compiled style is shared by the objects wearing the style, so folding into it would
    // change the others too. The modifiers must land in a separate one.
    Strova::Object* cached = nullptr;
    style->OnQueryObject(Style::CacheAddress(), cached);
    EXPECT_NE(w->layoutData.cstyle.Get(), cached) << "the style's own compile is left as it was";
}

TEST_F(StyleTest, StatesAskTheirStyleForWhatTheyLack)
{
    Reference<Style, false> base = StyleOf({{"margin", {2}}, {"padding", {1}}});
    Style* hover = Style::CreateState(1.0f, Key("hover"));
    Put(*hover, "margin", Array<float>{5});
    Data::Detail::Setter<Style>::Store(*base, Key("hover"), *hover);
    // A style answers with its child, a state answers to its own name, and an unknown name returns
    // the fallback passed in.
    EXPECT_EQ(base->QueryChildByID(Key("hover"), base.Get()), hover);
    EXPECT_EQ(hover->QueryChildByID(Key("hover"), nullptr), hover);
    EXPECT_EQ(base->QueryChildByID(Key("other"), base.Get()), base.Get());
    auto compiled = Compile(*hover);
    EXPECT_EQ(compiled->margin, Margin(5, 5, 5, 5));
    EXPECT_EQ(compiled->padding, Margin(1, 1, 1, 1)) << "inherited from the style";

    // If a state found the cache of its base, it would show margin 2 where its own value is 5.
    Reference<Strova::Object> cache(Compile(*base).Get());
    base->OnStoreObject(Style::CacheAddress(), std::move(cache));
    Strova::Object* found = nullptr;
    hover->OnQueryObject(Style::CacheAddress(), found);
    EXPECT_EQ(found, nullptr) << "a state's compiled style is its own";

    // Every cache kept under "CStyle" (the widgets' compiled forms too) is the state's own;
    // other values under other names still come from the style.
    using Cached = ObjectOf<int>;
    // The name alone decides: the stored object is a plain int under both names, and just the one
    // under "CStyle" is hidden from the state.
    for (const char* name : {"CStyle", "Other"})
    {
        const Address address(Cached::GetTypeIndex(), Key(std::string_view(name)));
        base->OnStoreObject(address, Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Cached(7)));
        found = nullptr;
        hover->OnQueryObject(address, found);
        EXPECT_EQ(found != nullptr, std::string_view(name) != "CStyle") << name;
    }
}
} // namespace
} // namespace RazTest
