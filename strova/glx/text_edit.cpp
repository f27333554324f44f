/*
 * Turns focus, mouse and key messages into edits of a Text object, and keeps its caret, selection,
 * undo records and scroll position in step. A TextEdit is a viewport whose content object carries
 * the Text, an EditableTextState and a TextEditBehaviour; messages reach the behaviour through
 * OnMessage. Typed and pasted text, deletions and block indents run inside a TransactionScope,
 * which packs the text before and after into one undo record that DoUndoRedo later plays back.
 * Positions are 16-bit, so a text longer than kMax is not edited. Secret texts take their own
 * path: they get no undo records, and their copies are zeroed.
 */
#include "strova/glx/text_edit.h"

#include "strova/data/compression.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/data/history.h"
#include "strova/glx/call_state.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit_layer.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/osx/clipboard.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Strova::RAZ
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;
using Detail::EditLine;
using Detail::TextEditLayer;

constexpr Key kActive{"active"};
constexpr int kActivePriority = 5000;
// Names a zero-second timer that exists briefly after a single-line field is activated. While it
// is there, a press leaves the selection alone.
constexpr Key kActivationMarker{3152768013u};
constexpr Key kComplete{"Complete"};
constexpr Key kContentStyle{"content"};
// Caret, selection start and selection length are stored as u16, so lengths are checked against
// this before they are narrowed.
constexpr u32 kMax = EditableTextState::kMaxEditLength;

// Gives null when the object stores nothing under the type and key. The cast relies on the address
// carrying T's own type index, so what is found is a T.
template <class T> T* QueryStored(const RAZ::Object& object, Key key = Key())
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
    return static_cast<T*>(found);
}

RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

bool IsMultiLine(const Text& text) { return text.IsKindOf(MultiLineText::kObjectType); }

// Character classes for word movement: 0 blank, 1 word, 2 punctuation, and each line feed of
// a run a class of its own (3, 4, ...).
Array<u32> Classes(WView text)
{
    // For "ab, c" followed by two line feeds and "d" the classes are 1 1 2 0 1 3 4 1. Because
    // successive feeds differ, each empty line is a stop for word movement.
    Array<u32> classes;
    u32 feed = 2;
    for (u32 i = 0; i < text.GetSize(); ++i)
    {
        const wchar_t c = text[i];
        if (c == L'\n')
        {
            feed = (i > 0 && text[i - 1] == L'\n') ? feed + 1 : 3;
            classes.Push(feed);
            continue;
        }
        // Only ASCII letters and digits count as word characters; an accented letter falls into
        // class 2 with the punctuation.
        const bool word = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        classes.Push(c < 33 ? 0u : word ? 1u : 2u);
    }
    return classes;
}

// A word starts where the class changes to something other than blank. Position 0 is compared with
// blank, so a text that opens with a letter starts a word there. p must be below the size of the
// array.
bool IsWordStart(const Array<u32>& classes, u32 p)
{
    const u32 before = p == 0 ? 0 : classes[p - 1];
    return classes[p] != before && classes[p] != 0;
}

// Looks strictly after p and gives the end of the text when no word follows. In "ab cd", 0 leads
// to 3 and 3 leads to 5.
u32 NextWordStart(WView text, u32 p)
{
    const Array<u32> classes = Classes(text);
    for (u32 q = p + 1; q < text.GetSize(); ++q)
        if (IsWordStart(classes, q)) return q;
    return text.GetSize();
}

u32 PreviousWordStart(WView text, u32 p)
{
    const Array<u32> classes = Classes(text);
    // The decrement in the condition makes p - 1 the first index looked at, so the result lies
    // before p and p may equal the text size. In "ab cd", 5 leads to 3 and 3 leads to 0.
    for (u32 q = std::min(p, text.GetSize()); q-- > 0;)
        if (IsWordStart(classes, q)) return q;
    return 0;
}

// The index of the line holding p (the last one whose range reaches it).
u32 LineOf(const Array<EditLine>& lines, u32 p)
{
    for (u32 i = 0; i < lines.GetSize(); ++i)
        if (p <= lines[i].start + lines[i].length) return i;
    // Positions past the end count as the last line. The array needs at least one line, or the
    // subtraction would wrap.
    return lines.GetSize() - 1;
}

// The pieces are usually views into the very text being replaced, so the result is built in a
// block of its own before anything is stored.
Array<wchar_t> Joined(WView a, WView b, WView c = WView())
{
    // Sized at once: the new text is the one block this takes.
    Array<wchar_t> out(a.GetSize() + b.GetSize() + c.GetSize());
    u32 n = 0;
    for (WView v : {a, b, c})
        for (u32 i = 0; i < v.GetSize(); ++i)
            out[n++] = v[i];
    return out;
}

// What a single-line field takes of a pasted text: line breaks at its ends go (a line copied
// with its end), and each one inside becomes a space, since the field shows one line only.
Array<wchar_t> OneLine(WView text)
{
    const auto isBreak = [](wchar_t c) { return c == L'\n' || c == L'\r'; };
    u32 begin = 0, end = text.GetSize();
    while (begin < end && isBreak(text[begin]))
        ++begin;
    while (end > begin && isBreak(text[end - 1]))
        --end;
    Array<wchar_t> out;
    for (u32 i = begin; i < end; ++i)
    {
        if (!isBreak(text[i]))
        {
            out.Push(text[i]);
            continue;
        }
        // Reading i + 1 stays in range: the trimming above left a character that is no break at
        // the end, so a break is followed by something. CR LF gives one space, two LFs give two.
        if (text[i] == L'\r' && text[i + 1] == L'\n') ++i;
        out.Push(L' ');
    }
    return out;
}

// Overwrites the elements before clearing, since afterwards the array no longer tells how many
// there were.
template <class T> void Zero(Array<T>& bytes)
{
    if (!bytes.Empty()) std::memset(bytes.GetData(), 0, sizeof(T) * bytes.GetSize());
    bytes.Clear();
}

// The bytes WriteGroup writes for the text.
u32 GroupSize(const Array<wchar_t>& text)
{
    // Two bytes hold the count, each UTF-16 unit takes two and the three positions take six: "ab"
    // needs 2 + 4 + 6 = 12. This must change together with WriteGroup.
    u32 units = 0;
    for (wchar_t c : text)
        units += static_cast<u32>(c) > 0xFFFF && static_cast<u32>(c) <= 0x10FFFF ? 2 : 1;
    return 2 + 2 * units + 6;
}

