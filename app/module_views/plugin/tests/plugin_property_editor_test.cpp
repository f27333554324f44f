// "Edit VST Properties" over a recording module database: prefilled from the first plug-in,
// OK only with a company and a name, Return like OK, Cancel writing nothing.
#include "app/module_views/plugin/plugin_property_editor.h"

#include "app/module_views/plugin/tests/recording_database.h"
#include "app/ui/modules/module_database_impl.h"
#include "app/ui/shell_hooks.h"
#include "engine/plugins/plugin_record.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/core/convert.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::PluginID;
using Tessaline::PluginPropertyEditor;

using PluginViewTesting::Put;
using PluginViewTesting::Text;
using PropertyStore = PluginViewTesting::RecordingDatabase;

std::wstring Shown(Quib::TextEditRow& row)
{
    // Reads the text held by the field itself, not the database, and copies it by length into a
    // string the caller owns.
    const auto& text = RAZ::GetText(row.editor->GetContent());
    return std::wstring(text.GetData(), text.GetSize());
}
// Typing into a field: its text changes and the edit's transaction reaches the editor.
void Type(PluginPropertyEditor& editor, Quib::TextEditRow& row, const wchar_t* text)
{
    RAZ::SetText(row.editor->GetContent(), Strova::Array<wchar_t>(Strova::MakeView(text)));
    // The message goes straight to the editor with the field's edit control as its sender, so no
    // event loop is needed. A false result means the editor reacted without consuming it.
    RAZ::TransactionMsg message(RAZ::kTransactionEnd, 0u);
    EXPECT_FALSE(editor.OnMessage(*row.editor, message)) << "an edit goes on up the tree";
}
bool Press(RAZ::Object& button)
{
    RAZ::MouseDownMsg press;
    // Emit hands back an object, and a null one counts as a press that nothing took.
    return !RAZ::Detail::IsNull(button.Emit(press));
}
bool Enabled(const RAZ::Object& button) { return !button.CheckState(RAZ::Object::kDisabled); }

// The two plug-ins are given different gaps on purpose: the first has no category, the second has
// no name. One shows an absent value as an empty field, the other starts with OK disabled.
class PluginPropertyEditorTest : public ::testing::Test
{
protected:
    PluginPropertyEditorTest()
    {
        Put(store->stored[kFirst], Key("Vendor"), "Échoware");
        Put(store->stored[kFirst], Key("Name"), "Delay One");
        // A value the editor has no field for, there to show that OK changes its own three values
        // and does not replace the whole set.
        Put(store->stored[kFirst], Key("Flags"), "x");
        Put(store->stored[kSecond], Key("Vendor"), "Other");
        Put(store->stored[kSecond], Key("Category"), "Old");
    }
    PluginPropertyEditor& Open(std::initializer_list<PluginID> ids)
    {
        Strova::Array<PluginID> list;
        for (PluginID id : ids) list.Push(id);
        // The reference is kept in the fixture so that the test can still use the editor after OK
        // or Close. The order of the ids matters, as the first one fills the fields.
        editor = Strova::Reference<PluginPropertyEditor>(&Tessaline::ShowPluginPropertyEditor(opener, list, *store));
        return *editor;
    }

    static constexpr PluginID kFirst = 0x1111'0000'2222ull, kSecond = 0x3333'0000'4444ull;
    // Members are built in the order they are declared, so wrapping the call in a first member
    // sets up the kit before the opener exists. A call in the constructor's body would come after
    // it.
    struct Kit
    {
        Kit() { KitTest::Kit(); }
    } kit;
    Strova::Reference<PropertyStore> store{new (*Strova::Detail::kStandardAllocator) PropertyStore()};
    RAZ::Object opener;
    // Declared last and therefore released first, before the opener it was shown over and the
    // database it was given.
    Strova::Reference<PluginPropertyEditor> editor;
};

TEST_F(PluginPropertyEditorTest, PrefilledFromTheFirstAndOkWritesEveryPlugin)
{
    PluginPropertyEditor& e = Open({kFirst, kSecond});
    EXPECT_EQ(Shown(*e.company), L"Échoware") << "UTF-8 read as wide text";
    EXPECT_EQ(Shown(*e.name), L"Delay One");
    EXPECT_EQ(Shown(*e.category), L"") << "absent: empty";
    ASSERT_NE(e.ok, nullptr);
    EXPECT_TRUE(Enabled(*e.ok));

    Type(e, *e.name, L"Delay Two");
    ASSERT_TRUE(Press(*e.ok));
    // One write for each plug-in, not one for each field.
    ASSERT_EQ(store->writes, 2);
    for (PluginID id : {kFirst, kSecond})
    {
        const PluginViewTesting::Properties& written = store->stored.at(id);
        EXPECT_EQ(Text(written, "Vendor"), "Échoware");
        EXPECT_EQ(Text(written, "Name"), "Delay Two") << "the name goes to every plug-in too";
        EXPECT_EQ(Text(written, "Category"), "") << "an empty category is written, not left out";
    }
    EXPECT_EQ(Text(store->stored.at(kFirst), "Flags"), "x") << "the other values are kept";
}

