#include "app/ui/shell/file_browser.h"
#include "app/ui/presses.h"

#include "app/constants.h"
#include "app/globals.h"
#include "app/instance.h"
#include "app/sound_packs.h"
#include "app/ui/shell/audition_bar.h"
#include "app/ui/drag_manager.h"
#include "engine/global_notification.h"
#include "app/ui/styles.h"
#include "quib/folder_monitor.h"
#include "quib/library.h"
#include "strova/file/file_library.h"
#include "strova/file/path.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/view.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file_system.h"

namespace Tessaline
{

using namespace Strova;
using RAZ::Style;

namespace
{
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }

// A cached product style, or the null style before the first main view made them.
const Style& Product(const Style* Styles::*member)
{
    return styles && styles->*member ? *(styles->*member) : NullStyle();
}

const Style& FooterChild(const char* name)
{
    const Style& footer = Product(&Styles::browserFooter);
    return *footer.QueryChildByID(Key(std::string_view(name)), &NullStyle());
}

bool SameIgnoringCase(WView a, WView b) { return CaseInsensitive::Equal(a, b); }

bool StartsIgnoringCase(WView text, WView prefix)
{
    if (prefix.size > text.size) return false;
    for (u32 i = 0; i < prefix.size; ++i)
        if (Strova::Detail::FoldCase(text.data[i]) != Strova::Detail::FoldCase(prefix.data[i])) return false;
    return true;
}

WText Text(WView view)
{
    WText text;
    text.Push(view);
    return text;
}

// Every "/" ends a part; a last part only when text follows the last "/".
void SplitAtStrokes(WView folder, Array<WText>& parts)
{
    u32 start = 0;
    for (u32 i = 0; i < folder.size; ++i)
        if (folder.data[i] == L'/')
        {
            parts.Push(Text(WView(folder.data + start, i - start)));
            start = i + 1;
        }
    if (start < folder.size) parts.Push(Text(WView(folder.data + start, folder.size - start)));
}

// "a//b" names the folder "a/b": one folder is one breadcrumb however its path was written.
WText FoldStrokes(WView path)
{
    WText folded;
    for (u32 i = 0; i < path.size; ++i)
        if (path.data[i] != L'/' || !folded.GetSize() || folded[folded.GetSize() - 1] != L'/') folded.Push(path.data[i]);
    return folded;
}

// The root is named after the volume mounted there, whose listed path is "//".
WText RootVolumePath()
{
    for (const auto& volume : File::GetVolumes())
        if (FoldStrokes(Get<0>(volume).GetView()).GetView() == WView(L"/")) return Get<0>(volume);
    return Text(WView(L"/"));
}

Array<WText> SplitFolder(WView folder)
{
    Array<WText> parts;
    for (const auto& volume : File::GetVolumes())
    {
        const WView path = Get<0>(volume).GetView();
        if (path.size == 0 || path.size > folder.size || !StartsIgnoringCase(folder, path)) continue;
        parts.Push(Text(WView(path.data, path.size - 1)));
        SplitAtStrokes(WView(folder.data + path.size, folder.size - path.size), parts);
        return parts;
    }
    SplitAtStrokes(folder, parts);
    return parts;
}

template <class T> Reference<T> Make()
{
    return Reference<T>(new (*Strova::Detail::kStandardAllocator) T());
}

Reference<iAuditionBar> MakeAuditionBar(Instance& instance, HintFile& hints)
{
    return Reference<iAuditionBar>(new (*Strova::Detail::kStandardAllocator) AuditionBar(instance, hints));
}

// Tells the user why the list of the folder is empty: "The folder <its shown path><what>".
void SayOfFolder(const WText& folder, WView what)
{
    WText text(WView(L"The folder "));
    WText shown = GetDisplayPath(folder, true);
    if (shown.GetSize() > 1 && shown[shown.GetSize() - 1] == L'/') shown.Pop();
    text.Push(shown.GetView());
    text.Push(what);
    PostGlobalNotification(text.GetView());
}
} // namespace

CreateAuditionBarFunction g_createauditionbar = &MakeAuditionBar;

Reference<RAZ::Menu> OpenContextMenu() { return RAZ::OpenContextMenu(Product(&Styles::menu)); }

