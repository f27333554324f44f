// The editor's file commands: open, save in three modes, the recent files of each module
// class, the file menu, the file shortcuts and file drops.
#include "app/folders.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/editor_private.h"
#include "app/ui/shell_hooks.h"
#include "dsp/sample_ref.h"
#include "engine/module.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/compare.h"
#include "strova/data/codec.h"
#include "strova/file/path.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/file_system.h"
#include "zove/network.h"

namespace Tessaline
{
using namespace Strova;
using WText = Editor::WText;
using WView = Editor::WView;

namespace
{
WText Join(WView a, WView b)
{
    WText text(a);
    text.Push(b);
    return text;
}

bool SameText(WView a, WView b)
{
    if (a.size != b.size) return false;
    for (u32 i = 0; i < a.size; ++i)
        if (a.data[i] != b.data[i]) return false;
    return true;
}

WText OwnExtension(const Engine::Module& module) { return module.OnGetFileExtension(); }

// The library settings' recent-file store, made empty on first use; null without a library.
Data::Dynamic* RecentStore()
{
    Quib::Library* library = Quib::global;
    if (!library) return nullptr;
    File::PropertySet& settings = library->GetSettings();
    const Address address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Editor::kRecentKey);
    Strova::Object* found = nullptr;
    settings.OnQueryObject(address, found);
    if (found) return static_cast<Data::Dynamic*>(found);
    Reference<Data::Dynamic> made(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    Data::Dynamic* store = made.Get();
    settings.OnStoreObject(address, Reference<Strova::Object>(store));
    return store;
}

Array<WText> DecodeRecent(ArrayViewOfType<const u8> bytes)
{
    Array<WText> paths;
    Data::Decoder decoder(bytes.data, bytes.size);
    const u32 count = decoder.Read<u32>();
    for (u32 n = 0; n < count && n < Editor::kMaximumRecent && !decoder.HasFailed(); ++n)
    {
        // The data layer's wide text: a UTF-16 pair is one character of the path.
        WText path;
        Data::Decode(decoder, path);
        if (decoder.HasFailed()) break;
        paths.Push(std::move(path));
    }
    return paths;
}

Array<u8> EncodeRecent(const Array<WText>& paths)
{
    // Each path as the data layer's wide text, so a character beyond 16 bits goes out as a pair.
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(paths.GetSize());
    for (const WText& path : paths)
        Data::Encode(encoder, path);
    return bytes;
}

// The program and a host's plug-in share the settings file, each with its own recent lists: a
// file opened in one stays in the list the other saves. Opening moves a path to the end, so the
// paths opened here since the file was read are what follows the longest start of ours that
// keeps the order as read; they go to the end of the file's list.
bool MergeRecent(ArrayViewOfType<const u8> read, ArrayViewOfType<const u8> ours, ArrayViewOfType<const u8> now,
                 Array<u8>& merged)
{
    const Array<WText> before = DecodeRecent(read), mine = DecodeRecent(ours);
    Array<WText> list = DecodeRecent(now);
    u32 kept = 0;
    for (u32 at = 0; kept < mine.GetSize(); ++kept, ++at)
    {
        while (at < before.GetSize() && !SameText(before[at].GetView(), mine[kept].GetView())) ++at;
        if (at == before.GetSize()) break;
    }
    for (u32 n = kept; n < mine.GetSize(); ++n)
    {
        for (u32 i = list.GetSize(); i-- > 0;)
            if (SameText(list[i].GetView(), mine[n].GetView())) list.Remove(i);
        list.Push(mine[n]);
    }
    while (list.GetSize() > Editor::kMaximumRecent) list.Remove(0);
    merged = EncodeRecent(list);
    return true;
}

struct RecentMerge
{
    RecentMerge() { Quib::Detail::InstallSettingMerge(Editor::kRecentKey, &MergeRecent); }
} g_recentMerge;

// The module's default folder: its own folder function, else its user presets folder.
WText DefaultFolder(const Engine::Module& module)
{
    Engine::Module& m = const_cast<Engine::Module&>(module);
    Strova::Object* found = nullptr;
    module.OnQueryObject(Address(Editor::DefaultFolderFn::GetTypeIndex(), Key()), found);
    if (found) return static_cast<Editor::DefaultFolderFn*>(found)->GetValue()(m);
    return GetUserPresetsFolder(m);
}

WText FolderOf(WView path) { return WText(Get<0>(File::SplitFilename(path))); }

// A depth-first walk of the header for its first preset menu.
PresetStepper* FindPresetStepper(RAZ::Core::Object& object)
{
    if (auto* stepper = dynamic_cast<PresetStepper*>(&object)) return stepper;
    for (RAZ::Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        if (PresetStepper* found = FindPresetStepper(*c)) return found;
    return nullptr;
}

void OnPress(RAZ::Object& item, const FnOfType<void()>& action) { RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, action); }

// What a drag carries: a list of paths or a list of samples (the other stays null).
struct Dragged
{
    const DragFilesPayload* files = nullptr;
    const DSP::SampleRefList* samples = nullptr;
};

Dragged ReadDrag(const RAZ::Msg& message, Key messageKey)
{
    Dragged dragged;
    RAZ::Object* source = RAZ::IsDragDrop(message, messageKey);
    if (!source) return dragged;
    const RAZ::Detail::DragPayload* slot = RAZ::Detail::FindDragPayload(*source);
    if (!slot) return dragged;
    const Key type = Get<0>(slot->GetValue());
    const Strova::Object& payload = *Get<1>(slot->GetValue());
    if (&payload == &Strova::Detail::gNullObject) return dragged;
    if (type == Key(DragFilesPayload::GetTypeIndex()))
        dragged.files = static_cast<const DragFilesPayload*>(&payload);
    else if (type == Key(DSP::SampleRefList::GetTypeIndex()))
        dragged.samples = static_cast<const DSP::SampleRefList*>(&payload);
    return dragged;
}
} // namespace

WText Editor::Private::GetDocumentKind(Editor& editor)
{
    WView kind;
    editor.OnGetProperty2(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<WView>::value), kDocumentKind), &kind);
    return kind.Empty() ? WText(WView(L"Preset")) : WText(kind);
}

