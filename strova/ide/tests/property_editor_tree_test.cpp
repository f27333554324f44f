/*
 * Drives a property editor through its fixture and checks what focus changes, edits and refreshes
 * do to selection notices, tree widgets, attribute rows, captions, saved state and styles. The
 * tree tests bind XML text, open or focus nodes, change the data behind the widgets and then call
 * Refresh, which is the step that brings the widgets back in line with the data. The counter
 * madeNodeWidgets measures the work done: a test notes it, edits, refreshes and looks at the
 * difference. Widget pointers are looked up again after a refresh, because a level that is made
 * anew replaces the widgets below it.
 */
#include "property_editor_fixture.h"

#include "strova/core/convert.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "testing/tool_runner.h"

namespace
{
using namespace EditorTest;
using Node = RAZ::Tree::Node;

// The tests reach these nodes by position: Children(doc)[0] is a leaf, and Children(doc)[1] is a
// parent whose only child can be taken away.
const char* kDocument = "<doc><a id=\"A\" type=\"Osc\"/><b id=\"B\"><c id=\"C\"/></b></doc>";

Node* WidgetOf(Impl& editor, Dynamic& node) { return editor.FindWidget(node); }

// Walks the sibling chain from the first child, so it counts direct children only; widgets nested
// deeper are not included.
u32 Count(Node& level)
{
    u32 n = 0;
    for (Node* c = level.GetFirst(); c; c = c->GetNext()) ++n;
    return n;
}

TEST_F(EditorFixture, FocusAndBindingChangeNothingTwice)
{
    Dynamic& doc = BindXml(kDocument);
    Dynamic& root = editor->GetData();
    // Binding has already sent one notice, for the node GetData returns. The later counts build on
    // this one, so focusing a child makes two.
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0], &root);
    Dynamic& a = *Children(doc)[0];
    EXPECT_TRUE(editor->SetFocus(a));
    EXPECT_EQ(&editor->GetFocus(), &a);
    ASSERT_EQ(selects.size(), 2u);
    // The focused node's branch opens.
    EXPECT_TRUE(editor->IsOpen(doc));
    EXPECT_TRUE(editor->SetFocus(a));
    EXPECT_EQ(selects.size(), 2u) << "no SelectNode for the node that has the focus";

    // The bound root again, even with another adapter, changes nothing.
    editor->SetData(PropertyEditor::kBinary, root);
    // The call passed kBinary together with the root that was already bound. That kXML is still
    // the adapter shows that the whole call was ignored, not just the rebinding of the root.
    EXPECT_EQ(&impl().GetAdapter(), &PropertyEditor::kXML);
    EXPECT_EQ(&editor->GetFocus(), &a);
}

TEST_F(EditorFixture, ADestroyedFocusFallsBackAndTheNextUpdateFocusesTheRoot)
{
    Dynamic& doc = BindXml(kDocument);
    Dynamic& b = *Children(doc)[1];
    Dynamic& c = *Children(b)[0];
    // Focusing c opens the branch above it, b included, so the check at the end that b is closed
    // tests a real change.
    editor->SetFocus(c);
    // Taken out of the tree by someone else: the node dies with its parent's entry.
    impl().GetAdapter().SetChildren(b, I::Children());
    // Between the loss of the node and the next Refresh the focus reads as the shared null
    // instance, not as a dangling reference. The local c must not be used from here on.
    EXPECT_EQ(&editor->GetFocus(), &Strova::Detail::NullInstance<Dynamic>::instance[0]);
    Refresh();
    EXPECT_EQ(&editor->GetFocus(), &editor->GetData());
    // b lost its only child: a leaf, closed in the data.
    Node* widget = WidgetOf(impl(), b);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->header->CheckState(Impl::kLeafState));
    EXPECT_FALSE(editor->IsOpen(b));
}

