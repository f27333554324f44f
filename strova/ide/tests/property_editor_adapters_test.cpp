/*
 * Checks the adapters through which a property editor sees XML, property sheets and binary sets as
 * one kind of tree, with attributes and ordered children. Each test reads a document into nodes,
 * changes it through the adapter and compares either the listed names and values or the document
 * written back. XML and sheet trees take their names from a key map at the root, so Prepare has to
 * run on the root before names are read; a binary node carries its own name table. Python produces
 * the XML and binary input and reads the XML output, so that an error shared by our reader and
 * writer would still show.
 */
#include "strova/core/object_of.h"
#include "strova/file/key_map.h"
#include "strova/file/property_set.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/xml.h"
#include "strova/ide/property_editor_interface.h"
#include "strova/glx/log.h"
#include "testing/captured_channel.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using namespace Strova::IDE::Detail;
using Dynamic = Data::Dynamic;
using I = PropertyEditorInterface;
using Text = ObjectOf<Array<char>>;
using Bytes = ObjectOf<Array<u8>>;

// The view points into `text`, so the string has to outlive every use of the result.
ArrayViewOfType<const u8> View(const std::string& text)
{
    return ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()));
}

std::string String(ArrayViewOfType<const char> text) { return std::string(text.data, text.size); }
// Built from pointer and length, so zero bytes inside a value are kept.
std::string String(const Array<u8>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

Reference<Dynamic> NewNode() { return Reference<Dynamic>(new (*Strova::Detail::kStandardAllocator) Dynamic()); }

// "name=value" per attribute, in the adapter's order.
std::vector<std::string> Listed(const I& adapter, Dynamic& node)
{
    // Each attribute is a triple of type, name and value; the strings made from it keep the
    // adapter's order, so a comparison checks order as well as content.
    std::vector<std::string> out;
    for (const I::Attribute& a : adapter.GetAttributes(node))
    {
        // Values are listed as text whatever type they were set with: the binary test sets "gain"
        // as kU32 and still reads it back through here.
        EXPECT_EQ(a.Get<0>(), I::kCStr);
        out.push_back(String(a.Get<1>().GetView()) + "=" + String(a.Get<2>()));
    }
    return out;
}

std::string Attribute(const I& adapter, Dynamic& node, const std::string& name)
{
    for (const I::Attribute& a : adapter.GetAttributes(node))
        if (String(a.Get<1>().GetView()) == name) return String(a.Get<2>());
    return "<none>";
}

// Gives bare pointers so that tests can compare node identity. The references in the list are
// dropped on return, so a pointer is good only while the tree or the test itself still holds the
// node.
std::vector<Dynamic*> Children(const I& adapter, Dynamic& node)
{
    std::vector<Dynamic*> out;
    for (const Reference<Dynamic>& child : adapter.GetChildren(node))
        out.push_back(child.Get());
    return out;
}

void SetText(const I& adapter, Dynamic& node, const std::string& name, const std::string& value)
{
    adapter.SetAttribute(node, I::kCStr, ArrayViewOfType<const char>(name.data(), static_cast<u32>(name.size())),
                         View(value));
}

std::vector<u32> ChildKeys(const Dynamic& node)
{
    // Attributes sit among the same entries as child nodes; the type index tells them apart. Keys
    // are returned in stored order, which is also the order the adapters list children in.
    std::vector<u32> keys;
    for (u32 i = 0; i < node.GetEntries().GetSize(); ++i)
        if (node.GetEntries().GetKey(i).GetTypeIndex() == Data::Detail::TypeIndexOf<Dynamic>())
            keys.push_back(node.GetEntries().GetKey(i).GetKey().value);
    return keys;
}

// A document as python's ElementTree writes it, read by our XML reader.
Reference<Dynamic> ReadXml(std::string* written = nullptr)
{
    // The document puts "b" before "a" on purpose, so a later reordering is visible in the output,
    // and gives "a" a child of its own so that the tree has depth.
    const std::string xml = Testing::PythonOutput(R"(
import sys, xml.etree.ElementTree as ET
doc = ET.Element("doc", {"version": "2"})
ET.SubElement(doc, "b", {"id": "B", "colour": "red"})
a = ET.SubElement(doc, "a", {"id": "A"})
ET.SubElement(a, "c")
sys.stdout.write(ET.tostring(doc, encoding="unicode"))
)");
    if (written) *written = xml;
    Reference<Dynamic> root = NewNode();
    // The reader hangs the document element below `root` as a child; `root` itself is no element.
    EXPECT_TRUE(File::xmlimpl.OnUnpack(View(xml), *root, File::ErrorHandler())) << xml;
    return root;
}

std::string PackXml(const Dynamic& root)
{
    Array<u8> bytes;
    EXPECT_TRUE(File::xmlimpl.OnPack(root, bytes));
    return String(bytes);
}

TEST(PropertyEditorAdapters, XmlTreeListsElementsByNameAndWritesBackInOrder)
{
    const I& xml = kXMLInterface;
    Reference<Dynamic> root = ReadXml();
    xml.Prepare(*root);
    // The key map is no element.
    std::vector<Dynamic*> top = Children(xml, *root);
    ASSERT_EQ(top.size(), 1u);
    Dynamic& doc = *top[0];
    // The tag has no field of its own: the adapter lists it as an attribute named "type".
    EXPECT_EQ(Attribute(xml, doc, "type"), "doc");
    EXPECT_EQ(Attribute(xml, doc, "version"), "2");
    std::vector<Dynamic*> kids = Children(xml, doc);
    ASSERT_EQ(kids.size(), 2u);
    Dynamic& b = *kids[0];
    Dynamic& a = *kids[1];
    EXPECT_EQ(Attribute(xml, b, "id"), "B");
    EXPECT_EQ(Attribute(xml, b, "colour"), "red");
    EXPECT_EQ(Attribute(xml, a, "id"), "A");

    // [a, b] under keys 0 and 1, listed in that order and written in that order.
    I::Children order;
    order.Push(Reference<Dynamic>(&a));
    order.Push(Reference<Dynamic>(&b));
    // The list holds references to both nodes, so they survive while the old children are
    // replaced. SetChildren numbers them anew from 0, which is what makes the new order last.
    xml.SetChildren(doc, std::move(order));
    EXPECT_EQ(ChildKeys(doc), (std::vector<u32>{0, 1}));
    EXPECT_EQ(Children(xml, doc), (std::vector<Dynamic*>{&a, &b}));
    // A name new to the document is registered, so it lists by name and is written.
    SetText(xml, a, "width", "12");
    EXPECT_EQ(Attribute(xml, a, "width"), "12");
    // Rewriting the root's elements keeps its key map where the writer looks.
    I::Children same = xml.GetChildren(*root);
    xml.SetChildren(*root, std::move(same));
    EXPECT_EQ(Children(xml, *root), (std::vector<Dynamic*>{&doc}));
    const std::string written = PackXml(*root);
    // The packed text goes in on standard input. Python sorts the attributes before printing, so
    // the check does not depend on the order in which they were written, but the order of the
    // elements is tested.
    const std::string seen = Testing::PythonOutput(R"(
import sys, xml.etree.ElementTree as ET
doc = ET.fromstring(sys.stdin.read())
print(" ".join(e.tag + ":" + ",".join(k + "=" + v for k, v in sorted(e.attrib.items())) for e in doc))
)",
                                                   written);
    // The loop visits the direct children of "doc" only, so the nested "c" does not appear.
    EXPECT_EQ(seen, "a:id=A,width=12 b:colour=red,id=B\n") << written;

    // An empty list takes the elements and leaves the attributes.
    xml.SetChildren(doc, I::Children());
    // Elements and attributes share one node, so clearing the one must not touch the other.
    EXPECT_TRUE(Children(xml, doc).empty());
    EXPECT_EQ(Attribute(xml, doc, "version"), "2");
}

