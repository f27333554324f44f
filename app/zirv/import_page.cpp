/*
 * Runs the wizard page on which the user picks source and output folders for a batch import, and
 * follows the import to its end. The choices are kept as one packed record per import kind in the
 * library's settings, read before they are used and written back after a press. Start launches the
 * job and swaps the page for a progress page, whose text a small clocked object refreshes.
 * OnImportDone then either opens the imported folder in the browser or shows the error with a way
 * back to a new page.
 */
#include "app/folders.h"
#include "app/ui/presses.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/shell/main_view.h"
#include "app/zirv/batch_start.h"
#include "app/zirv/import_page.h"
#include "quib/kit/notifications.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/data/arguments.h"
#include "strova/core/convert.h"
#include "strova/file/property_set.h"
#include "strova/glx/desktop.h"
#include "strova/glx/focus.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/files/system_info.h"
#include "zove/param.h"

#include <cmath>

namespace Zirv
{
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// These names are part of the saved record: renaming one makes folders chosen earlier unreadable.
constexpr Key kSource{"Source"}, kDest{"Dest"}, kEmbed{"Embed"};

// Falls back to the shared null instance when there is no library, so callers need no null check.
Strova::Data::Dynamic& Settings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? static_cast<Strova::Data::Dynamic&>(library->GetSettings())
                   : *Strova::Detail::NullInstance<Strova::File::PropertySet>::instance;
}

// The stored form of a folder: the low 16 bits of each character, no count.
WText DecodeFolder(const Strova::Data::Dynamic& state, Key key)
{
    WText text;
    Strova::Data::Detail::Packer<WText, true>::Unpack(Quib::Detail::GetSetting(state, key), text);
    return text;
}

// UTF-16 units: a character beyond U+FFFF takes a surrogate pair.
void StoreFolder(Strova::Data::Dynamic& state, Key key, WView folder)
{
    Quib::Detail::StoreSetting(state, key, Strova::Data::Detail::Packer<WText, true>::Pack(WText(folder)).GetView());
}

// Starts with the object itself and climbs through its parents until a wizard or the null object
// at the top. Null means the object is not inside a wizard.
Quib::Wizard* FindWizard(RAZ::Object& object)
{
    for (RAZ::Core::Object* o = &object; o && !RAZ::Detail::IsNull(static_cast<RAZ::Object&>(*o)); o = &o->GetParent())
        if (static_cast<RAZ::Object&>(*o).Is<Quib::Wizard>()) return &static_cast<Quib::Wizard&>(*o);
    return nullptr;
}

void ShowImportDialog(RAZ::Object& host, Engine& engine, BatchImport kind)
{
    // Has to come before the graphics table is indexed in the next statement.
    Quib::Graphics::Aquire();
    Quib::Wizard& wizard = Quib::Wizard::Aquire(host, kind == kBatchImportRex ? WView(L"Import REX") : WView(L"Import RMX"),
                                                false, Quib::graphics[Quib::Graphics::kWizard]);
    wizard.SetContent(ImportPage::Create(wizard, engine, kind), true);
}

// The comma expression exists for its side effect: initialising this constant registers
// ShowImportDialog as the batch import dialog. The value itself is just true.
const bool kInstalled = (InstallBatchImportDialog(&ShowImportDialog), true);
} // namespace

