/*
 * Lets the user step through, browse, load and save presets for the module an editor is editing.
 * SetPath chooses the folder, and each opening of the popup reads that folder into presets and
 * fills the submenu of folder choices. Rows and step buttons load through editor.Open, and notices
 * from the module and the settings lead to OnUpdate, which refreshes the label, the save button
 * and the embed indicator. The list shows either presets or a one-row placeholder, but loading
 * looks only at presets, whose file names are relative to folder.
 */
#include "app/ui/shell/preset_menu_impl.h"

#include "app/folders.h"
#include "app/globals.h"
#include "app/sound_packs.h"
#include "app/ui/hints.h"
#include "app/ui/shell/registrations.h"
#include "app/ui/styles.h"
#include "engine/module.h"
#include "quib/library.h"
#include "quib/product.h"
#include "strova/data/codec.h"
#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file_system.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tessaline
{
using namespace Strova;
using WText = PresetMenuImpl::WText;

const ObjectClass PresetMenu::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<PresetMenu>::value, "PresetMenu",
                                          Key("PresetMenu"));

const wchar_t PresetMenuImpl::kNew[] = L"New";

PresetMenu::PresetMenu() { m_class = &kObjectType; }

namespace
{
constexpr Key kItem{"item"};

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A product style, or the null style before the product sheet is made.
const RAZ::Style& Styled(const RAZ::Style* Styles::*member)
{
    const RAZ::Style* chosen = styles ? styles->*member : nullptr;
    return chosen ? *chosen : NullStyle();
}

const RAZ::Style& ChildOf(const RAZ::Style* Styles::*member, Key child)
{
    return *Styled(member).QueryChildByID(child, &NullStyle());
}

WText Text(ArrayViewOfType<const wchar_t> text) { return WText(text); }
// Adds no separator, so a folder passed as a must end in "/": "/p/" and "Bass.x" give "/p/Bass.x".
WText Join(const WText& a, const std::wstring& b)
{
    WText joined = a;
    for (wchar_t c : b)
        joined.Push(c);
    return joined;
}
std::wstring Std(ArrayViewOfType<const wchar_t> text) { return std::wstring(text.GetData(), text.GetSize()); }
WText Wide(const std::wstring& text) { return WText(ArrayViewOfType<const wchar_t>(text.data(), static_cast<u32>(text.size()))); }

// A class record without a product of its own (an engine's root record) belongs to this
// product: otherwise its factory row would read " Factory" and list nothing.
const velmo::Product& ProductOf(const Engine::Module& module)
{
    // A product id of 0 counts as having none.
    const u32 id = module.GetClass().parent->product;
    return velmo::Product::Retrieve(id ? id : kClass.parent->product);
}

// The files of a folder on disk or inside a sound pack, ordered without regard to case (names
// that differ only in case both stay, in code-point order).
std::vector<std::wstring> ListFiles(const WText& folder)
{
    const Directory listing(folder, false);
    return std::vector<std::wstring>(listing.files.begin(), listing.files.end());
}

std::wstring ExtensionOf(const std::wstring& name) { return Std(File::GetExtension(Wide(name).GetView())); }

// Drops the trailing "/" before looking for the last one, so "/a/b/" gives "b" and not an empty
// name. A path without a slash comes back whole.
std::wstring LastComponent(ArrayViewOfType<const wchar_t> path)
{
    const std::wstring text = Std(File::RemoveStroke(path));
    const size_t slash = text.find_last_of(L'/');
    return slash == std::wstring::npos ? text : text.substr(slash + 1);
}
} // namespace

Reference<PresetMenu> PresetMenu::Create(EditorHooks& editor)
{
    return Reference<PresetMenu>(new (*Strova::Detail::kStandardAllocator) PresetMenuImpl(editor));
}

