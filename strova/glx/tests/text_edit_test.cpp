/*
 * Drives a text edit field through the messages a window would send it (focus, key, character,
 * mouse and clock) and checks the text, the caret and selection, the undo history and the
 * "Transaction" stages that reach its owner. The fixture builds an owner, a field under it and the
 * field's content; the helpers emit to the content or read and write the edit state the content
 * exposes. Most tests make a field, focus it, place the caret and then send keys. That order
 * matters: focusing opens the transaction and, in a single-line field, selects the whole text, so
 * a caret placed earlier would be lost. Text set with SetText is an outside change and makes no
 * undo record.
 */
#include "strova/glx/text_edit.h"

#include "raz_fixture.h"
#include "strova/data/compression.h"
#include "strova/data/history.h"
#include "strova/glx/call_state.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit_layer.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/clipboard.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "testing/allocation_guard.h"
#include "testing/temp_folder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace RazTest;
using System::KeyCode;

constexpr u8 kShift = System::kModifierShift, kCommand = System::kModifierCommand, kOption = System::kModifierOption;

// Both conversions pass the size along with the pointer, so neither relies on a terminator and
// empty text converts like any other.
std::wstring W(const Array<wchar_t>& a) { return std::wstring(a.GetData(), a.GetSize()); }
Array<wchar_t> A(const std::wstring& s) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(s.data(), u32(s.size()))); }

class TextEditTest : public RazFixture
{
protected:
    // The focus is taken away while owner and field are still alive, because losing it can emit a
    // last transaction stage, and the owner's handler then writes into this fixture. The field is
    // let go before its owner, and the base fixture is torn down last.
    void TearDown() override
    {
        // The modifiers live in the application object rather than in the fixture, so a value left
        // here would carry over into whatever runs next in the process.
        System::OSX::App::Acquire().m_modifiers = 0;
        GetDesktop().SetFocus(Null());
        field = Reference<TextEdit>();
        owner = Reference<RAZ::Object, false>();
        RazFixture::TearDown();
    }
    // A field under an owner that records every "Transaction" stage reaching it.
    void MakeField(bool multi, const std::wstring& text = L"")
    {
        // May be called again within a test: the new owner and field replace the old ones, with a
        // fresh history and state, but the recorded stages carry on from before.
        owner = Reference<RAZ::Object, false>(Make().Get());
        field = new (*Strova::Detail::kStandardAllocator) TextEdit(multi);
        field->SetParent(*owner);
        // The handler holds a bare pointer to the fixture, so the owner must not outlive it;
        // TearDown sees to that.
        SetEventHandler(*owner, Keys::kTransaction,
                        FnOfType<bool(RAZ::Object&, Msg&)>(
                            [this](RAZ::Object&, Msg& m)
                            {
                                stages.push_back(IsTransaction(m));
                                return true;
                            }));
        SetText(Content(), A(text));
    }
    // Keys, text and edit state belong to this inner object, not to the viewport the tests hold as
    // the field.
    RAZ::Object& Content() const { return field->GetContent(); }
    EditableTextState& State() const
    {
        // The state is found by asking the content for an object of that type under an empty key.
        // The answer is dereferenced unchecked, so this may be called only on a content that has
        // the edit behaviour.
        Strova::Object* found = nullptr;
        Content().OnQueryObject(Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key()), found);
        return *static_cast<EditableTextState*>(found);
    }
    std::wstring Value() const { return W(GetText(Content())); }
    void Focus() { GetDesktop().SetFocus(Content()); }
    // Returns whether some object took the key: Emit gives back the null object when neither the
    // content nor an ancestor handled it. No character follows the key, so pressing a plain letter
    // here inserts nothing.
    bool Press(KeyCode code, u8 modifiers = 0)
    {
        KeyDownMsg message(code, false, Flags<u8>{modifiers});
        return &Content().Emit(message) != &Null();
    }
    // As a keyboard delivers it: the key, then its character.
    static void Type(RAZ::Object& target, const std::wstring& characters)
    {
        for (wchar_t c : characters)
        {
            KeyDownMsg key(System::kKeyNone, false, Flags<u8>{0});
            target.Emit(key);
            KeyCharacterMsg message(c);
            target.Emit(message);
        }
    }
    void Type(const std::wstring& characters) { Type(Content(), characters); }
    // Counts on the letter codes following one another from A, so 'Z' is kKeyA + 25. The argument
    // must be an upper-case letter.
    static KeyCode Letter(char c) { return KeyCode(System::kKeyA + (c - 'A')); }
    // Writes the state directly, with no message and no clamping, so the caller has to keep the
    // positions inside the text. Leaving out the last two arguments clears the selection, which is
    // how the tests drop the select-all made by focusing.
    void Place(u16 caret, u16 start = 0, u16 length = 0)
    {
        State().caret = caret;
        State().selectionStart = start;
        State().selectionLength = length;
    }
    // The order is caret, start, length, as in the expected triples below. A length of 0 means
    // nothing is selected; the start may then still hold an old position, as after Command+D.
    std::vector<u32> Selection() const { return {State().caret, State().selectionStart, State().selectionLength}; }
    Data::History& History() const { return RAZ::Detail::GetTextEditHistory(*field->behaviour); }

    Reference<RAZ::Object, false> owner;
    Reference<TextEdit> field;
    // Grows over the whole test and is emptied only where a test does so, so a comparison with a
    // full list has to begin at a new fixture or after a clear.
    std::vector<Transaction> stages;
};

