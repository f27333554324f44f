/*
 * Shows one level of the file browser as a list and turns keys, clicks and drags on it into
 * actions. The breadcrumb gives the path, the folder is read into items with folders ahead of
 * files, and rows are made from those items by index. Full paths come from joining a row's name to
 * the folder path, which ends in a slash. Navigation goes back to the browser, auditioning to its
 * audition bar. While the list changes its own selection, the busy flag makes the select handler
 * ignore it.
 */
#include "app/folders.h"
#include "app/instance.h"
#include "app/sound_packs.h"
#include "app/ui/drag_manager.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/styles.h"
#include "dsp/sample.h"
#include "engine/global_notification.h"
#include "dsp/sample_ref.h"
#include "strova/core/compare.h"
#include "strova/file/path.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/glx/view.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

#include <string_view>
#include <unordered_set>

namespace Tessaline
{
using namespace Strova;
using RAZ::Style;

namespace
{
// Stands for no row in what GetFirstSelected returns. As the largest u32 it also fails the index
// checks against the item count.
constexpr u32 kNone = 0xFFFFFFFFu;

const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }
const Style& Product(const Style* Styles::*member)
{
    return styles && styles->*member ? *(styles->*member) : NullStyle();
}

// Adds no separator, so the first part must already end in a slash: "/a/" and "kick.wav" give
// "/a/kick.wav".
WText Join(WView a, WView b)
{
    WText text;
    text.Push(a);
    text.Push(b);
    return text;
}

bool CommandHeld() { return (System::GetModifierKeys() & System::kModifierCommand) != 0; }

// Only what the sample library reads is auditioned or dragged as a sample: an instrument,
// preset or project file tried as a sample would only fail to load, and log that it did.
bool IsSampleFile(WView path)
{
    const WView extension = File::GetExtension(path);
    for (const WText& format : DSP::Sample::GetFormats())
        if (CaseInsensitive::Equal(format.GetView(), extension)) return true;
    return false;
}

// An object counts as inside itself. The parent chain ends at the shared null object, not at a
// null pointer, so the loop compares with that instance.
bool Inside(const RAZ::Object& object, const RAZ::Object& ancestor)
{
    for (const RAZ::Object* o = &object; o != Strova::Detail::NullInstance<RAZ::Object>::instance; o = &o->GetParent())
        if (o == &ancestor) return true;
    return false;
}
} // namespace

// Accepts only a name that stays in its folder once joined to the path, which CompleteRename
// relies on before it touches the disk. "kick 2.wav" passes, "../kick.wav" fails on its slash, and
// an empty name fails at once.
bool Detail::IsPlainName(WView name)
{
    if (name.size == 0 || name == File::kDot || name == File::kParent) return false;
    for (wchar_t c : name)
        if (c == L'/' || c == 0) return false;
    return true;
}

// Folders must come before files: the list constructor ends its search for a sub-folder at the
// first file. Items keep bare pointers to styles, so those styles must outlive them.
Array<FileBrowser::Item> Detail::ReadFolderItems(const WText& folder, const FileBrowser::FileTypes& types)
{
    const Tessaline::Directory listing(folder, false);
    Array<FileBrowser::Item> items;
    const Style& folderStyle = Product(&Styles::browserFolderItem);
    for (const std::wstring& name : listing.folders)
    {
        FileBrowser::Item item;
        item.folder = 1;
        item.style = &folderStyle;
        // Cuts the last character, the slash a listed folder name ends in: of the 6 characters of
        // "Drums/", 5 are kept.
        item.name.Push(WView(name.data(), static_cast<u32>(name.size() - 1)));
        items.Push(std::move(item));
    }
    WText extension;
    for (const std::wstring& name : listing.files)
    {
        const WView view(name.data(), static_cast<u32>(name.size()));
        // A name without a dot has no extension to look up. The others are listed only when the
        // type table knows their extension.
        if (name.find(L'.') == std::wstring::npos) continue;
        extension.Clear();
        extension.Push(File::GetExtension(view));
        const Style* const* style = types.SearchValue(extension);
        if (!style) continue;
        FileBrowser::Item item;
        item.style = *style;
        item.name.Push(view);
        items.Push(std::move(item));
    }
    return items;
}

FileBrowser::Directory::Directory(FileBrowser& browser) : m_browser(browser), m_level(0)
{
    m_path = browser.GetBreadcrumb()[0].name;
    m_path.Push(L'/');
}

