/*
 * Drives the editor's dialogs by handing messages straight to their handlers and reading what
 * comes out at the other end. Most tests fill the adapter's entries, open the dialog on row 0,
 * type into a field, press a button and then look up the stored bytes. In the Edit Property dialog
 * field 0 is the key and field 1 the value. Fields write their input's text only in OnUpdate, so
 * tests that read it call that by hand.
 */
#include "property_editor_fixture.h"

#include "strova/core/convert.h"
#include "strova/glx/focus.h"
#include "strova/glx/menu.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

namespace
{
using namespace EditorTest;
using Field = Impl::Dialog::Field;

struct DialogTest : EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->SetData(adapter, root);
        Refresh();
    }
    void TearDown() override
    {
        // The adapter and the root are members of this object, so the editor lets go of them while
        // both still exist, and before the base class drops the editor itself.
        editor->Clear();
        EditorFixture::TearDown();
    }
    // The button is passed as the message's source, so no coordinates or hit testing are involved.
    // The first constructor argument is false for a left press.
    void Click(Impl::Dialog& dialog, RAZ::Object& on)
    {
        MouseDownMsg press(false, false);
        dialog.OnMessage(on, press);
    }
    // FindDialog passes over closing overlays, so a dialog counts as gone from the moment its
    // overlay starts to close, even while the object still exists.
    bool Gone() { return FindDialog(impl()) == nullptr || !Inside(*FindDialog(impl())); }
    // A dialog that is closing has left its overlay's key.
    bool Inside(Impl::Dialog& dialog) { return dialog.GetParent().id != RAZ::Detail::kClosingOverlay; }
    std::vector<u8> Value(const std::string& name)
    {
        for (const auto& e : adapter.entries)
            if (e.name == name) return e.value;
        // An absent name gives a value that no test expects, so the comparison fails instead of
        // passing by accident.
        return {99};
    }
    // Opens "Edit Property" on the only row.
    Impl::Dialog& EditRow()
    {
        // Tests change the entries behind the editor's back, so the list is updated before its row
        // 0 is opened.
        Refresh();
        Impl::BeginEditProperty(impl(), 0);
        Impl::Dialog* dialog = FindDialog(impl());
        EXPECT_NE(dialog, nullptr);
        return *dialog;
    }

    TypedAdapter adapter;
    Dynamic root;
};

TEST_F(DialogTest, AddNodeAppliesOnOkAndOnEachF5)
{
    // The typed adapter makes no nodes: the XML one does.
    Dynamic& parent = BindXml("<doc/>");
    Impl::BeginAddNode(impl(), parent);
    Impl::Dialog* dialog = FindDialog(impl());
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->fields.GetSize(), 2u);
    Type(*dialog->fields[0], L"Item");
    Type(*dialog->fields[1], L"first");
    // Two F5 presses and one OK make three undo items, hence before + 3 further down.
    const s32 before = editor->GetNumItem();
    KeyDownMsg f5(System::KeyCode(5), false, Flags<u8>(0));
    EXPECT_TRUE(dialog->OnMessage(*dialog, f5));
    EXPECT_TRUE(dialog->OnMessage(*dialog, f5));
    // The second press adds the same node again, so applying with F5 leaves the typed text in the
    // fields.
    EXPECT_EQ(Ids(parent), "first first");
    EXPECT_FALSE(Gone());
    Click(*dialog, *dialog->ok);
    EXPECT_EQ(Ids(parent), "first first first");
    EXPECT_EQ(editor->GetNumItem(), before + 3);
    EXPECT_TRUE(Gone());
    // The first field became the new node's type and the second its id, and the focus moved to the
    // node added last.
    EXPECT_EQ(Attribute(editor->GetFocus(), "type"), "Item");
}

TEST_F(DialogTest, CancelEscapeAndAClickOutsideCloseWithoutApplying)
{
    adapter.entries.push_back({I::kU8, "gain", {1}});
    for (int way = 0; way < 3; ++way)
    {
        Impl::Dialog& dialog = EditRow();
        // The typed 7 differs from the stored 1, so a closing that applied the edit would show.
        Type(*dialog.fields[1], L"7");
        if (way == 0) Click(dialog, *dialog.cancel);
        if (way == 1)
        {
            KeyDownMsg escape(System::kKeyEscape, false, Flags<u8>(0));
            dialog.Emit(escape);
        }
        if (way == 2)
        {
            MouseDownMsg press(false, false);
            // The dialog's parent is the overlay around it, so a press emitted there is one beside
            // the dialog.
            dialog.GetParent().Emit(press);
        }
        EXPECT_TRUE(Gone()) << way;
        EXPECT_EQ(Value("gain"), std::vector<u8>{1}) << way;
    }
}

