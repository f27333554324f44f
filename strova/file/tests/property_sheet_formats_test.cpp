/*
 * Checks the two text formats for property sheets, kStringFormat, which keeps values as texts, and
 * kStandardFormat, which keeps typed values. Trees are built by hand with Put, PutChild and Names,
 * or read from sheet text with Unpack; Pack turns them back into text, and Dump gives a form in
 * which two trees can be compared. Many tests therefore go round: tree to text to tree, or text to
 * tree to text, and expect nothing to change. Both formats are shared objects, so a setting
 * changed on one has to be put back before the next test.
 */
#include "strova/file/property_sheet_formats.h"

#include "sheet_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
using namespace SheetTesting;
using namespace Strova::File::PropertySheet;

std::string Pack(const FormatImpl& format, const Dynamic& root)
{
    Array<u8> out;
    EXPECT_TRUE(format.OnPack(root, out));
    return String(out);
}

// Fails the test on a false result and also on any collected error, even if OnUnpack returned
// true. The tree is returned either way, so the caller's checks still run. The first six elements
// of a record are skipped when it is printed.
Reference<Dynamic> Unpack(const FormatImpl& format, const std::string& text)
{
    Reference<Dynamic> root = NewTree();
    Errors errors;
    EXPECT_TRUE(format.OnUnpack(Bytes(text), *root, errors)) << text;
    for (const auto& record : errors.records)
        ADD_FAILURE() << "error: " << std::string(record.begin() + 6, record.end()) << " in\n" << text;
    return root;
}

// The address is made from both the value's type and the key, so a value can be found again only
// by asking for the same T.
template <class T> void Put(Dynamic& node, Key key, T value)
{
    Reference<Object> object(new (*Strova::Detail::kStandardAllocator) ObjectOf<T>(std::move(value)));
    node.OnStoreObject(Address(ObjectOf<T>::GetTypeIndex(), key), std::move(object));
}

// Adds a counted reference to the child and does not copy it: the caller's own Reference remains
// valid, and later changes to the child show in the tree.
void PutChild(Dynamic& node, Key key, Dynamic& child)
{
    Reference<Object> object(&child);
    node.OnStoreObject(Address(Data::Detail::TypeIndexOf<Dynamic>(), key), std::move(object));
}

// A tree stores keys as numbers only. Registering the names lets the writer turn a number back
// into its name; a key that is not registered comes out as "$" and hex digits.
Dynamic& Names(Dynamic& root, std::initializer_list<const char*> names)
{
    Dynamic& keymap = Format::InitaliseKeyMap(root);
    for (const char* name : names)
        Format::RegisterKey(keymap, std::string_view(name));
    return keymap;
}

TEST(StringFormat, WritesTheLinesOfEachKindOfEntry)
{
    Reference<Dynamic> root = NewTree();
    Names(*root, {"title", "RobotoSmall", "path", "list", "none", "items", "x", "Volume", "12ab", "bg-colour",
                  "caf\xc3\xa9"});
    EXPECT_EQ(Pack(*kStringFormat, *NewTree()), "");

    Put(*root, Key("title"), Array<char>("Output Meter"));
    // The names were registered in the root before this, yet only the title is written: the key
    // map is not part of the output.
    EXPECT_EQ(Pack(*kStringFormat, *root), "title: \"Output Meter\";\n\n");

    // The "type" text of an object becomes the "@Font" before its name, so only "path" appears as
    // a line inside the braces.
    Reference<Dynamic> font = NewTree();
    Put(*font, Key("type"), Array<char>("Font"));
    Put(*font, Key("path"), Array<char>("roboto-regular.ttf"));
    PutChild(*root, Key("RobotoSmall"), *font);
    Put(*root, Key("list"), Array<Array<char>>({Array<char>("a b"), Array<char>("word")}));
    Put(*root, Key("none"), Array<Array<char>>());
    // The second object is left empty on purpose, to show that it still gets its own pair of
    // braces.
    Reference<Dynamic> one = NewTree(), two = NewTree();
    Put(*one, Key("x"), Array<char>("1"));
    Put(*root, Key("items"), Array<Reference<Dynamic>>({one, two}));
    // Names that start with a digit are written bare, while a hyphen or a byte outside ASCII makes
    // the writer quote the name.
    for (const char* name : {"Volume", "12ab", "bg-colour", "caf\xc3\xa9"})
        Put(*root, Key(name), Array<char>("v"));
    // Not registered above, so it is written in hex with the low byte first: 0x0A1B2C3D becomes
    // $3d2c1b0a.
    Put(*root, Key(0x0A1B2C3Du), Array<char>(""));

    std::string expected;
    // Texts, then lists of texts, arrays of objects and objects; each group in key order.
    std::vector<std::pair<u32, std::string>> texts = {{Key("title"), "title: \"Output Meter\";\n\n"},
                                                      {Key("Volume"), "Volume: v;\n\n"},
                                                      {Key("12ab"), "12ab: v;\n\n"},
                                                      {Key("bg-colour"), "'bg-colour': v;\n\n"},
                                                      {Key("caf\xc3\xa9"), "'caf\xc3\xa9': v;\n\n"},
                                                      {0x0A1B2C3Du, "$3d2c1b0a: \"\";\n\n"}};
    // Key order means the numeric value of the keys, not the alphabet, so the expected lines are
    // sorted the same way instead of being listed in a fixed order.
    std::sort(texts.begin(), texts.end());
    for (const auto& [key, line] : texts)
        expected += line;
    std::vector<std::pair<u32, std::string>> lists = {{Key("list"), "list:\n[\n\t\"a b\",\n\tword\n];\n\n"},
                                                      {Key("none"), "none: [];\n\n"}};
    std::sort(lists.begin(), lists.end());
    for (const auto& [key, line] : lists)
        expected += line;
    expected += "items:\n[\n\t{\n\t\tx: 1;\n\t},\n\n\t{\n\t},\n\n];\n\n";
    expected += "@Font RobotoSmall:\n{\n\tpath: \"roboto-regular.ttf\";\n};\n\n";
    EXPECT_EQ(Pack(*kStringFormat, *root), expected);
}