// The list points at the placeholder from the start, so OnCreateItem has something to read before
// the popup is first opened.
PresetMenuImpl::PresetMenuImpl(EditorHooks& owner)
    : module(owner.GetEditedModule()), editor(owner), shownList(&noPresets)
{
    if (Quib::Library* library = Quib::Library::Get())
    {
        // Not shown with an update waiting: every setting stored anywhere (uploads, sound packs)
        // tells of itself, and a change marked each time would draw the whole window again.
        settingsListener = SignalListener<u32>::template FnOfType<void(u32)>(
            [this](u32)
            {
                UpdateFromNotice();
            });
        settingsListener.Connect(library->GetSettings().GetSignal());
    }
    // The module's notices carry a code, which OnNotification needs to tell an encoding from other
    // changes.
    moduleListener = SignalListener<u32>::template FnOfType<void(u32)>([this](u32 code) { OnNotification(code, *this); });
    moduleListener.Connect(module.GetMetaData().GetSignal());

    // Hints come from a file that is looked up only when there is a library; otherwise the helper
    // below does nothing.
    HintFile* hints = Quib::Library::Get() ? &HintFile::Retrieve(MakeView(L"tessaline-hints.txt")) : nullptr;
    auto hint = [hints](RAZ::Object& object, const char* key) {
        if (hints) SetHint(object, *hints, Key(std::string_view(key)));
    };

    folderButton.SetStyle(ChildOf(&Styles::presetmenu, Key("folderbar")));
    folderButton.EnableAutoFit(true, true, false);
    presetList.SetStyle(ChildOf(&Styles::presetmenu, Key("list")));
    presetList.EnableAutoFit(false, true, false);
    RAZ::Vector& list = presetList.GetContent();
    // This callback and the two handlers below hold this, and the destructor takes all three away
    // again.
    list.SetCreateCallback(RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index, *this); }));
    list.SetSelectionMode(RAZ::AbstractList::kModeSingle);
    RAZ::SetEventHandler(list, RAZ::Keys::kListSelect,
                         [this](RAZ::Object& sender, RAZ::Msg& message) { return OnSelectItem(sender, message); });
    RAZ::SetEventHandler(list, RAZ::kListLoad,
                         [this](RAZ::Object& sender, RAZ::Msg& message) { return OnOpenItem(sender, message); });

    previousButton.SetStyle(Styled(&Styles::presetmenuPrev));
    hint(previousButton, "Prev");
    nextButton.SetStyle(Styled(&Styles::presetmenuNext));
    hint(nextButton, "Next");
    presetPopup.SetStyle(Styled(&Styles::presetmenu));
    hint(presetPopup, "PresetMenu");
    RAZ::SetTextClip(presetPopup, RAZ::Text::Clip(1));
    presetPopup.EnableAutoFit(true, true, false);
    embedIndicator.SetStyle(Styled(&Styles::presetmenuEmbed));
    hint(embedIndicator, "Embed");
    // Linux takes the macOS branch of the platform switch.
    saveButton.SetStyle(Styled(&Styles::presetmenuSave));
    hint(saveButton, "SaveOSX");
    hint(*this, "PresetMenu");

    // Decides which files the popup lists, and which file Step opens when the module has none of
    // its own to start from.
    extensions.Insert(module.OnGetFileExtension());
    // The placeholder row has an empty file name and lives outside presets, so choosing it loads
    // nothing.
    noPresets.Insert(Text(MakeView(L"No Presets")), WText());

    previousButton.Select(true);
    nextButton.Select(true);
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(&previousButton), static_cast<RAZ::Object*>(&nextButton)})
        child->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    presetPopup.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationNear);
    saveButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    // The order of these calls is the order on screen: previous, next, popup, save. OnUpdate later
    // places the embed indicator between popup and save.
    previousButton.SetParent(*this);
    nextButton.SetParent(*this);
    presetPopup.SetParent(*this);
    saveButton.SetParent(*this);

    RAZ::SetText(presetPopup, Text(MakeView(kNew)));
    // If the factory folder does not exist, SetPath returns at once and folder stays empty.
    SetPath(GetFactoryPresetsFolder(ProductOf(module)));
    // A menu made for a module that already has a label or a file (an editor opened again)
    // shows it at the first update pass, not only after the module next changes.
    Update();
}