Array<WText> Editor::Private::ReadRecent(const Zove::Module& module)
{
    Data::Dynamic* store = RecentStore();
    if (!store) return Array<WText>();
    return DecodeRecent(Quib::Detail::GetSetting(*store, module.OnGetClassID()));
}

void Editor::Private::StoreRecent(Zove::Module& module, WView path)
{
    if (path.Empty()) return;
    Data::Dynamic* store = RecentStore();
    if (!store) return;
    Array<WText> paths = ReadRecent(module);
    for (u32 i = paths.GetSize(); i-- > 0;)
        if (SameText(paths[i].GetView(), path)) paths.Remove(i);
    paths.Push(WText(path));
    while (paths.GetSize() > kMaximumRecent) paths.Remove(0);
    const Array<u8> bytes = EncodeRecent(paths);
    Quib::Detail::StoreSetting(*store, module.OnGetClassID(), bytes.GetView());
}

void Editor::OnGetSupportedFileTypes(FileTypes& types) const { types.Push(OwnExtension(module)); }

Editor::FileTypes Editor::GetSupportedFileTypes() const
{
    FileTypes filled;
    OnGetSupportedFileTypes(filled);
    // The importer table keeps a second "tsfx" entry for each view built on it; a dialog or a
    // library lists each type once, in the order first named.
    FileTypes types;
    for (const WText& type : filled)
    {
        bool seen = false;
        for (const WText& kept : types)
            if (Strova::CaseInsensitive::Equal(kept, type)) seen = true;
        if (!seen) types.Push(type);
    }
    return types;
}