TEST(PropertyEditorAdapters, XmlSnapshotPutsTheDocumentBack)
{
    const I& xml = kXMLInterface;
    Reference<Dynamic> root = ReadXml();
    xml.Prepare(*root);
    // Packed after Prepare, so that the later comparisons are not affected by anything Prepare
    // adds.
    const std::string before = PackXml(*root);
    Array<u8> state;
    Data::Encoder encoder(state);
    xml.Encode(*root, encoder);
    ASSERT_GT(state.GetSize(), 0u);

    // Both the children and an attribute are changed, since a snapshot that restored only one of
    // them must not pass.
    Dynamic& doc = *Children(xml, *root)[0];
    xml.SetChildren(doc, I::Children());
    SetText(xml, doc, "version", "3");
    // Makes sure the edits reached the written document; otherwise the comparison after decoding
    // would hold without any restoring.
    ASSERT_NE(PackXml(*root), before);

    Data::Decoder decoder(state.GetView());
    // Decodes into the same root. The nodes below it are restored from the snapshot, so the test
    // looks them up afresh afterwards instead of using `doc` again.
    xml.Decode(*root, decoder);
    EXPECT_EQ(PackXml(*root), before);
    // The restored nodes still name their attributes.
    Dynamic& again = *Children(xml, *root)[0];
    EXPECT_EQ(Attribute(xml, again, "version"), "2");
    EXPECT_EQ(Children(xml, again).size(), 2u);
}