TEST(StringFormat, QuotesAreDoubledSoTextsReadBack)
{
    Reference<Dynamic> root = NewTree();
    Names(*root, {"a", "it's"});
    // Holds both kinds of quote and backslashes. A backslash is an ordinary character here, so the
    // one before a space must come back unchanged.
    const char* tricky = "say \"hi\" to C:\\dir\\ and 'you'";
    Put(*root, Key("a"), Array<char>(tricky));
    Put(*root, Key("it's"), Array<char>("\""));
    std::string text = Pack(*kStringFormat, *root);
    Reference<Dynamic> back = Unpack(*kStringFormat, text);
    EXPECT_EQ(Format::FindText(*back, Key("a"))->GetValue(), TextView(tricky));
    EXPECT_EQ(Format::FindText(*back, Key("it's"))->GetValue(), TextView("\""));
    EXPECT_EQ(Dump(*back), Dump(*root));
}

TEST(StringFormat, ObjectsItReadKeepTheirNames)
{
    Reference<Dynamic> root = Unpack(*kStringFormat, "@Font Small: { size: 9; }; Panel: { };");
    // Stored by position from 0 (the key map does not count), each with its name in its "id".
    Dynamic* small = Format::FindChild(*root, Key(0u));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(Format::FindText(*small, Key("id"))->GetValue(), TextView("Small"));
    EXPECT_EQ(Format::FindText(*small, Key("type"))->GetValue(), TextView("Font"));
    EXPECT_NE(Format::FindChild(*root, Key(1u)), nullptr);
    // The objects sit under keys 0 and 1, but are written under the names from their "id" texts.
    // Neither "id" nor "type" appears again as a line inside the braces.
    EXPECT_EQ(Pack(*kStringFormat, *root), "@Font Small:\n{\n\tsize: 9;\n};\n\nPanel:\n{\n};\n\n");
    // A typed object may go without a name, and is written so.
    EXPECT_EQ(Pack(*kStringFormat, *Unpack(*kStringFormat, "@Font: { };")), "@Font:\n{\n};\n\n");
}

