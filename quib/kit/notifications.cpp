/*
 * Shows short messages that stack up in a corner of a host object and vanish by themselves, and
 * builds the message boxes and button states other dialogs use. A host has one panel, made on the
 * first message and reused while rows are left in it. Each row carries its own animation, whose
 * last step removes the row; the panel's clock then removes the empty panel.
 */
#include "quib/kit/notifications.h"

#include "quib/kit/presses.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/focus.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

namespace Quib
{
const ObjectClass Notifications::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Notifications>::value,
                                             "Notifications", Key("Notifications"));

namespace
{
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

RAZ::Object& NewObject() { return *new (*Strova::Detail::kStandardAllocator) RAZ::Object(); }

void AddParagraph(RAZ::Object& body, const Array<wchar_t>& line)
{
    RAZ::Object& paragraph = NewObject();
    paragraph.SetStyle(graphics[Graphics::kMessage]);
    RAZ::SetTextClip(paragraph, 4);
    RAZ::SetText(paragraph, line);
    paragraph.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    paragraph.SetParent(body);
}

Reference<SectionForm> NewBox(const CSS& css, const Array<wchar_t>& title)
{
    Reference<SectionForm> box(new (*Strova::Detail::kStandardAllocator)
                                   SectionForm(css, ArrayViewOfType<const wchar_t>(title.GetData(), title.GetSize())));
    box->body->SetAxis(true, false, true, false);
    return box;
}
} // namespace

// Shows nothing itself: the text and its domain travel in an event from the source, and a handler
// has to display them.
bool EmitNotification(RAZ::Object& source, const Array<wchar_t>& text, Key domain)
{
    return RAZ::Event::Emit(source, kNotification, std::move(*Data::MakeDynamic(kDomain, domain, Key(), text)));
}

void ShowNotification(RAZ::Object& host, const Array<wchar_t>& text)
{
    // Only direct children of the host are searched, so a panel further down is not reused.
    for (RAZ::Core::Object* c = host.GetFirstChild(); c; c = c->GetNextSibling())
        if (c->Is<Notifications>())
        {
            static_cast<Notifications&>(*c).AddItem(text);
            return;
        }
    Reference<Notifications> panel(new (*Strova::Detail::kStandardAllocator) Notifications());
    // Neither the panel nor its rows take the mouse, although the panel is fitted to the whole
    // host; the widgets beneath stay usable.
    panel->EnableMouse(false, false);
    panel->EnableAutoFit(false, false, true);
    panel->list.EnableMouse(false, false);
    panel->list.SetAxis(true, false, false, false);
    Graphics::Aquire();
    const RAZ::Style& style = *graphics.root->QueryChildByID(Key("Notifications"), &NullStyle());
    panel->SetStyle(style);
    panel->itemStyle = Reference<const RAZ::Style, true>(style.QueryChildByID(Key("Item"), &NullStyle()));
    const u8* o = RAZ::Detail::kAlignmentToOrientation[RAZ::kAlignmentBottomLeft];
    panel->list.SetAlignment(RAZ::kPositioningFloat, o[0], o[1]);
    panel->list.SetParent(*panel);
    panel->EnableOnClock(true);
    panel->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    panel->SetParent(host);
    // Has to happen before the next clock tick, as OnClock detaches a panel whose list is empty.
    panel->AddItem(text);
}

Notifications::Notifications() : itemStyle(&NullStyle()) { m_class = &kObjectType; }

// The list is a member, not a separate allocation, so it is taken out of the object tree before
// its storage goes.
Notifications::~Notifications() { list.Detach(); }

// The row is laid out once at full size but fully transparent, to learn its height. It then starts
// at height 0, grows and fades in for half a second, stays for 2.75 seconds, fades out in 0.25 and
// is detached.
void Notifications::AddItem(const Array<wchar_t>& text)
{
    RAZ::Object& row = NewObject();
    row.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    row.SetParent(list);
    row.SetAxis(true, false, false, false);
    row.EnableMouse(false, false);
    RAZ::Object& label = NewObject();
    label.SetStyle(*itemStyle);
    RAZ::SetTextClip(label, 0);
    RAZ::SetText(label, text);
    label.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    label.EnableMouse(false, false);
    label.SetParent(row);
    RAZ::SetOpacity(row, Key(), 0.0f, RAZ::Detail::CStyle::kRenderFalse);
    RAZ::Detail::UpdateNow(row);
    // Read before SetBounds below limits the height to 0; measured afterwards, the row would have
    // nothing to grow to.
    const float h = row.layoutData.measured.height;

    RAZ::PlayList& playlist = *new (*Strova::Detail::kStandardAllocator) RAZ::PlayList();
    RAZ::Multi& open = *new (*Strova::Detail::kStandardAllocator) RAZ::Multi();
    open.AddScene(RAZ::CreateResize(row, Key(), 0, h, 0.5f));
    open.AddScene(RAZ::CreateFade(row, Key(), 0, 1, 0.5f, RAZ::kLinear));
    playlist.AddScene(open);
    playlist.AddScene(RAZ::CreateWait(2.75f));
    playlist.AddScene(RAZ::CreateFade(row, Key(), 1, 0, 0.25f, RAZ::kLinear));
    // The playlist runs on the row, so a strong reference in its callback would have the row keep
    // itself alive. A row already gone is skipped.
    Strova::Detail::WeakReference<RAZ::Object> weak(row);
    playlist.AddScene(RAZ::CreateCallback([weak] {
        if (!RAZ::Detail::IsNull(*weak)) weak->Detach();
    }));
    RAZ::SetBounds(row, Key(), RAZ::kSmall, RAZ::Size(RAZ::kLarge.width, 0));
    RAZ::Play(row, Key(), playlist);
}

// Detaching may release the panel, so nothing may follow it here.
void Notifications::OnClock(float)
{
    if (list.GetNumChildren() == 0) Detach();
}

void EnableButton(RAZ::Button& button, const Array<wchar_t>& text, const FnOfType<void()>& action)
{
    RAZ::SetText(button, text);
    RAZ::Enable(button, true);
    SetLeftPressHandler(button, action);
}

// Drops the mouse-down delegate too, so the old action does not return with the button;
// EnableButton has to supply one again.
void DisableButton(RAZ::Button& button, const Array<wchar_t>& text)
{
    RAZ::SetText(button, text);
    RAZ::Enable(button, false);
    button.ClearDelegate(RAZ::Keys::kMouseDown);
}

// An empty list of lines gives a box with just its title. Buttons are left to the caller.
Reference<SectionForm> CreateMessageBox(const CSS& css, const Array<wchar_t>& title,
                                        ArrayViewOfType<const Array<wchar_t>> lines)
{
    Reference<SectionForm> box = NewBox(css, title);
    for (const Array<wchar_t>& line : lines) AddParagraph(*box->body, line);
    return box;
}

Reference<SectionForm> CreateMessageBox(const CSS& css, const Array<wchar_t>& title,
                                        ArrayViewOfType<const Array<char>> lines)
{
    Reference<SectionForm> box = NewBox(css, title);
    for (const Array<char>& line : lines)
    {
        // Byte for byte: the value of each byte is the character, whatever its encoding.
        Array<wchar_t> wide;
        // Zero bytes are left out, so a line stored with its terminator, "Hi" plus a zero, shows
        // two characters and not three.
        for (char c : line)
            if (c) wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        AddParagraph(*box->body, wide);
    }
    return box;
}
} // namespace Quib
