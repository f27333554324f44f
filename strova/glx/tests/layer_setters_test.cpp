/*
 * Checks how sheet text becomes the layers, margins and sizes of a CStyle, and how layer kinds and
 * setters are found by key. Factories registered under known names build recording layers, so a
 * test can read back which factory ran and with which arguments. Most tests pass a short sheet
 * through Compile and inspect the resulting style's lists and bit masks; the last two query the
 * setter table and the layer registry directly.
 */
#include "strova/glx/tests/sheet_fixture.h"

#include "strova/glx/value_parsers.h"

#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Detail;

// A layer that remembers the kind and arguments it was made from.
class TestLayer : public Layer
{
public:
    TestLayer(const char* kindName, bool needsState, const Arguments& arguments) : kind(kindName)
    {
        stateful = needsState;
        // The value is a pointer and a size, so it is copied by length into a string the layer
        // owns, which stays readable after the parsed arguments are gone.
        for (const auto& a : arguments)
            args.emplace_back(a.key, std::string(a.value.data, a.value.size));
    }
    void OnDraw(Core::Matrix&, const Size&, Strova::Object&, bool) const override {}
    std::string kind;
    std::vector<std::pair<Key, std::string>> args;
};

// kState ends up in the layer's stateful flag; of the factories below, only MakeText passes true.
template <bool kState> Layer& Make(const char* kind, const Arguments& arguments)
{
    return *new (*Strova::Detail::kStandardAllocator) TestLayer(kind, kState, arguments);
}
Layer& MakeFill(const Style&, const Arguments& a) { return Make<false>("Fill", a); }
Layer& MakeBorder(const Style&, const Arguments& a) { return Make<false>("Border", a); }
Layer& MakeText(const Style&, const Arguments& a) { return Make<true>("Text", a); }
Layer& MakeFirstTwin(const Style&, const Arguments& a) { return Make<false>("first", a); }
Layer& MakeSecondTwin(const Style&, const Arguments& a) { return Make<false>("second", a); }

// Objects in one source file are constructed in the order they are defined, so the "second" record
// registers after the "first" one. Swapping these two lines would change what the twin lookup is
// expected to return.
Layer::Class g_firstTwin(ArrayViewOfType<const char>("TestTwin"), &MakeFirstTwin);
Layer::Class g_secondTwin(ArrayViewOfType<const char>("TestTwin"), &MakeSecondTwin);
// It has a working factory, so a lookup that ignored the false flag would return a "first" layer
// instead of g_nulllayer.
Layer::Class g_disabled(ArrayViewOfType<const char>("TestDisabled"), &MakeFirstTwin, false);

struct LayersAndSetters : SheetFixture
{
    void SetUp() override
    {
        SheetFixture::SetUp();
        // These entries must be in place before a sheet is compiled: KindOf casts to TestLayer,
        // which holds only if the kinds a test names are built by the factories here.
        lib->layerRegistry.Retrieve(Key("Fill")) = &MakeFill;
        lib->layerRegistry.Retrieve(Key("Border")) = &MakeBorder;
        lib->layerRegistry.Retrieve(Key("Text")) = &MakeText;
    }
    Reference<CStyle, false> Compile(const wchar_t* path, const char* text, std::initializer_list<const char*> style,
                                     float scale = 1.0f)
    {
        files[path] = text;
        const Style* s = Child(Sheet(path, scale), style);
        EXPECT_NE(s, nullptr);
        return Reference<CStyle, false>(&CStyle::Create(*s));
    }
    static std::string KindOf(const Reference<Layer, false>& layer)
    {
        // The shared null layer is not a TestLayer, so it has to be ruled out by address before
        // the cast.
        if (layer.GetObject() == &g_nulllayer) return "null";
        return static_cast<const TestLayer*>(layer.GetObject())->kind;
    }
};

TEST_F(LayersAndSetters, LayerStringsBecomeRegisteredLayersInOrder)
{
    Reference<CStyle, false> c = Compile(L"s.txt",
                                         "A: { bg: [\"Fill(colour: 4)\", \"fill()\", \"Nope(x: 1)\", \"Plain\", "
                                         "\"Border(indent: 1,2)\"]; fg: [\"Fill()\"]; };",
                                         {"A"});
    // Five strings give four layers: "Plain" leaves no slot, while the unmatched "fill()" and
    // "Nope(x: 1)" each keep one as a null layer. That puts Border at index 3.
    ASSERT_EQ(c->background.GetSize(), 4u) << "a string without a kind adds nothing";
    EXPECT_EQ(KindOf(c->background[0]), "Fill");
    EXPECT_EQ(KindOf(c->background[1]), "null") << "kinds are case-sensitive";
    EXPECT_EQ(KindOf(c->background[2]), "null");
    EXPECT_EQ(KindOf(c->background[3]), "Border");
    const auto& args = static_cast<const TestLayer*>(c->background[3].GetObject())->args;
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0], std::make_pair(Key("indent"), std::string("1,2")));
    ASSERT_EQ(c->foreground.GetSize(), 1u);
    EXPECT_EQ(c->properties & (CStyle::kPropBg | CStyle::kPropFg), CStyle::kPropBg | CStyle::kPropFg);
    // The mask includes kRendererState but the expected value does not, so this also proves that
    // Fill and Border leave the state bit clear.
    EXPECT_EQ(c->rendererBits & (CStyle::kRendererBg | CStyle::kRendererFg | CStyle::kRendererState),
              CStyle::kRendererBg | CStyle::kRendererFg);
}