TEST_F(TextEditTest, AFieldIsAViewportOverAnEditedContent)
{
    MakeField(true);
    EXPECT_TRUE(field->Is<ViewPort>());
    EXPECT_EQ(std::string(TextEdit::kObjectType.name), "TextEdit");
    EXPECT_EQ(TextEdit::kObjectType.key, Strova::Key("TextEdit"));
    EXPECT_EQ(field->behaviour->GetClass().key, Strova::Key("TextEditBehaviour"));
    EXPECT_TRUE(State().multiLine);
    // The CR is dropped rather than turned into a line feed: "\r\n" leaves its "\n", while the
    // lone "\r" between b and c vanishes and joins them.
    SetText(Content(), A(L"a\r\nb\rc"));
    EXPECT_EQ(Value(), L"a\nbc") << "a multi-line field stores no CR";
    EXPECT_EQ(Content().layoutData.layoutFlags & 0x0F, kFlowY);

    // An object that already shows a text is edited in place; one without gets an empty text.
    Reference<RAZ::Label> label(new (*Strova::Detail::kStandardAllocator) RAZ::Label(ArrayViewOfType<const wchar_t>(L"name"), 0));
    Reference<Strova::Object> b1(&CreateTextEditBehaviour(*label));
    EXPECT_EQ(W(GetText(*label)), L"name");
    Strova::Object* text = nullptr;
    label->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Strova::Key()), text);
    EXPECT_EQ(text, &label->text);
    Reference<RAZ::Object> plain = Make();
    Reference<Strova::Object> b2(&CreateTextEditBehaviour(*plain));
    // Still points at the label's text from the query above; without the reset the assertion below
    // would pass even if the plain object answered nothing.
    text = nullptr;
    plain->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Strova::Key()), text);
    ASSERT_NE(text, nullptr);

    // On the focused object editing starts at once: the blink timer runs.
    Reference<RAZ::Object> focused = Make();
    GetDesktop().SetFocus(*focused);
    Reference<Strova::Object> b3(&CreateTextEditBehaviour(*focused));
    EXPECT_TRUE(focused->CheckState(Strova::Key("active")));
    // The focus moves away while the focused object and its behaviour still exist; the local
    // references go at the end of the scope.
    GetDesktop().SetFocus(Null());
}

TEST_F(TextEditTest, TypingOverTheActivationSelectionAndUndoingIt)
{
    MakeField(false, L"hello");
    Focus();
    EXPECT_EQ(Selection(), (std::vector<u32>{5, 0, 5})) << "a single-line field selects all when activated";
    EXPECT_TRUE(field->CheckState(Strova::Key("active"))) << "the state reaches the viewport too";
    Type(L"x");
    EXPECT_EQ(Value(), L"x");
    // The typed character replaces the five selected ones, so the caret drops from 5 to 1 and the
    // selection is cleared.
    EXPECT_EQ(Selection(), (std::vector<u32>{1, 0, 0}));
    EXPECT_TRUE(Press(Letter('Z'), kCommand));
    EXPECT_EQ(Value(), L"hello");
    // Undo brings back the caret and selection from before the edit as well as the text, so the
    // select-all is there again.
    EXPECT_EQ(Selection(), (std::vector<u32>{5, 0, 5}));
    EXPECT_EQ(stages, (std::vector<Transaction>{kTransactionBegin, kTransactionPerform, kTransactionPerform}));

    // On this platform Command+Shift+Z redoes and Command+Y does nothing.
    EXPECT_TRUE(Press(Letter('Y'), kCommand));
    EXPECT_EQ(Value(), L"hello");
    EXPECT_TRUE(Press(Letter('Z'), kCommand | kShift));
    EXPECT_EQ(Value(), L"x");
    // Begin, then one Perform each for typing, undo and redo. Command+Y was taken by the field but
    // added no stage.
    EXPECT_EQ(stages.size(), 4u);

    // Losing the focus ends the edit: caret at the end, history gone.
    GetDesktop().SetFocus(Null());
    EXPECT_EQ(stages.back(), kTransactionEnd);
    EXPECT_FALSE(History().CanUndo());
    EXPECT_FALSE(State().caretVisible);
    EXPECT_FALSE(field->CheckState(Strova::Key("active")));
}

TEST_F(TextEditTest, KeysThatChangeNothingMakeNoRecord)
{
    MakeField(false, L"abc");
    Focus();
    // Without this the select-all from focusing would still stand, and Backspace would delete the
    // whole text instead of finding nothing before the caret.
    Place(0);
    EXPECT_TRUE(Press(System::kKeyBackspace));
    Place(3);
    EXPECT_TRUE(Press(System::kKeyDelete));
    EXPECT_EQ(Value(), L"abc");
    EXPECT_FALSE(History().CanUndo());
    EXPECT_EQ(stages, (std::vector<Transaction>{kTransactionBegin}));
    // The other way they do.
    EXPECT_TRUE(Press(System::kKeyBackspace));
    // Backspace at 3 has left "ab"; Delete at 0 then takes the a. Two changes, hence two records.
    Place(0);
    EXPECT_TRUE(Press(System::kKeyDelete));
    EXPECT_EQ(Value(), L"b");
    EXPECT_EQ(History().GetNumItem(), 2);

    // Unhandled keys go on to the ancestors.
    struct Case
    {
        // Tab is refused because indenting has not been switched on, and Up because the field has
        // a single line. A plain letter counts as handled at the key stage already, although its
        // text arrives only with the character message.
        KeyCode code;
        u8 modifiers;
        bool handled;
    } cases[] = {{System::kKeyTab, 0, false}, {System::kKeyUp, 0, false}, {System::kKeyF1, 0, false},
                 {System::kKeyLeft, kCommand, false}, {System::kKeyBackspace, kOption, false}, {Letter('Q'), kCommand, false},
                 {Letter('Q'), 0, true},     {Letter('K'), kCommand, true},
                 // Option with a letter of no shortcut is left to the hot keys; with one of the
                 // eight shortcut letters it stays with the field, as without Command.
                 {Letter('Q'), kOption, false}, {Letter('B'), kOption | kShift, false}, {Letter('Z'), kOption, true},
                 {Letter('A'), kOption, true}};
    for (const Case& c : cases)
        EXPECT_EQ(Press(c.code, c.modifiers), c.handled) << c.code << " " << int(c.modifiers);
}