bool Editor::Open(WView path)
{
    if (!OnOpen(path))
    {
        module.GetTopNetwork().GetNextMessage();
        if (!module.Open(path)) return false;
    }
    if (File::CheckExtension(path, OwnExtension(module).GetView())) Private::StoreRecent(module, path);
    RAZ::Event::Emit(*this, kEditorOpened, Data::Dynamic());
    return true;
}

void Editor::Open()
{
    const FileTypes types = GetSupportedFileTypes();
    WText folder = FolderOf(module.GetFileName().GetView());
    if (folder.Empty()) folder = DefaultFolder(module);
    const WText title = Join(WView(L"Open "), Private::GetDocumentKind(*this).GetView());
    const WText path = RAZ::ShowFileDialog(false, title, types.GetView(), folder);
    if (!path.Empty()) Open(path.GetView());
}

void Editor::Save()
{
    const WText file = module.GetFileName();
    if (!file.Empty() && System::Exists(file.GetView()) && File::CheckExtension(file.GetView(), OwnExtension(module).GetView()) &&
        !IsFactoryFolder(FolderOf(file.GetView()).GetView()) && module.Save(file.GetView(), module.IsMonolith()))
    {
        Private::StoreRecent(module, file.GetView());
        return;
    }
    SavePreset();
}

void Editor::Save(WView path)
{
    if (module.Save(path, module.IsMonolith()))
        Private::StoreRecent(module, path);
    else
        SavePreset();
}

void Editor::SaveAs(SaveMode mode)
{
    // A class without a preset type has nothing to save: its file menu offers Reset only, and
    // the dialog would propose a name ending in a bare dot.
    if (mode > kSaveCollate || OwnExtension(module).Empty()) return;
    WText title = Join(WView(L"Save "), Private::GetDocumentKind(*this).GetView());
    if (mode != kSaveAlone) title.Push(WView(L" with Samples"));
    Engine::Module& m = module;
    const FnOfType<bool(WView)> saver = [this, &m, mode](WView path) {
        const bool saved = mode == kSaveCollate ? m.CollectAndSave(path) : m.Save(path, mode == kSaveEmbed);
        if (!saved) SayNotSaved(*this, path);
        return saved;
    };
    const WText path = ExportAs(module, title.GetView(), OwnExtension(module).GetView(), saver);
    Private::StoreRecent(module, path.GetView());
}

// A file that holds its samples may be the only place they are: it is saved with them again.
void Editor::SavePreset() { SaveAs(module.IsMonolith() ? kSaveEmbed : kSaveAlone); }

void Editor::PopulateFileMenu(RAZ::Menu& menu)
{
    OnPress(menu.AddItem(WView(L"Reset"), 0), [this] { Reset(); });
    if (OwnExtension(module).Empty()) return;
    const Array<WText> recent = Private::ReadRecent(module);
    RAZ::Menu& open = menu.AddSubMenu(WView(L"Open"), 0);
    OnPress(open.AddItem(WView(L"Browse"), 0), [this] { Open(); });
    open.AddSeparator();
    bool listed = false;
    for (u32 i = recent.GetSize(); i-- > 0;)
    {
        const WText& path = recent[i];
        if (SameText(path.GetView(), module.GetFileName().GetView())) continue;
        OnPress(open.AddItem(Get<1>(File::SplitFilename(path.GetView())), 0), [this, path] { Open(path.GetView()); });
        listed = true;
    }
    if (!listed) open.AddItem(WView(L"No History"), 0).Activate(false);
    OnPress(menu.AddItem(WView(L"Save"), 0), [this] { SavePreset(); });
    Zove::Module::Resources resources;
    module.CollectResources(resources);
    if (resources.GetSize() == 0) return;
    RAZ::Menu& samples = menu.AddSubMenu(WView(L"Save with Samples"), 0);
    OnPress(samples.AddItem(WView(L"Embed"), 0), [this] { SaveAs(kSaveEmbed); });
    OnPress(samples.AddItem(WView(L"Collate"), 0), [this] { SaveAs(kSaveCollate); });
}

