/*
 * Checks how the editor turns presses, keys, menu choices and list events into focus changes,
 * dialogs and events to its owner. Messages go straight to the editor's handler together with the
 * widget they are said to come from, and that source decides the outcome. A node's widget is
 * looked up only after its parent has been opened and the editor refreshed.
 */
#include "property_editor_fixture.h"

#include "strova/glx/list.h"
#include "strova/glx/menu.h"

namespace
{
using namespace EditorTest;
using Node = RAZ::Tree::Node;

const char* kDocument = "<doc><a id=\"A\"/><b id=\"B\"><c id=\"C\"/></b></doc>";

struct InputTest : EditorFixture
{
    bool RightClick(RAZ::Object& on)
    {
        MouseDownMsg press(true, false);
        return impl().OnMessage(on, press);
    }
    Dynamic& Doc() { return *Children(editor->GetData())[0]; }
};

TEST_F(InputTest, RightClicksOpenTheMenuOnlyOnATreeNode)
{
    BindXml(kDocument);
    editor->Open(Doc());
    Refresh();
    Dynamic& a = *Children(Doc())[0];
    // Outside the tree, and inside it beside the nodes: handled, nothing opens.
    EXPECT_TRUE(RightClick(*impl().values));
    EXPECT_TRUE(RightClick(*impl().tree));
    // Both presses were handled, yet the focus is still on the root.
    EXPECT_EQ(&editor->GetFocus(), &editor->GetData());
    // On a node's header: the node is selected alone and focused.
    Node* widget = impl().FindWidget(a);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(RightClick(*widget->header));
    EXPECT_EQ(&editor->GetFocus(), &a);
}

// The menu's entry with the text.
RAZ::Object* Entry(RAZ::Menu& menu, const std::string& text)
{
    RAZ::Object* found = nullptr;
    // Walks depth first and stops at the first match. It is a std::function so that the lambda can
    // call itself; without a match the result stays null.
    std::function<void(RAZ::Core::Object&)> walk = [&](RAZ::Core::Object& o) {
        if (String(GetText(static_cast<RAZ::Object&>(o))) == text) found = &static_cast<RAZ::Object&>(o);
        for (RAZ::Core::Object* c = o.GetFirstChild(); c && !found; c = c->GetNextSibling()) walk(*c);
    };
    walk(menu);
    return found;
}

TEST_F(InputTest, PasteIsOfferedOnceASetWasCopied)
{
    Reference<File::PropertySet> root(new (*Strova::Detail::kStandardAllocator) File::PropertySet(*File::ibinary));
    editor->SetData(PropertyEditor::kBinary, *root);
    Refresh();
    Reference<RAZ::Menu> menu = impl().OpenNodeMenu(impl().tree->GetRoot());
    RAZ::Object* paste = Entry(*menu, "Paste");
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->CheckState(RAZ::Object::kDisabled));
    // Choosing "Copy" copies the focused set.
    RAZ::Object* copy = Entry(*menu, "Copy");
    ASSERT_NE(copy, nullptr);
    MouseDownMsg press(false, false);
    copy->Emit(press);
    EXPECT_TRUE(impl().HasClipboard());
    // The menu is opened anew because Paste was disabled in the one opened before the copy.
    menu = impl().OpenNodeMenu(impl().tree->GetRoot());
    EXPECT_FALSE(Entry(*menu, "Paste")->CheckState(RAZ::Object::kDisabled));
    // The root is a local reference, so the editor lets go of it before it ends.
    editor->Clear();
}

TEST_F(InputTest, PlusAddsASiblingOnlyBelowTheRoot)
{
    BindXml(kDocument);
    // A newly bound document has its focus on the root, which can have no sibling.
    EXPECT_FALSE(Press(System::kKeyPlus, 0));
    EXPECT_EQ(FindDialog(impl()), nullptr);
    editor->SetFocus(Doc());
    // Built by hand instead of through Press, because the message itself is examined after the
    // handler has run.
    KeyDownMsg plus(System::kKeyPlus, false, Flags<u8>(0));
    EXPECT_FALSE(impl().OnMessage(*impl().tree, plus));
    EXPECT_EQ(IsKey(plus, Keys::kKeyDown), System::kKeyNone) << "the key is used up for those above";
    ASSERT_NE(FindDialog(impl()), nullptr);
    EXPECT_EQ(String(GetText(*FindDialog(impl()))), "Add Node");
    // In the value list it adds a property.
    EXPECT_FALSE(Press(System::kKeyPlus, 0, impl().values.Get()));
    // The second dialog has taken the place of the first, so the search finds the new title.
    EXPECT_EQ(String(GetText(*FindDialog(impl()))), "Add Property");
}

TEST_F(InputTest, ListLoadNeedsPropertyEditingAndRowsCanBeSelected)
{
    for (bool properties : {false, true})
    {
        MakeEditor(true, properties);
        Dynamic& doc = BindXml(kDocument);
        editor->SetFocus(doc);
        Refresh();
        ASSERT_GT(impl().values->GetContent().GetNumChildren(), 0u);
        // Selecting a row works with property editing on or off; only the load event depends on
        // it.
        EXPECT_TRUE(impl().values->GetContent().Select(0));
        RAZ::Event::Emit(*impl().values, RAZ::kListLoad, std::move(*Data::MakeDynamic(RAZ::Keys::kIndex, u32(0))));
        Impl::Dialog* dialog = FindDialog(impl());
        EXPECT_EQ(dialog != nullptr, properties);
        if (dialog)
        {
            EXPECT_EQ(String(GetText(*dialog)), "Edit Property");
        }
    }
}

TEST_F(InputTest, OpeningALeafEmitsNothing)
{
    BindXml(kDocument);
    editor->Open(Doc());
    Refresh();
    Dynamic& a = *Children(Doc())[0];
    Dynamic& b = *Children(Doc())[1];
    bool allow = false;
    NodeOpenMsg leaf(*impl().FindWidget(a), allow);
    // The press on a leaf is handled, but the node stays closed.
    EXPECT_TRUE(impl().OnMessage(*impl().tree, leaf));
    EXPECT_FALSE(editor->IsOpen(a));
    // Also shows that opening Doc from code sent no EditNode event.
    EXPECT_TRUE(edits.empty());
    NodeOpenMsg branch(*impl().FindWidget(b), allow);
    impl().OnMessage(*impl().tree, branch);
    EXPECT_TRUE(editor->IsOpen(b));
    // B has a child, so it opens and reports itself exactly once.
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], &b);
}
} // namespace