TEST_F(TextEditTest, MovingAndExtendingTheSelection)
{
    // Positions used below: "one" starts at 0, "two" at 4, the comma is 7, "three" starts at 9,
    // the line feed is 14, "four" starts at 15 and the text ends at 19. Down from 2 therefore
    // lands on 15 + 2 = 17, and Up from 19, column 4 of the second line, lands on 4.
    MakeField(true, L"one two, three\nfour");
    Focus();
    struct Case
    {
        const char* name;
        std::vector<u32> before;
        KeyCode code;
        u8 modifiers;
        std::vector<u32> after; // caret, start, length
    };
    const Case cases[] = {
        // A selection made leftwards keeps its start as the anchor.
        {"shift+right after a leftward selection", {2, 2, 3}, System::kKeyRight, kShift, {3, 2, 1}},
        {"shift+left from a caret", {5, 0, 0}, System::kKeyLeft, kShift, {4, 4, 1}},
        {"left clears", {5, 2, 3}, System::kKeyLeft, 0, {4, 0, 0}},
        {"option+right to the next word start", {0, 0, 0}, System::kKeyRight, kOption, {4, 0, 0}},
        {"the comma is a word of its own", {4, 0, 0}, System::kKeyRight, kOption, {7, 0, 0}},
        {"option+left to the previous word start", {9, 0, 0}, System::kKeyLeft, kOption, {7, 0, 0}},
        {"end of line", {1, 0, 0}, System::kKeyEnd, 0, {14, 0, 0}},
        {"command+end", {1, 0, 0}, System::kKeyEnd, kCommand, {19, 0, 0}},
        {"home extends", {17, 0, 0}, System::kKeyHome, kShift, {15, 15, 2}},
        {"down keeps the column", {2, 0, 0}, System::kKeyDown, 0, {17, 0, 0}},
        {"up clamps to the line", {19, 0, 0}, System::kKeyUp, 0, {4, 0, 0}},
        {"up on the first line stays", {3, 0, 0}, System::kKeyUp, 0, {3, 0, 0}},
        {"command+A", {3, 0, 0}, Letter('A'), kCommand, {19, 0, 19}},
        {"command+D keeps the caret", {3, 1, 2}, Letter('D'), kCommand, {3, 1, 0}},
    };
    for (const Case& c : cases)
    {
        // Sets all three values for each row, so no row depends on where the one before it left
        // the caret.
        Place(u16(c.before[0]), u16(c.before[1]), u16(c.before[2]));
        EXPECT_TRUE(Press(c.code, c.modifiers)) << c.name;
        EXPECT_EQ(Selection(), c.after) << c.name;
    }
    EXPECT_EQ(Value(), L"one two, three\nfour");
    // Moving and selecting are not edits: a whole table of them leaves nothing to undo.
    EXPECT_FALSE(History().CanUndo());
}

TEST_F(TextEditTest, DeletingCharactersWordsAndLines)
{
    MakeField(true);
    Focus();
    struct Case
    {
        // In the line-deleting rows the caret at 4 stands inside "cd", whose line starts at 3. In
        // the middle of the text, positions 3 to 5 go, line feed included; on the last line only
        // "cd" goes and the feed before it stays. Either way the caret ends at the line's start,
        // 3.
        const char* name;
        std::wstring text;
        u16 caret, start, length;
        System::KeyCode code;
        u8 modifiers;
        std::wstring after;
        u16 afterCaret;
    } cases[] = {
        {"backspace", L"abc", 2, 0, 0, System::kKeyBackspace, 0, L"ac", 1},
        {"backspace takes the selection only", L"abcd", 3, 1, 2, System::kKeyBackspace, 0, L"ad", 1},
        {"delete", L"abc", 1, 0, 0, System::kKeyDelete, 0, L"ac", 1},
        {"command+delete to the next word start", L"ab cd", 0, 0, 0, System::kKeyDelete, kCommand, L"cd", 0},
        {"shift+delete takes the line and its feed", L"ab\ncd\nef", 4, 0, 0, System::kKeyDelete, kShift, L"ab\nef", 3},
        {"shift+delete on the last line", L"ab\ncd", 4, 0, 0, System::kKeyDelete, kShift, L"ab\n", 3},
    };
    for (const Case& c : cases)
    {
        // Replaces the text between rows without touching the history, so the count after the loop
        // is the number of rows.
        SetText(Content(), A(c.text));
        Place(c.caret, c.start, c.length);
        EXPECT_TRUE(Press(c.code, c.modifiers)) << c.name;
        EXPECT_EQ(Value(), c.after) << c.name;
        EXPECT_EQ(State().caret, c.afterCaret) << c.name;
    }
    // Each step is one record, however many scopes it opened.
    EXPECT_EQ(History().GetNumItem(), 6);
}