FileBrowser::FileBrowser(Instance& instance, HintFile& hints)
    : m_instance(instance), m_settings(instance.GetLibrary().GetSettings()), m_audition(instance.GetAudition())
{
    // Not shown with an update waiting: every setting stored anywhere (uploads, sound packs)
    // tells of itself, and a change marked each time would draw the whole window again.
    m_settingsListener = [this](u32)
    {
        UpdateFromNotice();
    };
    m_settingsListener.Connect(m_settings.GetSignal());
    m_dragManager = &DragManager::Aquire();
    m_breadcrumb.SetSize(2);

    SetStyle(Product(&Styles::browser));
    SetFlow(RAZ::kFlowY);

    m_header = Make<RAZ::Object>();
    m_header->SetStyle(Product(&Styles::browserHeader));
    m_back = Make<RAZ::Button>();
    m_back->SetStyle(Product(&Styles::browserUp));
    m_location = Make<RAZ::Popup>();
    m_location->SetStyle(Product(&Styles::browserPopup));
    RAZ::SetTextClip(*m_location, 3);
    m_location->EnableClip(true);
    m_favourite = Make<RAZ::Button>();
    m_favourite->SetStyle(Product(&Styles::browserFavourite));
    SetHint(*m_back, hints, Key("Back"));
    SetHint(*m_favourite, hints, Key("Favourite"));
    m_back->SetParent(*m_header);
    m_location->SetParent(*m_header);
    m_favourite->SetParent(*m_header);

    m_pane = Make<Detail::AniPane>();

    m_footer = Make<RAZ::Object>();
    m_footer->SetStyle(Product(&Styles::browserFooter));
    if (g_createauditionbar) m_auditionBar = g_createauditionbar(instance, hints);
    m_spacer = Make<RAZ::Object>();
    m_prev = Make<RAZ::Button>();
    m_prev->SetStyle(FooterChild("Prev"));
    m_next = Make<RAZ::Button>();
    m_next->SetStyle(FooterChild("Next"));
    m_options = Make<RAZ::Popup>();
    m_options->SetStyle(FooterChild("Options"));
    if (m_auditionBar.Get()) m_auditionBar->SetParent(*m_footer);
    m_spacer->SetParent(*m_footer);
    m_prev->SetParent(*m_footer);
    m_next->SetParent(*m_footer);
    m_options->SetParent(*m_footer);

    // The location, the list and the spacer take the free room.
    for (RAZ::Object* fit : {static_cast<RAZ::Object*>(m_location.Get()), static_cast<RAZ::Object*>(m_pane.Get()),
                             m_spacer.Get()})
        fit->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);

    m_header->SetParent(*this);
    m_pane->SetParent(*this);
    m_footer->SetParent(*this);

    m_directory = Reference<Directory>(new (*Strova::Detail::kStandardAllocator) Directory(*this));
    m_pane->Enter(*m_directory, false);
    RegisterFileType(kSndPak, Product(&Styles::browserSndpakItem));
    EnableOnAttachDetachWindow(true);
}

FileBrowser::~FileBrowser() = default;

void FileBrowser::RegisterFileType(WView extension, const Style& style)
{
    const WText key = Text(extension);
    if (const Style** found = m_fileTypes.SearchValue(key))
        *found = &style;
    else
        m_fileTypes.Insert(key, &style);
}

void FileBrowser::RegisterFileType(WView extension)
{
    if (m_fileTypes.Search(Text(extension)) < 0) RegisterFileType(extension, Product(&Styles::browserFileItem));
}

WText FileBrowser::GetPath() const
{
    WText path;
    for (u32 i = 0; i <= m_level && i < m_breadcrumb.GetSize(); ++i)
    {
        path.Push(m_breadcrumb[i].name.GetView());
        path.Push(L'/');
    }
    return path;
}

