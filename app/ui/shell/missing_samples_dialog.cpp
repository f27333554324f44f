/*
 * Keeps a dialog in step with the samples the resource pool reports as missing. A pool
 * notification shows or closes it and requests an update. OnUpdate then collects the missing paths
 * from the instance's resources, derives the folders that cover them, and fills the one list that
 * both tabs share. Locate and Discard read their entries through Shown() and call into the pool,
 * whose notifications start the cycle again. A row index means something only together with the
 * current mode, so the selection is cleared wherever the user switches tabs.
 */
#include "app/ui/shell/missing_samples_dialog.h"

#include "app/instance.h"
#include "dsp/sample.h"
#include "quib/library.h"
#include "strova/core/compare.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/file_system.h"
#include "strova/system/gl/renderer.h"

namespace Tessaline
{
using namespace Strova;
using WText = MissingSamplesDialog::WText;
using WView = MissingSamplesDialog::WView;

const ObjectClass MissingSamplesDialog::kObjectType(&RAZ::Dialog::kObjectType,
                                                    &RunTimeTypeIndex<MissingSamplesDialog>::value,
                                                    "Tessaline::MissingSamplesDialog",
                                                    Key("Tessaline::MissingSamplesDialog"));

namespace
{
using Folded = Sequence<WText, Strova::Detail::Null, CaseInsensitive, false>;

WText Text(const wchar_t* text) { return WText(WView(text)); }

bool SameFolded(WView a, WView b)
{
    // Comparing sizes first also keeps the loop inside b, since only a's size bounds it.
    if (a.size != b.size) return false;
    for (u32 i = 0; i < a.size; ++i)
        if (Strova::Detail::FoldCase(a.data[i]) != Strova::Detail::FoldCase(b.data[i])) return false;
    return true;
}

bool StartsFolded(WView text, WView start)
{
    // The size test has to come first, because the view made here reads start.size characters of
    // text. Both arguments end in "/" when folders are compared, so "/a/b/" is no start of
    // "/a/bc/".
    return text.size >= start.size && SameFolded(WView(text.data, start.size), start);
}

// A folder's components: "/" ends each, so a leading "/" gives an empty first one and the
// trailing "/" none after the last.
Array<WView> Components(WView folder)
{
    Array<WView> parts;
    u32 from = 0;
    for (u32 i = 0; i < folder.size; ++i)
        if (folder.data[i] == L'/')
        {
            parts.Push(WView(folder.data + from, i - from));
            from = i + 1;
        }
    if (from < folder.size) parts.Push(WView(folder.data + from, folder.size - from));
    return parts;
}

// "Locate 'name'".
WText LocateTitle(WView name)
{
    WText title = Text(L"Locate '");
    title.Push(name);
    title.Push(L'\'');
    return title;
}

u32 SampleType() { return RunTimeTypeIndex<DSP::Sample>::value; }

// Brackets a scope with the renderer's BeginAccess and EndAccess, so early returns are covered
// too. Without a desktop or renderer it does nothing.
struct RendererAccess
{
    RendererAccess()
    {
        if (RAZ::Core::desktop && RAZ::Core::desktop->renderer) RAZ::Core::desktop->renderer->BeginAccess();
    }
    ~RendererAccess()
    {
        if (RAZ::Core::desktop && RAZ::Core::desktop->renderer) RAZ::Core::desktop->renderer->EndAccess();
    }
};

// Copies the selected row indexes out, so the caller can loop over them while the list's own
// selection changes.
Array<u32> Selected(const RAZ::Vector& list)
{
    RAZ::AbstractList::Selection selection;
    list.OnGetSelection(selection);
    Array<u32> indexes;
    for (const auto& entry : selection)
        indexes.Push(entry.key);
    return indexes;
}
} // namespace

// The tab strip and the list are references into tabs and scroller, so those two members must stay
// declared before them in the class.
MissingSamplesDialog::MissingSamplesDialog(Instance& owner, RAZ::Object& parent)
    : RAZ::Dialog(parent, WView()), instance(owner), tabs(Quib::Graphics::Aquire()), tabStrip(*tabs.tabBar),
      scroller(Quib::Graphics::Aquire()), list(scroller.GetContent()), locate(Text(L"Locate")),
      discard(Text(L"Discard"))
{
    m_class = &kObjectType;
    const Quib::Graphics& kit = Quib::Graphics::Aquire();
    SetStyle(kit[Quib::Graphics::kDialog]);
    locate.SetStyle(kit[Quib::Graphics::kDialogButton]);
    discard.SetStyle(kit[Quib::Graphics::kDialogButton]);
    RAZ::SetText(header, Text(L"Missing Samples"));

    // The order of the SetParent calls is the order in the footer: Locate, the stretching gap,
    // Discard.
    locate.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    locate.SetParent(footer);
    footerGap.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    footerGap.SetParent(footer);
    discard.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    discard.SetParent(footer);

    foldersPage.SetFlow(RAZ::kFlowY);
    filesPage.SetFlow(RAZ::kFlowY);
    tabs.AddItem(WView(L"Folders"), foldersPage);
    tabs.AddItem(WView(L"Files"), filesPage);
    ShowTab(0);
    tabs.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    tabs.SetParent(body);

    list.SetCreateCallback(RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index); }));
    // The scroller gets no parent here. OnUpdate puts it on the page of the current mode.
    scroller.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);

    poolListener = File::ResourcePool::Listener::template FnOfType<void(u32, const WText&, const WText&)>(
        [this](u32 kind, const WText& first, const WText& second) { OnResourcePoolNotification(kind, first, second); });
    poolListener.Connect(GetPool().GetListeners());
    // Samples may already be missing before the listener was connected, so the first check is made
    // by hand. The handler ignores its arguments, which is why empty ones will do.
    OnResourcePoolNotification(0, WText(), WText());
}

