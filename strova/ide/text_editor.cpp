// The code editor: a multi-line text edited in place, its UTF-8 bytes and its error marker.
#include "strova/ide/text_editor.h"

#include "strova/core/convert.h"
#include "strova/glx/call_state.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/geometry.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"

#include <cstring>
#include <cwchar>

namespace Strova::IDE
{
namespace
{
using Line = Tuple<float, float>;
constexpr int kSelectedPriority = 3000;

// The empty key gives each of these a single slot on the editor. AquireState must look up and
// store under the same address, or it would not find the state it stored before.
Address StateAddress() { return Address(Data::Detail::TypeIndexOf<RAZ::EditableTextState>(), Key()); }
Address GraphicAddress() { return Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()); }
} // namespace

const ObjectClass TextEditor::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<TextEditor>::value,
                                          "IDE::TextEditor", Key("IDE::TextEditor"));

TextEditor::TextEditor()
{
    m_class = &kObjectType;
    // The multi-line text is stored under the address of its base type, RAZ::Text, because
    // AquireState looks there for the text it hands to the edit state.
    OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()),
                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::MultiLineText()));
    m_behaviour = &RAZ::CreateTextEditBehaviour(*this);
    RAZ::Detail::CallVoid(*m_behaviour, RAZ::kTabIndentCall, true);
    SetAxis(true, false, false, false);
}

TextEditor::~TextEditor() = default;

void TextEditor::Enable(bool enabled)
{
    if (enabled)
        RAZ::ClearOpacity(*this, Key());
    else
        RAZ::SetOpacity(*this, Key(), 0.4f, RAZ::Detail::CStyle::Render(7));
    EnableMouse(enabled, !enabled);
}

void TextEditor::ClearContent()
{
    m_content.SetSize(0);
    m_contentText.SetSize(0);
    RAZ::SetText(*this, Array<wchar_t>());
    m_errorLine = 0;
    m_errorMode = 0;
    Realign();
}

// Takes the bytes by swapping, so the caller's array holds the former content afterwards.
// GetContent gives the bytes as passed in, lone CRs included, until an edit makes OnMessage encode
// the shown text again.
void TextEditor::SetContent(Array<u8>&& bytes)
{
    // The sizes are compared first so that memcmp stays inside both arrays. Two empty arrays count
    // as equal without their data pointers being read.
    if (bytes.GetSize() == m_content.GetSize() &&
        (bytes.GetSize() == 0 || std::memcmp(bytes.GetData(), m_content.GetData(), bytes.GetSize()) == 0))
        return;
    std::swap(m_content, bytes);
    DecodeUTF8(ArrayViewOfType<const char>(reinterpret_cast<const char*>(m_content.GetData()), m_content.GetSize()),
               m_contentText);
    // The shown text keeps no CR: a line ended by a CR alone ends with an LF instead, so that it
    // shows as the line the compiler counts.
    const u32 n = m_contentText.GetSize();
    // One unit replaces one unit, so positions do not shift: "a\rb\r\n" becomes "a\nb\r\n", its CR
    // LF pair left whole.
    for (u32 i = 0; i < n; ++i)
        if (m_contentText[i] == L'\r' && (i + 1 == n || m_contentText[i + 1] != L'\n')) m_contentText[i] = L'\n';
    RAZ::SetText(*this, Array<wchar_t>(m_contentText));
}

void TextEditor::ClearError()
{
    m_errorLine = 0;
    m_errorMode = 0;
    ClearState(kSelected);
    Realign();
}

// Makes the edit state on the first call and finds it again on later ones. The editor holds the
// stored reference, so callers borrow the result and must not delete it.
RAZ::EditableTextState& TextEditor::AquireState()
{
    Strova::Object* found = nullptr;
    OnQueryObject(StateAddress(), found);
    if (found) return *static_cast<RAZ::EditableTextState*>(found);
    Strova::Object* text = nullptr;
    OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key()), text);
    auto* state = new (*Strova::Detail::kStandardAllocator)
        RAZ::EditableTextState(static_cast<RAZ::Text*>(text), true);
    OnStoreObject(StateAddress(), Reference<Strova::Object>(state));
    return *state;
}

// The behaviour's call carries no position, so the caret and selection have to be written to the
// state before it.
void TextEditor::Reveal(u32 position, u32 length)
{
    RAZ::EditableTextState& state = AquireState();
    state.caret = u16(position);
    state.selectionStart = u16(position);
    state.selectionLength = u16(length);
    RAZ::Detail::CallVoid(*m_behaviour, Key("Reveal"));
    Realign();
}