PresetMenuImpl::~PresetMenuImpl()
{
    // The popup is closed while the list and its handlers still work. The handlers go next,
    // because the list is destroyed only after this body ends.
    presetPopup.behaviour->Close();
    RAZ::Vector& list = presetList.GetContent();
    list.ClearDelegate(RAZ::Keys::kListSelect);
    list.ClearDelegate(RAZ::kListLoad);
    list.SetCreateCallback(RAZ::kDefaultVectorCallback);
}

void PresetMenuImpl::Open() { presetPopup.behaviour->Open(); }

// A path found neither on disk nor in a sound pack is ignored, and the old folder stays. The
// preset list is not read again here; that happens when the popup opens.
void PresetMenuImpl::SetPath(const WText& path)
{
    if (!ExistsInPacks(path)) return;
    folder = path;
    Array<ArrayViewOfType<const wchar_t>> pieces = Explode(folder, L'/');
    const WText last = pieces.Empty() ? WText() : WText(pieces[pieces.GetSize() - 1]);
    RAZ::SetText(folderButton, GetDisplayPath(last, false));
    Update();
}

void PresetMenuImpl::LoadPrevious() { Step(-1); }
void PresetMenuImpl::LoadNext() { Step(1); }

// Steps through the folder of the module's own file, which need not be the folder chosen in the
// menu. Only a module without an existing file uses the chosen folder, and then the first matching
// preset is opened whatever the direction.
void PresetMenuImpl::Step(int direction)
{
    const WText& current = module.GetFileName();
    if (!current.Empty() && ExistsInPacks(current))
    {
        const auto split = File::SplitFilename(current.GetView());
        const WText from(Get<0>(split));
        const std::wstring name = Std(Get<1>(split));
        const std::vector<std::wstring> files = ListFiles(from);
        // The exact name first: two files may differ only in case.
        auto found = std::find(files.begin(), files.end(), name);
        // The module may name its file in another case than the disk does, so "Bass.x" still finds
        // "bass.x".
        if (found == files.end())
            found = std::find_if(files.begin(), files.end(),
                                 [&](const std::wstring& f) { return CaseInsensitive::Equal(Wide(f), Wide(name)); });
        // Without a place in the listing there is nothing to step from.
        if (found == files.end()) return;
        // Signed numbers, because stepping back makes the index negative.
        const long n = static_cast<long>(files.size());
        const long i = static_cast<long>(found - files.begin());
        // A file that does not open (damaged, a note) is passed over: opening only the next
        // one would leave the module where it was, and every further press would stop there.
        for (long k = 1; k < n; ++k)
        {
            // Wraps at both ends. Going back from the first of five files, (0 - 1) % 5 is -1 in
            // C++, adding 5 gives 4, the last file. The product never goes below -(n - 1), so
            // adding n once is enough. As k stays below n, the current file is not tried again.
            const long next = ((i + k * direction) % n + n) % n;
            if (editor.Open(Join(from, files[static_cast<size_t>(next)]))) return;
        }
        // A folder of one file reopens it.
        if (n == 1) editor.Open(Join(from, files[0]));
        return;
    }
    // The listing is in order, so this opens the first file with a known extension.
    for (const std::wstring& file : ListFiles(folder))
        if (extensions.Search(Wide(ExtensionOf(file))) >= 0)
        {
            editor.Open(Join(folder, file));
            return;
        }
}

void PresetMenuImpl::Encode(Data::Encoder& encoder) const
{
    // As wide text: a character beyond U+FFFF goes out as a surrogate pair.
    Data::Encode(encoder, folder);
}

// The count must be read before the text it measures. A failed read leaves the folder as it was,
// and so does a stored path that does not exist on this computer.
void PresetMenuImpl::Decode(Data::Decoder& decoder)
{
    const u16 count = decoder.Read<u16>();
    const WText path = Data::Detail::TakeText16(decoder, count);
    if (!decoder.HasFailed()) SetPath(path);
}

// The flag is raised before the update is requested. OnUpdate would otherwise return early, since
// an encoding need not change the label, the edit state or the monolith state.
void PresetMenuImpl::OnNotification(u32 code, PresetMenuImpl& menu)
{
    // About to be encoded: saved or stored, so the samples may now travel with it.
    if (code == 3) menu.embedCheckPending = true;
    // An editor waits in the root view's cache out of the window while its module is edited elsewhere.
    menu.UpdateFromNotice();
}