ImportPage::ImportPage(const WText& presetsFolder_, BatchImport kind_)
    : Quib::StyledType<RAZ::Form, 3u>(Quib::graphics, WView(L"Select Source & Destination Folders")), presetsFolder(presetsFolder_),
      kind(kind_), sourceForm(Quib::graphics, WView(L"Source")), outputForm(Quib::graphics, WView(L"Output")),
      sourceRow(Quib::graphics, WView(L"Path"), WView()), outputRow(Quib::graphics, WView(L"Path"), WView()),
      embedToggle(Quib::graphics, WText(L"Embed Samples")),
      state(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic())
{
    (void)kInstalled;
    RAZ::SetText(cancelButton, WText(L"Cancel"));
    RAZ::SetText(nextButton, WText(L"Next"));
    // Capturing this is enough here, because the button is a member of the page. The Cancel
    // handler holds a weak reference and checks it before looking for the wizard.
    Tessaline::SetLeftPressHandler(nextButton, [this]() { Start(); });
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    Tessaline::SetLeftPressHandler(cancelButton,
                                   [self]()
                                   {
                                       if (!self.IsAlive()) return;
                                       if (Quib::Wizard* w = FindWizard(static_cast<RAZ::Object&>(*self)))
                                           w->Close();
                                   });
    // Publishes the two buttons under the names Prev and Next, with Cancel in the place of Prev.
    // The references point at members of this page, so the destructor has to withdraw them.
    OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Button>(), Key("Prev")), Reference<Strova::Object>(&cancelButton));
    OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Button>(), Key("Next")), Reference<Strova::Object>(&nextButton));
    for (SourceRow* row : {&sourceRow, &outputRow})
        RAZ::SetTextClip(*row->editor, RAZ::Text::Clip(3));
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&sourceRow)})
    {
        o->SetAlignment(0, 0, 3);
        o->SetParent(*sourceForm.body);
    }
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&outputRow), static_cast<RAZ::Object*>(&embedToggle)})
    {
        o->SetAlignment(0, 0, 3);
        o->SetParent(*outputForm.body);
    }
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&sourceForm), static_cast<RAZ::Object*>(&outputForm)})
    {
        o->SetAlignment(0, 0, 3);
        o->SetParent(*body);
    }
    Update();
}

// Detaches the parts in the exact reverse of the order they were attached, then removes the
// published buttons. Both must happen before the members are destroyed, or the tree and the object
// store would still refer to them.
ImportPage::~ImportPage()
{
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&outputForm), static_cast<RAZ::Object*>(&sourceForm),
                           static_cast<RAZ::Object*>(&embedToggle), static_cast<RAZ::Object*>(&outputRow),
                           static_cast<RAZ::Object*>(&sourceRow)})
        o->Detach();
    OnRemoveObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Button>(), Key("Next")));
    OnRemoveObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Button>(), Key("Prev")));
}

RAZ::Object& ImportPage::Create(Quib::Wizard& wizard, Engine& engine, BatchImport kind)
{
    return Create(wizard, Tessaline::GetUserPresetsFolder(engine), kind);
}

// The page is allocated on its own and handed over by reference; callers pass it on as wizard
// content. The wizard argument is not used.
RAZ::Object& ImportPage::Create(Quib::Wizard&, const WText& presetsFolder, BatchImport kind)
{
    Quib::Graphics::Aquire();
    return *new (*Strova::Detail::kStandardAllocator) ImportPage(presetsFolder, kind);
}

// The folder ends in a slash, which Start relies on when it appends the source folder's name.
WText ImportPage::GetDefaultDest() const
{
    WText folder = Strova::File::CorrectDirectory(presetsFolder.GetView());
    folder += kind == kBatchImportRex ? WView(L"Imported REX/") : WView(L"Imported RMX/");
    return folder;
}

WText ImportPage::GetDest() const
{
    // Tests whether the setting exists, not whether it is empty. The default therefore applies
    // only until a folder has been stored, and merely showing the page does not store it.
    if (Quib::Detail::FindSetting(*state, kDest)) return DecodeFolder(*state, kDest);
    return GetDefaultDest();
}

WText ImportPage::GetSource() const { return DecodeFolder(*state, kSource); }
// Embedding is on until the user turns it off.
bool ImportPage::GetEmbed() const { return Quib::Detail::GetFlag(*state, kEmbed, true); }

void ImportPage::Read()
{
    // Starts from an empty record instead of unpacking over the old one, so a key absent from the
    // stored bytes does not keep its earlier value.
    state = Reference<Strova::Data::Dynamic, false>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
    // The kind picks the key, so REX and RMX imports each remember their own folders and embed
    // choice.
    const Strova::ArrayViewOfType<const u8> packed = Quib::Detail::GetSetting(Settings(), kKeys[kind]);
    Strova::File::ibinary->OnUnpack(packed, *state, Strova::File::ErrorHandler());
}

