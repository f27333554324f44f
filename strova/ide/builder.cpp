// The Builder panel: the file list of the IDE clients, the current file in its view, the file
// menu and the panel's state in the settings store.
#include "strova/core/weak_reference.h"
#include "strova/data/arguments.h"
#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/file/path.h"
#include "strova/file/resource_pool.h"
#include "strova/file/stream.h"
#include "strova/glx/constants.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/ide/builder_impl.h"
#include "strova/ide/console.h"
#include "strova/ide/edited_resources.h"
#include "strova/ide/global.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"

#include <cstring>

namespace Strova::IDE
{
namespace
{
using View = ArrayViewOfType<const wchar_t>;
using PathPacker = Data::Detail::Packer<Array<wchar_t>, true>;
using WideText = ObjectOf<Array<wchar_t>>;

// Values of KeyCombination: the key code in the low bits, 0x4000 for Command and 0x8000 for
// Option. The match is exact, so Shift held as well, 0x2000, makes a different value.
constexpr u16 kCommandLeft = 0x401A, kCommandRight = 0x401B, kOptionO = 0x803A, kF2 = 0x0002;
// Past this many stored view choices the panel keeps only its own client's.
constexpr u32 kMaxChoices = 128;

// Both addresses pair the ByteArray type with a key. The lookups below rely on that when they cast
// what they find to ByteArray without a check.
Address StateAddress() { return Address(File::ByteArray::GetTypeIndex(), Builder::kStateKey); }
Address EntryAddress(Key key) { return Address(File::ByteArray::GetTypeIndex(), key); }

const RAZ::Style& Child(const RAZ::Style& style, Key key) { return Detail::ChildStyle(style, key); }

// The view points into the stored array, so it must not be used after the entry is replaced or
// removed. A missing entry and an empty one both give an empty view.
ArrayViewOfType<const u8> FindEntry(const Data::Dynamic& set, Key key)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(EntryAddress(key), found);
    if (!found) return {};
    return static_cast<const File::ByteArray*>(found)->GetValue().GetView();
}

void StoreEntry(Data::Dynamic& set, Key key, Array<u8>&& bytes)
{
    set.OnStoreObject(EntryAddress(key),
                      Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) File::ByteArray(std::move(bytes))));
}

// Decides which files can be shown in either view and so get the toggle.
bool IsTreeFile(View path)
{
    return File::CheckExtension(path, View(L"txt", 3)) || File::CheckExtension(path, View(L"xml", 3));
}

Array<u8> ReadContent(const Array<wchar_t>& path)
{
    if (!Global::IsEnabled()) return {};
    File::FileSystem& files = global->pool.GetFileSystem();
    // Declared before the stream, so it is released last: the file is opened, read and closed
    // under one lock.
    File::FileSystem::Lock lock(files);
    // Open works on this copy, so the caller's path stays as it was.
    Array<wchar_t> opened(path);
    u64 time = 0;
    Key key;
    File::InStream stream = files.Open(lock, opened, time, key);
    return stream.ReadAll();
}

// An object counts as inside itself. The walk up the parents ends at the area, or at the null
// object above the topmost parent.
bool Inside(const RAZ::Object& object, const RAZ::Object& area)
{
    for (const RAZ::Object* at = &object; at && !RAZ::Detail::IsNull(*at); at = &at->GetParent())
        if (at == &area) return true;
    return false;
}

Reference<RAZ::Object> MakeObject() { return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object()); }
} // namespace

const ObjectClass Builder::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Builder>::value, "IDE::Builder",
                                       Key("IDE::Builder"));
const ObjectClass Builder::Interface::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Builder::Interface>::value,
                                                  "IDE::Builder::Interface", Key("IDE::Builder::Interface"));

Builder::Interface::Interface() { m_class = &kObjectType; }

// Starts at 5381 and takes h * 33 + c for each character, wrapping at 32 bits: "a" gives 177573 +
// 97 = 177670. Two paths with the same hash share one view choice. The hashes are saved in the
// settings, so a changed formula would no longer find the choices stored before.
Key Builder::HashPath(View path)
{
    u32 h = 5381;
    for (const wchar_t c : path)
        h = h * 33u + u32(c);
    return Key(h);
}