TEST(PropertyEditorAdapters, XmlAndSheetNodesWithoutKeyMap)
{
    // A node no key map names: XML lists empty names, sheets the key in "$" hexadecimal.
    Reference<Dynamic> lone = NewNode();
    Reference<Object> type(new (*Strova::Detail::kStandardAllocator) Text(Array<char>("Box")));
    // Stored directly and not through an adapter, so no key map learns the name "type" and only
    // its hash remains.
    lone->OnStoreObject(Address(Text::GetTypeIndex(), Key("type")), std::move(type));
    EXPECT_EQ(Listed(kXMLInterface, *lone), (std::vector<std::string>{"=Box"}));
    // The key of "type" is 0x7c9ebd07. The digits show its bytes from the lowest up, 07 bd 9e 7c,
    // not the number as one would write it.
    EXPECT_EQ(Listed(kPropertySheetInterface, *lone), (std::vector<std::string>{"$07bd9e7c=Box"}));

    // Empty values stay; a removed name of any type is gone.
    SetText(kPropertySheetInterface, *lone, "e", "");
    // The count of two shows that "e" is listed even with an empty value.
    EXPECT_EQ(Listed(kPropertySheetInterface, *lone).size(), 2u);
    kPropertySheetInterface.RemoveAttribute(*lone, I::kU32, ArrayViewOfType<const char>("e"));
    EXPECT_EQ(Listed(kPropertySheetInterface, *lone), (std::vector<std::string>{"$07bd9e7c=Box"}));
}

TEST(PropertyEditorAdapters, SheetTreeNamesThroughThePreparedKeyMapAndSnapshots)
{
    const I& sheet = kPropertySheetInterface;
    // "Small" is written before "Box" so that the listing by key, which turns them round, cannot
    // be mistaken for document order.
    const std::string text = "title: \"Main\"; @Font Small: { size: \"9\"; }; @Panel Box: { colour: \"red\"; };";
    Reference<Dynamic> root = NewNode();
    ASSERT_TRUE(File::PropertySheet::kStandardFormat->OnUnpack(View(text), *root, File::ErrorHandler()));
    sheet.Prepare(*root);
    EXPECT_EQ(Attribute(sheet, *root, "title"), "Main");
    std::vector<Dynamic*> kids = Children(sheet, *root);
    ASSERT_EQ(kids.size(), 2u);
    // Objects lie by the keys of their names, "Box" before "Small".
    EXPECT_EQ(Listed(sheet, *kids[0]), (std::vector<std::string>{"colour=red"}));
    EXPECT_EQ(Listed(sheet, *kids[1]), (std::vector<std::string>{"size=9"}));

    // A node made now names its attributes once it joins the tree.
    Reference<Dynamic> made(sheet.CreateNode());
    I::Children list = sheet.GetChildren(*root);
    // The list gets its own reference while `made` keeps another, so the node can still be used
    // directly after the list has been moved away.
    list.Insert(0, Reference<Dynamic>(made));
    sheet.SetChildren(*root, std::move(list));
    // Set only after the node has joined the tree, because the name is registered in the key map
    // prepared at the root, and a loose node cannot reach that.
    SetText(sheet, *made, "fresh", "1");
    EXPECT_EQ(Listed(sheet, *made), (std::vector<std::string>{"fresh=1"}));
    // The old children are the very same nodes as before: SetChildren gives them new places and
    // does not replace them.
    EXPECT_EQ(Children(sheet, *root), (std::vector<Dynamic*>{made.Get(), kids[0], kids[1]}));

    Array<u8> state;
    Data::Encoder encoder(state);
    sheet.Encode(*root, encoder);
    Array<u8> packed;
    // Packed before the changes below, as the text that the restored tree must reproduce exactly.
    ASSERT_TRUE(File::PropertySheet::kStandardFormat->OnPack(*root, packed));
    sheet.SetChildren(*root, I::Children());
    SetText(sheet, *root, "title", "Other");
    Data::Decoder decoder(state.GetView());
    sheet.Decode(*root, decoder);
    Array<u8> again;
    ASSERT_TRUE(File::PropertySheet::kStandardFormat->OnPack(*root, again));
    EXPECT_EQ(String(again), String(packed));
    EXPECT_EQ(Attribute(sheet, *root, "title"), "Main");
    // The restored tree has three children, so the snapshot also kept the node that was added
    // after reading, along with the name of its attribute.
    ASSERT_EQ(Children(sheet, *root).size(), 3u);
    EXPECT_EQ(Listed(sheet, *Children(sheet, *root)[0]), (std::vector<std::string>{"fresh=1"}));
}

