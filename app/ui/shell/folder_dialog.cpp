/*
 * Builds and runs a preferences page with the startup patch or session recall, sample embedding,
 * and tabs of folder lists. The settings and the local databases hold the truth: OnUpdate reads
 * them again and fills the controls, and OnMessage turns presses, menus and row activations into
 * writes to them. Tabs and folderLists run in parallel, so current indexes both, while paths holds
 * the folders of the chosen tab for the rows to read. The constructor adds one fixed tab, and the
 * first attach or update places the controls and asks the session for repositories, which bring
 * further tabs.
 */
#include "app/ui/shell/folder_dialog.h"
#include "app/ui/presses.h"

#include "app/constants.h"
#include "app/folders.h"
#include "app/sound_packs.h"
#include "engine/callback.h"
#include "engine/class.h"
#include "engine/groups/root.h"
#include "engine/module.h"
#include "nimbrel/column_data.h"
#include "nimbrel/local.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/data/encoder.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/files/system_info.h"

#include <cstring>

namespace Tessaline
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;
using Paths = Array<Array<wchar_t>>;
using RescanFunction = ObjectOf<FnOfType<void()>>;

// The id that OnUpdate puts on the Rescan button, so that the next update can find and detach it.
constexpr Key kScanTag{"Scan"};
// Repositories are listed and retrieved in this same domain, so a key kept from the listing finds
// its database again in LocalDatabase.
constexpr Key kLocalDomain{"local"};
constexpr bool kStandalone = System::kApplicationType == 0;

// The product's client among a repository's relevant clients: the djb2 of its class name.
Key ClientKey()
{
    // The sum wraps at 32 bits. For a name of just "a" it would be 5381 * 33 + 97 = 177670.
    u32 h = 5381;
    for (u32 i = 0; i < kClass.name.size; ++i) h = h * 33u + static_cast<u32>(kClass.name.data[i]);
    return Key(h);
}

// Removes every "My " from a repository's name.
Array<wchar_t> TabCaption(const Array<wchar_t>& name)
{
    // The match is case-sensitive and not bound to word starts: "My Kits" gives "Kits", and "TomMy
    // Kits" gives "TomKits". The size test comes first, so a name ending in "M" or "My" is not
    // read past its end.
    Array<wchar_t> out;
    for (u32 i = 0; i < name.GetSize();)
        if (i + 3 <= name.GetSize() && name[i] == L'M' && name[i + 1] == L'y' && name[i + 2] == L' ')
            i += 3;
        else
            out.Push(name[i++]);
    return out;
}

// Null when the session is not awake or when what it retrieves is not a local database. GetPaths
// and SetPaths both test for that.
Nimbrel::Local::Database* LocalDatabase(Key key)
{
    if (!Nimbrel::Session::IsAwake()) return nullptr;
    Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
    Reference<Nimbrel::Database> database = session->Retrieve(kLocalDomain, key);
    return dynamic_cast<Nimbrel::Local::Database*>(database.Get());
}

// Inline: the first orientation runs along the parent's flow, the second across it.
template <class T>
T& Placed(T& child, RAZ::Object& into, u8 along = RAZ::kOrientationNear, u8 across = RAZ::kOrientationFit)
{
    child.SetAlignment(RAZ::kPositioningInline, along, across);
    child.SetParent(into);
    return child;
}

// Looks at direct children only and returns the first with this id, or null.
RAZ::Object* FindTagged(RAZ::Object& parent, Key tag)
{
    for (RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->id == tag.value) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

} // namespace

// Names the page type as the base of this one; the constructor stores its address in m_class.
const ObjectClass FolderDialog::kObjectType(&Quib::PrefsDialog::Page::kObjectType,
                                            &RunTimeTypeIndex<FolderDialog>::value, "Tessaline::FolderDialog",
                                            Key("Tessaline::FolderDialog"));

