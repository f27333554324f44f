/*
 * Runs the editor's tree edits (move, remove, duplicate, add, paste, undo and the removal of
 * selected properties) by calling the implementation's functions directly. The order of siblings
 * is read as a string of ids and the number of undo steps from the editor's item count. Edits
 * change the bound document, so table-driven tests bind a new one for each case. Where object
 * identity or attributes could mislead, the result is packed to XML and read by Python instead.
 */
#include "property_editor_fixture.h"

#include "testing/tool_runner.h"

#include <algorithm>

namespace
{
using namespace EditorTest;

// A, B and D are a first, a middle and a last sibling, and B alone has a child. The XML adapter
// reports an element's tag as its "type" attribute.
const char* kDocument = "<doc><a id=\"A\"/><b id=\"B\"><c id=\"C\" colour=\"red\"/></b><d id=\"D\"/></doc>";

struct EditsTest : EditorFixture
{
    // The editor's data is the unpacked root, and its first child is the doc element. It is looked
    // up on each call because undo can replace the nodes.
    Dynamic& Doc() { return *Children(editor->GetData())[0]; }
    // Searches direct children only, so "C" is not found here. A miss records a failure without
    // ending the test, and Doc is returned because a reference needs an object.
    Dynamic& Child(const char* id)
    {
        for (Dynamic* c : Children(Doc()))
            if (Attribute(*c, "id") == id) return *c;
        ADD_FAILURE() << id;
        return Doc();
    }
    // The count of undo items; tests compare it before and after an edit.
    s32 Steps() { return editor->GetNumItem(); }
};

TEST_F(EditsTest, MovesRemovalsAndDuplicates)
{
    BindXml(kDocument);
    struct Case
    {
        const char* what;
        std::function<void(EditsTest&)> edit;
        std::string ids;
        s32 steps;
        std::string focus;
    };
    // In Move, false sends a node to the top and true to the bottom. Sending the first node to the
    // top changes no order but still records one step. An empty focus means the case makes no
    // claim about it.
    const Case cases[] = {
        {"send top of the first", [](EditsTest& t) { Impl::Move(t.impl(), t.Child("A"), false); }, "A B D", 1, ""},
        {"send bottom of the last", [](EditsTest& t) { Impl::Move(t.impl(), t.Child("D"), true); }, "A B D", 1, ""},
        {"send top", [](EditsTest& t) { Impl::Move(t.impl(), t.Child("D"), false); }, "D A B", 1, ""},
        {"send bottom", [](EditsTest& t) { Impl::Move(t.impl(), t.Child("A"), true); }, "B D A", 1, ""},
        {"remove moves the focus to the next sibling",
         [](EditsTest& t) {
             // The focus is put on the node to be removed, so that the removal has to find it a
             // new place: D, the next sibling.
             t.editor->SetFocus(t.Child("B"));
             Impl::RemoveNode(t.impl(), t.Child("B"));
         },
         "A D", 1, "D"},
        {"removing the root does nothing",
         [](EditsTest& t) { Impl::RemoveNode(t.impl(), t.editor->GetData()); }, "A B D", 0, ""},
        {"duplicate lands after its node",
         [](EditsTest& t) { Impl::DuplicateNode(t.impl(), t.Child("B")); }, "A B B D", 1, ""},
    };
    for (const Case& c : cases)
    {
        BindXml(kDocument);
        // Counted after the binding, so that only the edit itself is measured.
        const s32 before = Steps();
        c.edit(*this);
        Refresh();
        EXPECT_EQ(Ids(Doc()), c.ids) << c.what;
        EXPECT_EQ(Steps() - before, c.steps) << c.what;
        if (!c.focus.empty())
        {
            EXPECT_EQ(Attribute(editor->GetFocus(), "id"), c.focus) << c.what;
        }
    }
    // The duplicate has every attribute and the whole sub-tree.
    Dynamic& copy = *Children(Doc())[2];
    // The last case leaves its document bound, A B B D, in which index 2 is the copy.
    ASSERT_EQ(Children(copy).size(), 1u);
    EXPECT_EQ(Attribute(*Children(copy)[0], "colour"), "red");
    EXPECT_EQ(Attribute(copy, "type"), "b");
}

// Copies carry their original's attributes, so the order is read from which object is which:
// the original keeps its place and its copy comes right after it.
TEST_F(EditsTest, ADuplicateLandsRightAfterItsOriginal)
{
    const struct
    {
        const char* id;
        size_t at;
        const char* ids;
    } cases[] = {{"A", 0, "A A B D"}, {"B", 1, "A B B D"}, {"D", 2, "A B D D"}};
    // Duplicating has to work with node editing off as well.
    for (bool nodeEditing : {true, false})
        for (const auto& c : cases)
        {
            MakeEditor(nodeEditing, true);
            BindXml(kDocument);
            // Holding a reference keeps the original alive, so its address cannot be reused by the
            // copy and comparing pointers stays meaningful.
            Reference<Dynamic> original(&Child(c.id));
            Impl::DuplicateNode(impl(), *original);
            Refresh();
            const std::vector<Dynamic*> children = Children(Doc());
            EXPECT_EQ(Ids(Doc()), c.ids) << c.id;
            ASSERT_EQ(children.size(), 4u) << c.id;
            EXPECT_EQ(children[c.at], original.Get()) << c.id << " moved from its place";
            EXPECT_NE(children[c.at + 1], original.Get()) << c.id;
            EXPECT_EQ(Attribute(*children[c.at + 1], "id"), c.id) << c.id << " has no copy after it";
        }
}

// The order read back by value: once the original alone is marked, the packed document, read
// by python's ElementTree, has the mark on the first of the two equal nodes and the copy's
// sub-tree whole on the second.
TEST_F(EditsTest, ThePackedDocumentHasTheOriginalFirstAndItsCopyRightAfter)
{
    const struct
    {
        const char* id;
        const char* order;
    } cases[] = {{"A", "A* A B D"}, {"B", "A B* B D"}, {"D", "A B D* D"}};
    for (const auto& c : cases)
    {
        BindXml(kDocument);
        Reference<Dynamic> original(&Child(c.id));
        Impl::DuplicateNode(impl(), *original);
        // The mark is set after the duplication; set earlier, it would have been copied too.
        const u8 mark[] = {'1'};
        impl().GetAdapter().SetAttribute(*original, I::kCStr, ArrayViewOfType<const char>("original"),
                                         ArrayViewOfType<const u8>(mark, 1));
        Refresh();
        const std::string packed = Packed();
        // The script prints each child's id with a star if it is marked, so for A the output is
        // "A* A B D". It accepts doc as the outermost element or directly inside one, and prints
        // no newline, so the string compares exactly.
        const std::string order = Testing::PythonOutput(R"(
import sys, xml.etree.ElementTree as ET
doc = ET.fromstring(sys.stdin.read())
doc = doc if doc.tag == "doc" else doc.find("doc")
print(" ".join(e.get("id") + ("*" if e.get("original") else "") for e in doc), end="")
)",
                                                        packed);
        EXPECT_EQ(order, c.order) << c.id << ": " << packed;
        // Each B keeps its child.
        EXPECT_EQ(std::count(packed.begin(), packed.end(), 'C'), std::string(c.id) == "B" ? 2 : 1) << c.id;
    }
}