// A right press on OK or Cancel is no click: the dialog stays open and nothing is applied.
TEST_F(DialogTest, ARightPressOnOkOrCancelIsNoClick)
{
    adapter.entries.push_back({I::kU8, "gain", {1}});
    Impl::Dialog& dialog = EditRow();
    Type(*dialog.fields[1], L"7");
    for (RAZ::Object* button : {dialog.ok.Get(), dialog.cancel.Get()})
    {
        MouseDownMsg right(true, false);
        dialog.OnMessage(*button, right);
        EXPECT_FALSE(Gone());
        EXPECT_EQ(Value("gain"), std::vector<u8>{1});
    }
    // The left press still applies the 7, which shows that the edit was pending all through the
    // loop.
    Click(dialog, *dialog.ok);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(Value("gain"), std::vector<u8>{7});
}

TEST_F(DialogTest, UntouchedValuesKeepTheirBytesAndTypesSwitchByText)
{
    std::vector<u8> big(200);
    // The product wraps at 256: index 85 gives 255 and index 86 gives 258, stored as 2.
    for (u32 i = 0; i < 200; ++i) big[i] = static_cast<u8>(i * 3);
    adapter.entries.push_back({I::kBin, "blob", big});
    Impl::Dialog& dialog = EditRow();
    EXPECT_EQ(dialog.focusIndex, 1u);
    EXPECT_EQ(String(GetText(dialog.fields[1]->input->GetContent())), "");
    dialog.fields[1]->OnUpdate();
    EXPECT_EQ(String(GetText(dialog.fields[1]->input->GetContent())), "[200 bytes]");
    Click(dialog, *dialog.ok);
    // The field shows only a size, so OK has to write back the kept bytes and not parse the text.
    EXPECT_EQ(Value("blob"), big);

    // U8 1,2 read again as U16; with Shift the bytes stay and show as one U16.
    for (bool shift : {false, true})
    {
        // The entry is set up again on each pass, because the pass before turned it into a U16.
        adapter.entries = {{I::kU8, "pair", {1, 2}}};
        Impl::Dialog& again = EditRow();
        Field& value = *again.fields[1];
        value.OnUpdate();
        EXPECT_EQ(String(GetText(value.input->GetContent())), "1,2");
        // The test supplies its own menu: the open event hands it to the selector, and the select
        // event is then emitted from it. Index 1 is the U16 entry.
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        Data::Dynamic open;
        Data::Detail::Setter<RAZ::Object>::Store(open, RAZ::Keys::kMenu, *menu);
        EXPECT_TRUE(RAZ::Event::Emit(*value.typeSelector, RAZ::Keys::kMenuOpen, std::move(open)));
        System::OSX::App::Acquire().m_modifiers = shift ? 1 : 0;
        EXPECT_TRUE(RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(*Data::MakeDynamic(RAZ::Keys::kIndex, u32(1)))));
        // The modifiers belong to the application object and outlive this event, so they are
        // cleared before anything else reads them.
        System::OSX::App::Acquire().m_modifiers = 0;
        value.OnUpdate();
        EXPECT_EQ(value.type, I::kU16);
        // Read as one little-endian U16, the bytes 1,2 give 1 + 2 * 256 = 513. Without Shift the
        // two numbers stay and each widens to two bytes.
        EXPECT_EQ(String(GetText(value.input->GetContent())), shift ? "513" : "1,2");
        const std::vector<u8> expected = shift ? std::vector<u8>{1, 2} : std::vector<u8>{1, 0, 2, 0};
        EXPECT_EQ(std::vector<u8>(value.value.begin(), value.value.end()), expected);
        Click(again, *again.ok);
        // The adapter tells entries apart by type as well as name, so a single entry means the old
        // U8 one was removed and not just joined by the U16.
        ASSERT_EQ(adapter.entries.size(), 1u);
        EXPECT_EQ(adapter.entries[0].type, I::kU16);
    }
}