bool PresetMenuImpl::CountsAsSavedWithSamples() const
{
    if (module.IsMonolith()) return true;
    Quib::Library* library = Quib::Library::Get();
    if (!library) return false;
    File::ResourcePool& pool = library->GetResources();
    // Held to the end of the function, because the tokens read below belong to the pool.
    File::FileSystem::Lock lock(pool.GetFileSystem());
    Zove::Module::Resources resources;
    module.CollectResources(resources);
    // A module without samples has nothing to carry. Without this test it would pass the loop
    // untouched and count as saved with samples.
    if (resources.Empty()) return false;
    // Every sample must have come from inside a container (a monolith, a pack), not from a
    // plain file that the next save would not carry.
    for (const auto& resource : resources)
    {
        const File::ResourcePool::Token* token = pool.Query(lock, resource.value, resource.key.GetView());
        // One sample that the pool does not know is enough to answer no for the whole module.
        if (!token) return false;
        if (token->path.Empty() || token->locatorKey == Key()) return false;
    }
    return true;
}

// Compares what is shown with the module's state and does nothing when both agree and no embed
// check is pending. The embed check locks the pool and walks all the module's resources, so it is
// not made on every pass.
void PresetMenuImpl::OnUpdate()
{
    const WText label = Tessaline::GetLabel(module, MakeView(kNew));
    const bool modified = module.GetEditCount() != 0;
    const bool monolith = module.IsMonolith();
    if (label != shownLabel || modified != shownModified || monolith != shownMonolith)
    {
        // Stored before SetPath is called below, because SetPath requests another update. That
        // pass then finds these values equal and stops instead of going round again.
        shownLabel = label;
        shownModified = modified;
        shownMonolith = monolith;
        const WText& file = module.GetFileName();
        if (!file.Empty())
        {
            const WText from(Get<0>(File::SplitFilename(file.GetView())));
            // The menu follows the module into a factory folder only. A file from elsewhere leaves
            // the folder the user chose.
            if (IsFactoryFolder(from.GetView())) SetPath(from);
        }
        WText text = label;
        text.Push(kEditedSuffix[modified ? 1 : 0]);
        RAZ::SetText(presetPopup, std::move(text));
        saveButton.Select(modified);
    }
    else if (!embedCheckPending)
        return;

    embedCheckPending = false;
    if (CountsAsSavedWithSamples())
    {
        embedIndicator.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        // Taken out first if it is already linked, so it ends up directly before the save button
        // either way.
        if (embedIndicator.IsLinked()) embedIndicator.Detach();
        // A linked indicator is what tells the user that the samples travel with the file;
        // otherwise it is taken out of the row altogether.
        embedIndicator.InsertBefore(saveButton);
    }
    else if (embedIndicator.IsLinked())
        embedIndicator.Detach();
}

// Asks the popup for its menu by key and returns null when nothing answers. The cast relies on
// that key standing for a RAZ::Menu.
RAZ::Menu* PresetMenuImpl::GetDropDown() const
{
    Strova::Object* found = nullptr;
    presetPopup.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), found);
    return static_cast<RAZ::Menu*>(found);
}