void FileBrowser::Open(WView path, bool force)
{
    RAZ::Core::Context access;
    const WText whole = Text(path);
    const bool isFolder = IsFolder(whole);
    WText folder;
    WView file;
    if (isFolder)
    {
        folder = FoldStrokes(File::CorrectDirectory(path).GetView());
    }
    else
    {
        const auto split = File::SplitFilename(path);
        folder = FoldStrokes(Get<0>(split));
        file = Get<1>(split);
        if (!IsFolder(folder)) return;
    }
    const bool changed = !(folder.GetView() == GetPath().GetView());
    if (changed || force)
    {
        const Array<WText> parts = SplitFolder(folder.GetView());
        m_breadcrumb.SetSize(m_breadcrumb.GetSize() - 1);
        u32 keep = 0;
        while (keep < m_breadcrumb.GetSize() && keep < parts.GetSize() &&
               m_breadcrumb[keep].name.GetView() == parts[keep].GetView())
            ++keep;
        if (keep < m_breadcrumb.GetSize() && keep < parts.GetSize()) m_breadcrumb.SetSize(keep);
        for (u32 i = m_breadcrumb.GetSize(); i < parts.GetSize(); ++i)
            m_breadcrumb.Push(DirState{parts[i], 0.0f});
        m_breadcrumb.Push(DirState{});
        SetLevel(parts.GetSize() ? parts.GetSize() - 1 : 0);
    }
    if (!isFolder && file.size)
    {
        const Array<Item>& items = m_directory->GetItems();
        for (u32 i = 0; i < items.GetSize(); ++i)
            if (SameIgnoringCase(items[i].name.GetView(), file))
            {
                m_directory->busy = 1;
                RAZ::Vector& list = m_directory->GetList();
                list.Select(i);
                list.OnReveal(i);
                m_directory->busy = 0;
                break;
            }
    }
    m_lastChecksum = 0;
}

void FileBrowser::SetLevel(u32 level) { ShowLevel(level, true); }

void FileBrowser::ShowLevel(u32 level, bool keepScroll)
{
    const u32 terminator = m_breadcrumb.GetSize() - 1;
    const u32 previous = m_directory->GetLevel();
    if (keepScroll && previous < terminator)
        m_breadcrumb[previous].scroll = m_directory->GetView().GetOffset().y;
    m_directory = Reference<Directory>(new (*Strova::Detail::kStandardAllocator) Directory(*this, level));
    // A folder the user may not read lists nothing: said, or it passes for an empty folder.
    const WText& listed = m_directory->GetPath();
    if (m_directory->GetItems().Empty() && System::IsFolder(listed.GetView()) && !System::CanList(listed.GetView()))
        SayOfFolder(listed, WView(L" cannot be read"));
    RAZ::Enable(*m_favourite, true);
    WText shown = level < m_breadcrumb.GetSize() ? m_breadcrumb[level].name : WText();
    shown.Push(L'/');
    if (level == 0 && shown.GetView() == WView(L"/")) shown = RootVolumePath();
    WText display = GetDisplayPath(shown, true);
    if (display.GetSize()) display.Pop();
    RAZ::SetText(*m_location, display);
    RAZ::Select(*m_back, level > 0);
    RAZ::Enable(*m_back, level > 0);
    m_pane->Enter(*m_directory, level < m_level);
    m_level = level;
    StopMonitor();
    Update();
}

void FileBrowser::Encode(Data::Encoder& encoder) const
{
    Data::Encode(encoder, m_breadcrumb);
    encoder.Append(m_level);
}

void FileBrowser::Decode(Data::Decoder& decoder)
{
    // Read whole before anything changes: a count past the bytes costs nothing.
    Array<DirState> breadcrumb;
    Data::Decode(decoder, breadcrumb);
    const u32 level = decoder.Read<u32>();
    if (decoder.HasFailed() || breadcrumb.GetSize() < 2 || level >= breadcrumb.GetSize() - 1) return;
    // The list shown before belongs to another breadcrumb: its scroll is not kept.
    m_breadcrumb = std::move(breadcrumb);
    ShowLevel(level, false);
}

bool FileBrowser::OpenSoundPack(WView path)
{
    if (!File::CheckExtension(path, kSndPak)) return false;
    const WText volume = InstallSoundPack(Text(path));
    if (volume.Empty())
    {
        // Chosen to be installed: a damaged or foreign file is said, not passed over in silence.
        WText text(WView(L"Could not install "));
        text.Push(File::SplitFilename(path).Get<1>());
        text.Push(WView(L": it is no sound pack"));
        PostGlobalNotification(text.GetView());
        return false;
    }
    Open(volume.GetView(), false);
    return true;
}

bool FileBrowser::OpenFile(WView path)
{
    if (OpenSoundPack(path)) return true;
    return m_auditionBar.Get() && m_auditionBar->Open(WText(path));
}

void FileBrowser::OnOpenInOS() { System::Launch(GetPath().GetView()); }

void FileBrowser::OnAttachWindow()
{
    // A pane shown again is as the user left it: the stored level read again in place, its
    // selection and scroll kept, not slid in as if the folder were entered.
    const WText path = m_directory->GetPath();
    ShowAgain(path, WView(), WView(), false);
}

void FileBrowser::OnDetachWindow()
{
    StopMonitor();
    m_lastChecksum = 0;
}