void ImportPage::Write()
{
    Strova::Array<u8> packed;
    Strova::File::ibinary->OnPack(*state, packed);
    Quib::Detail::StoreSetting(Settings(), kKeys[kind], packed.GetView());
}

// Rereads the stored choices and shows them. "Select Path" is only display text: whether Next is
// enabled is decided from the folders themselves, and both must be set.
void ImportPage::OnUpdate()
{
    Read();
    const WText source = GetSource(), dest = GetDest();
    sourceRow.Activate(!source.Empty());
    outputRow.Activate(!dest.Empty());
    RAZ::SetText(*sourceRow.editor, source.Empty() ? WText(L"Select Path") : source);
    RAZ::SetText(*outputRow.editor, dest.Empty() ? WText(L"Select Path") : dest);
    const bool ready = !source.Empty() && !dest.Empty();
    RAZ::Enable(nextButton, ready);
    nextButton.Select(ready);
    embedToggle.Select(GetEmbed());
}

bool ImportPage::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kMouseDown) return false;
    // Loads the current record first, because Write stores the whole of it and not just the field
    // this press changes.
    Read();
    Strova::Data::Dynamic& settings = Settings();
    const WText start(Strova::System::GetPath(static_cast<Strova::System::Path>(1)));
    // A right press chooses no folder and flips nothing; the page still keeps its state.
    const bool left = Tessaline::IsLeftPress(message);
    // The press may land on the row or on one of its direct children, such as its text field, so
    // the source's parent is compared too.
    if (left && (&source == &sourceRow || &source.GetParent() == &sourceRow))
    {
        const WText chosen = RAZ::ShowFolderDialog(settings, kSourceDialogKey, WText(L"Select RMX Folder"), start);
        // A dismissed dialog gives an empty text and the earlier folder stays.
        if (!chosen.Empty()) StoreFolder(*state, kSource, Strova::File::CorrectDirectory(chosen.GetView()).GetView());
    }
    else if (left && (&source == &outputRow || &source.GetParent() == &outputRow))
    {
        const WText chosen = RAZ::ShowFolderDialog(settings, kOutputDialogKey, WText(L"Select Output Folder"), start);
        if (!chosen.Empty()) StoreFolder(*state, kDest, Strova::File::CorrectDirectory(chosen.GetView()).GetView());
    }
    else if (left && &source == &embedToggle)
        Quib::Detail::StoreFlag(*state, kEmbed, !GetEmbed());
    else if (&source == &nextButton || &source == &cancelButton)
        return false;
    // Must precede Update: OnUpdate reads the record back from the settings and would otherwise
    // discard the new choice.
    Write();
    Update();
    return true;
}

namespace
{
// Keeps the progress page's text on the job's progress.
class ProgressUpdater : public RAZ::Object
{
public:
    ProgressUpdater(Quib::ThreadPool::Job& job_, RAZ::Object& page_) : job(&job_), page(page_) { EnableOnClock(true); }
    void OnClock(float) override { Quib::ShowProgressOverlay(page, ImportPage::ProgressText(job->GetProgress()), Quib::graphics[Quib::Graphics::kBusy], Quib::kOverlayID); }

    // A counted reference, so the job can still be asked for its progress after Start has let go
    // of its own.
    Reference<Quib::ThreadPool::Job> job;
    // A plain reference: the updater is made a child of this page in Start and must not outlive
    // it.
    RAZ::Object& page;
};
} // namespace

WText ImportPage::ProgressText(float progress)
{
    WText text(L"Importing ");
    text += Strova::ToWString(u32(std::lround(std::max(progress, 0.0f) * 100.0f))).GetView();
    text += WView(Zove::kPercent, 1);
    return text;
}