bool PresetMenuImpl::OnMessage(RAZ::Object& sender, RAZ::Msg& message)
{
    if (&sender == &presetPopup)
        if (RAZ::Menu* dropDown = RAZ::GetPopupMenu(message))
        {
            // The drop-down is built anew at each opening. The folder button goes in first, and
            // OnClickPath depends on it being the first child.
            Reference<RAZ::Menu> folders = RAZ::Menu::Create();
            dropDown->AddSubMenu(folderButton, *folders);
            // Kept for FillFolderMenu, which fills this submenu at the end of the branch.
            folderMenu = folders.Get();
            folders->SetStyle(Styled(&Styles::menu));

            presetList.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
            presetList.SetParent(dropDown->GetContent());

            // Exactly as high as the editor below its header.
            const float h = editor.GetEditorObject().size.height - editor.AquireHeaderHeight();
            RAZ::SetBounds(*dropDown, Key(), RAZ::Size(0, h), RAZ::Size(1024, h));

            // Read from the folder at each opening, so files added or removed since the last one
            // are noticed. The key is the name without its extension, as the row shows it, and the
            // value is the full file name that LoadRow needs.
            presets.Clear();
            for (const std::wstring& file : ListFiles(folder))
                if (extensions.Search(Wide(ExtensionOf(file))) >= 0)
                    presets.Insert(WText(File::RemoveExtension(Wide(file).GetView())), Wide(file));
            // Cut down in the same way as the keys above, so that the search can match. A module
            // without a file gives an empty name and no current row.
            const WText own(File::RemoveExtension(Get<1>(File::SplitFilename(module.GetFileName().GetView()))));
            const s32 current = own.Empty() ? -1 : presets.Search(own);
            shownList = presets.Empty() ? &noPresets : &presets;

            RAZ::Vector& list = presetList.GetContent();
            // Changing the rows and the selection sends select events, and OnSelectItem would load
            // a preset for them. The flag must therefore cover every list call up to the reveal.
            selecting = true;
            list.SetNumItem(shownList->GetSize());
            list.SelectNone();
            if (current >= 0)
            {
                // Animation is off in this scope, so the list appears already scrolled to the
                // current preset.
                RAZ::AnimationScope still(false);
                list.Select(static_cast<u32>(current));
                list.OnReveal(static_cast<u32>(current));
            }
            selecting = false;

            FillFolderMenu();
            // With the focus on the list, the arrow keys work as soon as the popup is open.
            list.Focus();
            return true;
        }

    if (message.key == RAZ::Keys::kMouseDown)
    {
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        if (&sender == &previousButton)
            LoadPrevious();
        else if (&sender == &nextButton)
            LoadNext();
        else if (&sender == &saveButton)
            editor.SaveAs(module.IsMonolith() ? 1 : 0);
        // Any other press of the button that reaches this point is taken as handled.
        return true;
    }
    return false;
}

// Builds the choices in a fixed order: factory, sound packs, user presets, favourite folders,
// Browse. Each row carries its own path to OnClickPath, and sections without a source are left
// out.
void PresetMenuImpl::FillFolderMenu()
{
    RAZ::Menu& menu = *folderMenu;
    menu.Clear();
    // The rows' handlers hold the menu weakly, so a press that arrives after the menu is gone does
    // nothing and the handlers do not keep it alive.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    auto onPress = [self](RAZ::Object& row, WText path) {
        // The path is captured by value, because the string it came from is gone or belongs to a
        // loop by the time the row is pressed.
        RAZ::SetEventHandlerVoid(row, RAZ::Keys::kMouseDown, FnOfType<void()>([self, path] {
                                     if (self.IsAlive()) OnClickPath(static_cast<PresetMenuImpl&>(*self.Get()), path);
                                 }));
    };

    const velmo::Product& product = ProductOf(module);
    WText factory = ToWString(product.GetName());
    factory.Push(MakeView(L" Factory"));
    onPress(menu.AddItem(factory.GetView(), RAZ::Text::Clip(1)), GetFactoryPresetsFolder(product));

    // Packs are listed only while the global instance is awake. Those that are not a SoundPackFile
    // have no volume name to offer and are skipped.
    if (Instance::Global::IsAwake())
        for (const Reference<SoundPack>& pack : GetSoundPacks())
            if (const auto* file = dynamic_cast<const SoundPackFile*>(pack.Get()))
                onPress(menu.AddItem(file->GetName().GetView(), RAZ::Text::Clip(1)), file->GetVolumeName());

    const WText userPresets = GetUserPresetsFolder(module);
    // The separator belongs to this section, so both are left out when the user has no preset
    // folder yet.
    if (System::Exists(userPresets.GetView()))
    {
        menu.AddSeparator();
        onPress(menu.AddItem(MakeView(L"User Presets"), RAZ::Text::Clip(1)), userPresets);
    }

    if (Quib::Library* library = Quib::Library::Get())
    {
        const FolderList favourites = GetUserFolders(library->GetSettings(), false);
        if (!favourites.Empty())
        {
            menu.AddSeparator();
            for (const WText& favourite : favourites)
            {
                // A favourite on a drive that is not there now is skipped for this opening, and
                // the stored list is not touched.
                if (!ExistsInPacks(favourite)) continue;
                auto* row = new (*Strova::Detail::kStandardAllocator) RAZ::Button(Wide(LastComponent(favourite.GetView())));
                // Holds the new row until the menu has taken it, so it is released properly on
                // every way out of the loop body.
                Reference<RAZ::Object> keep(row);
                row->SetStyle(Styled(&Styles::menuItem));
                RAZ::SetTextClip(*row, RAZ::Text::Clip(1));
                onPress(menu.AddItem(*row), favourite);
            }
        }
    }

    menu.AddSeparator();
    // The empty path is the mark by which OnClickPath knows that it has to ask for a folder.
    onPress(menu.AddItem(MakeView(L"Browse"), RAZ::Text::Clip(1)), WText());
}