TEST_F(EditorFixture, OnlyAChangedLevelIsMadeAnew)
{
    Dynamic& doc = BindXml(kDocument);
    editor->Open(doc);
    Refresh();
    Node* level = WidgetOf(impl(), doc);
    ASSERT_NE(level, nullptr);
    // Only doc was opened, so its level holds a and b, while c has no widget. The counts below
    // depend on this.
    ASSERT_EQ(Count(*level), 2u);
    // Held weakly: a widget made anew may take the freed address of the one it replaces.
    Strova::Detail::WeakReference<RAZ::Object> first(*level->GetFirst());

    // Appending keeps the existing widgets: one new.
    u32 made = impl().madeNodeWidgets;
    // NodeOf maps a widget back to its data node. It is checked on both sides of AddChild, before
    // any refresh, to show that growing the child list does not upset the mapping of the widgets
    // already there.
    ASSERT_EQ(impl().NodeOf(*level->GetFirst()), Children(doc)[0]);
    Dynamic* added = Impl::AddChild(impl(), doc);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(impl().NodeOf(*level->GetFirst()), Children(doc)[0]);
    Refresh();
    // Looked up again: a level made anew would leave the old pointer dangling.
    level = WidgetOf(impl(), doc);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(impl().madeNodeWidgets, made + 1);
    EXPECT_EQ(level->GetFirst(), first.Get());
    EXPECT_EQ(Count(*level), 3u);

    // Inserting before the siblings makes the whole level anew.
    made = impl().madeNodeWidgets;
    Impl::Insert(impl(), *added, *Children(doc)[0], false);
    Refresh();
    level = WidgetOf(impl(), doc);
    ASSERT_NE(level, nullptr);
    // The insert moves the appended node to the front, so the level still has three nodes. All
    // three widgets are made again, which gives the + 3; b is closed and adds none for c.
    EXPECT_EQ(impl().madeNodeWidgets, made + 3);
    EXPECT_NE(level->GetFirst(), first.Get());
    EXPECT_EQ(impl().NodeOf(*level->GetFirst()), added);

    // A value edit makes no node widget at all.
    made = impl().madeNodeWidgets;
    // The value is passed as a view of exactly one byte, with no terminating zero.
    const u8 value[] = {'x'};
    impl().GetAdapter().SetAttribute(*added, I::kCStr, ArrayViewOfType<const char>("colour"),
                                     ArrayViewOfType<const u8>(value, 1));
    Refresh();
    EXPECT_EQ(impl().madeNodeWidgets, made);
}

TEST_F(EditorFixture, CaptionsComeFromTypeAndIdTexts)
{
    Dynamic& doc = BindXml("<doc><a id=\"A\" type=\"ignored\"/></doc>");
    editor->Open(doc);
    Refresh();
    Dynamic& a = *Children(doc)[0];
    Node* widget = WidgetOf(impl(), a);
    ASSERT_NE(widget, nullptr);
    // The element's tag is its "type" text; a "type" attribute of the element is the same text.
    EXPECT_EQ(String(GetText(*widget->header)), "A");
    // Compared with what the adapter reports and not with a literal, so this line ties the label
    // to the data without itself settling which of the two texts, "a" or "ignored", is held there.
    EXPECT_EQ(String(GetText(*widget->header, Impl::kTypeLabelID)), Attribute(a, "type"));

    // Without the texts the captions are empty.
    Dynamic* bare = Impl::AddChild(impl(), doc);
    Refresh();
    Node* empty = WidgetOf(impl(), *bare);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(String(GetText(*empty->header)), "");
    EXPECT_EQ(String(GetText(*empty->header, Impl::kTypeLabelID)), "");
}

// Reports every attribute twice, under one name with two types.
class TwoTypes final : public I
{
public:
    Dynamic& GetNull() const override { return *Strova::Detail::NullInstance<Dynamic>::instance; }
    Attributes GetAttributes(Dynamic&) const override
    {
        Attributes out;
        const u8 one[] = {1};
        // Both entries carry the same name and the same single byte, so the type is all that tells
        // them apart. Rows matched by name alone would merge them.
        out.Push(Attribute(kU8, Array<char>("gain"), Array<u8>(ArrayViewOfType<const u8>(one, 1))));
        out.Push(Attribute(kCStr, Array<char>("gain"), Array<u8>(ArrayViewOfType<const u8>(one, 1))));
        return out;
    }
};