TEST_F(PluginPropertyEditorTest, OkWaitsForACompanyAndANameAndReturnApplies)
{
    PluginPropertyEditor& e = Open({kSecond});
    EXPECT_EQ(Shown(*e.company), L"Other");
    EXPECT_EQ(Shown(*e.category), L"Old");
    EXPECT_FALSE(Enabled(*e.ok)) << "no name";
    // The result of the press is left unchecked; what counts is that a disabled OK writes nothing.
    Press(*e.ok);
    EXPECT_EQ(store->writes, 0);

    Type(e, *e.name, L"Named");
    EXPECT_TRUE(Enabled(*e.ok)) << "typing enables it at once";
    // The name is filled in by now, so this shows that an empty company is enough on its own to
    // disable OK.
    Type(e, *e.company, L"");
    EXPECT_FALSE(Enabled(*e.ok)) << "no company";
    Type(e, *e.company, L"Co");
    Type(e, *e.category, L"Reverb");

    RAZ::KeyDownMsg enter(Strova::System::kKeyReturn, false, Strova::Flags<Strova::u8>{});
    // The key arrives from the category field, not from the button, and true means the editor
    // consumed it, unlike the edit messages in Type.
    EXPECT_TRUE(e.OnMessage(*e.category->editor, enter));
    ASSERT_EQ(store->writes, 1);
    EXPECT_EQ(Text(store->stored.at(kSecond), "Vendor"), "Co");
    EXPECT_EQ(Text(store->stored.at(kSecond), "Name"), "Named");
    EXPECT_EQ(Text(store->stored.at(kSecond), "Category"), "Reverb");
}

TEST_F(PluginPropertyEditorTest, CancelWritesNothing)
{
    PluginPropertyEditor& e = Open({kFirst});
    Type(e, *e.company, L"Changed");
    // Closes through the editor's own method after an edit, so the changed company must be dropped
    // with the window.
    e.Close();
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(Text(store->stored.at(kFirst), "Vendor"), "Échoware");
}

PluginPropertyEditor* FindEditor(Strova::RAZ::Core::Object& root)
{
    // Depth first, with the root itself tested before its children. The first match wins, and a
    // tree without an editor gives null.
    if (auto* editor = dynamic_cast<PluginPropertyEditor*>(&root)) return editor;
    for (Strova::RAZ::Core::Object* c = root.GetFirstChild(); c; c = c->GetNextSibling())
        if (PluginPropertyEditor* editor = FindEditor(*c)) return editor;
    return nullptr;
}

// The browser's "Edit Properties" calls the hook with its pane and the plug-in's versions:
// the editor opens over that pane on the process's module database, for those versions,
// prefilled from the first of them.
TEST(PluginPropertyEditorHook, TheBrowsersEditPropertiesReachesTheEditor)
{
    KitTest::Kit();
    ASSERT_NE(Tessaline::g_showpluginpropertyeditor, nullptr) << "the editor's unit binds the hook";
    Strova::Reference<Tessaline::ModuleDatabase> process(&Tessaline::ModuleDatabaseHolder::Acquire());
    // The cast reaches the concrete database's property store, so the values can be planted
    // without going through the editor.
    auto& properties = static_cast<Tessaline::ModuleDatabaseImpl&>(*process).properties;
    constexpr PluginID kFirst = 0x5555'0000'6666ull, kSecond = 0x7777'0000'8888ull;
    Put(properties.Retrieve(kFirst), Key("Vendor"), "First Co");
    Put(properties.Retrieve(kFirst), Key("Name"), "First");
    Put(properties.Retrieve(kSecond), Key("Vendor"), "Second Co");
    Put(properties.Retrieve(kSecond), Key("Name"), "Second");
    Put(properties.Retrieve(kSecond), Key("Category"), "Echo");

    RAZ::Object pane;
    // The second id is passed first. Since the two differ in company and name, the fields show
    // whether the editor follows the caller's order or sorts the ids: it must read "Second Co".
    Tessaline::g_showpluginpropertyeditor(pane, Strova::Array<Strova::u64>{kSecond, kFirst});
    PluginPropertyEditor* editor = FindEditor(pane);
    ASSERT_NE(editor, nullptr) << "the editor opens over the pane";
    // Compares pointers, as a different database with equal contents would let edits go astray.
    EXPECT_EQ(editor->database.Get(), process.Get());
    EXPECT_EQ(editor->ids, (Strova::Array<PluginID>{kSecond, kFirst})) << "every version, in the browser's order";
    EXPECT_EQ(Shown(*editor->company), L"Second Co");
    EXPECT_EQ(Shown(*editor->name), L"Second");
    EXPECT_EQ(Shown(*editor->category), L"Echo");
    // The pane is a local object, so the editor over it is closed before the pane goes out of
    // scope.
    editor->Close();
}
} // namespace
