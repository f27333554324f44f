// The Builder's text view: Save and Edit, the search bar, the error bar and Control+S.
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/glx/constants.h"
#include "strova/glx/desktop.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/console.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/global.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"

namespace Strova::IDE
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using SearchPosition = ObjectOf<u32>;

// Values of Detail::KeyCombination, with the modifiers in the high bits: 0x4031 is Control
// (0x4000) plus key code 0x31, while the other two have no modifier.
constexpr u16 kF3 = 0x0003, kControlF = 0x4031, kEscape = 0x000F;

const RAZ::Style& Child(const RAZ::Style& style, Key key) { return Detail::ChildStyle(style, key); }

// The search position is stored on the view itself under this address; reading, storing and
// removing it must all use the same one.
Address SearchAddress() { return Address(SearchPosition::GetTypeIndex(), Builder::Private::TextEditor::kSearch); }

Array<wchar_t> Wide(View text) { return Array<wchar_t>(text); }

// A record's texts may be C texts with their terminator (a sheet's reading error): up to it.
Array<wchar_t> RecordText(const Array<char>& text)
{
    u32 size = 0;
    while (size < text.GetSize() && text[size] != '\0') ++size;
    return ToWString(ArrayViewOfType<const char>(text.GetData(), size));
}
// The pool sees a file change by its time, which counts seconds: a save within the second of
// the one before must still move it on, or the program keeps showing the earlier text.
bool SaveMovingTime(View path, ArrayViewOfType<const u8> content)
{
    u64 before = 0;
    const bool existed = System::GetFileTime(path, before);
    if (!File::Save(path, content)) return false;
    u64 after = 0;
    // If the file had time 100 and the new save also gives 100, it is set to 101. Another save
    // within that second finds 101 before and 100 after, and moves on to 102. A file that did not
    // exist has no earlier time to pass.
    if (existed && System::GetFileTime(path, after) && after <= before) System::SetFileTime(path, before + 1);
    return true;
}
} // namespace

namespace Detail
{
// Both helpers dereference the children unchecked, so the item must already have two of them.
RAZ::Object& InfoItemKey(RAZ::Object& item) { return static_cast<RAZ::Object&>(*item.GetFirstChild()); }
RAZ::Object& InfoItemValue(RAZ::Object& item) { return static_cast<RAZ::Object&>(*item.GetFirstChild()->GetNextSibling()); }
} // namespace Detail

Builder::Private::TextEditor::TextEditor(Builder& b)
    : builder(&b), save(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Wide(View(L"Save", 4)))),
      edit(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Wide(View(L"Edit", 4)))),
      scroller(new (*Strova::Detail::kStandardAllocator) RAZ::ScrollerType<IDE::TextEditor>())
{
    save->SetStyle(Child(b.sheet, Key("Button")));
    edit->SetStyle(Child(b.sheet, Key("Button")));
    scroller->SetStyle(Child(b.sheet, Key("TextEditor")));
    SetAxis(true, false, false, false);
    scroller->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    // The scroller is the first child, so the bars that ShowBar adds later come after it.
    scroller->SetParent(*this);
}

Builder::Private::TextEditor::~TextEditor() = default;

void Builder::Private::TextEditor::PopulateClientArea(RAZ::Object& area)
{
    for (RAZ::Button* button : {save.Get(), edit.Get()})
    {
        button->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        button->SetParent(area);
    }
}

void Builder::Private::TextEditor::SetContent(const Array<wchar_t>&, Array<u8>&& content)
{
    editor().SetContent(std::move(content));
    Update();
}

void Builder::Private::TextEditor::Activate() { RAZ::Core::desktop->SetFocus(editor()); }