void FileBrowser::StopMonitor() { m_monitor = Reference<Quib::FolderMonitor>(); }

void FileBrowser::OnUpdate()
{
    m_favourites = GetUserFolders(m_settings, false);
    RAZ::Select(*m_favourite, SearchFavourites(GetPath().GetView()) >= 0);
    // An empty holder holds the library's null monitor, never an empty pointer.
    if (HasWindow() && m_monitor.IsNull())
    {
        // The monitor starts from the sum of what the list shows, not from its own first scan,
        // so a change made since the list was read is reported. An empty folder sums to 0, which
        // would mean "unknown": it starts from a value no flat scan gives (each is a multiple of
        // 32), and OnRefresh takes the report of the empty folder as no change.
        const u64 listed = m_directory->GetListedChecksum();
        m_monitor = Quib::FolderMonitor::Create(
            m_directory->GetPath(), false, [this](const WText& path, u64 checksum) { OnRefresh(path, checksum); },
            listed ? listed : 1, false);
    }
}

void FileBrowser::OnRefresh(const WText& path, u64 checksum)
{
    m_lastChecksum = checksum;
    if (!(path.GetView() == m_directory->GetPath().GetView())) return;
    // The folder holds what the list was read from.
    if (checksum == m_directory->GetListedChecksum()) return;
    // A change on disk is no act of the user: what has the keyboard focus outside the browser
    // keeps it (an open menu would close), though the new list takes it as it enters.
    RAZ::Object* focus = RAZ::Core::desktop ? &RAZ::Core::desktop->GetFocus() : nullptr;
    for (const RAZ::Object* o = focus; o && o != Strova::Detail::NullInstance<RAZ::Object>::instance; o = &o->GetParent())
        if (o == this) focus = nullptr;
    Strova::Detail::WeakReference<RAZ::Object> kept(focus ? *focus : *Strova::Detail::NullInstance<RAZ::Object>::instance);
    ShowAgain(path, WView(), WView());
    if (focus && kept.IsAlive() && kept.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance)
        RAZ::Core::desktop->SetFocus(*kept.Get());
}

void FileBrowser::ShowAgain(const WText& path, WView renamedFrom, WView renamedTo, bool reopen)
{
    // The user keeps their place: the selected names and the scroll carry over to the new list.
    Array<WText> selected;
    {
        RAZ::AbstractList::Selection selection;
        m_directory->GetList().OnGetSelection(selection);
        const Array<Item>& items = m_directory->GetItems();
        for (const auto& entry : selection)
            if (entry.key < items.GetSize())
                selected.Push(renamedFrom.size && items[entry.key].name.GetView() == renamedFrom ? Text(renamedTo)
                                                                                                  : items[entry.key].name);
    }
    const float scroll = m_directory->GetView().GetOffset().y;
    // Still the same folder: the new list takes the old one's place, with no slide as if the
    // user had gone into it.
    RAZ::AnimationScope still(false);
    // A shown folder that went away lists nothing rather than what is gone; the level stays, so
    // the folder fills again when it comes back.
    if (reopen && IsFolder(path))
        Open(path.GetView(), true);
    else
        ShowLevel(m_level, true);
    if (reopen && !IsFolder(path))
    {
        // Said, or the empty list passes for an empty folder.
        SayOfFolder(path, WView(L" was moved or removed"));
    }
    if (m_directory->GetPath().GetView() == path.GetView())
        m_directory->Reselect(selected, scroll);
}

s32 FileBrowser::SearchFavourites(WView path) const
{
    for (u32 i = 0; i < m_favourites.GetSize(); ++i)
        if (SameIgnoringCase(m_favourites[i].GetView(), path)) return static_cast<s32>(i);
    return -1;
}

void FileBrowser::ClickUp()
{
    if (m_level > 0) SetLevel(m_level - 1);
}

void FileBrowser::ClickFavourite()
{
    const WText path = GetPath();
    const s32 found = SearchFavourites(path.GetView());
    if (found >= 0)
    {
        m_favourites.Remove(static_cast<u32>(found));
        RAZ::Select(*m_favourite, false);
    }
    else
    {
        m_favourites.Push(path);
        RAZ::Select(*m_favourite, true);
    }
    SetUserFolders(m_settings, false, m_favourites);
    Update();
}

void FileBrowser::ClickArrow(bool next)
{
    RAZ::Vector& list = m_directory->GetList();
    if (next)
        list.SelectNext(false);
    else
        list.SelectPrev(false);
}