TEST_F(TextEditTest, DoubleClickSelectsFromThePreviousToTheNextWordStart)
{
    MakeField(true, L"ab cd ef");
    Focus();
    struct Case
    {
        // In "ab cd ef" the words start at 0, 3 and 6. From caret 4 the previous start is 3 and
        // the next is 6, so three characters are selected; from 3 the previous start is already 0,
        // which gives six. The caret goes to the start of the selection.
        u16 caret;
        std::vector<u32> after;
    } cases[] = {
        {4, {3, 3, 3}}, // inside cd: cd and its blank
        {3, {0, 0, 6}}, // on its first character: the previous word too
        {0, {0, 0, 3}},
    };
    for (const Case& c : cases)
    {
        Place(c.caret);
        // The second flag makes this a double click; the plain clicks further down pass false for
        // it.
        MouseDownMsg press(false, true);
        Content().Emit(press);
        EXPECT_EQ(Selection(), c.after) << c.caret;
        EXPECT_EQ(ReadArgument<Core::Return>(press, Keys::kCapture, 9), Core::kMouseCaptureClick);
    }
}

TEST_F(TextEditTest, ReturnIndentsAndTabIndentsBlocks)
{
    MakeField(true, L"\t\tx");
    Focus();
    // One tab stands before the caret, so Return inserts a line feed and one tab, and the caret
    // goes from 1 to 3. The line's second tab stays after the caret, which is why the new line
    // shows two. From caret 0 no tab precedes, so only the line feed goes in.
    Place(1);
    EXPECT_TRUE(Press(System::kKeyReturn));
    EXPECT_EQ(Value(), L"\t\n\t\tx") << "a line feed and as many tabs as the column allows";
    EXPECT_EQ(State().caret, 3);
    Place(0);
    EXPECT_TRUE(Press(System::kKeyReturn));
    EXPECT_EQ(Value(), L"\n\t\n\t\tx");

    // Tab indents only once asked to.
    SetText(Content(), A(L"a\nb\nc"));
    Place(0, 0, 5);
    // Has to come before the call below, which switches indenting on for this behaviour and so for
    // the rest of the test.
    EXPECT_FALSE(Press(System::kKeyTab));
    RAZ::Detail::CallVoid(*field->behaviour, kTabIndentCall, true);
    struct Case
    {
        // The length grows by the tabs put in: 5 + 3 = 8 when three lines are reached, 4 + 2 = 6
        // when the selection stops at position 4, the third line's start, which is not counted as
        // reached. In the shift row the selection 1 to 8 loses the tabs at 0 and 5, so 7 becomes
        // 5.
        const char* name;
        std::wstring text;
        u16 start, length;
        u8 modifiers;
        std::wstring after;
        u16 afterLength;
    } cases[] = {
        {"reaching into the third line", L"a\nb\nc", 0, 5, 0, L"\ta\n\tb\n\tc", 8},
        {"ending at the third line's start", L"a\nb\nc", 0, 4, 0, L"\ta\n\tb\nc", 6},
        {"inside one line", L"abc\nd", 0, 2, 0, L"abc\nd", 2},
        // The first line counts from its start, wherever in it the selection begins.
        {"shift removes a tab where there is one", L"\ta\nb\n\t\tc", 1, 7, kShift, L"a\nb\n\tc", 5},
    };
    for (const Case& c : cases)
    {
        SetText(Content(), A(c.text));
        Place(c.start, c.start, c.length);
        EXPECT_TRUE(Press(System::kKeyTab, c.modifiers)) << c.name;
        EXPECT_EQ(Value(), c.after) << c.name;
        EXPECT_EQ(State().selectionLength, c.afterLength) << c.name;
        // The start keeps its number even when a tab was added or removed before it on the first
        // line; only the length follows the change.
        EXPECT_EQ(State().selectionStart, c.start) << c.name;
    }
    // Without a selection, at the caret: a trailing tab goes.
    SetText(Content(), A(L"ab\t"));
    // The caret stands between the b and the tab, so the tab that goes is the one after it.
    Place(2);
    EXPECT_TRUE(Press(System::kKeyTab, kShift));
    EXPECT_EQ(Value(), L"ab");
    // Command+K comments lines.
    SetText(Content(), A(L"a\nb"));
    Place(0, 0, 3);
    EXPECT_TRUE(Press(Letter('K'), kCommand));
    EXPECT_EQ(Value(), L"//a\n//b");
}