// The text comes from whichever list is shown, the placeholder included. An index past its end
// gives an empty row.
RAZ::Object& PresetMenuImpl::OnCreateItem(u32 index, PresetMenuImpl& menu)
{
    const WText text = index < menu.shownList->GetSize() ? menu.shownList->GetKey(index) : WText();
    auto* row = new (*Strova::Detail::kStandardAllocator) RAZ::Label(text.GetView(), RAZ::Text::Clip(0));
    row->SetStyle(ChildOf(&Styles::presetmenu, kItem));
    return *row;
}

// Checks against presets and not the shown list, so the placeholder row never reaches editor.Open.
// The file name is joined to folder, so presets must have been read from that same folder;
// OnClickPath reopens the popup after a change for this reason.
void PresetMenuImpl::LoadRow(u32 index)
{
    if (index < presets.GetSize()) editor.Open(Join(folder, Std(presets.GetValue(index).GetView())));
}

bool PresetMenuImpl::OnSelectItem(RAZ::Object&, RAZ::Msg& message)
{
    // The drop-down itself selecting the current preset as it opens: granted, nothing loads.
    if (selecting) return true;
    // Arrow keys keep the list open to try one preset after the other; a click closes it.
    if (!RAZ::InheritsFrom(message, RAZ::Keys::kKeyDown)) presetPopup.behaviour->Close();
    // A row losing its selection also sends this message. It is allowed, but there is nothing to
    // load.
    if (!RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false)) return true;
    const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0);
    // Only the placeholder or an outdated index gets here, and the selection is refused.
    if (index >= presets.GetSize()) return false;
    LoadRow(index);
    return true;
}

// Unlike a selection by arrow key, opening a row closes the popup every time.
bool PresetMenuImpl::OnOpenItem(RAZ::Object&, RAZ::Msg& message)
{
    presetPopup.behaviour->Close();
    LoadRow(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0));
    return true;
}

void PresetMenuImpl::OnClickPath(PresetMenuImpl& menu, const WText& path)
{
    // Keeps the menu alive through the folder dialog and the closing and opening below, during
    // which its other owners may let go of it.
    Reference<RAZ::Object> keep(&menu);
    if (!path.Empty())
        menu.SetPath(path);
    else
    {
        // Starts in the current folder. When the user cancels, the folder stays the same and the
        // popup is still opened again.
        const WText chosen = RAZ::ShowFolderDialog(Text(MakeView(L"Select Preset Folder")), menu.folder);
        if (!chosen.Empty()) menu.SetPath(chosen);
    }
    // Rebuilt for the new folder, with the folder choices still showing.
    menu.presetPopup.behaviour->Close();
    // Opening sends the popup message again, and OnMessage then reads the new folder into presets.
    menu.presetPopup.behaviour->Open();
    // The menu that held the pressed row was closed, so the new one has to be asked for. Its first
    // child is the folder button.
    if (RAZ::Menu* dropDown = menu.GetDropDown())
        if (RAZ::Object* first = static_cast<RAZ::Object*>(dropDown->GetContent().GetFirstChild()))
            dropDown->OpenSubMenu(*first);
    // Rows get their text only when OnCreateItem makes them, so they are made again to show the
    // new folder's names.
    menu.presetList.GetContent().Rebuild();
}
} // namespace Tessaline
