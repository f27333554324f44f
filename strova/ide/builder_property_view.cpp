// The Builder's property view: a property-sheet text as a tree whose every edit becomes the
// resource's edited content, with the text's parse error in a row of its own.
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/stream.h"
#include "strova/glx/constants.h"
#include "strova/glx/desktop.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/console.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/global.h"
#include "strova/system/files/file_system.h"

#include <cstring>

namespace Strova::IDE
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using Self = Builder::Private::PropertyEditor;

const RAZ::Style& Child(const RAZ::Style& style, Key key) { return Detail::ChildStyle(style, key); }

Reference<RAZ::Button> MakeButton(const wchar_t* text)
{
    return Reference<RAZ::Button>(new (*Strova::Detail::kStandardAllocator)
                                      RAZ::Button(Array<wchar_t>(View(text, u32(std::wcslen(text))))));
}

// The stored edit, the saved content and the comparison in SetContent all go through this one
// writer, so equal trees can be recognised by equal bytes.
Array<u8> Pack(const Data::Dynamic& tree)
{
    Array<u8> bytes;
    File::PropertySheet::kStringFormat->OnPack(tree, bytes);
    return bytes;
}

// Keeps the first error the sheet reader reports: its line and message.
class FirstError final : public File::ErrorHandler
{
public:
    // A record holds a 32-bit line, a 16-bit message size and then the message, so its header
    // takes 4 + 2 = 6 bytes and anything shorter is ignored.
    void OnError(ArrayViewOfType<const u8> record) const override
    {
        if (failed || record.size < 6) return;
        Data::Decoder decoder(record);
        u32 at = 0;
        u16 size = 0;
        if (!decoder.Read(at) || !decoder.Read(size)) return;
        // Set only after both numbers were read, so a record that breaks off earlier does not use
        // up the place of the first error.
        failed = true;
        line = at;
        // The stated size is cut to the bytes present: a 20-byte record that claims a 50-byte
        // message yields 20 - 6 = 14 characters.
        const u32 n = std::min<u32>(size, record.size - 6);
        message = Array<char>(ArrayViewOfType<const char>(reinterpret_cast<const char*>(record.data + 6), n));
    }
    // Mutable because the handler interface reports errors through a const method.
    mutable bool failed = false;
    mutable u32 line = 0;
    mutable Array<char> message;
};

// The link is stored packed, under a key made from the resource's path. An empty result means that
// nothing is linked, and OnUpdate reads it that way.
Array<wchar_t> LinkPath(const Data::Dynamic& settings, const Array<wchar_t>& path)
{
    Strova::Object* found = nullptr;
    settings.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Detail::EditedResourceKey(kEditedResourcePath, path.GetView())),
                           found);
    Array<wchar_t> link;
    if (found) Data::Detail::Packer<Array<wchar_t>, true>::Unpack(static_cast<File::ByteArray*>(found)->GetValue().GetView(), link);
    return link;
}
} // namespace

Self::PropertyEditor(Builder& b)
    : builder(&b), reset(MakeButton(L"Reset")), open(MakeButton(L"Open")), save(MakeButton(L"Save")),
      track(MakeButton(L"Track")), refresh(MakeButton(L"Refresh")),
      bottomBar(new (*Strova::Detail::kStandardAllocator) RAZ::Object()),
      editor(Detail::PropertyEditor::Create(true, true).Get())
{
    // The function is set before the listener connects, so no notification can find it empty.
    static_cast<FnOfType<void()>&>(historyListener) = [this]() { OnNotification(); };
    historyListener.Connect(editor->GetChanged());
    // Only the function is prepared here. The connection itself is made in OnUpdate, while Track
    // is selected.
    static_cast<FnOfType<void(RAZ::Object&)>&>(focusListener) = [this](RAZ::Object& object) { OnFocus(object); };
    for (RAZ::Button* button : {reset.Get(), open.Get(), save.Get(), track.Get(), refresh.Get()})
        button->SetStyle(Child(b.sheet, Key("Button")));
    bottomBar->SetStyle(Child(b.sheet, Key("Bar")));
    SetAxis(true, false, false, false);
    editor->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    editor->SetParent(*this);
    refresh->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    refresh->SetParent(*bottomBar);
    track->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    track->SetParent(*bottomBar);
    bottomBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    bottomBar->SetParent(*this);
    chooseFile = [](Data::Dynamic& store, Key key, const Array<wchar_t>& name)
    {
        const Array<wchar_t> types[2] = {Array<wchar_t>(View(L"txt", 3)), Array<wchar_t>(View(L"xml", 3))};
        return RAZ::ShowFileDialog(store, key, false, Array<wchar_t>(View(L"Open", 4)),
                                   ArrayViewOfType<const Array<wchar_t>>(types, 2), name);
    };
}