TEST_F(DialogTest, ADroppedFileBecomesTheBinaryValue)
{
    Testing::TempFolder folder;
    const std::string path = folder.Path() + "/drop.bin";
    // The leading zero byte would cut the value short if the content were handled as a terminated
    // string.
    const u8 bytes[] = {0, 1, 2, 250};
    Testing::WriteWholeFile(path, bytes, sizeof bytes);
    using Paths = ObjectOf<Array<Array<wchar_t>>>;
    Reference<Paths> drop(new (*Strova::Detail::kStandardAllocator) Paths());
    drop->GetValue().Push(Array<wchar_t>(Strova::ToWString(ArrayViewOfType<const char>(path.data(), static_cast<u32>(path.size())))));

    adapter.entries = {{I::kCStr, "name", {'x'}}};
    Impl::Dialog& dialog = EditRow();
    EXPECT_TRUE(dialog.OnDropExternal(*drop));
    EXPECT_EQ(dialog.fields[1]->type, I::kBin);
    Click(dialog, *dialog.ok);
    EXPECT_EQ(Value("name"), std::vector<u8>(bytes, bytes + 4));
    EXPECT_EQ(adapter.entries[0].type, I::kBin);

    // A second field of a fixed type takes no drop.
    Array<Reference<Field>> fields;
    for (const wchar_t* label : {L"a", L"b"})
        fields.Push(Reference<Field>(new (*Strova::Detail::kStandardAllocator)
                                         Field(impl(), ArrayViewOfType<const wchar_t>(label, 1), {}, I::kCStr, false, false)));
    u32 done = 0;
    Impl::Dialog& fixed = Impl::Dialog::Create(impl(), *impl().values, *impl().editorStyle,
                                               ArrayViewOfType<const wchar_t>(L"Fixed"), fields,
                                               [&done](const Impl::Dialog::Fields&) { ++done; }, 0);
    // The drop is reported as handled even though no field takes it; type, value and the apply
    // count stay as they were.
    EXPECT_TRUE(fixed.OnDropExternal(*drop));
    EXPECT_EQ(fixed.fields[1]->type, I::kCStr);
    EXPECT_TRUE(fixed.fields[1]->value.Empty());
    EXPECT_EQ(done, 0u);
}

TEST_F(DialogTest, AFinishedEditShowsTheValueInItsTypesForm)
{
    adapter.entries = {{I::kU8, "pair", {0}}};
    Impl::Dialog& dialog = EditRow();
    Field& value = *dialog.fields[1];
    Type(value, L"1,2.7");
    EXPECT_TRUE(value.editing);
    TransactionMsg end(kTransactionEnd, 0);
    value.OnMessage(*value.input, end);
    EXPECT_FALSE(value.editing);
    value.OnUpdate();
    // 2.7 is cut to 2, not rounded to 3, and the value grows from one byte to two because its
    // length follows the text.
    EXPECT_EQ(String(GetText(value.input->GetContent())), "1,2");
    EXPECT_EQ(std::vector<u8>(value.value.begin(), value.value.end()), (std::vector<u8>{1, 2}));
}

TEST_F(DialogTest, AnEmptiedKeySetsTheValueUnderTheEmptyName)
{
    adapter.entries = {{I::kCStr, "name", {'v'}}};
    Impl::Dialog& dialog = EditRow();
    Type(*dialog.fields[0], L"");
    Click(dialog, *dialog.ok);
    // One entry left means the value moved from "name" to the empty name, with no copy under the
    // old one.
    ASSERT_EQ(adapter.entries.size(), 1u);
    EXPECT_EQ(adapter.entries[0].name, "");
    EXPECT_EQ(adapter.entries[0].value, std::vector<u8>{'v'});
}

TEST_F(DialogTest, ANewDialogDropsTheOpenOneAndAnEmptyKeyAddsNothing)
{
    Impl::BeginAddNode(impl(), root);
    Impl::Dialog* first = FindDialog(impl());
    ASSERT_NE(first, nullptr);
    Type(*first->fields[1], L"never");
    Impl::BeginAddProperty(impl());
    Impl::Dialog* second = FindDialog(impl());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The first dialog can still be read here because its overlay stays around while it closes.
    EXPECT_FALSE(Inside(*first)) << "the first dialog's overlay is closing";
    const s32 before = editor->GetNumItem();
    Click(*second, *second->ok);
    EXPECT_EQ(editor->GetNumItem(), before) << "an empty key records nothing";
    EXPECT_TRUE(adapter.entries.empty());
}
} // namespace
