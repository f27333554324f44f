/*
 * Feeds short sheet texts to the format made by CreateFormat and checks which interface calls come
 * out, and in what order. Recorder builds simple values, writes what it is asked to do into one
 * log string and stores nothing; Read runs one text through a new recorder and root and returns
 * the log, the result and the error records. The tables of cases compare these with expected text.
 * The last tests look at the root itself: the key map kept there and the entries that are dropped.
 */
#include "strova/file/property_sheet.h"

#include "sheet_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using namespace SheetTesting;
using namespace Strova::File::PropertySheet;

std::string Str(TextView text) { return std::string(text.data, text.size); }

// Records every call in order; each value is a text saying how it was made.
class Recorder final : public Interface
{
public:
    mutable std::string log;
    // Begin's answer, to be set before OnUnpack runs. With false the reader stops there and does
    // not call End either.
    bool accept = true;

    bool Begin(Dynamic&) const override { return accept; }
    void End(Dynamic&) const override { Add("end"); }
    // Logged at once rather than when the object is stored, because the entries inside it are read
    // in between: obj(a), then .b/4=5:1, then a/4={}.
    Value CreateObject(Path path, TextView type, TextView id) const override
    {
        Add("obj" + Depth(path) + Typed(type) + "(" + Str(id) + ")");
        return Value(Reference<Object>(NewTree().Get()), Data::Detail::TypeIndexOf<Dynamic>());
    }
    // Brackets in the sheet choose the marks: x, y gives <4 x y> and [x, y] gives [4 x y]. The
    // whole list has one token type, so -1 and 2.5 together come as 6, the type of 2.5.
    Value CreateArray(Path, TextView type, TokenType tokenType, const Array<TextView>& texts,
                      bool bracketed) const override
    {
        std::string made = std::string(bracketed ? "[" : "<") + std::to_string(tokenType) + Typed(type);
        for (TextView text : texts)
            made += " " + Str(text);
        return Made(made + (bracketed ? "]" : ">"));
    }
    Value CreateArray(Path, TextView type, Array<Value>& objects) const override
    {
        return Made("objects" + Typed(type) + "#" + std::to_string(objects.GetSize()));
    }
    // The count is 0 even for Fill(colour: 255; corner: 2), because the arguments went through
    // Store, which logs them and puts nothing into contents.
    Value CreateObject(Path, TextView type, TextView name, Dynamic&& contents) const override
    {
        return Made("call" + Typed(type) + " " + Str(name) + "#" + std::to_string(contents.GetSize()));
    }
    Value CreateValue(Path, TextView type, TokenType tokenType, TextView text) const override
    {
        return Made(std::to_string(tokenType) + Typed(type) + ":" + Str(text));
    }
    // A text value holds its own description, so printing it shows how it was made. The cast
    // relies on the methods above returning either a Dynamic or a TextObject.
    void Store(Path path, TokenType idType, TextView id, Value&& value) const override
    {
        const Object& object = *value.Get<0>().GetObject();
        std::string what =
            object.Is<Dynamic>() ? "{}" : Str(static_cast<const TextObject&>(object).GetValue().GetView());
        Add(Depth(path) + Str(id) + "/" + std::to_string(idType) + "=" + what);
    }

private:
    // The path must hold at least the root: size 1 gives no dots, and each object further in adds
    // one. An empty path would wrap around in the subtraction.
    static std::string Depth(Path path) { return std::string(path.size - 1, '.'); }
    static std::string Typed(TextView type) { return type.Empty() ? "" : "@" + Str(type); }
    static Value Made(const std::string& text)
    {
        return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) TextObject(TextView(text))),
                     TextObject::GetTypeIndex());
    }
    void Add(const std::string& entry) const { log += (log.empty() ? "" : " | ") + entry; }
};

struct Outcome
{
    std::string log;
    bool ok;
    std::vector<std::vector<u8>> records;
};