void TextEditor::SetError(u32 line)
{
    // Line and mode are set before RevealError, which returns at once while the mode is 0. OnAlign
    // draws the marker for -1 only, on the layout that the closing Realign asks for.
    m_errorLine = line;
    m_errorMode = -1;
    SetState(kSelected, kSelectedPriority);
    RevealError();

    // The line's first character: a line ends at CR LF, a lone CR or a lone LF.
    const Array<wchar_t>& text = RAZ::GetText(*this);
    u32 at = 0, lines = 0;
    const u32 n = text.GetSize();
    while (lines < line && at < n)
    {
        const wchar_t c = text[at++];
        if (c == L'\r' && at < n && text[at] == L'\n') ++at;
        if (c == L'\r' || c == L'\n') ++lines;
    }
    // The edit state counts in 16 bits: a start it cannot hold leaves the caret where it was.
    if (lines == line && at <= RAZ::EditableTextState::kMaxEditLength)
    {
        RAZ::EditableTextState& state = AquireState();
        state.caret = u16(at);
        state.selectionStart = 0;
        state.selectionLength = 0;
    }
    Realign();
}

void TextEditor::RevealError()
{
    if (m_errorMode == 0) return;
    const Line span = RAZ::Detail::Call<Line, u32>(*m_behaviour, Key("line"), Line(0.0f, 0.0f), m_errorLine);
    RAZ::Reveal(RAZ::GetContainingViewPort(*this), true, span.Get<0>(), span.Get<1>(), 32.0f);
}

bool TextEditor::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kTransaction)
    {
        // Search reads the decoded copy: it follows every edit, not only a new file.
        const Array<wchar_t>& text = RAZ::GetText(*this);
        // Both copies are renewed together. With m_content matching the shown text, a later
        // SetContent with the same bytes returns early and keeps caret and undo.
        m_contentText = text.GetView();
        Array<char> utf8;
        EncodeUTF8(text.GetView(), utf8);
        m_content.SetSize(utf8.GetSize());
        if (utf8.GetSize()) std::memcpy(m_content.GetData(), utf8.GetData(), utf8.GetSize());
        return true;
    }
    // S is 18 letters after A. With Shift held as well, the message is left unhandled for others.
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == System::KeyCode(System::kKeyA + 18))
    {
        const u8 held = System::GetModifierKeys();
        if ((held & System::kModifierCommand) && !(held & System::kModifierShift))
        {
            RAZ::Event::Emit(*this, kSaveEvent, Data::Dynamic());
            return true;
        }
    }
    return false;
}

void TextEditor::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction& accommodateFunction,
                             RAZ::Core::LayoutFunction& alignFunction)
{
    const RAZ::Detail::LayoutPair pair = RAZ::Detail::GetStandardLayout(ApplyStyle());
    accommodateFunction = pair.accommodate;
    // The standard align function is kept aside because OnAlign takes its place and has to call it
    // at the end; the accommodate function is used unchanged.
    m_standardAlign = pair.align;
    alignFunction = &TextEditor::OnAlign;
}

void TextEditor::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& self = static_cast<TextEditor&>(object);
    if (self.m_errorMode == -1)
    {
        const Line span =
            RAZ::Detail::Call<Line, u32>(*self.m_behaviour, Key("line"), Line(0.0f, 0.0f), self.m_errorLine);
        // The marker reaches 8 units beyond the line on each side: a line at 40 of height 20 in an
        // editor 300 wide gives a rectangle from (-8, 32), 316 wide and 36 high.
        const RAZ::Rect rect(-8.0f, span.Get<0>() - 8.0f, self.size.width + 16.0f, span.Get<1>() + 16.0f);
        Reference<System::Graphic> marker(&RAZ::Detail::CreateFill(RAZ::Detail::Shape(0), rect, nullptr, RAZ::Size(1.0f, 1.0f), false));
        self.OnStoreObject(GraphicAddress(), Reference<Strova::Object>(marker.Get()));
    }
    else
        self.OnRemoveObject(GraphicAddress());
    if (self.m_standardAlign) self.m_standardAlign(object, layoutData);
}

namespace Detail
{
s64 FindText(ArrayViewOfType<const wchar_t> text, ArrayViewOfType<const wchar_t> needle, s64 from)
{
    const s64 m = text.size, n = needle.size;
    if (from < 0) from = 0;
    // An empty needle matches at the very end too: from 3 in a text of 3 units gives 3, from 4
    // gives -1.
    if (n == 0) return from <= m ? from : -1;
    if (n == 1)
    {
        const wchar_t* at = from < m ? std::wmemchr(text.data + from, needle.data[0], size_t(m - from)) : nullptr;
        return at ? at - text.data : -1;
    }
    // Horspool: the shift by the low byte of the window's last unit, which units sharing that
    // byte only make shorter, never past a match.
    s64 shift[256];
    for (s64& s : shift) s = n;
    // The needle's last unit is left out, which keeps each shift at 1 or more, so the search moves
    // on. For "abab" the entry for a is first 3, then 1, and b gets 2; other bytes shift by the
    // full 4.
    for (s64 i = 0; i + 1 < n; ++i) shift[u8(needle.data[i])] = n - 1 - i;
    const wchar_t last = needle.data[n - 1];
    for (s64 h = from; h + n <= m;)
    {
        const wchar_t c = text.data[h + n - 1];
        if (c == last && std::wmemcmp(text.data + h, needle.data, size_t(n - 1)) == 0) return h;
        h += shift[u8(c)];
    }
    return -1;
}
} // namespace Detail
} // namespace Strova::IDE