TEST_F(LayersAndSetters, EmptyListsAndStatefulLayersSetTheirBits)
{
    Reference<CStyle, false> empty = Compile(L"e.txt", "A: { bg: [\"\"]; };", {"A"});
    // A list that yields no layers still counts as setting bg: the property and renderer bits are
    // on although background is empty.
    EXPECT_TRUE(empty->background.Empty());
    EXPECT_TRUE(empty->properties & CStyle::kPropBg);
    EXPECT_TRUE(empty->rendererBits & CStyle::kRendererBg);
    EXPECT_FALSE(empty->rendererBits & CStyle::kRendererState);
    Reference<CStyle, false> text = Compile(L"t.txt", "A: { fg: [\"Text(font: x)\"]; };", {"A"});
    EXPECT_TRUE(text->rendererBits & CStyle::kRendererState);
    // An array of no items is an array of blocks, not a layer list.
    Reference<CStyle, false> none = Compile(L"n.txt", "A: { bg: []; };", {"A"});
    EXPECT_FALSE(none->properties & CStyle::kPropBg);
}

TEST_F(LayersAndSetters, TextFormsScaleWithTheSheet)
{
    Reference<CStyle, false> c = Compile(
        L"s.txt", "A: { margin: \"@7,@14\"; padding: \"-4,-4,4,4\"; size: \"@104,28\"; max: \"@10\"; };", {"A"}, 1.5f);
    // Only numbers marked with @ are scaled: @7 at 1.5 is 10.5 and is stored as 10, and @14 gives
    // 21. Two numbers fill four sides by repeating as a pair.
    EXPECT_EQ(c->margin, Margin(10, 21, 10, 21));
    EXPECT_EQ(c->padding, Margin(-4, -4, 4, 4));
    EXPECT_TRUE(c->layoutBits & CStyle::kLayoutPadded);
    // @104 becomes 156 while the unmarked 28 stays as written; below, the single @10 gives 15 for
    // both dimensions.
    EXPECT_EQ(c->min, Size(156, 28));
    EXPECT_EQ(c->max, Size(15, 15));
    EXPECT_TRUE(c->layoutBits & CStyle::kLayoutBounded);
    EXPECT_EQ(c->properties & 0x1E, 0x1E);
    // Counts the parsers do not take give zero margins and sizes.
    Reference<CStyle, false> odd = Compile(L"o.txt", "A: { margin: \"1,2,3\"; size: \"1,2,3\"; };", {"A"});
    EXPECT_EQ(odd->margin, Margin());
    EXPECT_EQ(odd->min, Size());
    // The property bit is set even though the text gave only a zero margin.
    EXPECT_TRUE(odd->properties & CStyle::kPropMargin);
}

TEST_F(LayersAndSetters, TheSetterTableIsSortedAndComplete)
{
    const SetterTable& table = lib->setters;
    // The count is exact, so adding or removing a setter means changing it here.
    EXPECT_EQ(table.GetSize(), 27u);
    // The comparison is strict, so it rejects duplicate keys as well as misordered ones.
    for (u32 i = 1; i < table.GetSize(); ++i)
        EXPECT_LT(table.GetKey(i - 1).value, table.GetKey(i).value);
    for (const char* name : {"margin", "padding", "size", "max"})
        EXPECT_NE(table.SearchValue(Address(ObjectOf<Array<char>>::GetTypeIndex(), Key(std::string_view(name)))), nullptr);
}

TEST_F(LayersAndSetters, TheRegistryKeepsTheLaterRecordAndSkipsDisabledOnes)
{
    Arguments none;
    // The factories in this file ignore the style they are given, so the shared null instance is
    // enough.
    const Style& style = *Strova::Detail::NullInstance<Style>::instance;
    Reference<Layer, false> twin(&Layer::Create(Key("TestTwin"), style, none));
    EXPECT_EQ(static_cast<const TestLayer*>(twin.GetObject())->kind, "second");
    EXPECT_EQ(&Layer::Create(Key("TestDisabled"), style, none), &g_nulllayer);
    EXPECT_EQ(&Layer::Create(Key("Unknown"), style, none), &g_nulllayer);
    EXPECT_EQ(&NullLayer::Create(style, none), &g_nulllayer);
}
} // namespace
} // namespace RazTest