TEST_F(TextEditTest, ClipboardCopiesCutsAndPastes)
{
    MakeField(false, L"secret");
    EnableMask(*field, true);
    Focus();
    // Gives the copy something to overwrite: a copy with nothing selected must replace this text
    // rather than leave the clipboard as it was.
    System::SetClipboard(A(L"stale"));
    Place(6);
    EXPECT_TRUE(Press(Letter('C'), kCommand));
    EXPECT_EQ(W(System::GetClipboard()), L"") << "nothing selected copies empty text";
    Place(4, 1, 3);
    EXPECT_TRUE(Press(Letter('C'), kCommand));
    EXPECT_EQ(W(System::GetClipboard()), L"ecr") << "the mask changes only what is shown";
    // Sent alone, because it plays the character that follows the Command+C key just pressed. The
    // Type helper would put another key press in between.
    KeyCharacterMsg swallowed(L'z');
    Content().Emit(swallowed);
    EXPECT_EQ(Value(), L"secret") << "the character after a shortcut is swallowed";
    EXPECT_TRUE(Press(Letter('X'), kCommand));
    EXPECT_EQ(Value(), L"set");
    System::SetClipboard(A(L"\U0001F600!"));
    EXPECT_TRUE(Press(Letter('V'), kCommand));
    EXPECT_EQ(Value(), L"s\U0001F600!et");
    // The cut left the caret at 1 and the paste adds 2: the emoji is one wchar_t here and so takes
    // one position.
    EXPECT_EQ(State().caret, 3);

    // Into a multi-line field a paste keeps no CR, and the caret follows what was kept.
    MakeField(true, L"ab");
    Focus();
    Place(1);
    // Six characters on the clipboard, of which the two CRs are dropped. Four go in, so the caret
    // moves from 1 to 5 and not to 7.
    System::SetClipboard(A(L"x\r\ny\rz"));
    EXPECT_TRUE(Press(Letter('V'), kCommand));
    EXPECT_EQ(Value(), L"ax\nyzb");
    EXPECT_EQ(State().caret, 5);
}

// A line copied with its end, or a few lines, pasted into a name or a search: the field shows one
// line, so what it holds must be one line too.
TEST_F(TextEditTest, ASingleLineFieldPastesOneLine)
{
    // Line ends at either edge of the pasted text are dropped, and each one inside becomes a
    // blank, with "\r\n" counting as one and an empty line giving two blanks. The caret is 1 plus
    // what was kept: "one two three four" has 18 characters, hence 19.
    const struct
    {
        std::wstring pasted, value;
        u32 caret;
    } cases[] = {
        {L"Bass\n", L"[Bass]", 5},
        {L"\r\nBass\r\n\r\n", L"[Bass]", 5},
        {L"one\ntwo\r\nthree\rfour", L"[one two three four]", 19},
        {L"a\n\nb", L"[a  b]", 5},
        {L"\n", L"[]", 1},
        {L"tab\tkept", L"[tab\tkept]", 9},
    };
    for (const auto& c : cases)
    {
        // A new field for each row keeps its history to that one paste, which the undo check at
        // the end of the loop relies on.
        MakeField(false, L"[]");
        Focus();
        Place(1);
        System::SetClipboard(A(c.pasted));
        EXPECT_TRUE(Press(Letter('V'), kCommand));
        EXPECT_EQ(Value(), c.value) << "pasted " << std::string(c.pasted.begin(), c.pasted.end());
        EXPECT_EQ(State().caret, c.caret) << std::string(c.value.begin(), c.value.end());
        // Only a change makes a step: a paste of nothing but a line end leaves no record.
        EXPECT_EQ(History().CanUndo(), c.value != L"[]") << std::string(c.value.begin(), c.value.end());
    }
}

// A paste with nothing to insert leaves the field, its selection and its history as they were.
TEST_F(TextEditTest, APasteOfNothingKeepsTheSelectedText)
{
    for (const bool multi : {false, true})
        for (const wchar_t* clipboard : {L"", L"\r\n"})
        {
            // A multi-line field keeps the line feed of "\r\n", so that paste does insert
            // something and does not belong to this test.
            if (multi && clipboard[0]) continue;
            MakeField(multi, L"keep this");
            Focus();
            // Everything is selected, so a paste that removed the selection before finding it had
            // nothing to insert would show up as an empty text.
            Place(9, 0, 9);
            System::SetClipboard(A(clipboard));
            EXPECT_TRUE(Press(Letter('V'), kCommand));
            EXPECT_EQ(Value(), L"keep this") << multi;
            EXPECT_EQ(Selection(), (std::vector<u32>{9, 0, 9})) << multi;
            EXPECT_FALSE(History().CanUndo()) << multi;
        }
}

TEST_F(TextEditTest, MaskingShowsCirclesOverAnUnchangedText)
{
    MakeField(false, L"abcde");
    EnableMask(*field, true);
    // One circle stands for each character, so what is shown is as long as the text and positions
    // mean the same in both.
    EXPECT_EQ(W(Array<wchar_t>(RAZ::Detail::TextEditLayer::Shown(Content(), GetText(Content())))), std::wstring(5, wchar_t(0x25CF)));
    EnableMask(*field, false);
    EXPECT_EQ(W(Array<wchar_t>(RAZ::Detail::TextEditLayer::Shown(Content(), GetText(Content())))), L"abcde");
    EXPECT_EQ(Value(), L"abcde");
}