// Leaves the tree editor's state and the tracking flag in the panel's state, where
// PopulateClientArea of a later view finds them. The panel's state must still exist at this point:
// Builder declares it before its views, and members are destroyed in reverse order, so the views
// go first.
Self::~PropertyEditor()
{
    Array<u8> state;
    {
        Data::Encoder encoder(state);
        editor->Encode(encoder);
    }
    builder->state.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Builder::kEditor),
                                 Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(std::move(state))));
    Array<u8> tracking;
    // The flag comes from the connection and not from the button, so it has to be taken before the
    // listener leaves below.
    tracking.Push(u8(focusListener.GetList() ? 1 : 0));
    builder->state.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Builder::kTrack),
                                 Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(std::move(tracking))));
    // Both listener functions capture this view and must not be called after it is gone.
    focusListener.Leave();
    historyListener.Leave();
}

void Self::PopulateClientArea(RAZ::Object& area)
{
    // These three buttons go into the area the caller passes, while Track and Refresh stay in the
    // view's own bottom bar. OnMessage tells all five apart by address, wherever they sit.
    for (RAZ::Button* button : {reset.Get(), open.Get(), save.Get()})
    {
        button->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        button->SetParent(area);
    }
    Strova::Object* found = nullptr;
    builder->state.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Builder::kEditor), found);
    if (found)
    {
        Data::Decoder decoder(static_cast<File::ByteArray*>(found)->GetValue().GetView());
        editor->Decode(decoder);
    }
    found = nullptr;
    builder->state.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), Builder::kTrack), found);
    const Array<u8>* saved = found ? &static_cast<File::ByteArray*>(found)->GetValue() : nullptr;
    // Track starts unselected when no byte was saved or the saved array is empty; otherwise only
    // the lowest bit counts.
    track->Select(saved && saved->GetSize() && ((*saved)[0] & 1));
}