// Empty names are written as "$" and the key's hex, which must read back as that key and
// write again the same, in both formats and nested or not.
TEST(Formats, EmptyNamesRoundTrip)
{
    // One sheet and, where it is set, the exact text kStringFormat must write for it. A null
    // stringForm leaves just the round trip to check.
    struct Case
    {
        const char* text;
        const char* stringForm;
    };
    // An object without a name gets its position as its key. In the fourth case '' is second, so
    // it has key 1 and is written $01000000, low byte first, while $07000000 names key 7 itself
    // and keeps it.
    const Case cases[] = {
        {"$:{};", "$00000000:\n{\n};\n\n"},
        {"'':{};", "$00000000:\n{\n};\n\n"},
        {"a:{'':{};};", "a:\n{\n\t$00000000:\n\t{\n\t};\n\n};\n\n"},
        {"x:{}; '':{}; $07000000:{}; y:{};", "x:\n{\n};\n\n$01000000:\n{\n};\n\n$07000000:\n{\n};\n\ny:\n{\n};\n\n"},
        {"'': v; $: w;", nullptr},
        // A type holding a single quote is written in double quotes, which read back there.
        {"@\"'\":{};", "@\"'\":\n{\n};\n\n"},
        // A type beginning with a digit would read back as a number and a word: it is quoted.
        {"@'0aBB':{};", "@'0aBB':\n{\n};\n\n"},
    };
    for (const Case& c : cases)
        for (const FormatImpl* format : {static_cast<const FormatImpl*>(kStringFormat),
                                         static_cast<const FormatImpl*>(kStandardFormat)})
        {
            // The first text may differ from the input, as '' becomes $00000000. What must hold is
            // that reading that text and writing it again gives the same text.
            std::string first = Pack(*format, *Unpack(*format, c.text));
            EXPECT_EQ(Pack(*format, *Unpack(*format, first)), first) << c.text;
            if (format == kStringFormat && c.stringForm)
            {
                EXPECT_EQ(first, c.stringForm) << c.text;
            }
        }
    // A "$" word naming the key map's key cannot replace it.
    const u32 k = Key("keymap").value;
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%02x%02x%02x%02x", k & 0xFF, (k >> 8) & 0xFF, (k >> 16) & 0xFF, k >> 24);
    Reference<Dynamic> root = Unpack(*kStringFormat, std::string(hex) + ": {}; b: c;");
    // The object ends up under position 0 instead of the key it asked for. That "b" is still
    // written by name shows that the key map survived.
    EXPECT_EQ(Pack(*kStringFormat, *root), "b: c;\n\n$00000000:\n{\n};\n\n");
}