// A masked field keeps no copy of its password: typing records no undo step (a plain field
// does), clearing zeroes the characters it held, and leaving the window (its page closing)
// zeroes the text and leaves the history empty.
TEST_F(TextEditTest, AMaskedFieldKeepsNoCopyOfItsText)
{
    // Looks through the capacity and not the size: after clearing, the size is 0 while old
    // characters could still lie in the buffer behind it.
    auto zeroed = [](const Array<wchar_t>& text)
    {
        for (u32 i = 0; i < text.GetCapacity(); ++i)
            if (text.GetData()[i] != 0) return false;
        return true;
    };
    // The unmasked round is the control: it must record steps and must leave characters in the
    // buffer, which shows that the checks can tell the two kinds of field apart.
    for (const bool masked : {false, true})
    {
        MakeField(false);
        if (masked) EnableMask(*field, true);
        Focus();
        Type(L"hunter2");
        EXPECT_EQ(Value(), L"hunter2") << masked;
        EXPECT_EQ(History().GetNumItem() == 0, masked) << "undo steps";
        EXPECT_EQ(History().GetByteSize() == 0, masked);
        const Array<wchar_t> empty;
        SetText(Content(), empty);
        EXPECT_EQ(zeroed(GetText(Content())), masked) << "the buffer after clearing";
    }

    // Typed into a field masked after a first plain step, on a page that then closes.
    Reference<System::Window> platform(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
    Reference<RAZ::Window, false> window(new (*Strova::Detail::kStandardAllocator)
                                             RAZ::Window(*platform, Strova::Detail::gNullObject));
    MakeField(false);
    // Puts the field inside a window, so that detaching the owner later takes the field out of it
    // as a closing page would.
    owner->SetParent(*window->container);
    Focus();
    Type(L"p");
    ASSERT_GT(History().GetNumItem(), 0);
    EnableMask(*field, true);
    EXPECT_EQ(History().GetNumItem(), 0) << "what was recorded before goes";
    Type(L"ass");
    EXPECT_EQ(Value(), L"pass");
    // Taken before the detach on purpose. The address check below then shows that the field still
    // uses this very array, so the zeroes are found in the buffer that held the password and not
    // in a replacement.
    const Array<wchar_t>& text = GetText(Content());
    owner->Detach();
    EXPECT_EQ(&text, &GetText(Content())) << "the same text object";
    EXPECT_EQ(Value(), L"");
    EXPECT_TRUE(zeroed(text));
    EXPECT_EQ(History().GetNumItem(), 0);
    // The caret and selection go back to 0 along with the text; the old caret at 4 would lie past
    // its end.
    EXPECT_EQ(Selection(), (std::vector<u32>{0, 0, 0}));
    owner = Reference<RAZ::Object, false>();
    window = Reference<RAZ::Window, false>();
}

TEST_F(TextEditTest, EscapeRestoresTheActivationTextAndHandsTheFocusUp)
{
    MakeField(false, L"old");
    Focus();
    Type(L"new");
    EXPECT_EQ(Value(), L"new");
    stages.clear();
    EXPECT_TRUE(Press(System::kKeyEscape));
    EXPECT_EQ(Value(), L"old");
    // Escape gets the old text back by undoing: the three typed characters are three records, each
    // undone with its own Perform, and Cancel closes the edit in place of End.
    EXPECT_EQ(stages, (std::vector<Transaction>{kTransactionPerform, kTransactionPerform, kTransactionPerform,
                                                kTransactionCancel}));
    EXPECT_EQ(&GetDesktop().GetFocus(), owner.Get()) << "the field's parent, above its viewport";
    // A multi-line field leaves Escape to its ancestors.
    MakeField(true, L"x");
    Focus();
    EXPECT_FALSE(Press(System::kKeyEscape));
}

TEST_F(TextEditTest, ReturnCompletesASingleLineField)
{
    MakeField(false, L"a");
    int completes = 0;
    // Listens on the owner, so the event has to climb from the content through the viewport to be
    // counted.
    SetEventHandlerVoid(*owner, Strova::Key("Complete"), FnOfType<void()>([&]() { ++completes; }));
    Focus();
    EXPECT_TRUE(Press(System::kKeyReturn));
    EXPECT_EQ(completes, 1);
    // Return ends the edit by itself, and no Perform appears because the text did not change.
    EXPECT_EQ(stages, (std::vector<Transaction>{kTransactionBegin, kTransactionEnd}));
}

TEST_F(TextEditTest, TheActivationMarkerLastsOneTickAndTheUpdateCallTakesUpATextSetFromOutside)
{
    MakeField(false, L"abc");
    Focus();
    // The click that focused the field leaves the select-all.
    MouseDownMsg press(false, false);
    Content().Emit(press);
    EXPECT_EQ(Selection(), (std::vector<u32>{3, 0, 3}));
    EXPECT_EQ(ReadArgument<Core::Return>(press, Keys::kCapture, 9), Core::kMouseCaptureClick);
    // One tick of any length drops the marker, so the next click is treated as a plain one and
    // clears the selection.
    GetDesktop().clockSignal.Notify(0.01f);
    MouseDownMsg later(false, false);
    Content().Emit(later);
    EXPECT_EQ(State().selectionLength, 0) << "a click after the tick places the caret";

    // The caret blinks every half second.
    const bool visible = State().caretVisible;
    // The first 0.3 s stays short of the half second; the second brings the sum past it and the
    // caret flips.
    GetDesktop().clockSignal.Notify(0.3f);
    EXPECT_EQ(State().caretVisible, visible);
    GetDesktop().clockSignal.Notify(0.3f);
    EXPECT_NE(State().caretVisible, visible);

    SetText(Content(), A(L"x"));
    // Leaves a caret and selection that reach past the one-character text. The Update call has to
    // pull the caret back to 1 and clear the selection.
    Place(3, 0, 3);
    RAZ::Detail::CallVoid(*field->behaviour, Strova::Key("Update"));
    EXPECT_EQ(Selection(), (std::vector<u32>{1, 0, 0}));
}

// The undo record, decoded by Python from the bytes the history holds.
TEST_F(TextEditTest, UndoRecordsKeepBothSnapshotsAndCharactersPastTheBasicPlane)
{
    MakeField(false, L"a\U0001F600b");
    Focus();
    // Selects just the emoji, so the first typed character replaces it and the record has to hold
    // it in its earlier snapshot.
    Place(1, 1, 1);
    Type(L"xy");
    ASSERT_EQ(History().GetNumItem(), 2);
    // The record read here is that of the x, the first keystroke: it goes from the text with the
    // emoji to "axb".
    const Array<u8>& record = History().GetOldest()->GetNext()->GetRecord();
    Testing::TempFolder folder;
    const std::string path = folder.Path() + "/record.bin";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before Python opens it. The script below is written the same way.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(record.GetData()), record.GetSize());
    // The record is a 4-byte little-endian raw size followed by LZO data. Unpacked, it is two
    // snapshots, before and after, each a 16-bit character count, the UTF-16 units, then caret,
    // start and length. Here the first takes 2 + 8 + 6 = 16 bytes, since its three characters need
    // four units, and the second 2 + 6 + 6 = 14; the script's assert allows no bytes beyond them.
    const std::string script =
        "import lzo, struct, sys\n"
        "b = open(sys.argv[1], 'rb').read()\n"
        "raw = lzo.decompress(b[4:], False, struct.unpack('<I', b[:4])[0])\n"
        "out, at = [], 0\n"
        "def group(at):\n"
        "    n = struct.unpack_from('<H', raw, at)[0]; at += 2\n"
        "    units = []\n"
        "    for i in range(n):\n"
        "        units.append(struct.unpack_from('<H', raw, at)[0]); at += 2\n"
        "        if 0xD800 <= units[-1] < 0xDC00:\n"
        "            units.append(struct.unpack_from('<H', raw, at)[0]); at += 2\n"
        "    c, s, l = struct.unpack_from('<HHH', raw, at)\n"
        "    return (n, ' '.join('%04X' % u for u in units), c, s, l), at + 6\n"
        "g1, at = group(0)\n"
        "g2, at = group(at)\n"
        "assert at == len(raw)\n"
        "print(g1); print(g2)\n";
    const std::string scriptPath = folder.Path() + "/decode.py";
    std::ofstream(scriptPath) << script;
    // Standard error is merged into the output, so a Python traceback appears in the failure
    // message of the exit status check.
    FILE* pipe = popen(("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ASSERT_EQ(pclose(pipe), 0) << output << "(python3-lzo is needed: scripts/setup installs it)";
    // N counts characters, the emoji written as its surrogate pair.
    EXPECT_EQ(output, "(3, '0061 D83D DE00 0062', 1, 1, 1)\n(3, '0061 0078 0062', 2, 1, 0)\n");

    EXPECT_TRUE(Press(Letter('Z'), kCommand));
    EXPECT_TRUE(Press(Letter('Z'), kCommand));
    EXPECT_EQ(Value(), L"a\U0001F600b");
    EXPECT_EQ(Selection(), (std::vector<u32>{1, 1, 1}));
    EXPECT_TRUE(Press(Letter('Z'), kCommand | kShift));
    EXPECT_EQ(Value(), L"axb");
    EXPECT_TRUE(Press(Letter('Z'), kCommand));
    EXPECT_EQ(Value(), L"a\U0001F600b");
}

TEST_F(TextEditTest, TheTextStopsAtSixteenBitPositions)
{
    MakeField(false, std::wstring(65534, L'a'));
    Focus();
    // Room for exactly one more: the b brings the size to 65535, the largest a 16-bit caret can
    // reach, and the c is refused.
    Place(65534);
    Type(L"bc");
    EXPECT_EQ(GetText(Content()).GetSize(), 65535u) << "the second character does not fit";
    EXPECT_EQ(GetText(Content())[65534], L'b');
    // The text is full, so replacing two characters leaves room for two: "xy" goes in, the z is
    // cut, and the next character is the old a.
    Place(0, 0, 2);
    System::SetClipboard(A(L"xyz"));
    EXPECT_TRUE(Press(Letter('V'), kCommand));
    EXPECT_EQ(GetText(Content()).GetSize(), 65535u);
    EXPECT_EQ(W(GetText(Content())).substr(0, 3), L"xya") << "a paste is cut to what fits";

    // A longer text set from outside is shown, not edited; the edit under way still ends.
    SetText(Content(), A(std::wstring(65536, L'a')));
    stages.clear();
    GetDesktop().SetFocus(Null());
    EXPECT_EQ(stages, (std::vector<Transaction>{kTransactionEnd}));
    // The same over-long text, but present before the focus arrives: no edit starts, the caret
    // stays hidden and typing changes nothing.
    MakeField(false, std::wstring(65536, L'a'));
    Focus();
    EXPECT_FALSE(State().caretVisible);
    Type(L"b");
    EXPECT_EQ(GetText(Content()).GetSize(), 65536u);
}

TEST_F(TextEditTest, InPlaceEditingReportsChangesAndEndsOnce)
{
    Reference<RAZ::Object> label = Make();
    std::vector<std::wstring> changes, ends;
    int cancels = 0;
    auto begin = [&](const std::wstring& text) -> TextEdit&
    {
        // The callbacks are, in order, the end, each change and the cancel. They hold references
        // to the locals above, so the edit must be over before those go out of scope.
        return RAZ::Detail::BeginTextEdit(*label, *Strova::Detail::NullInstance<Style>::instance,
                                     ArrayViewOfType<const wchar_t>(text.data(), u32(text.size())),
                                     FnOfType<void(const Array<wchar_t>&)>([&](const Array<wchar_t>& t) { ends.push_back(W(t)); }),
                                     FnOfType<void(const Array<wchar_t>&)>([&](const Array<wchar_t>& t) { changes.push_back(W(t)); }),
                                     FnOfType<void()>([&]() { ++cancels; }));
    };
    {
        TextEdit& empty = begin(L"");
        EXPECT_FALSE(empty.GetContent().CheckState(kUsed));
        EXPECT_EQ(&GetDesktop().GetFocus(), &empty.GetContent());
        EXPECT_EQ(label->GetLastChild(), &empty);
        // Ends the edit and takes the field off the label, so the reference returned by begin must
        // not be used after this.
        GetDesktop().SetFocus(*label);
        EXPECT_EQ(label->GetNumChildren(), 0u) << "losing the focus ends the edit and removes the field";
        EXPECT_EQ(ends, (std::vector<std::wstring>{L""}));
    }
    ends.clear();
    TextEdit& edit = begin(L"name");
    // Escape will remove the field; this reference keeps the content alive past that point, where
    // the bare TextEdit reference would not do.
    Reference<RAZ::Object> content(&edit.GetContent());
    EXPECT_TRUE(content->CheckState(kUsed));
    Type(*content, L"x");
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"x"}));
    Type(*content, L"yz");
    changes.clear();
    KeyDownMsg escape(System::kKeyEscape, false, Flags<u8>{0});
    content->Emit(escape);
    // The text was "xyz", and each undo on the way back to "name" is reported as a change. After
    // that only the cancel callback runs, not the end one.
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"xy", L"x", L"name"}));
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(label->GetNumChildren(), 0u);
    EXPECT_EQ(&GetDesktop().GetFocus(), label.Get());
}
// An edit's end may let go of the object it was put on (a list listed again after a rename):
// the field ends cleanly all the same.
TEST_F(TextEditTest, AnEditWhoseEndLetsItsOwnerGoEndsCleanly)
{
    Reference<RAZ::Object> holder = Make();
    RAZ::Object* label = nullptr;
    {
        Reference<RAZ::Object> made = Make();
        made->SetParent(*holder);
        // Only a bare pointer is kept: once the block closes, the holder's hold on its child is
        // what keeps the label alive, so the Detach in the end callback may release it while the
        // edit is still finishing.
        label = made.Get();
    }
    int ended = 0;
    RAZ::Detail::BeginTextEdit(*label, *Strova::Detail::NullInstance<Style>::instance, ArrayViewOfType<const wchar_t>(L"name", 4),
                               FnOfType<void(const Array<wchar_t>&)>([&](const Array<wchar_t>&) { ++ended; label->Detach(); }),
                               FnOfType<void(const Array<wchar_t>&)>([](const Array<wchar_t>&) {}), FnOfType<void()>([] {}));
    GetDesktop().SetFocus(*holder);
    // Detaching the label from within the end callback must not make the edit end a second time.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(holder->GetNumChildren(), 0u);
}