namespace Detail
{
// The stored form is one flag byte, of which only bit 0 counts, then four bytes of maximum in
// native order. Each part is taken only if the setting is long enough, so an absent setting keeps
// both defaults of Embedding and one of 1 to 4 bytes keeps the default maximum. On a little-endian
// machine 01 00 00 10 00 reads as on, with 1048576 bytes. StoreEmbedding must write the same
// layout.
Embedding ReadEmbedding(const Data::Dynamic& settings)
{
    Embedding embedding;
    const ArrayViewOfType<const u8> stored = Quib::Detail::GetSetting(settings, kEmbedSamples);
    if (stored.size >= 1) embedding.on = (stored[0] & 1) != 0;
    if (stored.size >= 5) std::memcpy(&embedding.maximum, stored.data + 1, 4);
    return embedding;
}
} // namespace Detail

FolderDialog::FolderDialog(Quib::PrefsDialog& owner, Engine::Module& rootModule)
    : Page(owner, WView(L"File")), settings(owner.instance.GetLibrary().GetSettings()), root(rootModule),
      startupForm(Quib::Graphics::Aquire(), kStandalone ? WView(L"Startup") : WView(L"Default Patch")),
      recallBox(Quib::Graphics::Aquire(), Array<wchar_t>(WView(L"Recall Last Session"))),
      storeButton(Quib::Graphics::Aquire(), Array<wchar_t>(WView(L"Store Current"))),
      restoreButton(Quib::Graphics::Aquire(), Array<wchar_t>(WView(L"Restore Factory"))),
      embeddingForm(Quib::Graphics::Aquire(), WView(L"Sample Embedding")),
      embedBox(Quib::Graphics::Aquire(), Array<wchar_t>(WView(L"Embed Samples in Host Projects"))),
      sizeProperty(Quib::Graphics::Aquire(), WView(L"Max Size")), foldersForm(Quib::Graphics::Aquire()),
      list(Quib::Graphics::Aquire()), footer(Quib::Graphics::Aquire()),
      addButton(Quib::Graphics::Aquire(), Array<wchar_t>()), removeButton(Quib::Graphics::Aquire(), Array<wchar_t>())
{
    m_class = &kObjectType;
    EnableOnAttachDetachWindow(true);
    settingsListener.Connect(settings.GetSignal());
    // Built with the main view and mostly not shown: every setting stored anywhere tells of itself,
    // and a change marked each time would draw the whole window again.
    settingsListener = FnOfType<void(u32)>(
        [this](u32)
        {
            UpdateFromNotice();
        });
    // Rows are made on demand from paths, so paths must be set before the number of items is.
    Items().SetCreateCallback(RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index); }));
    if (kIsTessaline)
        AddFolderList(WView(L"VST"), kVstPaths, Key());
    else
        AddFolderList(WView(L"Favourites"), kUserPaths, Key());
    Update();
}

// The listener's callback uses this page, so it is disconnected before any member is destroyed.
FolderDialog::~FolderDialog() { settingsListener.Leave(); }

// The tab and the folderLists entry are added together, and the place of one is the place of the
// other. Anything else put into the header, or a tab added without an entry, would shift the index
// that OnUpdate and OnMessage get by counting header children. The key matters for repository
// lists only; the fixed lists pass an empty one.
void FolderDialog::AddFolderList(WView caption, PathType type, Key key)
{
    const RAZ::Style& header = *foldersForm.header->style;
    Reference<RAZ::Button> tab(new (*Strova::Detail::kStandardAllocator) RAZ::Button(Array<wchar_t>(caption)));
    tab->SetStyle(*header.QueryChildByID(Key("tab"), Strova::Detail::NullInstance<RAZ::Style>::instance));
    RAZ::SetTextClip(*tab, 0);
    tab->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
    tab->SetParent(*foldersForm.header);
    folderLists.Push(FolderList{type, key});
}