bool Editor::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (const System::KeyCode key = RAZ::IsKey(message, RAZ::Keys::kKeyDown))
    {
        const u8 held = RAZ::ReadArgument<Flags<u8>>(message, RAZ::Keys::kModifiers, Flags<u8>()).value;
        // Shift 1, Command 2, Option 4; Control (which Linux reports as Command too) is ignored.
        const u32 combination = (held & System::kModifierShift ? 1u : 0u) | (held & System::kModifierCommand ? 2u : 0u) |
                                (held & System::kModifierOption ? 4u : 0u);
        PresetStepper* stepper = HasHeader() ? FindPresetStepper(*header) : nullptr;
        if (combination == 2 && key == System::kKeyA + ('N' - 'A'))
            Reset();
        else if (combination == 2 && key == System::kKeyA + ('O' - 'A'))
            Open();
        else if (combination == 2 && key == System::kKeyA + ('S' - 'A'))
            Save();
        else if (combination == 3 && key == System::kKeyA + ('S' - 'A'))
            SavePreset();
        else if (combination == 4 && key == System::kKeyUp)
        {
            if (stepper) stepper->LoadPrevious();
        }
        else if (combination == 4 && key == System::kKeyDown)
        {
            if (stepper) stepper->LoadNext();
        }
        else
            return false;
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        const Dragged dragged = ReadDrag(message, RAZ::Keys::kDragOver);
        const FileTypes types = GetSupportedFileTypes();
        if (dragged.files)
        {
            const auto& paths = dragged.files->GetValue();
            if (paths.Empty()) return false;
            for (const WText& type : types)
                if (File::CheckExtension(paths[0].GetView(), type.GetView())) return true;
            return false;
        }
        if (dragged.samples)
            for (const WText& type : types)
                if (SameText(type.GetView(), DSP::kWav)) return true;
        return false;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        const Dragged dragged = ReadDrag(message, RAZ::Keys::kDragDrop);
        if (dragged.files && !dragged.files->GetValue().Empty())
            Open(dragged.files->GetValue()[0].GetView());
        else if (dragged.samples && !dragged.samples->GetValue().Empty() && !dragged.samples->GetValue()[0].sample.IsNull())
            Open(dragged.samples->GetValue()[0].sample->GetName().GetView());
        return true;
    }
    if (message.key == Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Key("menu"));
        if (!menu || RAZ::ReadArgument<Key>(message, Key("context"), Key(0u)) != kFileContext) return false;
        PopulateFileMenu(*menu);
        return true;
    }
    return false;
}

void SayNotSaved(RAZ::Object& source, WView path)
{
    WText text(WView(L"Could not save "));
    text.Push(path);
    if (!Quib::EmitNotification(source, text, Key())) Quib::ShowNotification(source, text);
}

WText ExportAs(const Engine::Module& module, WView title, WView extension, const FnOfType<bool(WView)>& saver)
{
    const WText label = Tessaline::GetLabel(const_cast<Engine::Module&>(module), WView());
    const WText& file = module.GetFileName();
    const auto parts = File::SplitFilename(file.GetView());
    WText folder(Get<0>(parts));
    WText name(Get<1>(parts));
    // The dialog takes what follows the last dot for a type to correct: a label gets its type
    // here, so that a dot of its own stays part of the name.
    if (name.Empty() && !label.Empty()) name = extension.Empty() ? label : Join(Join(label.GetView(), WView(L".")).GetView(), extension);
    WText proposal;
    if (!File::CheckExtension(file.GetView(), extension) || folder.Empty() || IsFactoryFolder(folder.GetView()))
    {
        folder = DefaultFolder(module);
        File::CreatePath(folder.GetView());
        proposal = Join(folder.GetView(), name.GetView());
    }
    else
        proposal = file;
    const WText types[1] = {WText(extension)};
    const WText path = RAZ::ShowFileDialog(true, WText(title), ArrayViewOfType<const WText>(types, 1), proposal);
    if (path.Empty() || !saver(path.GetView())) return WText();
    return path;
}
} // namespace Tessaline