// Joins the crumbs from 0 up to and including the level, each followed by a slash: "/Music",
// "Loops", "Drums" at level 1 give "/Music/Loops/".
FileBrowser::Directory::Directory(FileBrowser& browser, u32 level) : m_browser(browser), m_level(level)
{
    const Array<DirState>& crumbs = browser.GetBreadcrumb();
    for (u32 i = 0; i <= level && i < crumbs.GetSize(); ++i)
    {
        m_path.Push(crumbs[i].name.GetView());
        m_path.Push(L'/');
    }
    RAZ::Vector& list = GetList();
    list.SetSelectionMode(RAZ::AbstractList::kModeMulti);
    SetStyle(Product(&Styles::browserList));
    // Summed first: whatever changes after it, even while the folder is read, the monitor of
    // this list reports.
    m_listedChecksum = Quib::FolderMonitor::FlatChecksum(m_path.GetView(), nullptr);
    m_items = Detail::ReadFolderItems(m_path, browser.GetFileTypes());
    // The items have to be read by now: the callback looks rows up in m_items, and the row count
    // must equal its size.
    list.SetCreateCallback([this](u32 index) -> RAZ::Object& { return OnCreateItem(index); });
    list.SetNumItem(m_items.GetSize());
    // A breadcrumb that goes deeper than this level names the sub-folder last visited. Its row is
    // selected, ignoring case, and the scroll offset kept in this level's crumb is put back; if
    // the folder is gone, neither happens.
    if (level + 1 < crumbs.GetSize())
    {
        const WView back = crumbs[level + 1].name.GetView();
        for (u32 i = 0; i < m_items.GetSize() && m_items[i].folder; ++i)
            if (back.size && CaseInsensitive::Equal(m_items[i].name.GetView(), back))
            {
                busy = 1;
                list.Select(i);
                busy = 0;
                GetView().SetOffset(RAZ::Point(0.0f, crumbs[level].scroll));
                break;
            }
    }
}

FileBrowser::Directory::~Directory() = default;

void FileBrowser::Directory::EnterFolder(u32 index)
{
    WText path = Join(m_path.GetView(), m_items[index].name.GetView());
    path.Push(L'/');
    // A listed folder the system cannot open (its path too long for it, say) is said: the
    // browser would stay where it is without a word.
    if (!Tessaline::IsFolder(path))
    {
        WText text(WView(L"The folder "));
        text.Push(m_items[index].name.GetView());
        text.Push(WView(L" cannot be opened"));
        PostGlobalNotification(text.GetView());
        return;
    }
    m_browser.Open(path.GetView(), false);
}

RAZ::Object& FileBrowser::Directory::OnCreateItem(u32 index)
{
    const Item& item = m_items[index];
    auto* label = new (*Strova::Detail::kStandardAllocator) RAZ::Label(item.name.GetView(), 0);
    label->SetStyle(item.style ? *item.style : NullStyle());
    return *label;
}

u32 FileBrowser::Directory::GetFirstSelected() const { return RAZ::GetFocus(GetList()); }

// Deletes files only; selected folders are passed over. The rows are not touched here: the
// monitor, if there is one, is asked to refresh.
void FileBrowser::Directory::DeleteSelection()
{
    RAZ::AbstractList::Selection selection;
    GetList().OnGetSelection(selection);
    for (const auto& entry : selection)
        if (entry.key < m_items.GetSize() && !m_items[entry.key].folder)
            System::Delete(Join(m_path.GetView(), m_items[entry.key].name.GetView()).GetView());
    if (Quib::FolderMonitor* monitor = m_browser.GetFolderMonitor()) monitor->Refresh();
}

void FileBrowser::Directory::CreateFolder()
{
    static constexpr WView kNew(L"New Folder");
    WText candidate;
    candidate.Push(kNew);
    // Tries the bare name, then counts up from 1 until a name is free. With "New Folder" and "New
    // Folder 1" on disk, the third check finds "New Folder 2" free.
    for (u32 n = 1; System::Exists(Join(m_path.GetView(), candidate.GetView()).GetView()); ++n)
    {
        candidate.Clear();
        candidate.Push(kNew);
        candidate.Push(L' ');
        const std::wstring number = std::to_wstring(n);
        candidate.Push(WView(number.data(), static_cast<u32>(number.size())));
    }
    System::CreateDirectory(Join(m_path.GetView(), candidate.GetView()).GetView());
}