void FolderDialog::OnAttachWindow()
{
    // OnUpdate calls this too, so the body runs once, whichever comes first. The flag is set
    // before the work, so a nested call returns at once.
    if (attached) return;
    attached = true;
    if (Nimbrel::Session::IsAwake())
    {
        // The callback holds the page weakly, because the page may be gone when the list arrives.
        Strova::Detail::WeakReference<RAZ::Object> weak(*this);
        Reference<Nimbrel::Session> session = Nimbrel::Session::Aquire();
        session->GetRepositories(
            kLocalDomain, Nimbrel::kRead,
            Nimbrel::Session::OnList([weak](ArrayViewOfType<const Nimbrel::Session::Repository> repositories) {
                // A reference whose object is gone is recognised by the address of the shared null
                // instance, not by a null pointer.
                RAZ::Object* alive = weak.Get();
                if (alive == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
                auto& page = static_cast<FolderDialog&>(*alive);
                for (const Nimbrel::Session::Repository& repository : repositories)
                {
                    const Data::Dynamic& metadata = *repository.template Get<1>();
                    // Repositories that do not count this product among their clients get no tab.
                    if (!Nimbrel::CheckRelevance(metadata, ClientKey())) continue;
                    // Schema texts are UTF-8.
                    Array<wchar_t> text;
                    DecodeUTF8(Nimbrel::GetAttribute(metadata, Key("name")), text);
                    page.AddFolderList(TabCaption(text).GetView(), kRepositoryPaths, repository.template Get<0>());
                }
                // Brings the added tabs under the selection and fill that OnUpdate does.
                page.Update();
            }),
            Nimbrel::Session::OnFail());
    }
    Items().SetSelectionMode(RAZ::AbstractList::kModeMulti);
    RAZ::SetText(addButton, Array<wchar_t>(WView(L"Add")));
    RAZ::SetText(removeButton, Array<wchar_t>(WView(L"Remove")));

    Placed(startupForm, *this);
    // The standalone build places only the recall box in the startup form. Otherwise the patch
    // buttons and the embedding form are placed instead. The controls left out still exist as
    // members, so OnUpdate can set them all without asking which build it is.
    if (kStandalone)
        Placed(recallBox, *startupForm.body);
    else
    {
        Placed(storeButton, buttonRow, RAZ::kOrientationFit);
        Placed(restoreButton, buttonRow, RAZ::kOrientationFit);
        Placed(buttonRow, *startupForm.body);
        Placed(embedBox, *embeddingForm.body);
        Placed(sizeProperty, *embeddingForm.body);
        Placed(embeddingForm, *this);
    }
    Placed(list, *foldersForm.body, RAZ::kOrientationFit);
    Placed(addButton, footer, RAZ::kOrientationNear, RAZ::kOrientationNear);
    Placed(removeButton, footer, RAZ::kOrientationNear, RAZ::kOrientationNear);
    Placed(footer, *foldersForm.body);
    foldersForm.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    foldersForm.SetParent(*this);
}

void FolderDialog::OnUpdate()
{
    // Makes sure that the controls are placed and the list is set up, even if an update comes
    // before the window is attached.
    OnAttachWindow();
    const Detail::Embedding embedding = Detail::ReadEmbedding(settings);
    embedBox.Select(embedding.on);
    // The size can be changed only while embedding is on, but its stored value is still shown.
    RAZ::Enable(sizeProperty, embedding.on);
    Quib::Detail::SetEditorText(*sizeProperty.editor, embedding.maximum == kUnlimited
                                                          ? Array<wchar_t>(WView(L"Unlimited")).GetView()
                                                          : DisplayMB(embedding.maximum).GetView());
    recallBox.Select(Quib::Detail::GetFlag(settings, kRecallLastSession, true));
    RAZ::Enable(storeButton, true);
    // There is something to restore only while a patch of the user's is stored.
    RAZ::Enable(restoreButton, Quib::Detail::FindSetting(settings, kPluginInitPatch) != nullptr);

    // Falls back to the first tab, which exists since the constructor, so the lookup in
    // folderLists below stays in range.
    if (current >= folderLists.GetSize()) current = 0;
    u32 index = 0;
    for (RAZ::Core::Object* c = foldersForm.header->GetFirstChild(); c; c = c->GetNextSibling(), ++index)
        static_cast<RAZ::Object*>(c)->Select(index == current);
    const FolderList& which = folderLists[current];
    // Read afresh before the row count is set, since OnCreateItem takes its texts from paths.
    paths = GetPaths(which);
    Items().SetNumItem(paths.GetSize());

    RAZ::Vector::Selection selection;
    Items().OnGetSelection(selection);
    const bool hasSelection = selection.GetSize() != 0;
    // The Rescan button is made anew on each update of a VST tab. Without this, every update would
    // add another one, and it would stay in the footer after a change to a different tab.
    if (RAZ::Object* old = FindTagged(footer, kScanTag)) old->Detach();
    if (which.type == kVstPaths)
    {
        Reference<Quib::ButtonBarButton> rescan(new (*Strova::Detail::kStandardAllocator) Quib::ButtonBarButton(
            Quib::Graphics::Aquire(), Array<wchar_t>(WView(L"Rescan"))));
        rescan->id = kScanTag.value;
        rescan->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationNear);
        // The handler keeps a plain pointer to the root module, not to the page, so the module
        // must outlive the button.
        Engine::Module* module = &root;
        SetLeftPressHandler(*rescan,
                            [module]
                            {
                                // Stays null if the module has no such function, and the press
                                // then does nothing.
                                Strova::Object* found = nullptr;
                                module->OnQueryObject(
                                    Address(RescanFunction::GetTypeIndex(), Engine::Root::kRescan), found);
                                if (found) static_cast<RescanFunction*>(found)->GetValue()();
                            });
        Placed(rescanGap, footer, RAZ::kOrientationFit);
        rescan->SetParent(footer);
        // During a scan Add, Rescan and Remove are all disabled on this tab. Otherwise Remove
        // needs a selection.
        const bool scanning = IsScanning();
        RAZ::Enable(addButton, !scanning);
        RAZ::Enable(*rescan, !scanning);
        RAZ::Enable(removeButton, !scanning && hasSelection);
    }
    else
    {
        rescanGap.Detach();
        RAZ::Enable(addButton, true);
        RAZ::Enable(removeButton, hasSelection);
    }
}