MissingSamplesDialog::~MissingSamplesDialog()
{
    // Both the listener and the create callback hold this, so they are cut off before the members
    // they use are destroyed.
    poolListener.Leave();
    list.SetCreateCallback(RAZ::kDefaultVectorCallback);
}

File::ResourcePool& MissingSamplesDialog::GetPool() const { return instance.GetNetwork().GetResourcePool(); }

void MissingSamplesDialog::ShowTab(u32 index)
{
    // A count rather than a flag, so that a nested call cannot lift the guard while an outer one
    // still needs it.
    ++changeGuard;
    tabs.pages->SetIndex(index);
    --changeGuard;
}

// Does not request an update, so OnUpdate can call it in the middle of a pass. Other callers
// follow it with Update themselves.
void MissingSamplesDialog::SetMode(u32 newMode)
{
    mode = newMode;
    ShowTab(newMode);
}

// Takes any notification as a cue to look at the pool as a whole, whatever its kind or paths say.
// While the dialog is open and something is still missing, only the list is refreshed.
void MissingSamplesDialog::OnResourcePoolNotification(u32, const WText&, const WText&)
{
    RendererAccess access;
    if (GetPool().HasMissingItems())
    {
        if (!IsVisible())
        {
            list.SelectNone();
            Show();
        }
    }
    else if (IsVisible() || mode != 0)
    {
        SetMode(0);
        Detach();
    }
    else
    {
        // Closed already: the pool tells of every sample it frees, and a change marked here
        // would draw the whole window again each time.
        return;
    }
    Update();
}

RAZ::Object& MissingSamplesDialog::OnCreateItem(u32 index)
{
    const Array<WText>& shown = Shown();
    // The list keeps its old row count until OnUpdate runs, while mode or the arrays may have
    // changed already. A row past the end is therefore made with empty text.
    const WView text = index < shown.GetSize() ? shown[index].GetView() : WView();
    return *new (*Strova::Detail::kStandardAllocator) Quib::ListPathItem(Quib::Graphics::Aquire(), text, RAZ::Text::Clip(0));
}