// Undo records keep each character as UTF-16, so characters past U+FFFF survive; the count
// is of characters.
void WriteGroup(Data::Encoder& e, const Array<wchar_t>& text, u16 caret, u16 start, u16 length)
{
    e.Append(static_cast<u16>(text.GetSize()));
    for (wchar_t c : text)
    {
        const u32 v = static_cast<u32>(c);
        if (v > 0xFFFF && v <= 0x10FFFF)
        {
            // Splits the character into a surrogate pair. For U+1F600 the remainder is 0xF600,
            // whose upper bits give 0xD83D and whose lower ten give 0xDE00.
            e.Append(static_cast<u16>(0xD800 + ((v - 0x10000) >> 10)));
            e.Append(static_cast<u16>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        }
        else
            e.Append(static_cast<u16>(v));
    }
    e.Append(caret);
    e.Append(start);
    e.Append(length);
}

// One side of an undo record: a text with the caret and selection that belonged to it.
struct Group
{
    Array<wchar_t> text;
    u16 caret = 0, start = 0, length = 0;
};

// Reads back what WriteGroup wrote, in the same order. The loop also stops once the decoder has
// failed, so a short record does not run on to the full count. The caller has to check HasFailed
// before using the result.
Group ReadGroup(Data::Decoder& d)
{
    Group g;
    const u32 n = d.Read<u16>();
    for (u32 i = 0; i < n && !d.HasFailed(); ++i)
    {
        u32 v = d.Read<u16>();
        if (v >= 0xD800 && v < 0xDC00 && d.GetRemaining() >= 2)
        {
            // Looks at the next unit without consuming it. If it is not a low surrogate, it stays
            // in the stream as a character of its own and the high one is kept as it is, so the
            // character count still holds.
            const u16 low = static_cast<u16>(d.GetCursor()[0] | (d.GetCursor()[1] << 8));
            if (low >= 0xDC00 && low < 0xE000)
            {
                d.Read<u16>();
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        g.text.Push(static_cast<wchar_t>(v));
    }
    g.caret = d.Read<u16>();
    g.start = d.Read<u16>();
    g.length = d.Read<u16>();
    return g;
}
} // namespace

// The editing behaviour of a text-carrying object. Reached through its messages and calls.
class TextEditBehaviour final : public Detail::AbstractBehaviour, public Data::History
{
public:
    static const ObjectClass kObjectType;

    // Whatever a step changes of the text makes one undo record when the outermost scope ends.
    class TransactionScope
    {
    public:
        // What the outermost scope saw, kept by the behaviour between steps so that a
        // keystroke reuses the buffers of the last one.
        struct State
        {
            Array<wchar_t> text;
            u16 caret = 0;
            Tuple<u16, u16> selection;
            // How many scopes are open. The first one in takes the copy and the last one out
            // compares and records.
            s32 count = 0;
            Array<u8> record;
        };

        explicit TransactionScope(TextEditBehaviour& owner);
        ~TransactionScope();
        TransactionScope(const TransactionScope&) = delete;
        TransactionScope& operator=(const TransactionScope&) = delete;

    private:
        TextEditBehaviour& m_behaviour;
    };

    // The behaviour holds references to the text and the state, so both live at least as long as
    // it does, even if the host stores others later.
    TextEditBehaviour(RAZ::Object& host, Text& edited, EditableTextState& editState)
        : AbstractBehaviour(kTextEditBehaviourKey, host), text(&edited), state(&editState)
    {
        m_class = &kObjectType;
    }
    ~TextEditBehaviour() override = default;

    void OnGetProperty2(Address address, void* value) override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnUndo(Data::Decoder& record) override { DoUndoRedo(record, false); }
    void OnRedo(Data::Decoder& record) override { DoUndoRedo(record, true); }

    void Activate();
    void Deactivate(bool cancel);
    void SetCaret(u32 position, bool extend);
    bool ClearSelection();
    void Insert(WView characters);
    void BlockInsert(WView prefix, bool remove);
    void Reveal();
    u32 GetCharacterAtPoint();
    void DoUndoRedo(Data::Decoder& record, bool redo);
    bool Secret() const { return text->secret; }
    // Zeroes what the behaviour keeps of the text: the copy of a step and the undo records.
    void ForgetCopies();
    // Zeroes the text too.
    void Wipe();

    Reference<Text> text;
    Reference<EditableTextState> state;
    bool tabIndent = false;

    // Where the selection of the current mouse drag is anchored. It is shared by all fields and
    // set again by each plain or Shift press.
    static u32 st_dragstart;
    // Non-zero after a Command shortcut was handled, so the character message that follows the key
    // is not typed into the text. The next key down clears it.
    static u8 st_charflags;

private:
    RAZ::Object& Host() const { return *host; }
    const Array<wchar_t>& Value() const { return text->value; }
    u32 Length() const { return text->value.GetSize(); }
    bool Editable() const { return Length() <= kMax; }
    void SetState(Key stateKey, int priority, bool on);
    void MarkUsed() { SetState(kUsed, kUsedPriority, Length() != 0); }
    // Sets the text and then, for a secret, zeroes the working array it came from.
    void Store(Array<wchar_t>&& value)
    {
        text->SetValue(value);
        if (Secret()) Zero(value);
    }

    TransactionScope::State m_scope;
    void SetInputMode(u32 mode);
    bool OnKeyDown(System::KeyCode code, u8 modifiers);
    void SelectAll();
    void CopySelection();
};

const ObjectClass TextEditBehaviour::kObjectType(&Detail::AbstractBehaviour::kObjectType,
                                                 &RunTimeTypeIndex<TextEditBehaviour>::value, "TextEditBehaviour",
                                                 Key("TextEditBehaviour"));
u32 TextEditBehaviour::st_dragstart = 0;
u8 TextEditBehaviour::st_charflags = 0;

TextEditBehaviour::TransactionScope::TransactionScope(TextEditBehaviour& owner) : m_behaviour(owner)
{
    State& state = owner.m_scope;
    // Inner scopes only count. A paste over a selection opens three, for the paste, the insertion
    // and the deletion, and still makes one undo step that restores the replaced text.
    if (state.count++ != 0) return;
    // Room to spare, so that typing on does not outgrow the copy at every keystroke.
    const u32 length = owner.Length();
    if (state.text.GetCapacity() < length) state.text.Reserve(Array<u8>::CalculateExpandedCapacity(length));
    state.text = owner.Value();
    state.caret = owner.state->caret;
    state.selection = Tuple<u16, u16>(owner.state->selectionStart, owner.state->selectionLength);
}

TextEditBehaviour::TransactionScope::~TransactionScope()
{
    TextEditBehaviour& b = m_behaviour;
    State& state = b.m_scope;
    if (--state.count != 0) return;
    RAZ::Object& host = b.Host();
    const Array<wchar_t>& now = b.Value();
    const Array<wchar_t>& saved = state.text;
    // Compares contents, so a step that ends with the same text leaves no record and notifies
    // nobody, whatever calls it made in between.
    const bool changed = now.GetSize() != saved.GetSize() || !std::equal(now.begin(), now.end(), saved.begin());
    // A secret is not kept in undo records, nor in the copy taken for this step.
    if (changed && b.Secret())
        Detail::PerformTransaction(host, 0);
    else if (changed)
    {
        // Listeners are told before the record is written. "now" refers to the live value, so a
        // change made by a listener here is part of the recorded result.
        Detail::PerformTransaction(host, 0);
        Array<u8>& bytes = state.record;
        bytes.Clear();
        const u32 size = GroupSize(saved) + GroupSize(now);
        if (bytes.GetCapacity() < size) bytes.DoAllocate<true>(size);
        Data::Encoder e(bytes);
        // The earlier state goes first and the new one second. DoUndoRedo depends on that order to
        // tell undo from redo.
        WriteGroup(e, saved, state.caret, state.selection.Get<0>(), state.selection.Get<1>());
        const EditableTextState& s = *b.state;
        WriteGroup(e, now, s.caret, s.selectionStart, s.selectionLength);
        b.Append(Data::Compress(*Data::kLZO, bytes.GetView()));
    }
    if (b.Secret()) Zero(state.text);
    b.MarkUsed();
    host.Accommodate();
}

void TextEditBehaviour::SetState(Key stateKey, int priority, bool on)
{
    RAZ::Object& h = Host();
    auto apply = [&](RAZ::Object& o)
    {
        if (on)
            o.SetState(stateKey, priority);
        else
            o.ClearState(stateKey);
    };
    // Looks for the nearest viewport, starting at the host itself, and gives it the state too if
    // the host is its content. That lets the frame around a field show the same state as the text;
    // a viewport that merely contains the host further up is left alone.
    for (RAZ::Object* o = &h; o != &NullWidget(); o = &o->GetParent())
        if (o->IsKindOf(ViewPort::kObjectType))
        {
            if (&static_cast<ViewPort*>(o)->GetContent() == &h) apply(*o);
            break;
        }
    apply(h);
}

// Activate asks for mode 2 and Deactivate for mode 1. A host without a window is skipped, since
// there is no system window to tell.
void TextEditBehaviour::SetInputMode(u32 mode)
{
    RAZ::Object& h = Host();
    if (h.HasWindow()) h.GetWindow().system.SetInputMode(static_cast<System::WindowInput>(mode));
}

// May run again while the field is active, as key downs, presses and insertions all call it. The
// repeated calls restart the blink and bring the positions back into range.
void TextEditBehaviour::Activate()
{
    if (!Editable()) return;
    RAZ::Object& h = Host();
    // A running blink restarts its phase; typing makes no new timer per key.
    if (Detail::Timer* blink = QueryStored<Detail::Timer>(h))
        blink->remaining = blink->period;
    else
    {
        // The timer keeps the behaviour alive through this reference until Deactivate stops it
        // under the same default key.
        Reference<TextEditBehaviour> self(this);
        Detail::StartTimer(h, 0.5f,
                           FnOfType<void()>(
                               [self]()
                               {
                                   self->state->caretVisible = !self->state->caretVisible;
                                   self->Host().Realign();
                               }),
                           Key());
    }
    EditableTextState& s = *state;
    s.caretVisible = true;
    s.active = true;
    const u32 n = Length();
    // The text may have been changed from outside since the last edit. With start 8 and length 4,
    // a text cut to 6 characters gives start 6 and length 0. The start has to be limited before
    // the length, which is measured from it.
    s.caret = static_cast<u16>(std::min<u32>(s.caret, n));
    s.selectionStart = static_cast<u16>(std::min<u32>(s.selectionStart, n));
    s.selectionLength = static_cast<u16>(std::min<u32>(s.selectionLength, n - s.selectionStart));
    h.Realign();
    SetState(kActive, kActivePriority, true);
    if (Detail::BeginTransaction(h, 0) && !s.multiLine)
    {
        // Entering a single-line field selects its whole text. The marker timer started here
        // removes itself when it fires, and until then OnMessage does not let the activating press
        // replace the selection with a caret.
        SelectAll();
        // A weak reference, so the pending timer does not keep the object alive.
        Strova::Detail::WeakReference<RAZ::Object> marked(h);
        Detail::StartTimer(
            h, 0.0f, FnOfType<void()>([marked]() { Detail::StopTimer(*marked, kActivationMarker); }), kActivationMarker);
    }
    SetInputMode(2);
}

// Ends editing, whether the edit is kept or cancelled. It also runs for a text that has grown too
// long to edit, which is why the caret is limited to kMax.
void TextEditBehaviour::Deactivate(bool cancel)
{
    RAZ::Object& h = Host();
    Detail::StopTimer(h, Key());
    EditableTextState& s = *state;
    s.caretVisible = false;
    s.active = false;
    if (!s.multiLine)
    {
        s.caret = static_cast<u16>(std::min(Length(), kMax));
        s.selectionStart = 0;
        s.selectionLength = 0;
        Reset();
    }
    h.Realign();
    SetState(kActive, kActivePriority, false);
    SetInputMode(1);
    // Comes after the state has been made inactive because listeners may react at once; the one in
    // BeginTextEdit detaches the field.
    Detail::EndTransaction(h, cancel);
    // A field without the focus keeps no copies of its text.
    if (m_scope.count == 0) m_scope = TransactionScope::State();
}

void TextEditBehaviour::ForgetCopies()
{
    Zero(m_scope.text);
    Zero(m_scope.record);
    Data::History::Wipe();
}

// The positions go to 0 together with the text, since they would otherwise point past its end.
void TextEditBehaviour::Wipe()
{
    text->Wipe();
    ForgetCopies();
    EditableTextState& s = *state;
    s.caret = 0;
    s.selectionStart = 0;
    s.selectionLength = 0;
    MarkUsed();
}

void TextEditBehaviour::SelectAll()
{
    EditableTextState& s = *state;
    s.caret = static_cast<u16>(Length());
    s.selectionStart = 0;
    s.selectionLength = static_cast<u16>(Length());
    Host().Realign();
}

// Moves the caret and, with extend, the selection. The choice depends on p alone: from a selection
// of 3 to 7, p = 9 gives 3 to 9 and p = 1 gives 1 to 7.
void TextEditBehaviour::SetCaret(u32 p, bool extend)
{
    EditableTextState& s = *state;
    p = std::min(p, Length());
    if (!extend)
    {
        s.selectionStart = 0;
        s.selectionLength = 0;
    }
    else if (s.selectionLength != 0)
    {
        if (s.selectionStart < p)
            s.selectionLength = static_cast<u16>(p - s.selectionStart);
        else
        {
            const u32 end = s.selectionStart + s.selectionLength;
            s.selectionStart = static_cast<u16>(p);
            s.selectionLength = static_cast<u16>(end - p);
        }
    }
    else
    {
        // With nothing selected yet, the old caret is the anchor, so this has to run before the
        // caret is overwritten below.
        s.selectionStart = static_cast<u16>(std::min<u32>(p, s.caret));
        s.selectionLength = static_cast<u16>(std::max<u32>(p, s.caret) - s.selectionStart);
    }
    s.caret = static_cast<u16>(p);
    Reveal();
    Host().Realign();
}

// Tells whether there was anything to delete; Backspace and Delete fall back on a single character
// when there was not. In "hello" with 1 to 4 selected it leaves "ho" and the caret at 1.
bool TextEditBehaviour::ClearSelection()
{
    EditableTextState& s = *state;
    if (s.selectionLength == 0) return false;
    TransactionScope scope(*this);
    const WView v = Value().GetView();
    const u32 start = std::min<u32>(s.selectionStart, v.GetSize());
    const u32 end = std::min<u32>(start + s.selectionLength, v.GetSize());
    s.selectionLength = 0;
    s.caret = static_cast<u16>(start);
    SetText(Host(), Joined(v.Sub(0, start), v.Sub(end, v.GetSize() - end)));
    return true;
}

void TextEditBehaviour::Insert(WView characters)
{
    TransactionScope scope(*this);
    // Comes before the room is measured and the view is taken: the deletion frees room and
    // replaces the array that the view would point into.
    ClearSelection();
    // Positions are 16-bit: what does not fit is left out.
    const u32 room = kMax - std::min(Length(), kMax);
    characters = characters.Sub(0, std::min(room, characters.GetSize()));
    EditableTextState& s = *state;
    const WView v = Value().GetView();
    const u32 at = std::min<u32>(s.caret, v.GetSize());
    const u32 before = v.GetSize();
    Array<wchar_t> joined = Joined(v.Sub(0, at), characters, v.Sub(at, v.GetSize() - at));
    text->SetValue(std::move(joined));
    // A multi-line text drops the CRs of what was inserted.
    s.caret = static_cast<u16>(at + (Length() - before));
    Host().Accommodate();
    Reveal();
    Activate();
}

// Adds or removes a prefix at the start of each selected line. With no selection it works at the
// caret itself, and a selection within one line changes nothing.
void TextEditBehaviour::BlockInsert(WView prefix, bool remove)
{
    EditableTextState& s = *state;
    const u32 n = prefix.GetSize();
    const WView v = Value().GetView();
    // The length test comes first and keeps the comparison inside the text.
    auto startsWith = [&](u32 at) { return at + n <= v.GetSize() && std::equal(prefix.begin(), prefix.end(), v.begin() + at); };
    if (s.selectionLength == 0)
    {
        TransactionScope scope(*this);
        const u32 at = std::min<u32>(s.caret, v.GetSize());
        if (remove)
        {
            if (startsWith(at)) Store(Joined(v.Sub(0, at), v.Sub(at + n, v.GetSize() - at - n)));
        }
        else if (Length() + n <= kMax)
        {
            Store(Joined(v.Sub(0, at), prefix, v.Sub(at, v.GetSize() - at)));
            s.caret = static_cast<u16>(at + n);
        }
        return;
    }
    const Array<EditLine> lines = Detail::SplitEditLines(v);
    const u32 end = s.selectionStart + s.selectionLength;
    const u32 first = LineOf(lines, s.selectionStart);
    const u32 last = LineOf(lines, end);
    if (first == last) return;
    TransactionScope scope(*this);
    // A selection that ends right at the start of a line does not include it. With lines "ab" and
    // "cd", a selection of 0 to 3 changes the first line only.
    const u32 through = end > lines[last].start ? last : last - 1;
    Array<wchar_t> out;
    // How far the old text has been dealt with. Advancing it without pushing anything is how a
    // prefix is removed.
    u32 copied = 0;
    s32 length = s.selectionLength;
    for (u32 i = first; i <= through; ++i)
    {
        const u32 at = lines[i].start;
        for (; copied < at; ++copied)
            out.Push(v[copied]);
        if (remove)
        {
            if (startsWith(at))
            {
                copied += n;
                length -= static_cast<s32>(n);
            }
        }
        else if (out.GetSize() + (v.GetSize() - copied) + n <= kMax)
        {
            for (u32 k = 0; k < n; ++k)
                out.Push(prefix[k]);
            length += static_cast<s32>(n);
        }
    }
    for (; copied < v.GetSize(); ++copied)
        out.Push(v[copied]);
    s.selectionLength = static_cast<u16>(std::max(0, length));
    s.caret = static_cast<u16>(std::min<u32>(s.selectionStart, out.GetSize()));
    Store(std::move(out));
}

// Scrolls the nearest enclosing viewport so that the caret is visible. It reads the caret from the
// state, so callers set that first.
void TextEditBehaviour::Reveal()
{
    RAZ::Object& h = Host();
    const TextEditLayer* layer = TextEditLayer::Find(h);
    if (!layer || !QueryStored<ViewCoordinates>(h)) return;
    ViewPort* viewport = nullptr;
    for (RAZ::Object* o = &h.GetParent(); o != &NullWidget() && !viewport; o = &o->GetParent())
        if (o->IsKindOf(ViewPort::kObjectType)) viewport = static_cast<ViewPort*>(o);
    if (!viewport) return;
    // A text changed since the last layout (typing at its end) has not yet grown the view's
    // range, which would stop the scroll short of the caret: measure it now.
    if (h.dirty & Core::kDirtyMeasure) Detail::UpdateNow(*viewport);
    const WView shown = TextEditLayer::Shown(h, Value());
    const Array<EditLine> lines = Detail::SplitEditLines(shown);
    const u32 caret = std::min<u32>(state->caret, shown.GetSize());
    const u32 i = LineOf(lines, caret);
    // The width of the shown text from the start of the line to the caret. A masked text has to be
    // measured as it is shown, or the caret would be looked for in the wrong place.
    const float x = layer->properties.indent.left +
                    layer->properties.font->GetTextWidth(shown.Sub(lines[i].start, caret - std::min(caret, lines[i].start)));
    const float y = layer->properties.indent.top + static_cast<float>(i) * layer->GetStep();
    const ViewCoordinates& view = viewport->GetView();
    const float position[2] = {x, y};
    const float offset[2] = {view.GetOffset().x, view.GetOffset().y};
    const float range[2] = {view.GetViewRange().width, view.GetViewRange().height};
    const float max[2] = {view.GetMaxRange().width, view.GetMaxRange().height};
    for (u32 a = 0; a < 2; ++a)
    {
        const float p = position[a], o = offset[a], r = range[a];
        if (o < p && p < o + r) continue;
        // Leaves 32 pixels between the caret and the edge it crossed. With offset 0 and range 100,
        // a caret at 150 gives 82 and appears at 68. In a view narrower than 32 the last term
        // takes the excess back: at range 20 the target is the caret's own position.
        const float target = p <= o ? p - 32.0f : p + 32.0f - r + std::min(0.0f, r - 32.0f);
        viewport->StartScroll(a == 1, std::clamp(target, 0.0f, std::max(0.0f, max[a] - r)));
    }
}

// Gives the position in front of the character under the pointer. With characters 10 wide, x = 25
// gives 2; past the end of the line it gives the line's end, and below the last line the end of
// the text. Indexes into the shown text are used as indexes into the value, so the two must
// correspond one to one.
u32 TextEditBehaviour::GetCharacterAtPoint()
{
    RAZ::Object& h = Host();
    const TextEditLayer* layer = TextEditLayer::Find(h);
    if (!layer) return 0;
    const Point pointer = GetMousePosition(h);
    const WView shown = TextEditLayer::Shown(h, Value());
    const Array<EditLine> lines = Detail::SplitEditLines(shown);
    const Point origin = layer->GetOrigin(h.size, shown, state->multiLine);
    const Detail::Font& font = *layer->properties.font;
    const float step = layer->GetStep();
    float bottom = origin.y - font.GetHeightAndTail().Get<0>() + step;
    u32 i = 0;
    while (pointer.y >= bottom)
    {
        if (++i == lines.GetSize()) return Length();
        bottom += step;
    }
    const EditLine& line = lines[i];
    // The first k whose first k characters end past the pointer. Measuring each prefix whole made
    // a click on a long line quadratic; the widths are summed a character at a time instead (what
    // our fonts measure), and the k found is checked against whole measures, so a font whose
    // widths are not such sums still gets the first k.
    const auto past = [&](u32 k) { return pointer.x < origin.x + font.GetTextWidth(shown.Sub(line.start, k)); };
    u32 k = 1;
    float sum = 0.0f;
    for (; k <= line.length; ++k)
    {
        sum += font.GetTextWidth(shown.Sub(line.start + k - 1, 1));
        if (pointer.x < origin.x + sum) break;
    }
    // Steps back while a shorter prefix, measured whole, already passes the pointer; the next loop
    // steps forward where the sum ran ahead of the whole measure.
    while (k > 1 && past(k - 1))
        --k;
    while (k <= line.length && !past(k))
        ++k;
    return line.start + k - 1;
}

// Both directions use the same record: undo takes the first group, redo reads past it to the
// second.
void TextEditBehaviour::DoUndoRedo(Data::Decoder& record, bool redo)
{
    const Array<u8> bytes = Data::Decompress(*Data::kLZO, ArrayViewOfType<const u8>(record.GetCursor(), record.GetRemaining()));
    Data::Decoder d(bytes.GetView());
    Group g = ReadGroup(d);
    if (redo) g = ReadGroup(d);
    // Checked before anything is stored, so a record that cannot be read leaves the text and the
    // caret as they were.
    if (d.HasFailed()) return;
    EditableTextState& s = *state;
    // No TransactionScope here, since playing a record back must not make a new one. The layout
    // request and the notification that a scope would give therefore follow by hand.
    Store(std::move(g.text));
    const u32 n = Length();
    s.caret = static_cast<u16>(std::min<u32>(g.caret, n));
    s.selectionStart = static_cast<u16>(std::min<u32>(g.start, n));
    s.selectionLength = static_cast<u16>(std::min<u32>(g.length, n - s.selectionStart));
    RAZ::Object& h = Host();
    h.Accommodate();
    Detail::PerformTransaction(h, 0);
}

void TextEditBehaviour::CopySelection()
{
    const EditableTextState& s = *state;
    const WView v = Value().GetView();
    const u32 start = std::min<u32>(s.selectionStart, v.GetSize());
    const u32 n = std::min<u32>(s.selectionLength, v.GetSize() - start);
    System::SetClipboard(Array<wchar_t>(v.Sub(start, n)));
}

// Answers calls made through the property interface. The type index stands for the call's
// signature, so matching it is what makes the casts of value valid; the key then picks the call.
// Without a text layer the geometry calls leave the result untouched.
void TextEditBehaviour::OnGetProperty2(Address address, void* value)
{
    const Key key = address.GetKey();
    const u32 type = address.GetTypeIndex();
    RAZ::Object& h = Host();
    const TextEditLayer* layer = TextEditLayer::Find(h);
    if (type == Data::Detail::TypeIndexOf<Detail::CallState<void>>() && key == Key("Update"))
    {
        EditableTextState& s = *state;
        // A caret within the limits stays where it is while the selection is dropped, since its
        // range may no longer mean anything in the changed text.
        s.caret = static_cast<u16>(std::min<u32>(s.caret, std::min(Length(), kMax)));
        s.selectionStart = 0;
        s.selectionLength = 0;
        MarkUsed();
    }
    else if (type == Data::Detail::TypeIndexOf<Detail::CallState<void>>() && key == Key("Reveal"))
        Reveal();
    else if (type == Data::Detail::TypeIndexOf<Detail::CallState<void, bool>>() && key == kTabIndentCall)
        tabIndent = static_cast<Detail::CallState<void, bool>*>(value)->arguments.Get<0>();
    else if (type == Data::Detail::TypeIndexOf<Detail::CallState<Tuple<float, float>, u32>>() && key == Key("line"))
    {
        if (!layer) return;
        auto& call = *static_cast<Detail::CallState<Tuple<float, float>, u32>*>(value);
        const float i = static_cast<float>(call.arguments.Get<0>());
        call.result = Tuple<float, float>(layer->properties.indent.top + i * layer->GetStep(), layer->properties.lineHeight);
    }
    else if (type == Data::Detail::TypeIndexOf<Detail::CallState<Rect, u16, u16>>() && key == Key("highlight"))
    {
        if (!layer) return;
        auto& call = *static_cast<Detail::CallState<Rect, u16, u16>*>(value);
        // The first argument alone picks the line; the rectangle covers that line's full step.
        const u32 i = LineOf(Detail::SplitEditLines(Value().GetView()), call.arguments.Get<0>());
        call.result = Rect(0.0f, layer->properties.indent.top + static_cast<float>(i) * layer->GetStep(), 1.0f, layer->GetStep());
    }
}

bool TextEditBehaviour::OnMessage(RAZ::Object&, Msg& message)
{
    const Key key = message.key;
    EditableTextState& s = *state;
    // An edit ends however long the text has grown meanwhile.
    if (key == Keys::kLoseFocus)
    {
        Deactivate(false);
        return true;
    }
    // A text too long for 16-bit positions is shown, not edited.
    if (!Editable()) return false;
    if (key == Keys::kFocus)
    {
        Activate();
        return true;
    }
    if (key == Keys::kMouseUp) return true;
    if (key == Keys::kMouseDown)
    {
        // Comes before the branches because activation may leave the marker timer that one of them
        // looks for.
        Activate();
        RAZ::Object& h = Host();
        if (ReadArgument<bool>(message, Keys::kDbl, false))
        {
            // The caret still stands where the first click put it. In "ab cd ef" with the caret at
            // 4, it jumps to 6, the next word start, and is then extended back to 3, which selects
            // "cd" and the blank after it.
            const u32 c = s.caret;
            const WView v = Value().GetView();
            s.selectionLength = 0;
            s.caret = static_cast<u16>(NextWordStart(v, c));
            Reveal();
            h.Realign();
            SetCaret(PreviousWordStart(v, c), true);
            EnableCapture(message, false, false);
        }
        else if (Strova::Object* marker = nullptr; (h.OnQueryObject(Address(Data::Detail::TypeIndexOf<Detail::Timer>(), kActivationMarker), marker), marker))
            EnableCapture(message, false, false);
        else if (System::GetModifierKeys() & System::kModifierShift)
        {
            // A Shift press keeps the existing start as the anchor, or the caret if nothing is
            // selected, so a drag that follows extends from there.
            st_dragstart = s.selectionLength ? s.selectionStart : s.caret;
            SetCaret(GetCharacterAtPoint(), true);
        }
        else
        {
            s.selectionLength = 0;
            s.caret = static_cast<u16>(GetCharacterAtPoint());
            Reveal();
            h.Realign();
            st_dragstart = s.caret;
        }
        return true;
    }
    if (key == Keys::kMouseDrag)
    {
        if (!FindArgument<Point>(message, Keys::kDelta)) return false;
        const u32 p = GetCharacterAtPoint();
        // The text may have become shorter since the press, so the anchor is limited again.
        const u32 a = std::min(st_dragstart, Length());
        // Dragging works in both directions: with the anchor at 5 and the pointer at 2 the
        // selection is 2 to 5. The caret goes to its upper end either way.
        s.selectionStart = static_cast<u16>(std::min(a, p));
        s.selectionLength = static_cast<u16>(std::max(a, p) - s.selectionStart);
        s.caret = static_cast<u16>(std::max(a, p));
        Host().Realign();
        return true;
    }
    if (key == Keys::kKeyCharacter)
    {
        const wchar_t c = ReadArgument<wchar_t>(message, Keys::kCharacter, 0);
        if (c == 0) return false;
        // Control characters below 32 are consumed but not inserted; Return, Tab and Backspace do
        // their work on key down.
        if (!st_charflags && c >= 32) Insert(WView(&c, 1));
        return true;
    }
    if (key == Keys::kKeyDown)
    {
        Activate();
        const u8 modifiers = ReadArgument<Flags<u8>>(message, Keys::kModifiers, Flags<u8>()).value;
        st_charflags = 0;
        return OnKeyDown(ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::kKeyNone), modifiers);
    }
    return false;
}

// A result of false leaves the key to others, such as ancestors and hot keys; true consumes it
// even where nothing changed.
bool TextEditBehaviour::OnKeyDown(System::KeyCode code, u8 modifiers)
{
    using namespace System;
    EditableTextState& s = *state;
    const bool shift = modifiers & kModifierShift;
    const bool option = modifiers & kModifierOption;
    const bool command = modifiers & kModifierCommand;
    const bool multi = s.multiLine;
    RAZ::Object& h = Host();
    auto lines = [&]() { return Detail::SplitEditLines(Value().GetView()); };
    switch (code)
    {
    case kKeyPageUp:
    case kKeyPageDown:
        return false;
    case kKeyTab:
        // Tab indents only in a multi-line text that has asked for it through the tab indent call;
        // elsewhere it is passed on.
        if (option || command || !(tabIndent && multi)) return false;
        BlockInsert(WView(L"\t", 1), shift);
        return true;
    case kKeyReturn:
        if (option) return false;
        if (!multi || command)
        {
            Event::Emit(h, kComplete, Data::Dynamic());
            Deactivate(false);
            return true;
        }
        {
            const Array<EditLine> ls = lines();
            const EditLine& line = ls[LineOf(ls, s.caret)];
            const u32 column = s.caret - line.start;
            u32 tabs = 0;
            while (tabs < line.length && Value()[line.start + tabs] == L'\t') ++tabs;
            Array<wchar_t> inserted;
            inserted.Push(L'\n');
            // The new line repeats the leading tabs of the current one, but no more than stand
            // before the caret. With two leading tabs, a caret at column 1 carries one over and a
            // caret at column 4 both.
            for (u32 k = 0; k < std::min(tabs, column); ++k)
                inserted.Push(L'\t');
            Insert(inserted.GetView());
        }
        return true;
    case kKeyEscape:
    {
        if (option || multi) return false;
        // Keeps the behaviour alive to the end of the case, since cancelling may let a listener
        // detach the field.
        Reference<TextEditBehaviour> self(this);
        // Undoing every record takes the text back to what it was when the history began.
        while (CanUndo())
            Undo();
        s.caret = 0;
        s.selectionStart = 0;
        s.selectionLength = 0;
        // Collected before Deactivate, because a cancel listener may detach the field and the way
        // up would be lost. The references are weak so that ancestors destroyed meanwhile can be
        // skipped.
        Array<Strova::Detail::WeakReference<RAZ::Object>> ancestors;
        RAZ::Object* from = &h.GetParent();
        for (RAZ::Object* o = &h; o != &NullWidget(); o = &o->GetParent())
            if (o->IsKindOf(ViewPort::kObjectType))
            {
                // When the host is a viewport's content, the search starts above that viewport, so
                // focus does not land on the field's own frame.
                if (&static_cast<ViewPort*>(o)->GetContent() == &h) from = &o->GetParent();
                break;
            }
        for (RAZ::Object* o = from; o != &NullWidget(); o = &o->GetParent())
            ancestors.Push(Strova::Detail::WeakReference<RAZ::Object>(*o));
        Deactivate(true);
        for (Strova::Detail::WeakReference<RAZ::Object>& a : ancestors)
            if (&*a != &NullWidget())
            {
                Core::desktop->SetFocus(*a);
                break;
            }
        return true;
    }
    case kKeyBackspace:
        if (option) return false;
        {
            TransactionScope scope(*this);
            if (!ClearSelection() && s.caret > 0)
            {
                const WView v = Value().GetView();
                const u32 at = s.caret;
                // Set before the text is shortened, so the caret is already in range when SetText
                // runs.
                s.caret = static_cast<u16>(at - 1);
                SetText(h, Joined(v.Sub(0, at - 1), v.Sub(at, v.GetSize() - at)));
            }
        }
        return true;
    case kKeyDelete:
        if (option) return false;
        {
            TransactionScope scope(*this);
            if (!ClearSelection())
            {
                const WView v = Value().GetView();
                const u32 at = std::min<u32>(s.caret, v.GetSize());
                if (command)
                {
                    const u32 to = NextWordStart(v, at);
                    if (to > at) SetText(h, Joined(v.Sub(0, at), v.Sub(to, v.GetSize() - to)));
                }
                else if (shift && multi)
                {
                    const Array<EditLine> ls = lines();
                    const EditLine& line = ls[LineOf(ls, at)];
                    s.caret = static_cast<u16>(line.start);
                    // Cuts up to the start of the following line, so the line feed goes with the
                    // line.
                    SetText(h, Joined(v.Sub(0, line.start), v.Sub(line.next, v.GetSize() - line.next)));
                }
                else if (at < v.GetSize())
                    SetText(h, Joined(v.Sub(0, at), v.Sub(at + 1, v.GetSize() - at - 1)));
            }
        }
        return true;
    case kKeyHome:
    case kKeyEnd:
    {
        if (option) return false;
        const bool home = code == kKeyHome;
        u32 to = home ? 0 : Length();
        if (!command)
        {
            // Without Command the keys go to the ends of the current line. Its length leaves out
            // the line feed, so End stops in front of it.
            const Array<EditLine> ls = lines();
            const EditLine& line = ls[LineOf(ls, s.caret)];
            to = home ? line.start : line.start + line.length;
        }
        SetCaret(to, shift);
        return true;
    }
    case kKeyUp:
    case kKeyDown:
    {
        if (!multi) return false;
        const Array<EditLine> ls = lines();
        const u32 i = LineOf(ls, s.caret);
        const bool up = code == kKeyUp;
        if ((up && i == 0) || (!up && i + 1 == ls.GetSize())) return true;
        const EditLine& target = ls[up ? i - 1 : i + 1];
        // The column is taken from the caret each time and cut to the target line's length. From
        // column 8, a line of 3 characters gives column 3, and the next step starts from there.
        SetCaret(target.start + std::min(s.caret - ls[i].start, target.length), shift);
        return true;
    }
    case kKeyLeft:
        if (option)
            SetCaret(PreviousWordStart(Value().GetView(), s.caret), shift);
        else if (command)
            return false;
        else
            SetCaret(s.caret > 0 ? s.caret - 1u : 0u, shift);
        return true;
    case kKeyRight:
        if (option)
            SetCaret(NextWordStart(Value().GetView(), s.caret), shift);
        else if (command)
            return false;
        else
            SetCaret(std::min(s.caret + 1u, Length()), shift);
        return true;
    default:
        break;
    }
    if (code >= kKeyF1 && code <= kKeyF12) return false;
    if (code >= kKeyA && code <= kKeyZ)
    {
        // Relies on the letter key codes being consecutive and in alphabetical order.
        const u32 letter = code - kKeyA;
        auto is = [&](char c) { return letter == static_cast<u32>(c - 'A'); };
        // Without Command the shortcut letters stay with the field; any other letter does too
        // unless Option is held, which leaves it to the ancestors and hot keys.
        if (!command) return !option || is('A') || is('C') || is('D') || is('K') || is('V') || is('X') || is('Y') || is('Z');
        if (is('A'))
        {
            SelectAll();
            st_charflags = 1;
        }
        else if (is('C'))
        {
            CopySelection();
            st_charflags = 1;
        }
        else if (is('D'))
        {
            s.selectionLength = 0;
            h.Realign();
            st_charflags = 1;
        }
        else if (is('K'))
        {
            if (multi) BlockInsert(WView(L"//", 2), shift);
        }
        else if (is('V'))
        {
            // Opened around the whole paste, so removing the selection and inserting the text are
            // undone together.
            TransactionScope scope(*this);
            const Array<wchar_t> clipboard = GetClipboard();
            const Array<wchar_t> pasted = multi ? clipboard : OneLine(clipboard.GetView());
            // A clipboard with no text to give (an image, an owner we cannot read) must not
            // take the selection away.
            if (!pasted.Empty()) Insert(pasted.GetView());
            st_charflags = 1;
        }
        else if (is('X'))
        {
            // The copy has to come first, since ClearSelection removes what it reads.
            CopySelection();
            ClearSelection();
            st_charflags = 1;
        }
        else if (is('Y'))
        {
            if (kPlatform == 0) Redo();
        }
        else if (is('Z'))
        {
            // Shift turns this into redo on platform 1 only; where kPlatform is 0, Y does that and
            // Z undoes with or without Shift.
            if (shift && kPlatform == 1)
                Redo();
            else
                Undo();
        }
        else
            return false;
        return true;
    }
    // Plain keys are consumed even when they do nothing here, so typing does not set off hot keys
    // further up.
    return !(option || command);
}

// The cast is unchecked: the argument must be a behaviour made by CreateTextEditBehaviour.
Data::History& Detail::GetTextEditHistory(AbstractBehaviour& behaviour)
{
    return static_cast<TextEditBehaviour&>(behaviour);
}

// ---- The field.

const ObjectClass TextEdit::kObjectType(&ViewPort::kObjectType, &RunTimeTypeIndex<TextEdit>::value, "TextEdit",
                                        Key("TextEdit"));

TextEdit::TextEdit(bool multiLine) : ViewPort(false, false, true)
{
    m_class = &kObjectType;
    Reference<RAZ::Object> made(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Text* value = multiLine ? new (*Strova::Detail::kStandardAllocator) MultiLineText() : new (*Strova::Detail::kStandardAllocator) Text();
    value->value.Reserve(16);
    // The text is stored before the behaviour is made. CreateTextEditBehaviour would otherwise
    // supply a plain Text, and a multi-line field would turn out single-line.
    made->OnStoreObject(Address(Data::Detail::TypeIndexOf<Text>(), Key()), Reference<Strova::Object>(value));
    behaviour = &CreateTextEditBehaviour(*made);
    made->SetFlow(multiLine ? kFlowY : kFlowX);
    SetContent(*made);
}

// The text may outlive the field where someone else holds it.
TextEdit::~TextEdit()
{
    if (Text* text = QueryStored<Text>(*content); text && text->secret) text->Wipe();
}

// A secret typed on a page goes when the page leaves its window.
void TextEdit::OnDetachWindow()
{
    // Goes through the behaviour rather than the text alone, so undo records, step copies and
    // positions are cleared too. EnableMask turns on the notification this depends on.
    if (Text* text = QueryStored<Text>(*content); text && text->secret)
        static_cast<TextEditBehaviour*>(behaviour)->Wipe();
}

void TextEdit::OnSetStyle(const Style& newStyle)
{
    // The field passes its "content" child style on to the text object; without such a child the
    // content gets the null style.
    content->SetStyle(*newStyle.QueryChildByID(kContentStyle, Strova::Detail::NullInstance<Style>::instance));
}

// Uses the text and the edit state the host already stores and adds whichever is missing, so a
// host can be prepared with its own text first. Whether the state is multi-line follows from the
// class of the text.
Detail::AbstractBehaviour& CreateTextEditBehaviour(RAZ::Object& host)
{
    Text* value = QueryStored<Text>(host);
    if (!value)
    {
        value = new (*Strova::Detail::kStandardAllocator) Text();
        value->value.Reserve(16);
        host.OnStoreObject(Address(Data::Detail::TypeIndexOf<Text>(), Key()), Reference<Strova::Object>(value));
    }
    EditableTextState* editState = QueryStored<EditableTextState>(host);
    if (!editState)
    {
        editState = new (*Strova::Detail::kStandardAllocator) EditableTextState(value, IsMultiLine(*value));
        host.OnStoreObject(Address(Data::Detail::TypeIndexOf<EditableTextState>(), Key()),
                           Reference<Strova::Object>(editState));
    }
    auto* b = new (*Strova::Detail::kStandardAllocator) TextEditBehaviour(host, *value, *editState);
    // A host that already has the focus will get no focus message for it, so editing is started
    // here.
    if (&Core::desktop->GetFocus() == &host) b->Activate();
    return *b;
}

void EnableMask(TextEdit& field, bool on)
{
    RAZ::Object& content = field.GetContent();
    const Address address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), TextEditLayer::kMaskKey);
    ObjectOf<bool>* flag = QueryStored<ObjectOf<bool>>(content, TextEditLayer::kMaskKey);
    if (!flag)
    {
        flag = new (*Strova::Detail::kStandardAllocator) ObjectOf<bool>(false);
        content.OnStoreObject(address, Reference<Strova::Object>(flag));
    }
    flag->GetValue() = on;
    Reference<Strova::Object> again(flag);
    // Writing the flag in place tells nobody. Storing the same object again passes the change
    // through OnStoreObject.
    content.OnStoreObject(address, std::move(again));
    // Once masked, the text stays a secret: shown or not, it is a password.
    if (Text* text = QueryStored<Text>(content); on && text && !text->secret)
    {
        text->secret = true;
        // Steps made before masking may have left readable copies and undo records, so they are
        // cleared as soon as the text becomes secret.
        static_cast<TextEditBehaviour*>(field.behaviour)->ForgetCopies();
        field.EnableOnAttachDetachWindow(true);
    }
    content.Accommodate();
}