// True means that the message was handled here. Menu requests and list events are examined before
// the test for a left press, because that test would turn them away.
bool FolderDialog::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &sizeProperty)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // Added in the order of kSizes, so the index of the chosen option is also the index
            // into kSizes.
            for (u32 size : kSizes)
                RAZ::AddMenuOption(*menu,
                                   size == kUnlimited ? Array<wchar_t>(WView(L"Unlimited")).GetView()
                                                      : DisplayMB(size).GetView(),
                                   false);
            RAZ::SetOnMenuSelect(*menu, FnOfType<void(RAZ::Object&, u32)>([this](RAZ::Object&, u32 index) {
                                     if (index >= 4) return;
                                     // The flag is read again from the settings, so choosing a
                                     // size leaves it as it is.
                                     StoreEmbedding(Detail::ReadEmbedding(settings).on, kSizes[index]);
                                     Update();
                                 }));
            return true;
        }
    RAZ::Vector& items = Items();
    if (&source == &items)
    {
        // Granted; the update that follows lets Remove follow the selection.
        if (message.key == RAZ::Keys::kListSelect)
        {
            Update();
            return true;
        }
        // 0xFFFFFFFF means that this is no activation of a row.
        const u32 activated = RAZ::GetEventIndex(message, RAZ::kListLoad);
        if (activated != 0xFFFFFFFFu)
        {
            // Activation is swallowed during a scan, and also for a row beyond the paths last
            // read.
            if (IsScanning() || activated >= paths.GetSize()) return true;
            const Array<wchar_t> chosen = RAZ::ShowFolderDialog(Array<wchar_t>(WView(L"Select Folder")), paths[activated]);
            // An empty answer means that no folder was chosen, and nothing is stored.
            if (chosen.Empty()) return true;
            // Replaces the folder in its place, so the order of the list is kept.
            paths[activated] = chosen;
            SetPaths(folderLists[current], paths);
            Update();
            return true;
        }
    }
    // A right press is no click on the buttons, boxes or tabs.
    if (!IsLeftPress(message)) return false;
    if (&source == &storeButton)
    {
        // The inner scope destroys the encoder before the blob is read, so nothing the encoder
        // writes can come after the setting is stored.
        Array<u8> blob;
        {
            Data::Encoder encoder(blob);
            root.Encode(encoder);
        }
        Quib::Detail::StoreSetting(settings, kPluginInitPatch, blob.GetView());
        return true;
    }
    if (&source == &restoreButton)
    {
        // The presses that only change a setting do not call Update; the settings listener
        // refreshes the page for them.
        Quib::Detail::RemoveSetting(settings, kPluginInitPatch);
        return true;
    }
    if (&source == &embedBox)
    {
        const Detail::Embedding embedding = Detail::ReadEmbedding(settings);
        StoreEmbedding(!embedding.on, embedding.maximum);
        return true;
    }
    if (&source == &recallBox)
    {
        // The fallback must match the one in OnUpdate. With nothing stored the box shows on, so
        // the first press stores off; a different fallback would store the state already shown.
        Quib::Detail::StoreFlag(settings, kRecallLastSession, !Quib::Detail::GetFlag(settings, kRecallLastSession, true));
        return true;
    }
    if (&source.GetParent() == foldersForm.header.Get())
    {
        // The tab's index is the number of siblings before it: two before it gives 2, and
        // folderLists[2] is shown.
        u32 index = 0;
        for (RAZ::Core::Object* c = foldersForm.header->GetFirstChild(); c && c != &source; c = c->GetNextSibling()) ++index;
        current = static_cast<u8>(index);
        // Selected indexes belong to the rows of the previous tab and would point at unrelated
        // folders in the new one.
        items.SelectNone();
        Update();
        return true;
    }
    if (&source == &addButton)
    {
        OnClickAdd();
        return true;
    }
    if (&source == &removeButton)
    {
        OnClickRemove();
        return true;
    }
    return false;
}