// A binary set as python's struct lays it out: schema, sub-sets, then byte arrays.
Reference<File::PropertySet> ReadBinary()
{
    // The "<" formats are little-endian without padding, so a block's schema and sub-set count
    // take 4 + 2 bytes. The result is printed as hexadecimal digits so that zero bytes pass
    // through the text output unchanged.
    const std::string hex = Testing::PythonOutput(R"(
import struct, sys
def block(subs, arrays):
    out = struct.pack("<IH", 0x2b9008ec, len(subs))
    for key, sub in subs:
        out += struct.pack("<I", key) + sub
    out += struct.pack("<H", len(arrays))
    for key, data in arrays:
        out += struct.pack("<II", key, len(data)) + data
    return out
child = block([], [(0x7c9ebd07, b"Osc")])
sys.stdout.write(block([(5, child)], [(0x7c9ebd07, b"Voice"), (0x0c7a2efd, b"")]).hex())
)");
    Array<u8> bytes;
    // Two digits make one byte, so "07" gives 7. The condition stops before a lone last character.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.Push(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    Reference<File::PropertySet> set(new (*Strova::Detail::kStandardAllocator) File::PropertySet(*File::ibinary));
    Data::Decoder decoder(bytes.GetView());
    set->Decode(decoder);
    // A wrong length or count would make the decoder run past the data and fail here, before the
    // tests rely on the set.
    EXPECT_FALSE(decoder.HasFailed());
    return set;
}

TEST(PropertyEditorAdapters, BinaryNamesComeFromTheNodesOwnTable)
{
    const I& binary = kBinaryInterface;
    Reference<File::PropertySet> set = ReadBinary();
    // No table names the key; the table itself is never listed.
    EXPECT_EQ(Listed(binary, *set), (std::vector<std::string>{"07bd9e7c=Voice"}));
    ASSERT_EQ(Children(binary, *set).size(), 1u);

    const u8 four[4] = {1, 2, 3, 4};
    // The value is passed as four raw bytes and has to come back as the same four, not as a
    // printed number.
    binary.SetAttribute(*set, I::kU32, ArrayViewOfType<const char>("gain"), ArrayViewOfType<const u8>(four, 4));
    SetText(binary, *set, "type", "Voice2");
    // Setting "type" by name puts that name into the node's table. Its key is 0x7c9ebd07, the one
    // the set was read with, so the entry listed before as "07bd9e7c" is overwritten and now has a
    // name.
    EXPECT_EQ(Listed(binary, *set), (std::vector<std::string>{"gain=\x01\x02\x03\x04", "type=Voice2"}));
    // Removed as kCStr although it was set as kU32: the name alone decides.
    binary.RemoveAttribute(*set, I::kCStr, ArrayViewOfType<const char>("gain"));
    EXPECT_EQ(Listed(binary, *set), (std::vector<std::string>{"type=Voice2"}));
    // The table keeps the removed name: set again, it lists by name at once.
    Object* table = nullptr;
    // The table is an ordinary byte array in the node, under a reserved key that the attribute
    // list leaves out.
    set->OnQueryObject(Address(Bytes::GetTypeIndex(), kNameTableKey), table);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(String(static_cast<Bytes*>(table)->GetValue()).find("gain"), std::string::npos);
}

