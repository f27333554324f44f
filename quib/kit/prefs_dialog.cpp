#include "quib/kit/prefs_dialog.h"

#include "quib/kit/graphics.h"
#include "quib/library.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/desktop.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/focus.h"
#include "strova/glx/selector.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"

namespace Quib
{
namespace
{
// Showing another tab takes the page that held the focus out of the tree, and keys would then
// reach nothing on screen: the focus goes back to the group's pages, which are still shown.
void KeepFocusShown(RAZ::TabGroup& group)
{
    RAZ::Object* root = &RAZ::Core::desktop->GetFocus();
    if (RAZ::Detail::IsNull(*root)) return;
    while (!RAZ::Detail::IsNull(root->GetParent())) root = &root->GetParent();
    for (u32 i = 0; i < group.pages->GetNumItems(); ++i)
        if (&group.pages->GetItem(i) == root)
        {
            RAZ::Core::desktop->SetFocus(*group.pages);
            return;
        }
}
} // namespace

const ObjectClass PrefsDialog::kObjectType(&RAZ::Dialog::kObjectType, &RunTimeTypeIndex<PrefsDialog>::value,
                                           "Quib::PrefsDialog", Key("Quib::PrefsDialog"));
const ObjectClass PrefsDialog::Page::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<PrefsDialog::Page>::value,
                                                 "Quib::PrefsDialog::Page", Key("Quib::PrefsDialog::Page"));

PrefsDialog::Page::Page(PrefsDialog& owner, ArrayViewOfType<const wchar_t> title) : dialog(owner)
{
    m_class = &kObjectType;
    SetAxis(true, false, false, false);
    EnableOnAttachDetachWindow(true);
    owner.tabs.AddItem(title, *this);
}

PrefsDialog::Page::~Page() = default;

PrefsDialog::PrefsDialog(RAZ::Object& parentObject, Instance& owner)
    : RAZ::Dialog(parentObject, ArrayViewOfType<const wchar_t>()), instance(owner), parent(parentObject),
      visible(System::kApplicationType == 0)
{
    m_class = &kObjectType;
    initListener = FnOfType<void(float)>([this](float elapsed) { OnInit(elapsed); });
    escapeListener = FnOfType<void(float)>(
        [this](float)
        {
            escapeListener.Leave();
            if (IsVisible()) Hide();
        });
    globalListener.Connect(owner.GetLibrary().GetSettings().GetSignal());
    // Closed most of the time: every setting stored anywhere tells of itself, as does the
    // instance's state at each save a host asks for, and a change marked each time would draw
    // the whole window again.
    globalListener = FnOfType<void(u32)>(
        [this](u32)
        {
            UpdateFromNotice();
        });
    instanceListener.Connect(owner.GetState().GetSignal());
    instanceListener = FnOfType<void(u32)>([this](u32) { UpdateFromNotice(); });
    // The keyboard drives the tabs.
    RAZ::Detail::BeginForwarding(*this, tabs, RAZ::Keys::kKeyDown);

    const Graphics& kit = Graphics::Aquire();
    SetStyle(kit[Graphics::kLargeDialog]);
    tabs.SetStyle(kit[Graphics::kPrefs]);
    ok.SetStyle(kit[Graphics::kDialogButton]);
    RAZ::SetText(header, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"Setup")));
    RAZ::SetText(ok, Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"OK")));
    tabs.pages->EnableAutoSize(true, true);

    tabs.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    tabs.SetParent(body);
    ok.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    ok.SetParent(footer);

    RAZ::Core::desktop->ConnectOnClock(initListener);
    Update();
}

PrefsDialog::~PrefsDialog()
{
    initListener.Leave();
    globalListener.Leave();
    instanceListener.Leave();
    escapeListener.Leave();
}

void PrefsDialog::SetIndex(u32 index)
{
    tabs.pages->SetIndex(index);
    page = static_cast<u8>(index);
}

void PrefsDialog::Encode(Data::Encoder& encoder) const
{
    visible = IsVisible();
    encoder.Append(static_cast<u8>(visible ? 1 : 0));
    encoder.Append(page);
}

void PrefsDialog::Decode(Data::Decoder& decoder) { ReadState(decoder, visible, page); }

bool PrefsDialog::ReadState(Data::Decoder& decoder, bool& visible, u8& page)
{
    u8 state[2];
    if (!decoder.Read(state, 2)) return false;
    visible = (state[0] & 1) != 0;
    page = state[1];
    return true;
}

void PrefsDialog::OnInit(float)
{
    initListener.Leave();
    const u32 count = GetNumPages();
    // Nothing to show without pages: it stays closed.
    if (count == 0) return;
    page = static_cast<u8>(page % count);
    tabs.pages->SetIndex(page);
    if (visible) Show();
}

bool PrefsDialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == Key("Select") && source.IsKindOf(RAZ::TabGroup::kObjectType))
        KeepFocusShown(static_cast<RAZ::TabGroup&>(source));
    if (&source == &tabs)
    {
        const u32 index = RAZ::GetEventIndex(message, Key("Select"));
        if (index != 0xFFFFFFFFu)
        {
            page = static_cast<u8>(index);
            return true;
        }
    }
    if (&source == &ok && RAZ::IsClick(message) == 1)
    {
        Toggle();
        return true;
    }
    // A single-line field keeps Return and Escape for itself: its completion closes the dialog,
    // and so does its cancelled edit, after the field has finished with the focus.
    if (message.key == Key("Complete"))
    {
        if (IsVisible()) Hide();
        return true;
    }
    if (RAZ::IsTransaction(message) == RAZ::kTransactionCancel)
    {
        Strova::Object* field = nullptr;
        source.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::EditableTextState>(), Key()), field);
        if (field && !static_cast<RAZ::EditableTextState*>(field)->multiLine && !escapeListener.IsConnected())
            RAZ::Core::desktop->ConnectOnClock(escapeListener);
    }
    const System::KeyCode key = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
    if (key == System::kKeyReturn || key == System::kKeyEscape)
    {
        Toggle();
        return true;
    }
    return false;
}

void PrefsDialog::OnUpdate()
{
    for (u32 i = 0; i < GetNumPages(); ++i) GetPage(i).Update();
}
} // namespace Quib