ArrayViewOfType<const u8> Builder::FindState(const Data::Dynamic& settings)
{
    Strova::Object* found = nullptr;
    settings.OnQueryObject(StateAddress(), found);
    if (!found) return {};
    return static_cast<const File::ByteArray*>(found)->GetValue().GetView();
}

// Gives an empty reference when the IDE is not enabled. The constructor uses global without a
// check, so panels must be made through here.
Reference<RAZ::Object> Builder::Create(Data::Dynamic& settings, const RAZ::StyleSheet& sheet)
{
    if (!Global::IsEnabled()) return Reference<RAZ::Object>();
    return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) Builder(settings, sheet));
}

// Builds the bar, the client and the three views, then reads the saved state and asks for an
// update. The settings and the style sheet are used again later, the settings as late as the
// destructor, so they must outlive the panel.
Builder::Builder(Data::Dynamic& s, const RAZ::StyleSheet& styleSheet)
    : settings(s), reloadListener(global->reloadSignal, [this]() { Update(); }), state(*File::ibinary),
      client(Client::Create(*global, View(L"Stylesheets", 11))), sheet(styleSheet)
{
    m_class = &kObjectType;
    fileListener = FnOfType<void(File::ResourcePoolNotification, const Array<wchar_t>&, const Array<wchar_t>&)>(
        [this](File::ResourcePoolNotification kind, const Array<wchar_t>&, const Array<wchar_t>&)
        {
            // The paths are ignored, since OnUpdate itself compares the current file's time.
            if (kind == 1) Update();
        });
    fileListener.Connect(global->pool.GetListeners());
    bar = MakeObject();
    fileLabel = MakeObject();
    popup = &RAZ::CreatePopupBehaviour(*fileLabel);
    clientArea = MakeObject();
    toggle = Reference<RAZ::Button>(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(View(L"TXT", 3))));
    // The file list doubles as the fallback view. current is a bare pointer and must point to a
    // view that nullView or views holds.
    nullView = Reference<Interface>(new (*Strova::Detail::kStandardAllocator) Private::FileList(*this));
    current = nullView.Get();
    currentPath.Reserve(16);
    OnStoreObject(Address(Data::Detail::TypeIndexOf<Client>(), Key()), Reference<Strova::Object>(client.Get()));

    views.Insert(nullView->GetType(), Reference<Interface>(nullView));
    Reference<Interface> property(new (*Strova::Detail::kStandardAllocator) Private::PropertyEditor(*this));
    views.Insert(property->GetType(), std::move(property));
    Reference<Interface> text(new (*Strova::Detail::kStandardAllocator) Private::TextEditor(*this));
    views.Insert(text->GetType(), std::move(text));

    // The console styles the panel's tab with it; without one it takes its own.
    Detail::StoreTabStyle(*this, sheet, Key("Builder"));
    bar->SetStyle(Child(sheet, Key("Bar")));
    fileLabel->SetStyle(Child(sheet, Key("Popup")));
    toggle->SetStyle(Child(sheet, Key("Button")));
    SetAxis(true, false, false, false);
    RAZ::SetFlag(*this, Key("resize-x"), true);

    fileLabel->EnableAutoFit(false, true, true);
    RAZ::SetTextClip(*fileLabel, 3);
    fileLabel->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    fileLabel->SetParent(*bar);
    clientArea->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    clientArea->SetParent(*bar);
    bar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    bar->SetParent(*this);
    // Until a file is chosen the panel lists the files to choose from.
    current->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    current->SetParent(*this);

    // Read before the update, which opens the path found in this state. currentPath is still empty
    // here, so the first update goes that way.
    ReadState(FindState(settings), state, choices);
    Update();
}

// Writes the panel's state back: path and choices go into state, and state is then encoded as a
// single entry of the settings.
Builder::~Builder()
{
    // Only a set above the limit is cut down. With 129 choices and a client of 10 files, at most
    // 10 remain; a file without a choice is recorded as text.
    if (choices.GetSize() > kMaxChoices)
    {
        Choices kept;
        client->EnumerateFiles(
            [&](const Array<wchar_t>& path, const Strova::Object&)
            {
                const Key hash = HashPath(path.GetView());
                const Key* had = choices.SearchValue(hash);
                if (!kept.SearchValue(hash)) kept.Insert(hash, had ? *had : Private::TextEditor::kType);
            });
        choices = std::move(kept);
    }
    // Must come before the views are dropped, or current could point to a destroyed view; the file
    // list lives on through nullView.
    current = nullView.Get();
    views = Sequence<Key, Reference<Interface>>();
    Clear();
    StorePath(currentPath);
    Array<u8> types = EncodeChoices(choices);
    StoreEntry(state, kTypes, std::move(types));
    Array<u8> bytes;
    {
        // The scope ends the encoder's use of bytes before they are moved into the settings.
        Data::Encoder encoder(bytes);
        state.Encode(encoder);
    }
    StoreEntry(settings, kStateKey, std::move(bytes));
}