// The row's presence is also the only record that the last text failed to parse: SetContent and
// OnNotification both test for it.
RAZ::Object* Self::FindErrorRow() const
{
    for (RAZ::Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == kParseError) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

void Self::SetContent(const Array<wchar_t>&, Array<u8>&& content)
{
    Data::Dynamic& shown = editor->GetData();
    const Array<u8> packed = Pack(shown);
    // The shared null instance is no tree of this view. Without this test an empty content could
    // match it byte for byte, and no real tree would be bound.
    const bool null = &shown == Strova::Detail::NullInstance<Data::Dynamic>::instance;
    // Content equal to what the tree packs to, such as an edit that OnNotification has just
    // stored, leaves the bound tree in place. With an error row the tree may be partial, so the
    // text is parsed again. The size is tested first, so memcmp runs only on equal, non-zero
    // lengths.
    if (!null && !FindErrorRow() && packed.GetSize() == content.GetSize() &&
        (packed.GetSize() == 0 || std::memcmp(packed.GetData(), content.GetData(), packed.GetSize()) == 0))
        return;
    Reference<Data::Dynamic> tree(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    File::PropertySheet::kStringFormat->OnReset(*tree);
    FirstError errors;
    File::PropertySheet::kStringFormat->OnUnpack(content.GetView(), *tree, errors);

    // A text that does not parse shows where, and no edit of its partial tree is stored.
    RAZ::Object* row = FindErrorRow();
    if (errors.failed)
    {
        Array<wchar_t> key(View(L"Line ", 5));
        key.Push(ToWString(errors.line).GetView());
        const Array<wchar_t> message = ToWString(errors.message);
        if (!row)
        {
            Reference<RAZ::Object> made = Detail::CreateInfoItem(key, message.GetView(), 1);
            made->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            made->SetID(kParseError);
            made->SetStyle(Child(builder->sheet, Key("InfoItem")));
            made->SetParent(*this);
            row = made.Get();
        }
        RAZ::SetText(Detail::InfoItemKey(*row), std::move(key));
        RAZ::SetText(Detail::InfoItemValue(*row), Array<wchar_t>(message));
    }
    else if (row)
        row->Detach();
    // A change signal raised while the tree is bound ends at once in OnNotification. The error row
    // is attached or removed before this, so later changes are judged by the state of the new
    // text.
    binding = true;
    editor->SetData(Detail::PropertyEditor::kPropertySheet, *tree);
    binding = false;
    Update();
}

Array<u8> Self::GetContent() const { return Pack(editor->GetData()); }

void Self::Activate() { RAZ::Core::desktop->SetFocus(*editor); }

// Turns a change in the tree into the resource's edited content, by packing the whole tree again
// rather than the changed entry.
void Self::OnNotification()
{
    if (binding || FindErrorRow()) return;
    const Array<u8> text = Pack(editor->GetData());
    // A tree that packs to nothing leaves the content stored so far as it is.
    if (text.Empty()) return;
    StoreEditedResource(builder->currentPath, text.GetView());
    if (Global::IsEnabled()) global->RequestReload();
    Update();
}

void Self::OnUpdate()
{
    if (track->CheckState(RAZ::Object::kSelected))
    {
        // Updates come repeatedly, so the listener connects only while it is in no list yet.
        if (!focusListener.GetList()) RAZ::Core::desktop->ConnectOnFocus(focusListener);
    }
    else
        focusListener.Leave();
    // The lines below read the settings through global. Without it the buttons keep their state,
    // while tracking above still works.
    if (!Global::IsEnabled()) return;
    const bool edited = HasEditedResource(builder->currentPath);
    const bool linked = !LinkPath(global->settings, builder->currentPath).Empty();
    // Reset is offered for a link as well as for an edit, so either one alone enables it.
    RAZ::Enable(*reset, linked || edited);
    const Array<wchar_t> local = Detail::LocalFile(builder->currentPath);
    const bool exists = !local.Empty() && System::Exists(local.GetView());
    // With a file on disk the value follows the edit alone. A resource without a folder has an
    // empty local path, so exists is false and the value is true even without an edit.
    save->Activate(edited || !exists);
}

void Self::OpenLink()
{
    if (!Global::IsEnabled()) return;
    const Key key = Detail::EditedResourceKey(kEditedResourcePath, builder->currentPath.GetView());
    const Array<wchar_t> name(File::SplitFilename(builder->currentPath.GetView()).Get<1>());
    const Array<wchar_t> chosen = chooseFile(global->settings, key, name);
    // An empty answer from the dialog changes neither the edit nor the link.
    if (chosen.Empty()) return;
    // The discard comes before the new link is stored. Reset relies on the same call for linked
    // resources, so the reverse order could lose the link just chosen.
    DiscardEditedResource(builder->currentPath);
    global->settings.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), key),
                                   Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(
                                       Data::Detail::Packer<Array<wchar_t>, true>::Pack(chosen))));
}

bool Self::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (!RAZ::IsClick(message)) return false;
    if (&source == reset.Get())
        DiscardEditedResource(builder->currentPath);
    else if (&source == open.Get())
        OpenLink();
    else if (&source == save.Get())
        SaveResource(builder->currentPath, GetContent().GetView(), this);
    else if (&source == track.Get())
        track->Select(!track->CheckState(RAZ::Object::kSelected));
    else if (&source == refresh.Get())
    {
        RAZ::Restart(FnOfType<void()>());
        return true;
    }
    else
        return false;
    // Track needs this update too: selecting the button does not connect the listener, OnUpdate
    // does.
    Update();
    builder->Update();
    return true;
}

// Follows the focus to the style sheet behind the focused object and opens that sheet's file, so
// selecting something in the program shows where its look is defined.
void Self::OnFocus(RAZ::Object& object)
{
    // Focus inside the console does not move the Builder.
    const RAZ::Object& content = builder->GetWindow().GetContent();
    // Climbs the parents up to the null object that ends the chain. Meeting the console's content
    // or the panel itself means the focus is inside the console.
    for (const RAZ::Object* at = &object; at && !RAZ::Detail::IsNull(*at); at = &at->GetParent())
        if (at == &content || at == builder) return;
    if (RAZ::Detail::IsNull(object)) return;
    const RAZ::Style* style = &object.GetStyle();
    // A style is owned by its parent style, so going up the owners ends at the sheet, or at null
    // for a style that belongs to none.
    while (style && !style->IsKindOf(RAZ::StyleSheet::kObjectType))
        style = style->GetOwner();
    // The panel's own sheet is left out, so objects styled by it do not open it.
    if (!style || style == &builder->sheet) return;
    const Array<wchar_t> path(static_cast<const RAZ::StyleSheet*>(style)->path);
    // The panel is opened without activation, unlike from the file list, which passes true. A
    // sheet without a path has no file to show.
    if (!path.Empty()) builder->Open(path, false);
}
} // namespace Strova::IDE