// Bars are found by ID alone. One that is on its way out has had its ID cleared and no longer
// counts, even while it is still a child.
RAZ::Object* Builder::Private::TextEditor::FindBar(Key id) const
{
    for (RAZ::Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == id) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

// Reuses the bar with this ID or builds it, then sets both texts, so a repeated error changes the
// existing bar instead of adding a second one.
RAZ::Object& Builder::Private::TextEditor::ShowBar(Key id, View key, View value)
{
    RAZ::Object* bar = FindBar(id);
    if (!bar)
    {
        Reference<RAZ::Object> made = Detail::CreateInfoItem(Wide(key), View(), 1);
        made->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        made->SetParent(*this);
        made->SetID(id);
        made->SetStyle(Child(builder->sheet, Key("InfoItem")));
        bar = made.Get();
    }
    RAZ::Enter(*bar, 2);
    RAZ::SetText(Detail::InfoItemKey(*bar), Wide(key));
    RAZ::SetText(Detail::InfoItemValue(*bar), Wide(value));
    return *bar;
}

void Builder::Private::TextEditor::RemoveError()
{
    if (RAZ::Object* bar = FindBar(kError))
    {
        // The ID is cleared before the exit starts, so an error that arrives meanwhile gets a bar
        // of its own and not the one that is leaving.
        bar->SetID(Key());
        RAZ::Exit(*bar, true);
    }
    editor().ClearError();
}

// A null error clears the display. The notice of a failed save uses the same ID, so it is removed
// as well.
void Builder::Private::TextEditor::SetError(const ErrorRecord* error)
{
    if (!error)
    {
        if (FindBar(kError)) RemoveError();
        return;
    }
    const auto& record = error->GetValue();
    editor().SetError(record.Get<1>());
    ShowBar(kError, RecordText(record.Get<2>()).GetView(), RecordText(record.Get<3>()).GetView());
    // Starts the clock that OnClock stops again once the bar is gone or has reached its final
    // size.
    EnableOnClock(true);
}

void Builder::Private::TextEditor::OnClock(float)
{
    RAZ::Object* bar = FindBar(kError);
    if (bar && editor().HasError()) editor().RevealError();
    // The bar's entry runs while its state is set; the last reveal follows its final size.
    if (!bar || !bar->CheckState(RAZ::kEnterExitKey)) EnableOnClock(false);
}

// Typing needs a file on disk, no stored edit standing in for it, and a text that fits the edit
// state. Save stays enabled in every case, Edit only needs the file.
void Builder::Private::TextEditor::OnUpdate()
{
    const Array<wchar_t> local = Detail::LocalFile(builder->currentPath);
    const bool exists = !local.Empty() && System::Exists(local.GetView());
    const bool edited = HasEditedResource(builder->currentPath);
    RAZ::Enable(*save, true);
    RAZ::Enable(*edit, exists);
    // A text longer than the edit state can hold takes no keys: it looks so, and Edit opens it.
    const bool fits = RAZ::GetText(editor()).GetSize() <= RAZ::EditableTextState::kMaxEditLength;
    editor().Enable(exists && !edited && fits);
}

// The stored u32 is widened to s64, so -1 cannot collide with a real position, and the search
// start of position + 1 becomes 0 when none is stored.
s64 Builder::Private::TextEditor::GetSearchPosition() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(SearchAddress(), found);
    return found ? s64(static_cast<const SearchPosition*>(found)->GetValue()) : -1;
}

// Finds the next match after the last one and wraps at the end. For "bc" in "abcabc" the first
// call starts at 0 and hits 1, the second starts at 2 and hits 4, and the third starts at 5, finds
// nothing and wraps to 1.
void Builder::Private::TextEditor::DoSearch(View needle)
{
    const Array<wchar_t>& text = editor().GetContentText();
    const s64 from = GetSearchPosition();
    s64 hit = IDE::Detail::FindText(text.GetView(), needle, from + 1);
    // Without a stored position the first pass already began at 0, so a second one could find
    // nothing new.
    if (hit < 0 && from >= 0) hit = IDE::Detail::FindText(text.GetView(), needle, 0);
    // The edit state counts in 16 bits: a match it cannot select is not selected at all.
    if (hit < 0 || u64(hit) + needle.size > RAZ::EditableTextState::kMaxEditLength)
    {
        // Forgetting the position makes the next search start at the top again.
        OnRemoveObject(SearchAddress());
        return;
    }
    editor().Reveal(u32(hit), needle.size);
    OnStoreObject(SearchAddress(), Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) SearchPosition(u32(hit))));
}