TEST_F(EditsTest, RemovingTheOnlyChildFocusesItsParent)
{
    BindXml(kDocument);
    Dynamic& b = Child("B");
    Dynamic& c = *Children(b)[0];
    editor->SetFocus(c);
    Impl::RemoveNode(impl(), c);
    // C has no sibling to take the focus, so it goes up to B. Addresses are compared, so it must
    // be the very same node.
    EXPECT_EQ(&editor->GetFocus(), &b);
    EXPECT_TRUE(Children(b).empty());
}

TEST_F(EditsTest, WithoutNodeEditingOnlyRemoveAndMovesAreOff)
{
    // The first flag turns node editing off, the second leaves property editing on.
    MakeEditor(false, true);
    BindXml(kDocument);
    const s32 before = Steps();
    Impl::RemoveNode(impl(), Child("A"));
    Impl::Move(impl(), Child("D"), false);
    EXPECT_EQ(Ids(Doc()), "A B D");
    EXPECT_EQ(Steps(), before);
    Impl::DuplicateNode(impl(), Child("A"));
    EXPECT_EQ(Ids(Doc()), "A A B D");
    EXPECT_NE(Impl::AddChild(impl(), Doc()), nullptr);
    // Three children at first, one more from the duplicate and one from AddChild.
    EXPECT_EQ(Children(Doc()).size(), 5u);
}

TEST_F(EditsTest, UndoAndRedoGiveThePackedDocumentBeforeAndAfterAnEdit)
{
    // As python's ElementTree writes it.
    const std::string xml = Testing::PythonOutput(R"(
import sys, xml.etree.ElementTree as ET
doc = ET.Element("doc")
for name in "ABD":
    ET.SubElement(doc, name.lower(), {"id": name})
sys.stdout.write(ET.tostring(doc, encoding="unicode"))
)");
    BindXml(xml);
    // Undo is compared with a packed text, not with the input, so the packer's formatting does not
    // matter.
    const std::string before = Packed();
    Impl::Move(impl(), Child("D"), false);
    Refresh();
    const std::string after = Packed();
    // If the move changed nothing, the undo and redo checks below would pass without proving
    // anything.
    ASSERT_NE(after, before);
    // Z and Y without Control are not the editor's.
    EXPECT_FALSE(Press(System::kKeyZ, 0));
    EXPECT_EQ(Packed(), after);
    EXPECT_TRUE(Press(System::kKeyZ, 1 << RAZ::kCtrl));
    Refresh();
    EXPECT_EQ(Packed(), before);
    EXPECT_EQ(&editor->GetFocus(), &editor->GetData()) << "the replaced focus falls back to the root";
    // Y is the 25th letter, 24 places after A; this relies on the letters' key codes being
    // consecutive.
    EXPECT_TRUE(Press(static_cast<System::KeyCode>(System::kKeyA + 24), 1 << RAZ::kCtrl));
    Refresh();
    EXPECT_EQ(Packed(), after);
    // The restored document is edited like the read one.
    Impl::Move(impl(), Child("A"), true);
    EXPECT_EQ(Ids(Doc()), "D B A");
}