void Builder::StorePath(const Array<wchar_t>& path) { StoreEntry(state, kPathKey, PathPacker::Pack(path)); }

Array<wchar_t> Builder::SavedPath() const { return ReadPath(state); }

// Gives an empty path when none is stored, which OnUpdate passes on to Open as it is.
Array<wchar_t> Builder::ReadPath(const Data::Dynamic& set)
{
    Array<wchar_t> path;
    const ArrayViewOfType<const u8> packed = FindEntry(set, kPathKey);
    if (!packed.Empty()) PathPacker::Unpack(packed, path);
    return path;
}

// Adds to what set and read already hold: empty bytes leave the set alone, and a hash that is
// already known takes the new type, so the last of two equal hashes wins.
void Builder::ReadState(ArrayViewOfType<const u8> bytes, File::PropertySet& set, Choices& read)
{
    if (!bytes.Empty())
    {
        Data::Decoder decoder(bytes);
        set.Decode(decoder);
    }
    const ArrayViewOfType<const u8> types = FindEntry(set, kTypes);
    if (types.Empty()) return;
    Data::Decoder decoder(types);
    u32 count = 0;
    if (!decoder.Read(count)) return;
    for (u32 i = 0; i < count; ++i)
    {
        u32 hash = 0, type = 0;
        // A count larger than the data ends the loop at the first failed read and keeps the pairs
        // read until then.
        if (!decoder.Read(hash) || !decoder.Read(type)) break;
        if (Key* at = read.SearchValue(Key(hash)))
            *at = Key(type);
        else
            read.Insert(Key(hash), Key(type));
    }
}

// The count, then a hash and a type for each choice. ReadState reads them in this order, so the
// two must change together.
Array<u8> Builder::EncodeChoices(const Choices& written)
{
    Array<u8> types;
    Data::Encoder encoder(types);
    encoder.Append(u32(written.GetSize()));
    for (u32 i = 0; i < written.GetSize(); ++i)
    {
        encoder.Append(u32(written.GetKey(i).value));
        encoder.Append(u32(written.GetValue(i).value));
    }
    return types;
}

void Builder::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    // A path stored under this address is a command to open that file. A null object under the
    // same address goes to the base class instead.
    if (address == Address(WideText::GetTypeIndex(), kPathKey) && object.Get())
    {
        // Opened here: the update keeps a listed file that is shown, so a path stored for it
        // alone would never replace that file.
        const Array<wchar_t>& path = static_cast<const WideText&>(*object).GetValue();
        StorePath(path);
        Open(path, false);
        // Open returns early, without an update, when the path is already the current one; this
        // call covers that case too.
        Update();
        return;
    }
    RAZ::Object::OnStoreObject(address, std::move(object));
}

// The address vouches for the type behind value: a caller using kContentQuery must pass a
// ContentAnswer. It receives a copy of the path and the content as the current view holds it.
void Builder::OnGetProperty2(Address address, void* value)
{
    if (address == Address(Data::Detail::TypeIndexOf<ContentAnswer>(), kContentQuery))
    {
        auto& answer = *static_cast<ContentAnswer*>(value);
        answer.Get<0>() = Array<wchar_t>(currentPath);
        answer.Get<1>() = current->GetContent();
        return;
    }
    RAZ::Object::OnGetProperty2(address, value);
}

void Builder::ShowToggle(bool shown)
{
    if (shown)
    {
        toggle->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        // Already in the bar, the toggle stays where it is and is not attached again.
        if (&toggle->GetParent() != bar.Get()) toggle->SetParent(*bar);
    }
    else
        toggle->Detach();
}