// Every folder is paired with every folder, itself included, which gives its full path as a
// candidate. Take "/s/kick/" and "/s/snare/": they part at the third component. If "/s/" is gone,
// the walk stops there and "/s/" remains for both. If "/s/" exists, the walk goes on and each
// keeps its own folder.
Array<WText> MissingSamplesDialog::ProposeFolders(ArrayViewOfType<const WText> files)
{
    if (files.size <= 1) return {};
    Folded distinct;
    for (u32 i = 0; i < files.size; ++i)
    {
        const WView folder = Get<0>(File::SplitFilename(files.data[i].GetView()));
        if (folder.size && distinct.Search(folder) < 0) distinct.Insert(WText(folder));
    }
    // The parts are views into the keys of distinct, so distinct must be complete by now and must
    // not change while they are in use.
    Array<Array<WView>> parts;
    for (const auto& entry : distinct)
        parts.Push(Components(entry.key.GetView()));

    Folded candidates;
    // Both orders of a pair matter, because the candidate takes its components from a alone.
    for (const Array<WView>& a : parts)
        for (const Array<WView>& b : parts)
        {
            WText candidate;
            const u32 n = a.GetSize() < b.GetSize() ? a.GetSize() : b.GetSize();
            for (u32 k = 0; k < n; ++k)
            {
                // The disk is asked only where the names differ; equal components are taken
                // without a look.
                if (!SameFolded(a[k], b[k]) && !System::Exists(candidate.GetView())) break;
                candidate.Push(a[k]);
                candidate.Push(L'/');
            }
            if (candidates.Search(candidate) < 0) candidates.Insert(std::move(candidate));
        }

    // A candidate inside a shorter one is covered by it.
    for (bool pruned = true; pruned;)
    {
        // Removing an entry shifts the indexes behind it, so the search starts over after each
        // removal and ends with the first pass that removes nothing.
        pruned = false;
        for (u32 i = 0; i < candidates.GetSize() && !pruned; ++i)
            for (u32 j = 0; j < candidates.GetSize() && !pruned; ++j)
            {
                const WView shorter = candidates.GetKey(i).GetView(), longer = candidates.GetKey(j).GetView();
                if (shorter.size < longer.size && StartsFolded(longer, shorter))
                {
                    candidates.Remove(j);
                    pruned = true;
                }
            }
    }
    Array<WText> result;
    for (const auto& entry : candidates)
        result.Push(entry.key);
    return result;
}

bool MissingSamplesDialog::FindFolders()
{
    folders = ProposeFolders(missing.GetView());
    return folders.GetSize() != 0;
}

void MissingSamplesDialog::OnUpdate()
{
    missing.Clear();
    File::ResourcePool& pool = GetPool();
    {
        // The lock covers the queries and the use of the tokens they return. It ends with this
        // block, before FindFolders goes to the disk.
        File::FileSystem::Lock lock(pool.GetFileSystem());
        Zove::Module::Resources resources;
        instance.GetRoot().CollectResources(resources);
        for (const auto& entry : resources)
        {
            // Resources the pool has no token for are left out, like those that are found.
            const File::ResourcePool::Token* token = pool.Query(lock, entry.value, entry.key.GetView());
            if (token && token->missing) missing.Push(token->path);
        }
    }

    if (FindFolders())
        RAZ::Detail::Show(*tabs.tabs[0].Get());
    else
    {
        RAZ::Detail::Hide(*tabs.tabs[0].Get());
        // With no folder to propose, as with a single missing file, only the Files tab is left to
        // work in.
        SetMode(1);
    }
    RAZ::Object& page = mode == 0 ? foldersPage : filesPage;
    // Both pages share one scroller, and it is moved only when the page really changes.
    if (&scroller.GetParent() != &page) scroller.SetParent(page);
    list.SetSelectionMode(mode == 0 ? RAZ::AbstractList::kModeSingle : RAZ::AbstractList::kModeMulti);

    if (missing.GetSize())
        list.SetNumItem(Shown().GetSize());
    else
    {
        // This instance may use none of the samples the pool misses, so the dialog can also close
        // here. The mode goes back to 0, undoing the switch made above for an empty folder list,
        // so the next opening starts from Folders.
        list.SelectNone();
        Detach();
        SetMode(0);
    }
}

