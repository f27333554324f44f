#pragma once
// The "Files" side pane: one folder at a time between a header (back, location, favourite)
// and a footer (audition bar, previous, next, options), with the chain of folders above the
// shown one and their scroll positions. Main thread only.
#include "app/file_browser.h"
#include "app/folders.h"
#include "app/ui/ani_pane.h"
#include "app/ui/hints.h"
#include "app/ui/shell_hooks.h"
#include "quib/folder_monitor.h"
#include "strova/core/compare.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"
#include "strova/glx/vector.h"

namespace Tessaline
{
class Instance;
namespace Engine
{
class Audition;
}

// The extension of sound-pack files.
inline constexpr WView kSndPak(L"sndpak");

// A context menu at the mouse position in the product's "menu" style.
Strova::Reference<Strova::RAZ::Menu> OpenContextMenu();

class FileBrowser : public Strova::RAZ::Object
{
public:
    using Style = Strova::RAZ::Style;
    using DirState = BrowserDirState;
    using FileTypes = Strova::Sequence<WText, const Style*, Strova::CaseInsensitive, false>;

    // One row of the directory list.
    struct Item
    {
        Strova::u8 folder = 0;
        const Style* style = nullptr;
        WText name;
    };

    class Directory;

    FileBrowser(Instance& instance, HintFile& hints);
    ~FileBrowser() override;

    void RegisterFileType(WView extension, const Style& style);
    void RegisterFileType(WView extension);
    const FileTypes& GetFileTypes() const { return m_fileTypes; }

    void Open(WView path, bool force);
    WText GetPath() const;
    void SetLevel(Strova::u32 level);
    Strova::u32 GetLevel() const { return m_level; }
    Strova::u32 GetBreadcrumbSize() const { return m_breadcrumb.GetSize() - 1; }
    const Strova::Array<DirState>& GetBreadcrumb() const { return m_breadcrumb; }
    Directory& GetDirectory() const { return *m_directory; }

    void Encode(Strova::Data::Encoder& encoder) const;
    // A record that does not read whole, or names no folder that can be shown, changes nothing.
    void Decode(Strova::Data::Decoder& decoder);

    bool OpenSoundPack(WView path);
    bool OpenFile(WView path);
    void OnOpenInOS();

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // What a drag out of the list keeps alive until it ends.
    void StoreDragCursor(Strova::RAZ::Object& cursor);
    void ListenToDragEnd(Strova::RAZ::Object& source);
    const FolderList& GetFavourites() const { return m_favourites; }
    iAuditionBar* GetAuditionBar() const { return m_auditionBar.Get(); }
    Quib::FolderMonitor* GetFolderMonitor() const { return m_monitor.Get(); }
    Strova::u64 GetLastChecksum() const { return m_lastChecksum; }
    void OnRefresh(const WText& path, Strova::u64 checksum);

    Strova::RAZ::Button& GetBackButton() const { return *m_back; }
    Strova::RAZ::Button& GetFavouriteButton() const { return *m_favourite; }
    Strova::RAZ::Popup& GetLocationPopup() const { return *m_location; }
    Strova::RAZ::Popup& GetOptionsPopup() const { return *m_options; }
    Strova::RAZ::Button& GetPrevButton() const { return *m_prev; }
    Strova::RAZ::Button& GetNextButton() const { return *m_next; }

private:
    void ClickUp();
    void ClickFavourite();
    void ClickArrow(bool next);
    Strova::s32 SearchFavourites(WView path) const;
    void PopulateMenu(Strova::RAZ::Menu& menu);
    void StopMonitor();
    void ShowLevel(Strova::u32 level, bool keepScroll);
    // The shown folder read again in place, keeping the scroll and the selection, a renamed
    // entry's under its new name. Without reopen the shown level is read again as it stands.
    void ShowAgain(const WText& path, WView renamedFrom, WView renamedTo, bool reopen = true);

    Instance& m_instance;
    Strova::File::PropertySet& m_settings;
    Strova::SignalListener<Strova::u32> m_settingsListener;
    Engine::Audition& m_audition;
    FileTypes m_fileTypes;
    FolderList m_favourites;
    Strova::Array<DirState> m_breadcrumb;
    Strova::u32 m_level = 0;
    Strova::Reference<Directory> m_directory;
    Strova::Reference<Strova::RAZ::Object> m_header;
    Strova::Reference<Strova::RAZ::Button> m_back;
    Strova::Reference<Strova::RAZ::Popup> m_location;
    Strova::Reference<Strova::RAZ::Button> m_favourite;
    Strova::Reference<Detail::AniPane> m_pane;
    Strova::Reference<iAuditionBar> m_auditionBar;
    Strova::Reference<Strova::RAZ::Object> m_spacer;
    Strova::Reference<Strova::RAZ::Button> m_prev, m_next;
    Strova::Reference<Strova::RAZ::Popup> m_options;
    Strova::Reference<Strova::RAZ::Object> m_footer;
    Strova::u64 m_lastChecksum = 0;
    Strova::Reference<Quib::FolderMonitor> m_monitor;
    Strova::Reference<Strova::Object> m_dragManager;
    Strova::Reference<Strova::RAZ::Object> m_dragCursor;
    Strova::Signal<Strova::RAZ::Object&> m_noDrag;
    Strova::SignalListener<Strova::RAZ::Object&> m_dragEnd;
    Strova::Detail::WeakReference<Strova::RAZ::Object> m_dragSource;
};

// The list of one breadcrumb level: its sub-folders, then its files of registered types.
class FileBrowser::Directory : public Strova::RAZ::ScrollerType<Strova::RAZ::Vector>
{
public:
    explicit Directory(FileBrowser& browser);
    Directory(FileBrowser& browser, Strova::u32 level);
    ~Directory() override;

    Strova::RAZ::Object& OnCreateItem(Strova::u32 index);
    void DeleteSelection();
    void CreateFolder();
    void Rename();
    void MoveFiles(WView folderName, const FolderList& paths);
    // The end of the in-place edit that Rename opens.
    void CompleteRename(const WText& oldName, const WText& text);
    // Selects the items of these names, opening and auditioning nothing, and scrolls to y.
    void Reselect(const Strova::Array<WText>& names, float y);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Strova::RAZ::Vector& GetList() const { return GetContent(); }
    const WText& GetPath() const { return m_path; }
    Strova::u32 GetLevel() const { return m_level; }
    const Strova::Array<Item>& GetItems() const { return m_items; }
    // The folder monitor's flat sum of the folder, taken just before it was read.
    Strova::u64 GetListedChecksum() const { return m_listedChecksum; }
    // The first selected index, or 0xFFFFFFFF.
    Strova::u32 GetFirstSelected() const;

    Strova::u8 busy = 0;

private:
    void TypeAhead(wchar_t c);
    void DragOut(Strova::u32 index);
    // Opens the folder item in the browser, or says it cannot be opened.
    void EnterFolder(Strova::u32 index);

    FileBrowser& m_browser;
    Strova::u32 m_level = 0;
    WText m_path;
    Strova::u64 m_listedChecksum = 0;
    Strova::Array<Item> m_items;
};

namespace Detail
{
// The rows of a folder: sub-folders first, then the files whose extension is registered,
// each group in case-insensitive order.
Strova::Array<FileBrowser::Item> ReadFolderItems(const WText& folder, const FileBrowser::FileTypes& types);
// Whether a new name stays a plain entry of the shown folder.
bool IsPlainName(WView name);
} // namespace Detail
} // namespace Tessaline
