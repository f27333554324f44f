/*
 * Exercises the XML format in both directions: OnUnpack fills a Dynamic tree from text and OnPack
 * writes a tree back as text. An element is a Dynamic whose attributes are stored by key alone,
 * with their names in a key map under the root, so anything that prints names needs that map too.
 * Canon reduces a tree to indented lines, which lets the tests compare it with literals and with
 * what Python's ElementTree makes of the same documents. The writer is checked mostly by reading
 * its output back.
 */
#include "strova/file/xml.h"

#include "sheet_support.h"
#include "testing/tool_runner.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace
{
using namespace SheetTesting;
using Strova::File::XML;
using Strova::File::xmlimpl;
using Strova::File::PropertySheet::Format;

// Each element as its tag and its attributes sorted by name, children indented below it;
// the form the Python side prints too.
void CanonInto(const Dynamic& node, const Dynamic& keymap, int depth, std::vector<std::string>& out)
{
    std::string line = std::string(2 * depth, ' ') + String(XML::GetTag(node).GetView());
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const auto& entry : node.GetEntries())
    {
        // Texts are the attributes. The one under "type" is the tag, already at the start of the
        // line, so it is left out here.
        if (entry.key.GetTypeIndex() != IndexOf<Array<char>>() || entry.key.GetKey() == Key("type")) continue;
        // A key the map does not know prints as "?", so an unregistered attribute shows up in a
        // comparison instead of vanishing.
        const auto* name = Format::FindText(keymap, entry.key.GetKey());
        attributes.emplace_back(
            name ? String(name->GetValue().GetView()) : "?",
            String(static_cast<const ObjectOf<Array<char>>&>(*entry.value.GetObject()).GetValue().GetView()));
    }
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes)
        line += " " + name + "=" + value;
    out.push_back(line);
    // A second pass, after the element's own line is stored, puts parents before their children;
    // the children keep the order of the entries.
    for (const auto& entry : node.GetEntries())
        if (entry.key.GetTypeIndex() == Data::Detail::TypeIndexOf<Dynamic>())
            CanonInto(static_cast<const Dynamic&>(*entry.value.GetObject()), keymap, depth + 1, out);
}