TEST(PropertyEditorAdapters, BinaryChildrenOfOneIdAreAllKeptAndSnapshotsRestore)
{
    const I& binary = kBinaryInterface;
    Reference<File::PropertySet> set = ReadBinary();
    // Taken while the set still has its one child under key 5, which is the state the end of the
    // test expects back.
    Array<u8> state;
    Data::Encoder encoder(state);
    binary.Encode(*set, encoder);

    Reference<Dynamic> one(binary.CreateNode()), two(binary.CreateNode()), bare(binary.CreateNode());
    SetText(binary, *one, "id", "osc");
    SetText(binary, *two, "id", "osc");
    I::Children list;
    list.Push(one);
    list.Push(two);
    list.Push(bare);
    {
        Testing::CapturedChannel raz(RAZ::log);
        // Binary children are keyed by the hash of their "id". Two nodes with the same id would
        // fall on one key and one of them would be lost, so the second moves to the next free key
        // and the move is logged.
        binary.SetChildren(*set, std::move(list));
        EXPECT_EQ(raz.Get().size(), 1u) << "one line for the child moved to a free key";
    }
    const u32 osc = Djb2("osc");
    // The hash of "osc" is 193501770, so the second node gets 193501771. The node without an id
    // gets 5381, the hash's start value, and being the smallest key it is listed first although it
    // was pushed last.
    EXPECT_EQ(ChildKeys(*set), (std::vector<u32>{5381, osc, osc + 1}));
    EXPECT_EQ(Children(binary, *set), (std::vector<Dynamic*>{bare.Get(), one.Get(), two.Get()}));

    Data::Decoder decoder(state.GetView());
    binary.Decode(*set, decoder);
    // Key 5 comes back as it was stored, not recomputed from an id, and the three added nodes are
    // gone from the set.
    EXPECT_EQ(ChildKeys(*set), (std::vector<u32>{5}));
    EXPECT_EQ(Listed(binary, *Children(binary, *set)[0]), (std::vector<std::string>{"07bd9e7c=Osc"}));
}

TEST(PropertyEditorAdapters, NullAdapterShowsNothingAndListenersFollowPropertySets)
{
    const I& none = gNullInterface;
    Reference<File::PropertySet> set = ReadBinary();
    EXPECT_TRUE(none.GetChildren(*set).Empty());
    EXPECT_TRUE(none.GetAttributes(*set).Empty());
    EXPECT_EQ(none.CreateNode(), nullptr);
    std::vector<u32> heard;
    I::Callback callback = [&heard](I::Notification n) { heard.push_back(n); };
    // Where nothing can be listened to, the result is the shared null object and not a null
    // pointer, so callers can hold it like any other listener. The XML adapter does the same for a
    // plain node.
    EXPECT_EQ(none.CreateListener(*set, callback).GetObject(), &Strova::Detail::gNullObject);
    EXPECT_EQ(kXMLInterface.CreateListener(*NewNode(), callback).GetObject(), &Strova::Detail::gNullObject);

    {
        // The listener works as long as this reference is held. The inner block limits that time,
        // so the reset after it shows that releasing the reference ends the notifications.
        Reference<Object> listener = kBinaryInterface.CreateListener(*set, callback);
        set->Reset();
        Array<u8> bytes;
        Data::Encoder encoder(bytes);
        set->Encode(encoder);
        Data::Decoder decoder(bytes.GetView());
        set->Decode(decoder);
        // These are the codes passed to the callback over the reset, the encode and the decode, in
        // the order they arrived.
        EXPECT_EQ(heard, (std::vector<u32>{1, 3, 2}));
    }
    // Released: it hears nothing more.
    set->Reset();
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(kPropertySheetInterface.GetFlags(), 6u);
    EXPECT_EQ(none.GetFlags(), 0u);
}
} // namespace