// Both type and key must match; otherwise the shown tab stays. Repository tabs exist only after
// the session has answered, so asking for one earlier has no effect.
void FolderDialog::ShowPaths(PathType type, Key key)
{
    for (u32 i = 0; i < folderLists.GetSize(); ++i)
        if (folderLists[i].type == type && folderLists[i].key == key)
        {
            current = static_cast<u8>(i);
            Update();
            return;
        }
}

// Asks through the product callback. An empty answer counts as not scanning.
bool FolderDialog::IsScanning()
{
    const Array<u8> answer = Tessaline::Callback(Key(14u), ArrayViewOfType<const u8>());
    return !answer.Empty() && answer[0] != 0;
}

// Whole megabytes, rounded down: 1572864 bytes show as "1 mb" and anything under 1048576 as "0
// mb". Callers deal with kUnlimited first.
Array<wchar_t> FolderDialog::DisplayMB(u32 bytes)
{
    Array<wchar_t> text = ToWString(bytes / 1048576u);
    text.Push(WView(L" mb"));
    return text;
}

// An index beyond paths gives a row without text instead of a read out of range.
RAZ::Object& FolderDialog::OnCreateItem(u32 index)
{
    auto* item = new (*Strova::Detail::kStandardAllocator) Quib::ListPathItem(
        Quib::Graphics::Aquire(), index < paths.GetSize() ? GetDisplayPath(paths[index], false).GetView() : WView(), 0);
    return *item;
}