TEST_F(EditorFixture, OneNameOfTwoTypesIsTwoRowsAndRowsAreReused)
{
    // The editor holds on to the adapter it is given. Being static, this one still exists when the
    // fixture is torn down after the test body.
    static const TwoTypes adapter;
    Dynamic root;
    editor->SetData(adapter, root);
    Refresh();
    RAZ::List& list = impl().values->GetContent();
    ASSERT_EQ(list.GetNumChildren(), 2u);
    RAZ::Core::Object* first = list.GetFirstChild();
    // Rows follow the order in which the adapter reports the attributes, so the kU8 entry comes
    // first and its byte 1 shows as "1".
    EXPECT_EQ(Impl::Attribute::GetType(static_cast<RAZ::Object&>(*first)), I::kU8);
    EXPECT_EQ(String(GetText(*static_cast<Impl::Attribute&>(*first).value)), "1");
    Refresh();
    EXPECT_EQ(list.GetFirstChild(), first) << "a row of the same identity is kept";
    // root is a local and dies at the end of this body, before the fixture's editor does, so the
    // editor has to let go of it here.
    editor->Clear();
}

TEST_F(EditorFixture, SavedStateHoldsTheSplitAsOneFloat)
{
    Array<u8> state;
    Data::Encoder encoder(state);
    editor->Encode(encoder);
    std::string hex;
    // The bytes travel to the script as text on its standard input, two hex digits each with the
    // high half first, the form that bytes.fromhex reads. Python then unpacks them by itself, so a
    // mistake shared by Encoder and Decoder cannot hide.
    for (u8 b : state) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    // An ibinary set: no sub-sets, one 4-byte array under "Split".
    const std::string seen = Testing::PythonOutput(R"(
import struct, sys
b = bytes.fromhex(sys.stdin.read())
schema, subs = struct.unpack_from("<IH", b, 0)
arrays, = struct.unpack_from("<H", b, 6)
key, size = struct.unpack_from("<II", b, 8)
value, = struct.unpack_from("<f", b, 16)
def djb2(s):
    h = 5381
    for c in s.encode():
        h = (h * 33 + c) & 0xffffffff
    return h
print(hex(schema), subs, arrays, key == djb2("Split"), size, value, len(b))
)",
                                                   hex);
    // The length adds up as 4 bytes for the first word, 2 + 2 for the two counts, 4 for the key's
    // hash, 4 for the entry size and 4 for the float: 20. The split is 192.0 here because nothing
    // has changed it yet.
    EXPECT_EQ(seen, "0x2b9008ec 0 1 True 4 192.0 20\n");

    // A size written by another program is applied; a state without it, or a short entry, keeps it.
    const std::string other = Testing::PythonOutput(R"(
import struct, sys
def djb2(s):
    h = 5381
    for c in s.encode():
        h = (h * 33 + c) & 0xffffffff
    return h
def state(entries):
    out = struct.pack("<IHH", 0x2b9008ec, 0, len(entries))
    for k, v in entries:
        out += struct.pack("<II", k, len(v)) + v
    return out.hex()
print(state([(djb2("Split"), struct.pack("<f", 300.5))]), state([(djb2("Other"), b"1234")]), state([(djb2("Split"), b"12")]))
)");
    std::vector<Array<u8>> states;
    // Splits the output into its three hex texts. Each must be followed by a space or a newline,
    // which print supplies; after the final newline, at equals the size and the loop ends.
    for (std::size_t at = 0; at < other.size();)
    {
        const std::size_t end = other.find_first_of(" \n", at);
        Array<u8> bytes;
        for (std::size_t i = at; i + 1 < end; i += 2) bytes.Push(static_cast<u8>(std::stoi(other.substr(i, 2), nullptr, 16)));
        states.push_back(std::move(bytes));
        at = end + 1;
    }
    ASSERT_EQ(states.size(), 3u);
    Data::Decoder split(states[0].GetView());
    editor->Decode(split);
    // 300.5 is exact in single precision, so an exact comparison works. It also differs from the
    // initial 192.0, so the two states decoded next would show up if they reset the split instead
    // of keeping it.
    EXPECT_EQ(editor->GetSplitSize(*impl().pane), 300.5f);
    for (u32 i = 1; i < 3; ++i)
    {
        Data::Decoder decoder(states[i].GetView());
        editor->Decode(decoder);
        EXPECT_EQ(editor->GetSplitSize(*impl().pane), 300.5f) << i;
    }
}
} // namespace