TEST(StringFormat, ReadsValuesAsTexts)
{
    // Nothing is turned into a number or bytes in this format. Bare words with commas stay one
    // text, "x, y", whereas quoted items or square brackets make a list of texts, so [1, -2] gives
    // "1" and "-2".
    Reference<Dynamic> root =
        Unpack(*kStringFormat, "a: $ff; b: x, y; c: \"p\", \"q\"; d: [1, -2]; e: []; f: g(h: 1;);");
    EXPECT_EQ(Format::FindText(*root, Key("a"))->GetValue(), TextView("$ff"));
    EXPECT_EQ(Format::FindText(*root, Key("b"))->GetValue(), TextView("x, y"));
    std::string dump = Dump(*root);
    EXPECT_NE(dump.find("'c'=T[\"p\",\"q\",]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("'d'=T[\"1\",\"-2\",]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("'e'=T[]"), std::string::npos) << dump;
    // Calls make nothing in this format.
    EXPECT_NE(dump.find("'f'=?0"), std::string::npos) << dump;
}

TEST(StandardFormat, WritesTypedValues)
{
    Reference<Dynamic> root = NewTree();
    Names(*root, {"n", "s", "k", "ints", "objects", "f"});
    Put(*root, Key("n"), s32(5));
    // A plain whole number reads back as an s32, so no type name is needed.
    EXPECT_EQ(Pack(*kStandardFormat, *root), "n: 5;\n\n");
    Put(*root, Key("s"), Array<char>("a \"b\""));
    u32 key = 0x0A1B2C3D;
    // A "$" value without a type would read back as bytes, so a key is written with @Key32 in
    // front.
    Put(*root, Key("k"), Key(key));
    // An empty list has no element to tell its type from, so it has to name it. The float list
    // below needs no name, because the decimal points already show what it holds.
    Put(*root, Key("ints"), Array<s32>());
    Put(*root, Key("objects"), Array<Reference<Dynamic>>());
    Put(*root, Key("f"), Array<float>({2.0f, 1.25f, 1.234f, 0.001f, -0.5f}));
    std::string text = Pack(*kStandardFormat, *root);
    // Int32, Key32, Float32, Data::Archive, String: the order of the keys of their names.
    EXPECT_EQ(text, "n: 5;\n\n"
                    "@Int32 ints: [];\n\n"
                    "@Key32 k: $3d2c1b0a;\n\n"
                    "f: [2.0, 1.25, 1.234, 0.001, -0.5];\n\n"
                    "s: \"a \"\"b\"\"\";\n\n"
                    "@'Data::Dynamic' objects: [];\n");
    // Dump shows the kind of each value as well as its content, so a number that came back as
    // another type would fail here.
    EXPECT_EQ(Dump(*Unpack(*kStandardFormat, text)), Dump(*root));
}

TEST(StandardFormat, ExplicitTypesNameEveryTypeAndStillReadBack)
{
    Reference<Dynamic> root = NewTree();
    Names(*root, {"n", "child", "list"});
    Put(*root, Key("n"), s32(-7));
    Reference<Dynamic> child = NewTree();
    Put(*child, Key("n"), 1.5f);
    PutChild(*root, Key("child"), *child);
    Reference<Dynamic> element = NewTree();
    Put(*element, Key("n"), Array<u8>({0xde, 0xad}));
    Put(*root, Key("list"), Array<Reference<Dynamic>>({element}));

    bool on = true;
    // The address of a bool setting on the format. While it is true, each value is written with
    // its type name, even where the token alone would do.
    const Address address(Data::Detail::TypeIndexOf<bool>(), Key(0x57F7F6A7u));
    kStandardFormat->OnSetProperty2(address, &on);
    std::string text = Pack(*kStandardFormat, *root);
    bool off = false;
    // The format object is shared with the other tests, so the setting is turned off before any
    // comparison. The text is then also read back with the setting off.
    kStandardFormat->OnSetProperty2(address, &off);
    // The objects inside the list carry no type name of their own, since the one in front of the
    // list covers them.
    EXPECT_EQ(text, "@Int32 n: -7;\n\n"
                    "@'Data::Dynamic' child:\n{\n\t@Float32 n: 1.5;\n};\n\n"
                    "@'Data::Dynamic' list:\n[\n\t{\n\t\t@'Data::Archive' n: $dead;\n\t},\n\n];\n\n");
    EXPECT_EQ(Dump(*Unpack(*kStandardFormat, text)), Dump(*root));
}

TEST(StandardFormat, FloatsKeepEveryBit)
{
    // Denormals are left out: the program flushes them to zero.
    const float values[] = {1.234f,
                            0.1f,
                            1.0f / 3.0f,
                            -0.0f,
                            16777217.0f,
                            3.4028235e38f,
                            std::numeric_limits<float>::min(),
                            123456.789f,
                            -2.5e-7f};
    // The bytes are compared because == would accept 0.0 for -0.0. The literal 16777217.0f is one
    // more than 2 to the power 24, which a float cannot hold, so it is already 16777216 before it
    // is written.
    for (float value : values)
    {
        Array<char> text = WriteFloat(value);
        float back = ReadFloat(text.GetView());
        EXPECT_EQ(std::memcmp(&back, &value, 4), 0) << String(text.GetView());
    }
    EXPECT_EQ(WriteFloat(2.0f), TextView("2.0"));
    EXPECT_EQ(WriteFloat(1.25f), TextView("1.25"));
    EXPECT_EQ(WriteFloat(1.234f), TextView("1.234"));
    EXPECT_EQ(WriteFloat(0.001f), TextView("0.001"));
    // Values without a decimal form carry their type, so they are not read as keys.
    Reference<Dynamic> root = NewTree();
    Names(*root, {"x", "y"});
    Put(*root, Key("x"), std::numeric_limits<float>::infinity());
    // One infinity is enough to make the whole list name its type, but only that element is
    // quoted; 1.0 keeps its usual form.
    Put(*root, Key("y"), Array<float>({1.0f, -std::numeric_limits<float>::infinity()}));
    std::string text = Pack(*kStandardFormat, *root);
    EXPECT_EQ(text, "@Float32 x: \"inf\";\n\n@Float32 y: [1.0, \"-inf\"];\n\n");
    EXPECT_EQ(Dump(*Unpack(*kStandardFormat, text)), Dump(*root));
    // The lenient forms still read.
    EXPECT_FLOAT_EQ(ReadFloat("1.5x"), 1.5f);
    EXPECT_FLOAT_EQ(ReadFloat("-3"), -3.0f);
}

TEST(StandardFormat, ReadsByTypeNameOrTokenKind)
{
    // Without a type name the token decides: a bare word or single quotes give the key of that
    // text, double quotes a text, digits an s32, a decimal point a float, and "$" bytes. With a
    // type name the same tokens are read as that type, so $3d2c in a Key32 list is the key 0x2C3D,
    // not two bytes.
    Reference<Dynamic> root =
        Unpack(*kStandardFormat, "w: left; q: 'a b'; i: 12; r: 0.5; s: \"t\"; d: $0102;"
                                 "@Key32 kd: $3d2c1b0a; @Key32 ks: [$3d2c, $ff]; @Int32 ia: [1, -2];"
                                 "@String sa: [x, y]; @'Data::Archive' e: []; o: { n: 1; };"
                                 "$0a0b: 1; $zz: 2;");
    std::string dump = Dump(*root);
    for (const std::string& part :
         {std::string("'w'=K") + std::to_string(Key("left").value),
          std::string("'q'=K") + std::to_string(Key("a b").value), std::string("'i'=I12"),
          std::string("'r'=F3f000000"), std::string("'s'=T\"t\""), std::string("'d'=B1.2."),
          std::string("=K") + std::to_string(0x0A1B2C3Du),
          std::string("'ks'=K[") + std::to_string(0x2C3Du) + ",255,]", std::string("'ia'=I[1,-2,]"),
          std::string("'sa'=T[\"x\",\"y\",]"), std::string("'e'=B[]"),
          std::string("'o'={ ") + std::to_string(Key("n").value)})
        EXPECT_NE(dump.find(part), std::string::npos) << part << " in " << dump;
    // Short dollar ids are zero-filled: $0a0b names the key 0x0B0A.
    Object* found = nullptr;
    root->OnQueryObject(Address(ObjectOf<s32>::GetTypeIndex(), Key(0x0B0Au)), found);
    EXPECT_NE(found, nullptr);
}

TEST(StandardFormat, SupportsTheTwelveValueClasses)
{
    // Six kinds, each alone and as an array: objects, texts, ints, floats, keys and bytes.
    const u32 classes[] = {
        Data::Detail::TypeIndexOf<Dynamic>(),  ObjectOf<Array<Reference<Dynamic>>>::GetTypeIndex(),
        ObjectOf<Array<char>>::GetTypeIndex(), ObjectOf<Array<Array<char>>>::GetTypeIndex(),
        ObjectOf<s32>::GetTypeIndex(),         ObjectOf<Array<s32>>::GetTypeIndex(),
        ObjectOf<float>::GetTypeIndex(),       ObjectOf<Array<float>>::GetTypeIndex(),
        ObjectOf<Key>::GetTypeIndex(),         ObjectOf<Array<Key>>::GetTypeIndex(),
        ObjectOf<Array<u8>>::GetTypeIndex(),   ObjectOf<Array<Array<u8>>>::GetTypeIndex()};
    for (u32 index : classes)
        EXPECT_TRUE(kStandardFormat->SupportsType(index)) << index;
    // And bool, which every format holds.
    EXPECT_EQ(kStandardFormat->GetSupported().GetSize(), 13u);
    // The string format holds objects, texts and an array of each, which with bool makes five.
    EXPECT_EQ(kStringFormat->GetSupported().GetSize(), 5u);
    // The cast goes to the interface type first, so both sides compare as the same kind of
    // pointer.
    EXPECT_EQ(kStandard, static_cast<const Interface*>(kStandardFormat));
}

TEST(Formats, ResetRemovesOnlyTheirOwnClasses)
{
    Reference<Dynamic> root = Unpack(*kStringFormat, "a: x; b: [y]; c: {d: 1;};");
    // An int is not among the string format's classes, so it is the one entry that outlives the
    // reset. The text "d" goes along with its parent "c".
    Put(*root, Key("n"), s32(1));
    kStringFormat->OnReset(*root);
    std::string dump = Dump(*root);
    EXPECT_EQ(dump, "{ " + std::to_string(Key("n").value) + "=I1 }");
}

// Sheet text to objects, to text and to objects again: the two trees are equal, and the
// second text is the first written form exactly.
void RoundTrip(const FormatImpl& format, const std::string& fixture)
{
    std::string text = ReadFixture(fixture);
    Reference<Dynamic> first = Unpack(format, text);
    std::string written = Pack(format, *first);
    Reference<Dynamic> second = Unpack(format, written);
    EXPECT_EQ(Dump(*first), Dump(*second)) << written;
    EXPECT_EQ(Pack(format, *second), written);
    // Guards against a fixture that reads as almost nothing, for which the comparisons above would
    // hold without proving much.
    EXPECT_GT(first->GetSize(), 4u);
}

TEST(Formats, StyleAndHintSheetsRoundTrip)
{
    for (const char* fixture : {"styles.txt", "hints.txt"})
    {
        // Adds the fixture's name to a failure message, since both sheets run through the same
        // helper.
        SCOPED_TRACE(fixture);
        RoundTrip(*kStringFormat, fixture);
        RoundTrip(*kStandardFormat, fixture);
    }
}

TEST(Formats, CopyGoesThroughTheText)
{
    Reference<Dynamic> source = Unpack(*kStandardFormat, ReadFixture("styles.txt"));
    Reference<Dynamic> target = NewTree();
    // The target starts empty, so equal dumps mean that every value, with its type, got through
    // the copy.
    EXPECT_TRUE(Strova::File::Copy(*kStandardFormat, *source, *target));
    EXPECT_EQ(Dump(*target), Dump(*source));
}
} // namespace