// Edits the name in place, so the selected row must exist as an object. Live rows are counted from
// the list's first: with first at 20, row 23 is live[3]. A row outside that range is not edited.
void FileBrowser::Directory::Rename()
{
    const u32 index = GetFirstSelected();
    if (index == kNone || index >= m_items.GetSize()) return;
    RAZ::Vector& list = GetList();
    RAZ::Object* row = nullptr;
    for (u32 k = 0; k < list.live.GetSize(); ++k)
        if (list.live[k] && static_cast<u32>(list.first) + k == index) row = list.live[k];
    if (!row) return;
    busy = 1;
    const WText oldName = m_items[index].name;
    RAZ::ClearText(*row);
    // Nothing changed on disk: the row shows its name again and the list stays, so the focus
    // the field hands back lands in the list that is shown.
    Strova::Detail::WeakReference<RAZ::Object> edited(*row);
    const auto restore = [edited, oldName]
    {
        RAZ::Object& r = *edited.Get();
        if (!edited.IsAlive() || &r == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
        RAZ::SetText(r, oldName);
        if (Inside(RAZ::Core::desktop->GetFocus(), r)) r.Focus();
    };
    // An unchanged name goes through restore, which leaves the list as it is. A changed one goes
    // to CompleteRename, which has the folder shown again.
    RAZ::Detail::BeginTextEdit(
        *row, row->GetStyle(), oldName.GetView(),
        [this, oldName, restore](const WText& text)
        {
            if (text.GetView() == oldName.GetView())
                restore();
            else
                CompleteRename(oldName, text);
        },
        [](const WText&) {}, restore);
    busy = 0;
}

// The folder is shown again whether or not the rename worked, with the new name on success and the
// old one after a refusal or a failure. Focus is put back last, so showing the list cannot take
// it.
void FileBrowser::Directory::CompleteRename(const WText& oldName, const WText& text)
{
    if (text.GetView() == oldName.GetView()) return;
    // The edit ends on a row of this list, which the list read again replaces.
    Reference<Directory> keep(this);
    // An edit that a press elsewhere ended leaves the focus there.
    RAZ::Object& focus = RAZ::Core::desktop->GetFocus();
    // Focus inside this list is stored as the null object, because its row is about to be
    // replaced; the test at the end then leaves the focus alone. The reference is weak as the
    // focused object may die meanwhile.
    Strova::Detail::WeakReference<RAZ::Object> elsewhere(Inside(focus, *this) ? *Strova::Detail::NullInstance<RAZ::Object>::instance
                                                                              : focus);
    bool renamed = false;
    // A name that would leave the shown folder is refused, as a cancel.
    if (Detail::IsPlainName(text.GetView()))
        renamed = System::Rename(Join(m_path.GetView(), oldName.GetView()).GetView(),
                                 Join(m_path.GetView(), text.GetView()).GetView());
    m_browser.ShowAgain(m_path, oldName.GetView(), renamed ? text.GetView() : oldName.GetView());
    if (elsewhere.IsAlive() && elsewhere.Get() != Strova::Detail::NullInstance<RAZ::Object>::instance)
        RAZ::Core::desktop->SetFocus(*elsewhere.Get());
}

// Selects by name, since indices can shift when the folder is read again. The match is exact, case
// included, and a name no longer listed selects nothing. The offset is set last, after any
// scrolling the selecting causes.
void FileBrowser::Directory::Reselect(const Array<WText>& names, float y)
{
    RAZ::Vector& list = GetList();
    busy = 1;
    // Not the sub-folder a new list selects on its own: the user had moved on from it.
    list.SelectNone();
    // A whole folder may be selected: each row looks its name up once.
    std::unordered_set<std::wstring_view> wanted;
    for (const WText& name : names)
        wanted.insert(std::wstring_view(name.GetView().data, name.GetView().size));
    for (u32 i = 0; i < m_items.GetSize() && !wanted.empty(); ++i)
    {
        const WView name = m_items[i].name.GetView();
        if (wanted.erase(std::wstring_view(name.data, name.size)) == 0) continue;
        list.selectFlags |= 0x40;
        list.Select(i);
        list.selectFlags = static_cast<u8>(list.selectFlags & ~0x40);
    }
    busy = 0;
    GetView().SetOffset(RAZ::Point(0.0f, y));
}

// The target lies under the browser's current path, not m_path. Each file keeps its own name, so
// "/a/kick.wav" moved to "Drums" ends as "Drums/kick.wav" there. A failed move does not stop the
// rest.
void FileBrowser::Directory::MoveFiles(WView folderName, const FolderList& paths)
{
    WText folder = m_browser.GetPath();
    folder.Push(folderName);
    folder.Push(L'/');
    for (const WText& path : paths)
        System::Rename(path.GetView(), Join(folder.GetView(), Get<1>(File::SplitFilename(path.GetView()))).GetView());
}

// Searches from the row after the focused one and wraps round, ignoring case. With 5 rows and row
// 3 focused the order is 4, 0, 1, 2, 3, so repeating a letter steps through its matches.
void FileBrowser::Directory::TypeAhead(wchar_t c)
{
    const u32 n = m_items.GetSize();
    if (n == 0) return;
    const u32 first = GetFirstSelected();
    const u32 start = first == kNone ? 0 : (first + 1) % n;
    const s32 folded = Strova::Detail::FoldCase(c);
    for (u32 step = 0; step < n; ++step)
    {
        const u32 i = (start + step) % n;
        const WText& name = m_items[i].name;
        if (name.GetSize() && Strova::Detail::FoldCase(name[0]) == folded)
        {
            RAZ::Vector& list = GetList();
            list.Select(i);
            list.OnReveal(i);
            return;
        }
    }
}

// Sorts the selected files into loaded samples and plain paths, leaving folders out. A drag
// carries one kind only: if there is at least one sample, the paths are not dragged. With neither,
// no drag starts.
void FileBrowser::Directory::DragOut(u32 index)
{
    RAZ::AbstractList::Selection selection;
    GetList().OnGetSelection(selection);
    Reference<DSP::SampleRefList> samples(new (*Strova::Detail::kStandardAllocator) DSP::SampleRefList());
    Reference<DragFilesPayload> paths(new (*Strova::Detail::kStandardAllocator) DragFilesPayload());
    for (const auto& entry : selection)
    {
        if (entry.key >= m_items.GetSize() || m_items[entry.key].folder) continue;
        WText path = Join(m_path.GetView(), m_items[entry.key].name.GetView());
        // A preset or instrument goes as its path untried, as it does when selected.
        const DSP::Sample* sample = IsSampleFile(path.GetView()) ? &DSP::Sample::Retrieve(path) : nullptr;
        // The library's stand-in for a file it cannot read has the rate 1.
        if (sample && sample->GetSampleRate() != 1.0f)
            samples->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(sample), 0, 0xFFFFFFFFu});
        else
            paths->GetValue().Push(std::move(path));
    }
    if (samples->GetValue().Empty() && paths->GetValue().Empty()) return;
    m_browser.ListenToDragEnd(GetList());
    const Item& shown = m_items[index < m_items.GetSize() ? index : 0];
    auto* cursor = new (*Strova::Detail::kStandardAllocator) RAZ::Label(shown.name.GetView(), 0);
    Reference<RAZ::Object> held(cursor);
    cursor->SetStyle(shown.style ? *shown.style : NullStyle());
    RAZ::Select(*cursor, true);
    RAZ::SetBounds(*cursor, Key(), RAZ::Size(size.width, 0.0f), RAZ::kLarge);
    m_browser.StoreDragCursor(*cursor);
    RAZ::Vector& list = GetList();
    // The factory captures only the label's address, and held lets go when this function returns.
    // The label has to stay alive elsewhere while the factory can be called.
    Reference<Strova::Object> factory(new (*Strova::Detail::kStandardAllocator)
                                          ObjectOf<DragManager::CursorFactory>([cursor]() -> RAZ::Object& { return *cursor; }));
    list.OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<DragManager::CursorFactory>>(), DragManager::kDragCursor),
                       std::move(factory));
    if (!samples->GetValue().Empty())
        RAZ::StartDrag(list, samples, 1, 1);
    else
        RAZ::StartDrag(list, paths, 1, 1);
}