// What a keystroke still allocates, each block once: the new text, and the undo record with its
// history item. The key messages as the window delivers them (press, then character) and the
// "Transaction" stage reuse their last message, the saved text and the uncompressed record
// reuse the field's buffers, and the blink's clock allocates nothing.
TEST_F(TextEditTest, TypingAllocatesOnlyTheTextAndItsRecord)
{
    constexpr u64 kText = 1, kRecord = 2;
    auto type = [&](const std::wstring& characters)
    {
        for (wchar_t c : characters)
        {
            Content().OnKeyPress(Letter('B'), false);
            Content().OnCharacter(c);
        }
    };
    // The first round pays for what the first edit of the process makes once.
    std::vector<u64> counts;
    // The first round only warms up and its count is never compared. The second and third have to
    // agree, which shows that the number of allocations does not depend on the text's length.
    for (u32 length : {1000u, 1000u, 8000u})
    {
        MakeField(false, std::wstring(length, L'a'));
        Focus();
        Place(u16(length));
        type(L"b"); // the first edit sizes the field's buffers
        const std::wstring typed(1000, L'b');
        stages.reserve(stages.size() + typed.size()); // the recording owner's own growth
        // Counting starts here, after the field, its first edit, the typed string and the room for
        // the stages have been paid for.
        Testing::AllocationGuard guard;
        type(typed);
        // Read before the expectation below, so that nothing the test framework allocates gets
        // into the count.
        counts.push_back(guard.GetCount());
        // The one edit made before the guard plus the thousand typed under it, each with its own
        // record.
        EXPECT_EQ(History().GetNumItem(), 1001);
    }
    EXPECT_EQ(counts[1], 1000 * (kText + kRecord));
    EXPECT_EQ(counts[2], counts[1]);
    int blinks = 0;
    bool shown = State().caretVisible;
    Testing::AllocationGuard guard;
    for (int i = 0; i < 10; ++i)
    {
        GetDesktop().clockSignal.Notify(0.5f);
        // Adds one for each tick on which the visibility differs from the last one seen, so an
        // allocation count of 0 cannot come from a caret that stood still.
        blinks += State().caretVisible != shown;
        shown = State().caretVisible;
    }
    EXPECT_EQ(guard.GetCount(), 0u);
    EXPECT_GE(blinks, 8) << "the caret blinks meanwhile";
}
} // namespace