// Recorder, format and root are new for each text, so the cases of a table cannot influence one
// another.
Outcome Read(const std::string& text, bool accept = true)
{
    Reference<Recorder> recorder(new (*Strova::Detail::kStandardAllocator) Recorder());
    recorder->accept = accept;
    Reference<CustomFormat> format = CreateFormat(*recorder, {});
    Reference<Dynamic> root = NewTree();
    Errors errors;
    bool ok = format->OnUnpack(Bytes(text), *root, errors);
    return {recorder->log, ok, errors.records};
}

struct Case
{
    const char* text;
    const char* calls;
};

TEST(PropertySheetReader, TurnsEntriesIntoInterfaceCalls)
{
    // An entry reads id/id type=value type:text. The cases show the token types: 4 for bare names,
    // 5 whole numbers, 6 decimals, 7 text after $, 8 single and 9 double quotes; @Font: 1; has an
    // empty id of type 0. An entry counts only once its semicolon is read, so a: 1 alone stores
    // nothing and is still no error.
    const Case cases[] = {
        {"#propertysheet\na: 1;", "a/4=5:1 | end"},
        {"a: 1", "end"},
        {"a: x y;", "a/4=4:x y | end"},
        {"a: x, y;", "a/4=<4 x y> | end"},
        {"a: [x, y];", "a/4=[4 x y] | end"},
        {"inherit: Sheet > Style;", "inherit/4=<4 Sheet Style> | end"},
        {"size: -3;", "size/4=5:-3 | end"},
        {"size: -2.5e;", "size/4=6:-2.5e | end"},
        {"a: [];", "a/4=objects#0 | end"},
        {"@Int32 a: [];", "a/4=[0@Int32] | end"},
        {"a: {b: 1;}, c; d: {e: 1;};", "obj(a) | .b/4=5:1 | a/4=4:c | obj(d) | .e/4=5:1 | d/4={} | end"},
        {"a: [1, 2, ];", "a/4=[5 1 2] | end"},
        {"a: [[1, 2]];", "a/4=[5 1 2] | end"},
        {"a: [0, [1, 2]];", "a/4=[5 1 2] | end"},
        {"a: [-1, 2.5];", "a/4=[6 -1 2.5] | end"},
        {"bg: Fill(colour: 255; corner: 2);", ".colour/4=5:255 | bg/4=call Fill#0 | end"},
        {"a: 1 | 2;", "a/4=5:1 | a/4=5:2 | end"},
        {"Name: { b: 1; };", "obj(Name) | .b/4=5:1 | Name/4={} | end"},
        {"'small-bold': 1;", "small-bold/8=5:1 | end"},
        {"bg-colour: 1; hover x: 2;", "bg-colour/4=5:1 | hover x/4=5:2 | end"},
        {"$3d2c1b0a: 1;", "3d2c1b0a/7=5:1 | end"},
        {"@Font: 1;", "/0=5@Font:1 | end"},
        {"@Font big: {a: 1;};", "obj@Font(big) | .a/4=5:1 | big/4={} | end"},
        {"a: {b: 1;} x;", "obj(a) | .b/4=5:1 | a/4={} | end"},
        {"a: [{b: 1;} x];", "obj() | .b/4=5:1 | a/4=objects#1 | end"},
        {"a: [{b: 1;}, {c: 2;}];", "obj() | .b/4=5:1 | obj() | .c/4=5:2 | a/4=objects#2 | end"},
        {"a: \"x\"; b: 'y'; c: $ff; d: 1.5;", "a/4=9:x | b/4=8:y | c/4=7:ff | d/4=6:1.5 | end"},
        {"a: /* note */ x // tail\n y;", "a/4=4:x // tail\n y | end"},
        {"a: 1.5.x;", "a/4=6:1.5.x | end"},
        {"@'Data::Dynamic' a: [{b: 1;}];", "obj() | .b/4=5:1 | a/4=objects@Data::Dynamic#1 | end"},
    };
    for (const Case& c : cases)
    {
        Outcome outcome = Read(c.text);
        EXPECT_EQ(outcome.log, c.calls) << c.text;
        EXPECT_TRUE(outcome.ok) << c.text;
        EXPECT_TRUE(outcome.records.empty()) << c.text;
    }
}