// Makes the path current, picks a view for it and hands over the content. Returns false, having
// done nothing, when the path is already current; to force a reload, callers clear currentPath
// first.
bool Builder::Open(const Array<wchar_t>& path, bool activate)
{
    if (path.GetView() == currentPath.GetView()) return false;
    currentPath = Array<wchar_t>(path);
    // Taken before the content is read: a write that falls in between leaves an older time here,
    // so a later update sees the difference and reads the file again.
    System::GetFileTime(GetResourceLocalPath(currentPath).GetView(), fileTime);
    Array<u8> content = ReadContent(currentPath);
    // A stored choice counts only for txt and xml files; other files open as text whatever is
    // stored.
    Key type = Private::TextEditor::kType;
    if (IsTreeFile(currentPath.GetView()))
    {
        if (const Key* chosen = choices.SearchValue(HashPath(currentPath.GetView()))) type = *chosen;
        ShowToggle(true);
    }
    else
        ShowToggle(false);
    Interface& view = AquireEditor(currentPath, type);
    view.SetContent(currentPath, std::move(content));
    view.SetError(GetError(*global, currentPath));
    if (activate) view.Activate();
    Update();
    return true;
}

// Changes the view only when the type differs, so going from one text file to another keeps the
// same view object. A type without a view falls back to the file list. Either way the type becomes
// the path's stored choice.
Builder::Interface& Builder::AquireEditor(const Array<wchar_t>& path, Key type)
{
    if (current->GetType() != type)
    {
        // The old view and its controls leave first; otherwise the client area would hold the
        // controls of both views.
        current->Detach();
        clientArea->Clear();
        const Reference<Interface>* found = views.SearchValue(type);
        current = found ? found->Get() : nullView.Get();
        current->PopulateClientArea(*clientArea);
        current->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        current->SetParent(*this);
    }
    const Key hash = HashPath(path.GetView());
    if (Key* at = choices.SearchValue(hash))
        *at = type;
    else
        choices.Insert(hash, type);
    return *current;
}

// Each path once, in the order in which the clients first report it. Cycle steps through this
// order. Every new path is compared with all those before it, so the cost grows with the square of
// the count.
std::vector<Array<wchar_t>> Builder::GetFiles(const Global& registry)
{
    std::vector<Array<wchar_t>> files;
    registry.EnumerateClients(
        [&](Client& c)
        {
            c.EnumerateFiles(
                [&](const Array<wchar_t>& path, const Strova::Object&)
                {
                    for (const Array<wchar_t>& known : files)
                        if (known.GetView() == path.GetView()) return;
                    files.push_back(path);
                });
        });
    return files;
}

// Asks all clients without stopping at the first hit, so the last one with an error for the path
// wins. Null means that none has one.
const ErrorRecord* Builder::GetError(const Global& registry, const Array<wchar_t>& path)
{
    const ErrorRecord* error = nullptr;
    registry.EnumerateClients(
        [&](Client& c)
        {
            if (const ErrorRecord* found = c.GetError(path.GetView())) error = found;
        });
    return error;
}

void Builder::Cycle(bool backwards)
{
    const std::vector<Array<wchar_t>> files = GetFiles(*global);
    const size_t n = files.size();
    for (size_t i = 0; i < n; ++i)
        if (files[i].GetView() == currentPath.GetView())
        {
            // Wraps at both ends: with three files, back from index 0 gives (0 + 3 - 1) % 3 = 2
            // and forward from index 2 gives 0. Adding n first keeps the unsigned index from going
            // below zero. A current file that is not listed leaves the loop without a change.
            const Array<wchar_t> next(files[backwards ? (i + n - 1) % n : (i + 1) % n]);
            Open(next, true);
            return;
        }
}

// Flips the stored choice and opens the same file again, which also reads its content anew. For a
// file other than txt or xml, Open ignores the choice and AquireEditor sets it back to text.
void Builder::ToggleView()
{
    const Key hash = HashPath(currentPath.GetView());
    Key* at = choices.SearchValue(hash);
    if (!at) at = &choices.Insert(hash, Key());
    *at = *at == Private::TextEditor::kType ? Private::PropertyEditor::kType : Private::TextEditor::kType;
    // The path moves to a local and currentPath is emptied, since Open refuses the path that is
    // already current.
    const Array<wchar_t> path(std::move(currentPath));
    currentPath = Array<wchar_t>();
    Open(path, true);
}