void FileBrowser::PopulateMenu(RAZ::Menu& menu)
{
    const auto add = [this, &menu](WView text, RAZ::Text::Clip clip, WText target)
    {
        RAZ::Object& item = menu.AddItem(text, clip);
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [this, target] { Open(target.GetView(), false); });
    };
    for (const auto& volume : File::GetVolumes())
        add(Get<1>(volume).GetView(), 1, Get<0>(volume));
    menu.AddSeparator();
    for (const Engine::Class* record = Engine::Class::GetFirst(); record; record = record->next)
    {
        if (!record->product) continue;
        WText text = Text(record->name);
        text.Push(WView(L" Factory"));
        add(text.GetView(), 1, GetFactoryPresetsFolder(velmo::Product::Retrieve(record->product)));
    }
    for (const auto& pack : GetSoundPacks())
        if (const auto* file = dynamic_cast<const SoundPackFile*>(pack.Get()))
            add(file->GetName().GetView(), 1, file->GetVolumeName());
    // The main view is what answers the shell's hooks.
    if (FindShellHooks(*this))
    {
        menu.AddSeparator();
        add(WView(L"User Projects"), 0, GetUserProjectsFolder());
        const WText presets = GetUserCommonPresetsFolder();
        if (System::Exists(presets.GetView())) add(WView(L"User Presets"), 0, presets);
    }
    if (!m_favourites.Empty())
    {
        menu.AddSeparator();
        for (const WText& favourite : m_favourites)
        {
            if (!ExistsInPacks(favourite)) continue;
            const WView trimmed = File::RemoveStroke(favourite.GetView());
            add(Get<1>(File::SplitFilename(trimmed)), 1, favourite);
        }
    }
}

bool FileBrowser::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const Key key = message.key;
    // Typing anywhere in the browser reaches the list.
    if (key == RAZ::Keys::kKeyDown || key == RAZ::Keys::kKeyCharacter)
    {
        for (const RAZ::Object* o = &source; o != Strova::Detail::NullInstance<RAZ::Object>::instance;
             o = &o->GetParent())
            if (o == m_directory.Get()) return false;
        return m_directory->OnMessage(source, message);
    }
    if (key == RAZ::Keys::kMouseDown)
    {
        // A right press is no click on the buttons; the browser still takes it.
        if (!IsLeftPress(message)) return true;
        if (&source == m_back.Get())
            ClickUp();
        else if (&source == m_favourite.Get())
            ClickFavourite();
        else if (&source == m_prev.Get())
            ClickArrow(false);
        else if (&source == m_next.Get())
            ClickArrow(true);
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        if (&source == m_location.Get())
        {
            PopulateMenu(*menu);
        }
        else if (&source == m_options.Get())
        {
            RAZ::Object& item = menu->AddItem(WView(L"Open Location"), 0);
            RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [this] { OnOpenInOS(); });
        }
        return true;
    }
    if (key == RAZ::Keys::kFocus && &source == m_location.Get())
    {
        if (!m_directory->busy) m_directory->GetList().Focus();
        return true;
    }
    if (key == RAZ::Keys::kDragOver || key == RAZ::Keys::kDragDrop)
    {
        RAZ::Object* dragged = RAZ::IsDragDrop(message, key);
        const DragFilesPayload* payload = dragged ? RAZ::GetDragPayload<DragFilesPayload>(*dragged) : nullptr;
        if (!payload || payload->GetValue().Empty()) return false;
        const WText& first = payload->GetValue()[0];
        if (key == RAZ::Keys::kDragOver) return first.GetSize() && first[first.GetSize() - 1] == L'/';
        Open(first.GetView(), false);
        return true;
    }
    return false;
}

void FileBrowser::StoreDragCursor(RAZ::Object& cursor) { m_dragCursor = &cursor; }

void FileBrowser::ListenToDragEnd(RAZ::Object& source)
{
    m_dragSource = source;
    m_dragEnd = [this](RAZ::Object& ended)
    {
        m_audition.Stop();
        // The samples read for a drag of a whole folder would stay in memory while the list
        // lives, which the pane keeps for a few folders after it is left.
        if (&ended == m_dragSource.Get()) RAZ::ReleaseDragPayload(ended);
        // Off the desktop's signal: the listener waits on one nobody notifies.
        m_dragEnd.Connect(m_noDrag);
    };
    RAZ::Core::desktop->ConnectOnDragEnd(m_dragEnd);
}
} // namespace Tessaline