// A binary set whose children are property sets, so that they can be copied.
Reference<File::PropertySet> MakeSets()
{
    Reference<File::PropertySet> root(new (*Strova::Detail::kStandardAllocator) File::PropertySet(*File::ibinary));
    for (const char* id : {"one", "two"})
    {
        Reference<File::PropertySet> child(new (*Strova::Detail::kStandardAllocator) File::PropertySet(*File::ibinary));
        // The length 3 fits both "one" and "two"; an id of another length needs a different count.
        PropertyEditor::kBinary.SetAttribute(*child, I::kCStr, PropertyEditor::kID,
                                             ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(id), 3));
        // The child list is taken out, extended and set back, so the sets end up in the order one,
        // two.
        I::Children list = PropertyEditor::kBinary.GetChildren(*root);
        list.Push(Reference<Dynamic>(child.Get()));
        PropertyEditor::kBinary.SetChildren(*root, std::move(list));
    }
    return root;
}

TEST_F(EditsTest, PasteIsAStepOfItsOwn)
{
    Reference<File::PropertySet> root = MakeSets();
    editor->SetData(PropertyEditor::kBinary, *root);
    Refresh();
    // Encodes the whole tree, so a change in either set shows in the comparison.
    auto bytes = [&] {
        Array<u8> out;
        Data::Encoder encoder(out);
        root->Encode(encoder);
        return String(out);
    };
    Dynamic& one = *Children(*root)[0];
    Dynamic& two = *Children(*root)[1];
    EXPECT_FALSE(impl().HasClipboard());
    Impl::CopyNode(impl(), one);
    EXPECT_TRUE(impl().HasClipboard());
    const u8 v[] = {7};
    {
        // The step ends with the block, which makes the new attribute an undo item of its own
        // before the paste begins.
        Impl::Transaction step(impl());
        PropertyEditor::kBinary.SetAttribute(two, I::kU8, ArrayViewOfType<const char>("gain"), ArrayViewOfType<const u8>(v, 1));
    }
    const std::string edited = bytes();
    Impl::PasteNode(impl(), two);
    EXPECT_NE(bytes(), edited);
    // The paste carries the copied set's id over the target's own.
    EXPECT_EQ(Attribute(two, "id"), "one");
    editor->Undo();
    EXPECT_EQ(bytes(), edited) << "the paste alone is taken back";
}

TEST_F(EditsTest, SelectedPropertiesGoEachOnceLastFirst)
{
    // Records the removals.
    class Recording final : public I
    {
    public:
        Dynamic& GetNull() const override { return *Strova::Detail::NullInstance<Dynamic>::instance; }
        Attributes GetAttributes(Dynamic&) const override
        {
            Attributes out;
            for (const char* name : {"p", "q", "r", "s"})
                out.Push(Attribute(kCStr, Array<char>(name), Array<u8>()));
            return out;
        }
        // Only notes the call, so the adapter goes on reporting all four attributes. The list is
        // mutable because the interface's methods are const.
        void RemoveAttribute(Dynamic&, Type, Name name) const override { removed.emplace_back(name.data, name.size); }
        mutable std::vector<std::string> removed;
    };
    // Static, so it outlives the editor's teardown; the root is a local, which is why the editor
    // is cleared at the end.
    static Recording adapter;
    Dynamic root;
    editor->SetData(adapter, root);
    Refresh();
    RAZ::List& list = impl().values->GetContent();
    ASSERT_EQ(list.GetNumChildren(), 4u);
    for (u32 i : {0u, 2u, 3u}) list.OnSelect(i);
    const s32 before = Steps();
    Impl::RemoveSelectedProperties(impl());
    // Rows 0, 2 and 3 are p, r and s. Going from the last to the first keeps the indices of the
    // rows still to be removed valid.
    EXPECT_EQ(adapter.removed, (std::vector<std::string>{"s", "r", "p"}));
    // Three removals make a single undo step.
    EXPECT_EQ(Steps(), before + 1);
    editor->Clear();
}
} // namespace