// Each message kind has its own branch, and what none takes goes to the scroller base class. A
// space, or a character typed with Command held, goes there too and never reaches TypeAhead.
bool FileBrowser::Directory::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const Key key = message.key;
    using Base = RAZ::ScrollerType<RAZ::Vector>;
    if (key == RAZ::Keys::kKeyCharacter)
    {
        const wchar_t c = RAZ::IsCharacter(message);
        if (!CommandHeld() && c != L' ')
        {
            TypeAhead(c);
            return true;
        }
        return Base::OnMessage(source, message);
    }
    if (key == RAZ::Keys::kKeyDown)
    {
        const System::KeyCode code = RAZ::IsKey(message, key);
        const bool command = CommandHeld();
        if (code == System::kKeyEscape)
        {
            // Only a drag that started from this list is cancelled, and Escape is still reported
            // as not taken.
            if (&RAZ::Core::desktop->GetDragSource() == &GetList()) GetList().CancelDrag();
            return false;
        }
        if (code == System::kKeyBackspace || code == System::kKeyLeft)
        {
            if (command)
                m_browser.SetLevel(0);
            else if (m_browser.GetLevel() > 0)
                m_browser.SetLevel(m_browser.GetLevel() - 1);
            return true;
        }
        if (code == System::kKeyRight)
        {
            if (command)
            {
                // Goes to the deepest crumb still kept: 3 crumbs give level 2.
                m_browser.SetLevel(m_browser.GetBreadcrumbSize() - 1);
            }
            else
            {
                const u32 first = GetFirstSelected();
                if (first != kNone && first < m_items.GetSize() && m_items[first].folder)
                    EnterFolder(first);
                else if (first != kNone && first < m_items.GetSize())
                    m_browser.Open(Join(m_path.GetView(), m_items[first].name.GetView()).GetView(), false);
            }
            return true;
        }
        // A key's character only follows a press that was taken: names that start with a digit
        // or a letter past Z are typed to as well. A letter past Z has no code of its own; a
        // modifier's own press carries its bit, so it is not taken here.
        if ((code >= System::kKeyA && code <= System::kKeyZ) || (code >= System::kKey0 && code <= System::kKey9))
            return !command;
        if (code == System::kKeyNone && (System::GetModifierKeys() & 15) == 0) return true;
        return Base::OnMessage(source, message);
    }
    if (key == RAZ::Keys::kListSelect)
    {
        RAZ::AllowEvent(message, true);
        // Command+A or a Shift range over a large folder would load, or open, every file in turn.
        if (busy || (GetList().selectFlags & RAZ::AbstractList::kSelectingMany)) return true;
        const u32 index = RAZ::GetEventIndex(message, key);
        const bool state = RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false);
        if (!state || index >= m_items.GetSize() || m_items[index].folder) return true;
        iAuditionBar* bar = m_browser.GetAuditionBar();
        if (!bar) return true;
        const WText path = Join(m_path.GetView(), m_items[index].name.GetView());
        // Modes 2 and 3 open whatever file was selected; mode 1 auditions it only if its extension
        // is a sample format. In other modes selecting does nothing.
        const u32 mode = bar->GetMode();
        if (mode == 2 || mode == 3)
            bar->Open(path);
        else if (mode == 1 && IsSampleFile(path.GetView()))
            bar->StartAudition(path);
        return true;
    }
    if (key == RAZ::kListLoad)
    {
        const u32 index = RAZ::GetEventIndex(message, key);
        if (index >= m_items.GetSize()) return true;
        WText path = Join(m_path.GetView(), m_items[index].name.GetView());
        // A file is first offered to the browser as a sound pack; only when that is declined does
        // it go to the audition bar.
        if (m_items[index].folder)
            EnterFolder(index);
        else if (!m_browser.OpenSoundPack(path.GetView()))
        {
            if (iAuditionBar* bar = m_browser.GetAuditionBar()) bar->Open(path);
        }
        return true;
    }
    if (key == RAZ::Keys::kMouseDown && RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false))
    {
        // No menu opens in a factory folder, so Delete is not offered there, nor for a click
        // outside the list. The click counts as taken anyway.
        if (IsFactoryFolder(m_path.GetView()) || !Inside(source, GetList())) return true;
        if (GetFirstSelected() == kNone) return true;
        Reference<RAZ::Menu> menu = OpenContextMenu();
        RAZ::Object& open = menu->AddItem(WView(L"Open Location"), 0);
        RAZ::SetEventHandlerVoid(open, RAZ::Keys::kMouseDown, [this] { m_browser.OnOpenInOS(); });
        menu->AddSeparator();
        RAZ::Object& remove = menu->AddItem(WView(L"Delete"), 0);
        RAZ::SetEventHandlerVoid(remove, RAZ::Keys::kMouseDown, [this] { DeleteSelection(); });
        return true;
    }
    if (key == RAZ::kListDrag)
    {
        DragOut(RAZ::GetEventIndex(message, key));
        return true;
    }
    return Base::OnMessage(source, message);
}
} // namespace Tessaline