// Puts a temporary single-line field on the parent and gives it the focus. The callbacks hear of
// changes, the end or a cancel, and the field detaches itself after either of the last two.
TextEdit& Detail::BeginTextEdit(RAZ::Object& parent, const Style& style, const ArrayViewOfType<const wchar_t>& text,
                                const FnOfType<void(const Array<wchar_t>&)>& onEnd,
                                const FnOfType<void(const Array<wchar_t>&)>& onChange, const FnOfType<void()>& onCancel)
{
    TextEdit* field = new (*Strova::Detail::kStandardAllocator) TextEdit(false);
    Reference<TextEdit> keep(field);
    field->SetStyle(style);
    field->SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit);
    field->Realign();
    field->SetParent(parent);
    // The delegate is kept by the field itself, so a strong reference in it would keep the field
    // alive for good.
    Strova::Detail::WeakReference<RAZ::Object> weak(*field);
    SetDelegate<TransactionMsg>(*field, FnOfType<bool(RAZ::Object&, TransactionMsg&)>(
                                            [weak, onEnd, onChange, onCancel](RAZ::Object&, TransactionMsg& message)
                                            {
                                                RAZ::Object& f = *weak;
                                                if (&f == &NullWidget()) return true;
                                                // Keeps the field alive while the callbacks run and
                                                // through its own Detach; "current" refers to text
                                                // inside it.
                                                Reference<RAZ::Object> hold(&f);
                                                const Array<wchar_t>& current =
                                                    GetText(static_cast<TextEdit&>(f).GetContent());
                                                switch (message.Arg1())
                                                {
                                                case kTransactionBegin:
                                                    break;
                                                case kTransactionPerform:
                                                    onChange(current);
                                                    break;
                                                case kTransactionEnd:
                                                case kTransactionCancel:
                                                {
                                                    // The end may let go of the object the field is on.
                                                    Reference<RAZ::Object> owner(&f.GetParent());
                                                    if (message.Arg1() == kTransactionEnd)
                                                        onEnd(current);
                                                    else
                                                        onCancel();
                                                    owner->Accommodate();
                                                    f.Detach();
                                                    break;
                                                }
                                                }
                                                return true;
                                            }));
    // The text goes in before the focus, so the selection made on activation covers all of it. The
    // delegate is already in place by then and hears the transaction begin.
    SetText(field->GetContent(), Array<wchar_t>(text));
    Core::desktop->SetFocus(field->GetContent());
    return *field;
}
} // namespace Strova::RAZ