void FolderDialog::OnClickAdd()
{
    // A copy, so whatever happens to current or folderLists while the dialog is open cannot change
    // which list is written.
    const FolderList which = folderLists[current];
    const Array<wchar_t> chosen = RAZ::ShowFolderDialog(Array<wchar_t>(WView(L"Select Folder")), GetDefaultPath(which));
    if (chosen.Empty()) return;
    Paths list = GetPaths(which);
    // Adding a folder that is already listed moves it to the end: A, B, C with A chosen becomes B,
    // C, A, and row 2 is selected. Running backwards keeps the indexes still to be visited valid
    // after a removal.
    for (u32 i = list.GetSize(); i-- > 0;)
        // Compared as spelled: "/VST/" and "/vst/" are two folders.
        if (list[i].GetView() == chosen.GetView()) list.Remove(i);
    Items().SelectNone();
    const u32 at = list.GetSize();
    list.Push(chosen);
    SetPaths(which, list);
    // The new row must exist before it can be selected, so paths and the row count are brought up
    // to date here and not left to Update.
    paths = list;
    Items().SetNumItem(paths.GetSize());
    Items().Select(at);
    Update();
}

void FolderDialog::OnClickRemove()
{
    RAZ::Vector::Selection selection;
    Items().OnGetSelection(selection);
    Paths list = GetPaths(folderLists[current]);
    // Goes from the last selected index to the first, which relies on ascending keys, so that a
    // removal does not shift those still to come. With rows 1 and 3 of A, B, C, D selected, D goes
    // and then B, leaving A, C. The range test covers a list that has become shorter since its
    // rows were made.
    for (u32 i = selection.GetSize(); i-- > 0;)
        if (selection.GetKey(i) < list.GetSize()) list.Remove(selection.GetKey(i));
    Items().SelectNone();
    SetPaths(folderLists[current], list);
    Update();
}

// Reads from the settings or the repository's database, not from paths. A database that cannot be
// reached gives an empty list.
Paths FolderDialog::GetPaths(const FolderList& which) const
{
    if (which.type == kUserPaths || which.type == kVstPaths)
        return GetUserFolders(settings, which.type == kVstPaths);
    if (which.type == kRepositoryPaths)
        if (Nimbrel::Local::Database* database = LocalDatabase(which.key))
        {
            Paths out;
            for (const Array<wchar_t>& path : database->GetPaths()) out.Push(path);
            return out;
        }
    return Paths();
}

// The counterpart of GetPaths, replacing the whole list. If the repository's database cannot be
// reached, nothing is written.
void FolderDialog::SetPaths(const FolderList& which, const Paths& list)
{
    if (which.type == kUserPaths || which.type == kVstPaths)
        SetUserFolders(settings, which.type == kVstPaths, list);
    else if (which.type == kRepositoryPaths)
        if (Nimbrel::Local::Database* database = LocalDatabase(which.key)) database->SetPaths(list);
}

// Where the dialog for Add starts; activating a row starts at that row's own folder instead.
Array<wchar_t> FolderDialog::GetDefaultPath(const FolderList& which) const
{
    if (which.type == kUserPaths || which.type == kVstPaths) return GetDefaultUserPath(which.type == kVstPaths);
    if (which.type == kRepositoryPaths) return Array<wchar_t>(System::GetPath(System::kPathDocuments));
    return Array<wchar_t>();
}

void FolderDialog::StoreEmbedding(bool on, u32 maximum)
{
    // The layout that ReadEmbedding expects. The maximum starts at the odd offset 1, so it is
    // copied bytewise and not written through a u32 pointer.
    u8 bytes[5] = {static_cast<u8>(on ? 1 : 0)};
    std::memcpy(bytes + 1, &maximum, 4);
    Quib::Detail::StoreSetting(settings, kEmbedSamples, ArrayViewOfType<const u8>(bytes, 5));
}
} // namespace Tessaline