void Builder::OnClock(float) { EnableOnClock(false); }

// Brings the panel in line with the files on disk and the clients' lists. A listed current file
// only has its error refreshed; otherwise the saved path is opened. The label, the toggle and the
// file list are then refreshed in each case.
void Builder::OnUpdate()
{
    if (!Global::IsEnabled()) return;
    u64 time = fileTime;
    // A resource saved to a local file changes there, whatever name the program opens it by.
    if (!currentPath.Empty() && System::GetFileTime(GetResourceLocalPath(currentPath).GetView(), time) &&
        time != fileTime)
    {
        fileTime = time;
        // Saving the path and then clearing currentPath makes the listed test below fail, so the
        // changed file is opened again through SavedPath.
        StorePath(currentPath);
        currentPath = Array<wchar_t>();
    }
    const std::vector<Array<wchar_t>> files = GetFiles(*global);
    bool listed = false;
    for (const Array<wchar_t>& path : files)
        listed = listed || path.GetView() == currentPath.GetView();
    if (listed && !currentPath.Empty())
        current->SetError(GetError(*global, currentPath));
    else if (!Open(SavedPath(), false))
    {
        // Open refused, so the saved path equals the current one or both are empty. The entry is
        // dropped, and with no files at all the panel goes back to an empty path without the
        // toggle.
        state.OnRemoveObject(EntryAddress(kPathKey));
        if (files.empty())
        {
            currentPath = Array<wchar_t>();
            ShowToggle(false);
            AquireEditor(Array<wchar_t>(), Key());
        }
    }
    // The cast holds because nullView is created as a FileList.
    if (current == nullView.Get()) static_cast<Private::FileList&>(*current).Show(GroupFiles());
    const Array<wchar_t> local = GetResourceLocalPath(currentPath);
    RAZ::SetText(*fileLabel, Array<wchar_t>(File::SplitFilename(local.GetView()).Get<1>()));
    toggle->Select(current->GetType() == Private::TextEditor::kType);
}

// Files by group and then by path, each with its error or null. Clients with the same group name
// share one entry, and a path reported twice appears once in it.
Builder::Groups Builder::GroupFiles() const
{
    Groups groups;
    global->EnumerateClients(
        [&](Client& c)
        {
            const Array<wchar_t>& group = c.GetGroup();
            // A client without a group stays out of the menu and the file list, though GetFiles,
            // and so Cycle, still includes its files.
            if (group.Empty()) return;
            auto* paths = groups.SearchValue(group);
            if (!paths) paths = &groups.Insert(group);
            c.EnumerateFiles(
                [&](const Array<wchar_t>& path, const Strova::Object&)
                {
                    // Asks all clients, so a file is marked even when the error is held by a
                    // client other than the one listing it.
                    const ErrorRecord* error = GetError(*global, path);
                    if (auto* at = paths->SearchValue(path))
                        *at = error;
                    else
                        paths->Insert(path, error);
                });
        });
    return groups;
}

void Builder::FillMenu(RAZ::Menu& menu)
{
    const RAZ::Style& menuStyle = Child(sheet, Key("Menu"));
    const RAZ::Style& section = Child(menuStyle, Key("section"));
    const Groups groups = GroupFiles();
    for (u32 g = 0; g < groups.GetSize(); ++g)
    {
        const auto& paths = groups.GetValue(g);
        // A group whose clients have no files gets no heading.
        if (paths.GetSize() == 0) continue;
        Reference<RAZ::Label> heading(new (*Strova::Detail::kStandardAllocator) RAZ::Label(groups.GetKey(g).GetView(), 0));
        heading->SetStyle(section);
        menu.AddSeparator(*heading);
        for (u32 p = 0; p < paths.GetSize(); ++p)
        {
            const Array<wchar_t>& path = paths.GetKey(p);
            const Array<wchar_t> local = GetResourceLocalPath(path);
            RAZ::Object& item = menu.AddItem(local.GetView(), 3);
            RAZ::SetTextClip(item, 3);
            // The item shows the local path, which may differ from the name the program opens the
            // file by. That name travels with the item, and the handler below reads it back.
            item.OnStoreObject(Address(WideText::GetTypeIndex(), Key()),
                               Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) WideText(path)));
            if (paths.GetValue(p))
            {
                Reference<RAZ::Object> mark = MakeObject();
                mark->SetStyle(Child(item.GetStyle(), Key("error")));
                mark->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
                mark->SetParent(item);
            }
            // The menu opens with the current file's item focused.
            if (path.GetView() == currentPath.GetView()) RAZ::Core::desktop->SetFocus(item);
        }
    }
    // The handler captures this, so the menu must not report a selection after the panel is gone.
    RAZ::SetEventHandler(menu, RAZ::Keys::kMenuSelect,
                         [this](RAZ::Object&, RAZ::Msg& message)
                         {
                             if (RAZ::Object* item = RAZ::GetEventItem(message))
                             {
                                 Strova::Object* found = nullptr;
                                 item->OnQueryObject(Address(WideText::GetTypeIndex(), Key()), found);
                                 if (found)
                                 {
                                     // Copied out of the item before Open runs, so the path no
                                     // longer depends on the menu's item.
                                     const Array<wchar_t> path(static_cast<const WideText*>(found)->GetValue());
                                     Open(path, true);
                                     Update();
                                 }
                             }
                             return true;
                         });
}