void MissingSamplesDialog::ResolveFile(const WText& path)
{
    const Tuple<WView, WView> parts = File::SplitFilename(path.GetView());
    // The dialog offers only files with the missing file's own extension and starts in its old
    // folder. For "/s/kick.wav" the title is "Locate 'kick.wav'" and the folder "/s/". A cancelled
    // dialog returns an empty path and changes nothing.
    const WText types[1] = {WText(File::GetExtension(path.GetView()))};
    const WText chosen = RAZ::ShowFileDialog(false, LocateTitle(Get<1>(parts)), ArrayViewOfType<const WText>(types, 1),
                                             WText(Get<0>(parts)));
    if (chosen.GetSize()) Quib::Library::Get()->GetResources().Locate(SampleType(), path, chosen);
}

void MissingSamplesDialog::OnClickLocate()
{
    const Array<WText>& shown = Shown();
    if (shown.GetSize() == 0) return;
    // Locate follows the focused row, not the selection. Without a focus, or with one past the
    // end, it takes the first entry.
    const u32 focus = RAZ::GetFocus(list);
    const u32 index = focus == 0xFFFFFFFFu || focus >= shown.GetSize() ? 0 : focus;
    // A copy, because the list may be rebuilt while the file or folder dialog is open.
    const WText entry = shown[index];
    if (mode == 1)
    {
        ResolveFile(entry);
        return;
    }
    // The trailing "/" must go first, or the split would find an empty name: "/s/kick/" becomes
    // "/s/kick", which gives "kick" for the title.
    const WView folder = File::RemoveStroke(entry.GetView());
    const WView name = Get<1>(File::SplitFilename(folder));
    const WText chosen = RAZ::ShowFolderDialog(LocateTitle(name), entry);
    if (chosen.GetSize()) GetPool().LocateFolder(entry, chosen);
}

void MissingSamplesDialog::OnClickDiscard()
{
    File::ResourcePool& pool = GetPool();
    const Array<u32> selected = Selected(list);
    // Nothing selected means everything: the pool gives up all its missing items, whichever tab is
    // showing.
    if (selected.GetSize() == 0)
    {
        pool.DiscardAll();
        return;
    }
    // Copies: every call notifies, and the notification may change the lists.
    Array<WText> chosen;
    for (u32 index : selected)
        if (index < Shown().GetSize()) chosen.Push(Shown()[index]);
    if (mode == 1)
        for (const WText& path : chosen)
            pool.Discard(SampleType(), path.GetView());
    else
        for (const WText& folder : chosen)
            pool.DiscardFolder(folder);
    // The selected indexes belonged to the entries just given up and would now point at others.
    list.SelectNone();
}

// Loading a row does the same as pressing Locate. Tab changes count only when the user makes them,
// and whatever is not handled here goes to the base dialog.
bool MissingSamplesDialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &list)
    {
        if (message.key == RAZ::Keys::kListSelect) return true;
        if (message.key == RAZ::kListLoad)
        {
            OnClickLocate();
            return true;
        }
        return false;
    }
    if (&source == &tabs && message.key == Key("Select"))
    {
        if (changeGuard) return true;
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, mode);
        // The tab has already turned, so the mode is set directly and not through SetMode. The
        // selection is dropped because its indexes belong to the other list.
        mode = index;
        list.SelectNone();
        Update();
        return true;
    }
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // The right button is left unhandled for others to take.
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        if (&source == &locate)
        {
            OnClickLocate();
            return true;
        }
        if (&source == &discard)
        {
            OnClickDiscard();
            return true;
        }
    }
    return RAZ::Dialog::OnMessage(source, message);
}
} // namespace Tessaline
