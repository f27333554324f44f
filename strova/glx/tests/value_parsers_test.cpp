#include "strova/glx/value_parsers.h"

#include "strova/glx/constants.h"
#include "strova/glx/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::RAZ;
using namespace Strova::RAZ::Detail;

std::string Str(ByteView t) { return std::string(t.data, t.size); }
ByteView View(const std::string& s) { return ByteView(s.data(), static_cast<u32>(s.size())); }
std::string Arg(const Arguments& a, const char* name)
{
    const ByteView* t = FindArgument(a, Key(std::string_view(name)));
    return t ? Str(*t) : std::string("<none>");
}

// The toolkit channel's lines with their types.
struct TypedLog
{
    TypedLog() : previous(RAZ::log.output)
    {
        Lines().clear();
        RAZ::log.Bind(&Capture);
    }
    ~TypedLog() { RAZ::log.Bind(previous); }
    static std::vector<std::pair<int, std::string>>& Lines()
    {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    static void Capture(Key, Debug::LogType type, const ArrayViewOfType<const char>& text)
    {
        Lines().emplace_back(int(type), std::string(text.data, text.size));
    }
    Debug::OutputRoutine previous;
};

TEST(ValueParsers, LayerStringsSplitIntoKindAndArguments)
{
    struct Case
    {
        std::string layer, kind;
        unsigned count;
        std::vector<std::pair<const char*, std::string>> args;
    };
    const std::vector<Case> cases = {
        {"ByteView(font: RobotoSmall; indent: 0,17; align: bottom-left; colour: 104)", "ByteView", 4,
         {{"font", "RobotoSmall"}, {"indent", "0,17"}, {"align", "bottom-left"}, {"colour", "104"}}},
        {"Fill(colour: 48;)", "Fill", 1, {{"colour", "48"}}},
        {"ByteView(line-height: 1.35 blur: 0.025)", "ByteView", 1, {{"line-height", "1.35 blur: 0.025"}}},
        {"Fill", "", 0, {}},
        // The region of an unclosed "(" is empty, not read backwards.
        {"Fill(", "Fill", 0, {}},
        {"Image(id='icons' frame='arrow-n')", "Image", 2, {{"id", "icons"}, {"frame", "arrow-n"}}},
        // The old form stops at the region's end.
        {"Image(id='x')", "Image", 1, {{"id", "x"}}},
        {"Image(id='x'", "Image", 0, {}},
        {" \tFill (colour: )", "Fill ", 1, {{"colour", ""}}},
        // The last byte is dropped whatever it is.
        {"Fill(colour: 12", "Fill", 1, {{"colour", "1"}}},
        {"Fill(colour: 1; colour: 2)", "Fill", 2, {{"colour", "2"}}},
    };
    for (const Case& c : cases)
    {
        Arguments args;
        const std::string layer = c.layer;
        EXPECT_EQ(Str(ParseFunction(View(layer), args)), c.kind) << c.layer;
        EXPECT_EQ(args.GetSize(), c.count) << c.layer;
        for (const auto& [name, value] : c.args)
            EXPECT_EQ(Arg(args, name), value) << c.layer << " " << name;
    }
}

LayerProperties Props(const std::string& layer, Arguments& args, std::string& hold)
{
    hold = layer;
    ParseFunction(View(hold), args);
    return LayerProperties();
}

TEST(ValueParsers, IndentSizeAndAlignFillTheLayerRecord)
{
    struct Case
    {
        std::string layer;
        u8 flags;
        Margin indent;
        Size size;
        u8 alignment;
    };
    const std::vector<Case> cases = {
        {"Fill(indent: 0,17)", 1, Margin(0, 17, 0, 17), Size(), 0},
        {"Fill(offset: 2,0; indent: 8,0)", 1, Margin(10, 0, 6, 0), Size(), 0},
        {"Fill(offset: 2)", 1, Margin(2, 2, -2, -2), Size(), 0},
        {"Fill(offset: 1,2,3)", 1, Margin(), Size(), 0},
        {"Fill(indent: 1,2,3,4)", 1, Margin(1, 2, 3, 4), Size(), 0},
        {"Fill(indent: 1,2,3)", 1, Margin(), Size(), 0},
        {"Fill(size: auto; align: right)", 0, Margin(), Size(), 5},
        {"Fill(size: 24,auto; align: middle)", 2, Margin(), Size(24, 0), 0},
        {"Fill(size: auto,16; align: bottom)", 4, Margin(), Size(0, 16), 7},
        {"Fill(size: 24,)", 6, Margin(), Size(24, 24), 0},
        {"Fill(size: 3,4; align: bottom-right)", 6, Margin(), Size(3, 4), 8},
        // Without a size the alignment is not read.
        {"Fill(align: bottom)", 0, Margin(), Size(), 0},
    };
    for (const Case& c : cases)
    {
        Arguments args;
        std::string hold;
        LayerProperties p = Props(c.layer, args, hold);
        ParseIndent(args, p);
        ParseSize(args, p, KeyTable(kAlignmentKeys));
        EXPECT_EQ(p.flags, c.flags) << c.layer;
        EXPECT_EQ(p.indent, c.indent) << c.layer;
        EXPECT_EQ(p.size, c.size) << c.layer;
        EXPECT_EQ(p.alignment, c.alignment) << c.layer;
    }
}

TEST(ValueParsers, ColoursByItemCount)
{
    const float k = 1.0f / 255.0f;
    struct Case
    {
        std::string text;
        Colour colour;
    };
    const std::vector<Case> cases = {
        {"255,0", Colour(1, 1, 1, 0)},
        {"0,72", Colour(0, 0, 0, 72 * k)},
        {"300", Colour(300 * k, 300 * k, 300 * k, 1)},
        {"1,2,3,4,5", kWhite},
        {"", kWhite},
        {"256,257,1", Colour(0, 1 * k, 1 * k, 1)},
        {"1,2,3,260", Colour(1 * k, 2 * k, 3 * k, 4 * k)},
        {"ff", Colour(0, 0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        Colour out(9, 9, 9, 9);
        ParseColour(View(c.text), out);
        EXPECT_EQ(out.r, c.colour.r) << c.text;
        EXPECT_EQ(out.g, c.colour.g) << c.text;
        EXPECT_EQ(out.b, c.colour.b) << c.text;
        EXPECT_EQ(out.a, c.colour.a) << c.text;
    }
}

TEST(ValueParsers, BoundColoursTakeTheNameAndWarnOfTheOldForm)
{
    TypedLog log;
    struct Case
    {
        std::string layer;
        Key key;
        bool warned;
    };
    for (const Case& c : {Case{"Fill(colour: &desc)", Key("desc"), false}, Case{"Fill(colour: &)", Key(), false},
                          Case{"Fill(colour: {selection-fill})", Key("selection-fill"), true},
                          Case{"Fill(colour: {})", Key(), true}})
    {
        TypedLog::Lines().clear();
        Arguments args;
        std::string hold;
        LayerProperties p = Props(c.layer, args, hold);
        EXPECT_TRUE(ParseColour(args, p));
        EXPECT_EQ(p.flags, kLayerColourBound) << c.layer;
        EXPECT_EQ(p.colourKey, c.key) << c.layer;
        EXPECT_EQ(p.colour.r, 1.0f);
        if (c.warned)
            EXPECT_EQ(TypedLog::Lines(), (std::vector<std::pair<int, std::string>>{{2, "{id} is deprecated"}}));
        else
            EXPECT_TRUE(TypedLog::Lines().empty());
    }
    Arguments none;
    LayerProperties p;
    EXPECT_FALSE(ParseColour(none, p));
}

TEST(ValueParsers, ScaledItemsRoundHalvesToEven)
{
    // Expected values from python's round(n * 1.5).
    Margin m;
    ParseMargin(1.5f, ByteView("@7,@14"), m);
    EXPECT_EQ(m, Margin(10, 21, 10, 21));
    ParseMargin(1.5f, ByteView("@1,@3,@5,7"), m);
    EXPECT_EQ(m, Margin(2, 4, 8, 7));
    ParseMargin(1.5f, ByteView("@-4"), m);
    EXPECT_EQ(m, Margin(-6, -6, -6, -6));
    EXPECT_EQ(ParseSize(1.5f, ByteView("@104,28"), Size(1, 1)), Size(156, 28));
    EXPECT_EQ(ParseSize(1.5f, ByteView("1,2,3"), Size(1, 1)), Size(1, 1));
    // Wrong counts leave a margin as it was.
    Margin kept(1, 2, 3, 4);
    ParseMargin(ByteView("1,2,3"), kept);
    ParseMargin(ByteView(""), kept);
    EXPECT_EQ(kept, Margin(1, 2, 3, 4));
    ParseMargin(ByteView("-4,-4,4,4"), kept);
    EXPECT_EQ(kept, Margin(-4, -4, 4, 4));
}

TEST(ValueParsers, WordsAndTables)
{
    EXPECT_TRUE(ParseAxis(ByteView("y")));
    EXPECT_FALSE(ParseAxis(ByteView("Y")));
    EXPECT_FALSE(ParseAxis(ByteView("x")));
    EXPECT_TRUE(ParseBool(ByteView("true")));
    for (const char* no : {"true ", "True", "1", "yes"})
        EXPECT_FALSE(ParseBool(ByteView(no, static_cast<u32>(std::strlen(no))))) << no;
    EXPECT_EQ(ParseOrientation(ByteView("far"), 0), 2);
    EXPECT_EQ(ParseOrientation(ByteView("fit"), 0), 3);
    EXPECT_EQ(ParseOrientation(ByteView("middle"), 9), 9);
    EXPECT_EQ(ParseAlignment(Key("bottom-right"), 4, KeyTable(kAlignmentKeys)), 8);
    EXPECT_EQ(ParseAlignment(Key("nowhere"), 4, KeyTable(kAlignmentKeys)), 4);
    EXPECT_EQ(ParseEnum(Key("top"), KeyTable(), 3), 3);
    EXPECT_EQ(ParsePoint(ByteView("3"), Point(1, 1)), Point(3, 3));
    EXPECT_EQ(ParsePoint(ByteView("3,4"), Point(1, 1)), Point(3, 4));
    EXPECT_EQ(ParsePoint(ByteView(""), Point(1, 1)), Point(1, 1));
    EXPECT_EQ(ParseInt(ByteView("-12.9px")), -12);
}
} // namespace