void Builder::Private::TextEditor::CloseSearch()
{
    if (RAZ::Object* bar = FindBar(kSearch))
    {
        // Cleared first, so FindBar no longer returns this bar while it exits, and closing twice
        // does nothing the second time.
        bar->SetID(Key(0u));
        // Detached at the end: every Control+F builds a new bar, so a hidden one would stay for good.
        RAZ::Exit(*bar, true);
    }
}

void Builder::Private::TextEditor::OpenSearch()
{
    CloseSearch();
    // The focus goes to the editor before the new bar exists. A search field that loses the focus
    // calls CloseSearch, which looks the bar up by ID and would close the new one.
    Activate();
    RAZ::Object& bar = ShowBar(kSearch, View(L"Search", 6), View());
    RAZ::Object& field = Detail::InfoItemValue(bar);
    field.SetState(Key("TextEdit"), 0);
    RAZ::CreateTextEditBehaviour(field);
    field.EnableMouse(true, false);
    field.SetDelegate(kZeroKey, [this](RAZ::Object& source, RAZ::Msg& message) { return OnSearchMessage(source, message); });
    RAZ::Core::desktop->SetFocus(field);
    // A new search begins at the top: the old position is dropped, and the editor is reset to an
    // empty range at 0.
    OnRemoveObject(SearchAddress());
    editor().Reveal(0, 0);
}

bool Builder::Private::TextEditor::OnSearchMessage(RAZ::Object& field, RAZ::Msg& message)
{
    if (message.key == Key("Complete"))
    {
        DoSearch(RAZ::GetText(field).GetView());
        return true;
    }
    if (message.key == RAZ::Keys::kKeyDown)
    {
        const System::KeyCode code = RAZ::ReadArgument<System::KeyCode>(message, RAZ::Keys::kKeycode, System::kKeyNone);
        // Only the key code is compared here, so modifiers make no difference, unlike in
        // OnMessage.
        if (code == System::KeyCode(3))
        {
            DoSearch(RAZ::GetText(field).GetView());
            return true;
        }
        if (code == System::kKeyEscape)
        {
            CloseSearch();
            Activate();
            return true;
        }
        return false;
    }
    if (message.key == RAZ::Keys::kLoseFocus)
    {
        // After Escape the bar's ID is already cleared, so a loss of focus that follows finds no
        // bar to close.
        CloseSearch();
        Activate();
        return true;
    }
    return false;
}

bool Builder::Private::TextEditor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const u8 click = RAZ::IsClick(message);
    if (click && &source == save.Get())
    {
        SaveResource(builder->currentPath, editor().GetContent().GetView(), this);
        Update();
        return true;
    }
    if (click && &source == edit.Get())
    {
        const Array<wchar_t> local = Detail::LocalFile(builder->currentPath);
        if (!local.Empty()) System::Launch(local.GetView());
        return true;
    }
    if (message.key == IDE::TextEditor::kSaveEvent)
    {
        // Unlike the Save button, which goes through SaveResource, this writes straight to the
        // local file. A resource without one still consumes the event, and nothing is written.
        const Array<wchar_t> local = Detail::LocalFile(builder->currentPath);
        if (local.Empty()) return true;
        if (!SaveMovingTime(local.GetView(), editor().GetContent().GetView()))
        {
            // Nothing reached the disk: say so, and reload nothing.
            Array<wchar_t> text(View(L"Could not write ", 16));
            text.Push(local.GetView());
            ShowBar(kError, View(L"Save", 4), text.GetView());
            return true;
        }
        if (Global::IsEnabled()) global->RequestReload();
        return true;
    }
    if (message.key == RAZ::Keys::kKeyDown)
    {
        // The whole combination has to match: Shift with F3 gives 0x2003, which falls to the
        // default and stays unhandled.
        switch (Detail::KeyCombination(message))
        {
        case kF3:
            // F3 repeats the search with the text in the open bar. Without a bar there is nothing
            // to repeat, and the editor just takes the focus.
            if (RAZ::Object* bar = FindBar(kSearch))
                DoSearch(RAZ::GetText(Detail::InfoItemValue(*bar)).GetView());
            else
                Activate();
            return true;
        case kControlF: OpenSearch(); return true;
        case kEscape:
            CloseSearch();
            Activate();
            return true;
        default: return false;
        }
    }
    return false;
}
} // namespace Strova::IDE