TEST(PropertySheetReader, DoubledQuotesInQuotedTextAreOneQuote)
{
    // Of four quotes in a row the outer two delimit the text and the inner pair becomes one. Bare
    // x""y keeps both, and a backslash in a sheet is an ordinary character.
    const Case cases[] = {
        {"a: \"say \"\"hi\"\"\";", "a/4=9:say \"hi\" | end"}, {"a: \"\"\"\";", "a/4=9:\" | end"},
        {"a: \"back\\slash\";", "a/4=9:back\\slash | end"},   {"'it''s': 1;", "it's/8=5:1 | end"},
        {"a: [\"x\"\"y\", z];", "a/4=[4 x\"y z] | end"},      {"a: x\"\"y;", "a/4=4:x\"\"y | end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.text).log, c.calls) << c.text;
}

struct ErrorCase
{
    const char* text;
    u32 line;
    const char* message;
    const char* calls;
};

TEST(PropertySheetReader, StopsAtTheFirstErrorWithOneRecord)
{
    // Calls made before the error stay in the log, but end is missing from all of these. Line
    // numbers have no common base: on the first line a: ; reports 0 and size: - x; reports 1, and
    // two newlines before the latter make it 3.
    const ErrorCase cases[] = {
        {"a: ;", 0, "unexpected symbol", ""},
        {"x: 1;\n\na: ;", 2, "unexpected symbol", "x/4=5:1"},
        {"size: - x;", 1, "expected value", ""},
        {"\n\nsize: - x;", 3, "expected value", ""},
        {"a: x, [1];", 1, "parse error", ""},
        {"a: 1(b: 2);", 1, "Expected function name", ""},
        {"a: (b: 2);", 1, "expected , or ;", ""},
        {"@Int32 a: 1 | 2;", 1, "expected , or ;", ""},
        {"\"quoted\": 1;", 0, "expected id", ""},
        {"1.5: 1;", 0, "expected id", ""},
        {"a b c; d: 1;", 0, "expected :", ""},
        {"@Font ;", 1, "unexpected symbol", ""},
        {":", 0, "unexpected symbol", ""},
        {"@@", 0, "unexpected symbol", ""},
        {"a: x {b: 1;};", 1, "expected value", ""},
        {"a: x [1];", 1, "expected value", ""},
        {"a: [1 : 2];", 0, "unexpected symbol", ""},
        {"a: [1; 2];", 0, "unexpected symbol", ""},
        {"a: [- x];", 1, "expected value", ""},
        {"a: [1, ([2])];", 1, "expected , or ;", ""},
        {"a: 1;\nb: {c: 2;\n", 2, "scope mismatch", "a/4=5:1 | obj(b) | .c/4=5:2"},
        {"a: 1; \\", 0, "error", "a/4=5:1"},
        {"a: 1;\n/* open", 1, "error", "a/4=5:1"},
    };
    for (const ErrorCase& c : cases)
    {
        Outcome outcome = Read(c.text);
        EXPECT_FALSE(outcome.ok) << c.text;
        ASSERT_EQ(outcome.records.size(), 1u) << c.text;
        EXPECT_EQ(outcome.records[0], Record(c.line, c.message)) << c.text;
        EXPECT_EQ(outcome.log, c.calls) << c.text;
    }
}

TEST(PropertySheetReader, RefusesSheetsNestedTooDeep)
{
    // The brackets are left open as well, but the depth is refused first, so the record says too
    // deep and not scope mismatch.
    std::string text = "a: " + std::string(3000, '[');
    Outcome outcome = Read(text);
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(outcome.records.size(), 1u);
    EXPECT_EQ(outcome.records[0], Record(0, "too deep"));
}

TEST(PropertySheetReader, RefusedRootReadsNothing)
{
    Outcome outcome = Read("a: 1;", false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.log, "");
    ASSERT_EQ(outcome.records.size(), 1u);
    EXPECT_EQ(outcome.records[0], Record(0, "unsupported type"));
}

// Reads each text into the root through the interface's format; false when one fails.
bool ReadInto(Interface& reader, Dynamic& root, std::initializer_list<const char*> texts)
{
    // One format and one root serve all the texts, so a later text meets what an earlier one left
    // behind.
    Reference<CustomFormat> format = CreateFormat(reader, {});
    Errors errors;
    bool ok = true;
    // The call stands before the && so that later texts are read even after one has failed.
    for (const char* text : texts)
        ok = format->OnUnpack(Bytes(text), root, errors) && ok;
    return ok;
}

TEST(PropertySheetReader, ResetsTheKeyMapAndRegistersEveryId)
{
    Reference<Recorder> recorder(new (*Strova::Detail::kStandardAllocator) Recorder());
    Reference<Dynamic> root = NewTree();
    // The recorder stores nothing, so whatever is found in the root below was put there by the
    // reader.
    ASSERT_TRUE(ReadInto(*recorder, *root, {"first: 1;", "'bg-colour': 1; 'it''s': 2;"}));
    Dynamic* keymap = Format::FindChild(*root, Key("keymap"));
    ASSERT_NE(keymap, nullptr);
    EXPECT_EQ(Format::FindText(*keymap, Key("first")), nullptr);
    ASSERT_NE(Format::FindText(*keymap, Key("bg-colour")), nullptr);
    // Ids are registered in their unescaped form: 'it''s' is found as it's.
    EXPECT_EQ(Format::FindText(*keymap, Key("it's"))->GetValue(), TextView("it's"));
    // The key map is also kept under the reference type, for the readers' callers.
    Object* alias = nullptr;
    // The type is part of the address, so this is a separate lookup, which must lead to the same
    // object and not to a copy.
    root->OnQueryObject(Address(Data::Detail::TypeIndexOf<Reference<Dynamic>>(), Key("keymap")), alias);
    EXPECT_EQ(alias, keymap);
}

// An interface may make objects that are not property objects; the entries inside them go
// to the shared null table, which must stay empty for everybody else.
class StoresIntoItsPath final : public Interface
{
public:
    bool Begin(Dynamic&) const override { return true; }
    void End(Dynamic&) const override {}
    Value CreateObject(Path, TextView, TextView) const override
    {
        return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) TextObject(TextView("x"))),
                     TextObject::GetTypeIndex());
    }
    Value CreateArray(Path, TextView, TokenType, const Array<TextView>&, bool) const override { return Text(); }
    Value CreateValue(Path, TextView, TokenType, TextView) const override { return Text(); }
    void Store(Path path, TokenType, TextView id, Value&& value) const override
    {
        // The last table on the path is the innermost one being filled; inside a that is the null
        // table, not the root. The address pairs the value's type with the id, and the search for
        // e below has to build the same pair.
        path.data[path.size - 1]->OnStoreObject(Address(value.Get<1>(), Key(std::string_view(id.data, id.size))),
                                                std::move(value.Get<0>()));
    }

private:
    static Value Text()
    {
        return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) TextObject(TextView("v"))),
                     TextObject::GetTypeIndex());
    }
};

TEST(PropertySheetReader, EntriesOfObjectsThatAreNoPropertyObjectsAreDropped)
{
    Reference<StoresIntoItsPath> reader(new (*Strova::Detail::kStandardAllocator) StoresIntoItsPath());
    Reference<Dynamic> root = NewTree();
    // b, c and d lie inside a, whose object is no tree, and e follows at the top. Finding e in the
    // root shows that the path is restored after the nested braces.
    ASSERT_TRUE(ReadInto(*reader, *root, {"a: {b: 1; c: {d: 2;};}; e: 3;"}));
    EXPECT_EQ(Strova::Detail::NullInstance<Dynamic>::instance->GetSize(), 0u);
    EXPECT_NE(root->GetEntries().Search(Address(TextObject::GetTypeIndex(), Key("e"))), -1);
}
} // namespace