void ImportPage::Start()
{
    Quib::Wizard* wizard = FindWizard(*this);
    if (!wizard) return;
    // Reads again, so the import uses what is stored now and not what the page last showed.
    Read();
    const WText source = GetSource(), dest = GetDest();
    if (source.Empty() || dest.Empty()) return;
    // The stored source ends in a separator, which has to go before SplitFilename can yield the
    // folder's own name. Source "loops/Funk/" with output "out/" gives "out/Funk/", the folder
    // opened in the browser on success.
    const WView trimmed = Strova::File::RemoveStroke(source.GetView());
    WText result = dest;
    result += Strova::Get<1>(Strova::File::SplitFilename(trimmed));
    result += WView(L"/");
    // The completion gets copies and a weak reference to the wizard, not this page, because the
    // page has been replaced by then and the user may have closed the wizard.
    Strova::Detail::WeakReference<RAZ::Object> held(*wizard);
    const WText presets = presetsFolder;
    const BatchImport k = kind;
    Reference<Quib::ThreadPool::Job> job = Detail::StartLoopImport(
        u32(kind), source, dest, GetEmbed(),
        [held, result, presets, k](bool success, const WText& text) { OnImportDone(held, result, presets, k, success, text); });
    Quib::Wizard& w = *wizard;
    // Stored on the wizard, so the job is held there as well once this function's reference is
    // gone.
    w.OnStoreObject(Strova::Address(Quib::ThreadPool::Job::kObjectType.GetTypeIndex(), Key()), Reference<Strova::Object>(job.Get()));
    w.SetModal(true);
    RAZ::Object& progress = Quib::CreateProgressPage(w, ProgressText(0.0f));
    auto* updater = new (*Strova::Detail::kStandardAllocator) ProgressUpdater(*job, progress);
    updater->SetAlignment(2, 3, 3);
    updater->SetParent(progress);
    // Done last, since it puts the progress page in this page's place. The lines before it work on
    // the local w and on copies rather than on the page's members.
    w.SetContent(progress, true);
}

void ImportPage::OnImportDone(const Strova::Detail::WeakReference<RAZ::Object>& held, const WText& result,
                              const WText& presetsFolder, BatchImport kind, bool success, const WText& text)
{
    // If the desktop or the wizard is gone there is nowhere to show the outcome, so it is dropped
    // without a message.
    if (!RAZ::Core::desktop || !held.IsAlive()) return;
    // Taken only once the desktop is known to exist, and held to the end of the function while the
    // interface is changed.
    RAZ::Core::Context access;
    auto& wizard = static_cast<Quib::Wizard&>(*held);
    if (success)
    {
        // Climbs from the wizard to the main view around it, where the result is opened and its
        // browser shown. If there is none, the wizard simply closes.
        for (RAZ::Core::Object* o = &wizard.GetParent(); o && !RAZ::Detail::IsNull(static_cast<RAZ::Object&>(*o)); o = &o->GetParent())
            if (static_cast<RAZ::Object&>(*o).Is<Tessaline::MainView>())
            {
                auto& view = static_cast<Tessaline::MainView&>(static_cast<RAZ::Object&>(*o));
                Tessaline::FileBrowser& browser = view.GetFileBrowser();
                browser.Open(result.GetView(), false);
                view.ShowSidePane(browser);
                break;
            }
        // Closed only after the climb, which needs the wizard's parent.
        wizard.Close();
        return;
    }
    const WText lines[1] = {text};
    Reference<Quib::SectionForm> box = Quib::CreateMessageBox(Quib::graphics, WText(L"Import Failed"),
                                                              Strova::ArrayViewOfType<const WText>(lines, 1));
    // Back builds a new page for the same folder and kind. The user's choices reappear because
    // they are read from the settings, not from the old page.
    Quib::SetWizardButton(wizard, *box, false, Quib::kBack,
                          [presetsFolder, kind](Quib::Wizard& w) -> RAZ::Object& { return Create(w, presetsFolder, kind); }, 255);
    Quib::SetWizardButton(*box, true, Quib::kNext, Strova::FnOfType<void()>([]() {}));
    wizard.SetContent(*box, false);
    // Undoes the SetModal(true) with which Start covered the running import.
    wizard.SetModal(false);
}
} // namespace Zirv