namespace
{
using namespace EditorTest;
TEST_F(EditorFixture, StylesComeFromTheEnvironmentsSheet)
{
    // A missing style is represented by this shared instance and not by a null pointer, so each
    // check compares addresses with it.
    const RAZ::Style* none = Strova::Detail::NullInstance<RAZ::Style>::instance;
    EXPECT_NE(impl().editorStyle, none);
    Reference<RAZ::StyleSheet, false> sheet = Strova::IDE::Detail::AquireStylesheet();
    EXPECT_EQ(sheet->GetError(), nullptr) << "the sheet reads without an error";
    const RAZ::Style& dialog = *RAZ::Detail::ChildStyle(*impl().editorStyle, Key("Dialog"));
    // The lookup is nested: Field is sought inside Dialog, and Text, MultiText and Type inside
    // Field.
    const RAZ::Style& field = *RAZ::Detail::ChildStyle(dialog, Key("Field"));
    for (const RAZ::Style* style : {RAZ::Detail::ChildStyle(*impl().editorStyle, Key("Modal")), &dialog, &field,
                                    RAZ::Detail::ChildStyle(field, Key("Text")), RAZ::Detail::ChildStyle(field, Key("MultiText")),
                                    RAZ::Detail::ChildStyle(field, Key("Type"))})
        EXPECT_NE(style, none);
    for (const RAZ::Style* style : {impl().barStyle, impl().nodesStyle, impl().valuesStyle, impl().rowStyle,
                                    impl().buttonStyle, impl().menuStyle})
        EXPECT_NE(style, none);
}
} // namespace

namespace
{
using namespace EditorTest;

// 1,000 nodes: ten groups of 99 items under the document element, all open.
std::string LargeDocument()
{
    std::string xml = "<doc>";
    for (int g = 0; g < 10; ++g)
    {
        xml += "<group id=\"g" + std::to_string(g) + "\">";
        // The ids i0 to i98 recur in every group, so the test picks its item by position and not
        // by id.
        for (int i = 0; i < 99; ++i) xml += "<item id=\"i" + std::to_string(i) + "\" value=\"0\"/>";
        xml += "</group>";
    }
    return xml + "</doc>";
}

TEST_F(EditorFixture, AValueEditInALargeTreeMakesNoNodeWidget)
{
    Dynamic& doc = BindXml(LargeDocument());
    editor->Open(doc);
    // Opening doc alone shows just the groups; each group has to be open before its items get
    // widgets.
    for (Dynamic* group : Children(doc)) editor->Open(*group);
    Refresh();
    // One for the document element, 10 for the groups and 10 * 99 = 990 for the items: 1,001
    // widgets, each made once by a single Refresh.
    ASSERT_EQ(impl().madeNodeWidgets, 1u + 10u + 990u);
    Dynamic& item = *Children(*Children(doc)[4])[50];
    editor->SetFocus(item);
    // Read after SetFocus, so that only the edit and its refresh are measured.
    const u32 made = impl().madeNodeWidgets;
    const u8 one[] = {'1'};
    {
        // The inner braces end the transaction before Refresh runs.
        Impl::Transaction step(impl());
        impl().GetAdapter().SetAttribute(item, I::kCStr, ArrayViewOfType<const char>("value"), ArrayViewOfType<const u8>(one, 1));
    }
    Refresh();
    EXPECT_EQ(impl().madeNodeWidgets, made);
    EXPECT_EQ(Attribute(item, "value"), "1");
}
} // namespace