// The order matters: messages from the client area go to the current view and its answer is final,
// so the shortcuts below do not see keys pressed there. The popup's request comes next, then the
// keys, then the toggle.
bool Builder::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (Inside(source, *clientArea)) return current->OnMessage(source, message);
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        FillMenu(*menu);
        return true;
    }
    if (message.key == RAZ::Keys::kKeyDown)
    {
        switch (Detail::KeyCombination(message))
        {
        case kCommandLeft: Cycle(true); return true;
        case kCommandRight: Cycle(false); return true;
        case kOptionO:
            // Taken before the popup opens, because FillMenu moves the focus to an item. The
            // reference is weak and does not keep the object alive.
            focusBeforeMenu = Strova::Detail::WeakReference<RAZ::Object>(RAZ::Core::desktop->GetFocus());
            EnableOnClock(true);
            popup->Open();
            return true;
        case kF2: ToggleView(); return true;
        default: return false;
        }
    }
    // Only the two low bits of the click value are compared: 5 & 3 = 1 passes, 3 & 3 = 3 does not.
    if (&source == toggle.Get() && (RAZ::IsClick(message) & 3) == 1)
    {
        ToggleView();
        return true;
    }
    return false;
}

namespace Detail
{
// Packs a key press into one number for the switch in OnMessage: code 0x1A with Command held gives
// 0x401A, kCommandLeft. Codes must stay below 0x2000, or they would run into the modifier bits. A
// message without these arguments reads as no key and no modifiers.
u16 KeyCombination(const RAZ::Msg& message)
{
    const u32 code = RAZ::ReadArgument<System::KeyCode>(message, RAZ::Keys::kKeycode, System::kKeyNone);
    const u8 held = RAZ::ReadArgument<Flags<u8>>(message, RAZ::Keys::kModifiers, Flags<u8>{0}).value;
    return u16(code | ((held & System::kModifierShift) ? 0x2000u : 0u) |
               ((held & System::kModifierCommand) ? 0x4000u : 0u) | ((held & System::kModifierOption) ? 0x8000u : 0u));
}

// A missing child gives the shared null style instead of a null pointer, so lookups can be
// chained, as FillMenu does with "Menu" and then "section".
const RAZ::Style& ChildStyle(const RAZ::Style& style, Key key)
{
    return *style.QueryChildByID(key, Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// Returns the local path only when it is absolute: "/tmp/a.css" passes, "a.css" gives an empty
// array. Callers must treat empty as no local file.
Array<wchar_t> LocalFile(const Array<wchar_t>& resource)
{
    Array<wchar_t> local = GetResourceLocalPath(resource);
    // A relative name would be taken in whatever folder the program was started from.
    if (local.Empty() || local[0] != L'/') return Array<wchar_t>();
    return local;
}
} // namespace Detail

namespace
{
// Constructed during static initialization, when no settings or sheet are at hand; the panel
// itself is made only when the lambda is called, and the result is empty if the IDE is not enabled
// then.
const Detail::ConsolePanelCtr st_builderPanel(
    View(L"Builder", 7),
    [](Data::Dynamic& settings, const RAZ::StyleSheet& sheet) { return Builder::Create(settings, sheet); }, -1);
} // namespace
} // namespace Strova::IDE