std::string Canon(const Dynamic& root)
{
    // The key map is itself a child of the root and must not be printed as an element. It is
    // dereferenced only once there is an element to print.
    const Dynamic* keymap = Format::FindChild(root, Key("keymap"));
    std::vector<std::string> lines;
    for (const auto& entry : root.GetEntries())
        if (entry.key.GetTypeIndex() == Data::Detail::TypeIndexOf<Dynamic>() &&
            entry.key.GetKey() != Key("keymap"))
            CanonInto(static_cast<const Dynamic&>(*entry.value.GetObject()), *keymap, 0, lines);
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

struct Read
{
    Reference<Dynamic> root;
    bool ok;
    std::vector<std::vector<u8>> records;
};

// The tree is created first and filled in place, so after a failed read root still holds the
// elements read up to the fault.
Read ReadXml(const std::string& text)
{
    Read read{NewTree(), false, {}};
    Errors errors;
    read.ok = xmlimpl.OnUnpack(Bytes(text), *read.root, errors);
    read.records = errors.records;
    return read;
}

std::string Write(const Dynamic& root)
{
    Array<u8> out;
    // A refusal fails the calling test at once; tests that expect one call OnPack themselves.
    EXPECT_TRUE(xmlimpl.OnPack(root, out));
    return String(out);
}

struct Case
{
    const char* text;
    const char* tree;
};

// An attribute without a value is dropped: "c d=2" leaves d alone. Of two attributes with the same
// name the later wins. A type attribute takes the place of the tag, since both are stored under
// the same key, so <a type='x'/> prints as x. Text, CDATA, comments and declarations leave nothing
// in the tree.
TEST(XmlReader, ReadsElementsAndAttributes)
{
    // A # at the start of a line, blanks aside, makes an element whose value attribute is the rest
    // of the line, trimmed; it needs a space after the name, and the # in "C#3" is plain text.
    // Character references become UTF-8, so &#xe9; gives the bytes C3 A9. References that name no
    // valid character, such as &#0; or the surrogate &#xD800;, stay as written.
    const Case cases[] = {
        {"<a b='1'><c/></a>", "a b=1\n  c"},
        {"<a b=1 c = 'x y'></a>", "a b=1 c=x y"},
        {"<a c d=2></a>", "a c d=2"},
        {"<a c=1 last></a>", "a c=1"},
        {"<a type='x'/>", "x"},
        {"<a id='7' b=\"2\"/>", "a b=2 id=7"},
        {"<a>text <b/> more</a><c/>", "a\n  b\nc"},
        {"<?xml version=\"1.0\"?><a/>", "a"},
        {"<!-- a comment with spaces --><a/><b/>", "a\nb"},
        {"<!DOCTYPE a [<!ENTITY e \"x>\">]><a/>", "a"},
        {"<a><![CDATA[<b/>]]></a>", "a"},
        {"#name some value \n<a/>", "name value=some value\na"},
        {"#nospace\n<a/>", "a"},
        {"<n>C#3</n><m/>", "n\nm"},
        {"<a>\n  #item x\n</a>", "a\n  item value=x"},
        {"<a b=\"x>y\" c='p>q'/><d/>", "a b=x>y c=p>q\nd"},
        {"<a\n\tb=\"1\"\n\tc='2'\n/>", "a b=1 c=2"},
        {"<a v=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#10;\"/>", "a v=&<>\"'AB\n"},
        {"<a v=\"&bogus; &#0; &#xD800; & ;\"/>", "a v=&bogus; &#0; &#xD800; & ;"},
        {"<a v=\"caf&#xe9;&#x1F600;\"/>", "a v=caf\xc3\xa9\xf0\x9f\x98\x80"},
        {"<a b='it\"s' c=\"it's\"/>", "a b=it\"s c=it's"},
        {"<a b='1' b='2'/>", "a b=2"},
    };
    for (const Case& c : cases)
    {
        Read read = ReadXml(c.text);
        EXPECT_TRUE(read.ok) << c.text;
        EXPECT_TRUE(read.records.empty()) << c.text;
        EXPECT_EQ(Canon(*read.root), c.tree) << c.text;
    }
}

TEST(XmlReader, RegistersAttributeNamesButNotTags)
{
    Read read = ReadXml("<a b='1'><c/></a>");
    const Dynamic* keymap = Format::FindChild(*read.root, Key("keymap"));
    ASSERT_NE(keymap, nullptr);
    EXPECT_NE(Format::FindText(*keymap, Key("b")), nullptr);
    // A tag is the text of the "type" attribute, so its name needs no entry in the map.
    EXPECT_EQ(Format::FindText(*keymap, Key("a")), nullptr);
    // Top-level elements follow the key map's key.
    const Dynamic* a = Format::FindChild(*read.root, Key(Key("keymap").value + 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(XML::GetTag(*a), ArrayViewOfType<const char>("a"));
    EXPECT_EQ(XML::GetTag(XML::GetChildByTag(*a, "c")), ArrayViewOfType<const char>("c"));
    // A tag that matches no child still gives a node that GetTag accepts, and its tag is empty.
    EXPECT_TRUE(XML::GetTag(XML::GetChildByTag(*a, "zz")).Empty());
}

struct Fault
{
    const char* text;
    const char* tree;
    u32 line;
    const char* message;
};

// Reading stops at the first fault: in "<a/></x></y><b/>" the second stray end tag adds no record
// and b is never read. Elements opened before the fault stay, closed or not, but a tag cut off by
// the end of the text adds none.
TEST(XmlReader, MalformedDocumentsFailButKeepWhatWasRead)
{
    const Fault cases[] = {
        {"<a><b></a>", "a\n  b", 0, "XML mismatched />"},
        {"<a>\n<b>\n</b>", "a\n  b", 2, "XML unclosed element"},
        {"<a/>\n</x><b/>", "a", 1, "XML mismatched />"},
        {"<a/></x></y><b/>", "a", 0, "XML mismatched />"},
        {"<a/>\n< b/><c/>", "a", 1, "error"},
        {"<a/>\n#/close x\n<c/>", "a", 1, "XML mismatched />"},
        {"<a/><!-- open", "a", 0, "XML unterminated tag"},
        {"<a/>\n<b c='1'", "a", 1, "XML unterminated tag"},
    };
    for (const Fault& c : cases)
    {
        Read read = ReadXml(c.text);
        EXPECT_FALSE(read.ok) << c.text;
        EXPECT_EQ(Canon(*read.root), c.tree) << c.text;
        // Stops this test when the count is wrong, since records[0] is read next.
        ASSERT_EQ(read.records.size(), 1u) << c.text;
        EXPECT_EQ(read.records[0], Record(c.line, c.message)) << c.text;
    }
}

TEST(XmlReader, RefusesDocumentsNestedTooDeep)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<a>";
    Read read = ReadXml(text);
    EXPECT_FALSE(read.ok);
    ASSERT_EQ(read.records.size(), 1u);
    // None of the elements is closed, so without a depth limit the fault would be the unclosed
    // element instead.
    EXPECT_EQ(read.records[0], Record(0, "XML too deep"));
}

TEST(XmlWriter, WritesElementsWithEscapedAttributes)
{
    Reference<Dynamic> root = NewTree();
    // The key map has to exist first, as adding children and setting attributes both take it.
    Dynamic& keymap = Format::InitaliseKeyMap(*root);
    Reference<Dynamic> a = NewTree(), c = NewTree();
    Format::AddChildOrdered2(keymap, *root, {}, *a);
    Format::SetAttribute(keymap, *a, "type", Array<char>("a"));
    Format::SetAttribute(keymap, *a, "id", Array<char>("7"));
    Format::SetAttribute(keymap, *a, "b", Array<char>("1"));
    Format::AddChildOrdered2(keymap, *a, {}, *c);
    Format::SetAttribute(keymap, *c, "type", Array<char>("c"));
    // Attributes come out in the order they were set, id before b, and "type" becomes the tag. An
    // element without children takes the short form.
    EXPECT_EQ(Write(*root), "<a id=\"7\" b=\"1\">\n\n\t<c/>\n\n</a>\n\n");

    Format::SetAttribute(keymap, *c, "v", Array<char>("<&>\"'\tx\n  y"));
    // A text stored under a key that has no name in the map cannot be written as an attribute. The
    // writer leaves it out and still succeeds, as the exact text searched for below shows.
    Reference<Object> unnamed(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>("lost"));
    c->OnStoreObject(Address(IndexOf<Array<char>>(), Key(12345u)), std::move(unnamed));
    std::string text = Write(*root);
    // Tab and line end are written as character references, which keeps them apart from plain
    // blanks when the value is read back; ordinary spaces stay as they are.
    EXPECT_NE(text.find("<c v=\"&lt;&amp;&gt;&quot;&apos;&#9;x&#10;  y\"/>"), std::string::npos) << text;
    Read back = ReadXml(text);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(Canon(*back.root), "a b=1 id=7\n  c v=<&>\"'\tx\n  y");
}

TEST(XmlWriter, EmptyTreeWritesNothing) { EXPECT_EQ(Write(*NewTree()), ""); }

TEST(XmlWriter, AnElementWithoutATagStillReadsBack)
{
    Read read = ReadXml("<></>");
    EXPECT_TRUE(read.ok);
    std::string text = Write(*read.root);
    // An element with an empty tag is written as a pair even without children, because the short
    // form would come out as </>, which is an end tag.
    EXPECT_EQ(text, "<>\n\n</>\n\n");
    EXPECT_TRUE(ReadXml(text).ok);
}

// A tag or attribute name that would not read back as written is refused, and nothing is
// written; other names round-trip.
TEST(XmlWriter, RefusesNamesThatDoNotReadBack)
{
    struct NameCase
    {
        const char* tag;
        const char* attribute;
        bool writes;
    };
    // Each refused row has one bad name, the tag or the attribute, with a blank, a quote, an angle
    // bracket, an equals sign, a slash or a leading question mark. Colons, points, hyphens and
    // underscores pass, and so does & in an attribute name.
    const NameCase cases[] = {
        {"ns:a-b.c_d", "x:y-z&", true}, {"a b", "v", false}, {"a", "v w", false}, {"a\"", "v", false},
        {"a", "v'", false},          {"a>", "v", false},  {"a", "v=", false},   {"a/", "v", false},
        {"?a", "v", false},          {"a", "\t", false},  {"a<", "v", false},
    };
    for (const NameCase& c : cases)
    {
        Reference<Dynamic> root = NewTree();
        Dynamic& keymap = Format::InitaliseKeyMap(*root);
        Reference<Dynamic> a = NewTree(), b = NewTree();
        Format::AddChildOrdered2(keymap, *root, {}, *a);
        // The parent's name is good and the name under test sits one level down, so a refusal
        // comes from inside a nested element.
        Format::SetAttribute(keymap, *a, "type", Array<char>("top"));
        Format::AddChildOrdered2(keymap, *a, {}, *b);
        Format::SetAttribute(keymap, *b, "type", Array<char>(c.tag));
        Format::SetAttribute(keymap, *b, File::PropertySheet::TextView(c.attribute), Array<char>("1"));
        // Starts with one byte in it, so that a size of 0 after a refusal proves that OnPack
        // emptied the array.
        Array<u8> out({7});
        EXPECT_EQ(xmlimpl.OnPack(*root, out), c.writes) << c.tag << " " << c.attribute;
        if (!c.writes)
        {
            EXPECT_EQ(out.GetSize(), 0u) << c.tag << " " << c.attribute;
            continue;
        }
        Read back = ReadXml(String(out));
        EXPECT_EQ(Canon(*back.root), std::string("top\n  ") + c.tag + " " + c.attribute + "=1");
    }
}

std::vector<std::string> Documents()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(Testing::SourceDir()) +
                                                                 "/strova/file/tests/text_formats/xml"))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(XmlReader, ReadsDocumentsAsElementTreeDoes)
{
    const std::string folder = std::string(Testing::SourceDir()) + "/strova/file/tests/text_formats/xml";
    // Prints each document as its name, the byte 0x1E and its tree in the form of Canon, with 0x1C
    // between documents. Writing encoded bytes to the buffer keeps the locale and newline
    // translation out of the result.
    const char* script = "import os, sys, xml.etree.ElementTree as ET\n"
                         "def canon(e, depth, out):\n"
                         "    line = '  ' * depth + e.tag\n"
                         "    for k, v in sorted(e.attrib.items()): line += ' ' + k + '=' + v\n"
                         "    out.append(line)\n"
                         "    for c in e: canon(c, depth + 1, out)\n"
                         "parts = []\n"
                         "for name in sorted(os.listdir(sys.argv[1])):\n"
                         "    out = []\n"
                         "    canon(ET.parse(os.path.join(sys.argv[1], name)).getroot(), 0, out)\n"
                         "    parts.append(name + '\\x1e' + '\\n'.join(out))\n"
                         "sys.stdout.buffer.write('\\x1c'.join(parts).encode('utf-8'))\n";
    Testing::PythonRun python = Testing::RunPython(script, {}, {folder});
    ASSERT_EQ(python.status, 0) << "python3 failed (run scripts/setup, package python3):\n" << python.err;
    const std::string& answer = python.out;
    std::map<std::string, std::string> expected;
    std::size_t at = 0;
    while (at < answer.size())
    {
        std::size_t end = answer.find('\x1c', at);
        // The last document has no separator after it; at then becomes one more than the size,
        // which ends the loop.
        if (end == std::string::npos) end = answer.size();
        std::string part = answer.substr(at, end - at);
        std::size_t split = part.find('\x1e');
        expected[part.substr(0, split)] = part.substr(split + 1);
        at = end + 1;
    }
    const std::vector<std::string> names = Documents();
    ASSERT_EQ(expected.size(), names.size());
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        std::string text = ReadFixture("xml/" + name);
        Read read = ReadXml(text);
        EXPECT_TRUE(read.ok);
        // A name that Python did not report gives an empty string here, so a missing document
        // fails the comparison.
        EXPECT_EQ(Canon(*read.root), expected[name]);
        // What we write reads back to the same tree.
        std::string written = Write(*read.root);
        Read again = ReadXml(written);
        EXPECT_TRUE(again.ok);
        // Dump prints the stored keys as numbers, so the second reading must arrive at the same
        // keys and not just at the same names.
        EXPECT_EQ(Dump(*again.root), Dump(*read.root));
        // Writing is stable after one round: the tree read from our own output gives the same
        // bytes again.
        EXPECT_EQ(Write(*again.root), written);
    }
}

TEST(XmlFormat, ResetRemovesTextsAndElements)
{
    Read read = ReadXml("<a b='1'/>");
    Reference<Object> number(new (*Strova::Detail::kStandardAllocator) ObjectOf<s32>(3));
    read.root->OnStoreObject(Address(IndexOf<s32>(), Key("n")), std::move(number));
    Reference<Object> text(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<char>>("t"));
    read.root->OnStoreObject(Address(IndexOf<Array<char>>(), Key("t")), std::move(text));
    xmlimpl.OnReset(*read.root);
    // The number under "n" is the one entry left: its type is not one the format supports, so a
    // reset leaves it alone. The element, the key map and the text under "t" are gone.
    EXPECT_EQ(Dump(*read.root), "{ " + std::to_string(Key("n").value) + "=I3 }");
    EXPECT_TRUE(xmlimpl.SupportsType(IndexOf<Array<char>>()));
    EXPECT_TRUE(xmlimpl.SupportsType(Data::Detail::TypeIndexOf<Dynamic>()));
    EXPECT_FALSE(xmlimpl.SupportsType(IndexOf<s32>()));
    EXPECT_EQ(Strova::File::kXML, static_cast<const Strova::File::Format*>(&xmlimpl));
}
} // namespace
