/*
 * Links a record browser to the audition bar and to the shared download manager. Item events reach
 * it through delegates on the view and become an audition, an opening or a drag. A queued URL
 * waits in a start bar until its Ok asks the class's confirmation and hands it over for download.
 * Changes only switch the clock on; the next tick rebuilds both lists of bars from the queue and
 * the running items, tells new failures and switches the clock off again.
 */
#include "lirrow/views/view_manager.h"

#include "app/instance.h"
#include "app/ui/drag_manager.h"
#include "app/ui/presses.h"
#include "app/ui/shell/audition_bar.h"
#include "app/ui/shell/main_view.h"
#include "app/ui/styles.h"
#include "dsp/sample_ref.h"
#include "lirrow/library.h"
#include "lirrow/locator.h"
#include "nimbrel/cloud.h"
#include "quib/kit/notifications.h"
#include "strova/core/convert.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <cstdio>

namespace Tessaline::Lirrow
{
using namespace Strova;
namespace RAZ = Strova::RAZ;
using WText = Array<wchar_t>;
using Item = Quib::DownloadManager::Item;

namespace
{
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A child of the Lirrow extensions style, by a path of names; the null style when missing.
const RAZ::Style& ExtensionStyle(std::initializer_list<const char*> names)
{
    // The styles may not be loaded, in which case the bars are built with the null style.
    const RAZ::Style* style = styles ? styles->lirrowExtensions : nullptr;
    if (!style) return NullStyle();
    // Goes one level down per name, so "ActionBar" then "Ok" gives the Ok style inside ActionBar.
    // A missing name yields the null style, and the walk goes on from there.
    for (const char* name : names)
        style = style->QueryChildByID(Key(name), &NullStyle());
    return *style;
}

// Where nothing notifies: a listener that must hear no more is moved here.
Signal<>& Nowhere()
{
    // Allocated and never freed, so it is still there for a listener destroyed during the
    // program's exit.
    static Signal<>& nowhere = *new Signal<>();
    return nowhere;
}
Signal<RAZ::Object&>& NoDrag()
{
    static Signal<RAZ::Object&>& nowhere = *new Signal<RAZ::Object&>();
    return nowhere;
}

// Climbs from the object to the main view around it, or gives null when there is none.
MainView* FindMainView(RAZ::Object& from)
{
    // GetParent returns a reference, so the top of the tree shows as the null object and not as a
    // null pointer; the loop has to stop at both.
    const RAZ::Object* none = Strova::Detail::NullInstance<RAZ::Object>::instance;
    for (RAZ::Object* o = &from; o && o != none; o = &o->GetParent())
        if (auto* main = dynamic_cast<MainView*>(o)) return main;
    return nullptr;
}

// The bars' buttons act on a left press; a right press goes on to the menus.
void OnClick(RAZ::Object& object, const FnOfType<void()>& action)
{
    Tessaline::SetLeftPressHandler(object, action);
}

// The view holds the manager it woke, so its bars have a manager to read while it lives.
Quib::DownloadManager& Wake(ViewManager& manager, SignalListener<>& listener, Reference<Quib::DownloadManager>& held)
{
    held = Quib::DownloadManager::Wake();
    listener.Connect(held->signal);
    // Done on each call and not just the first: a manager that has been started anew knows no
    // installers, and classes may have been registered since the last time.
    for (const auto& entry : manager.GetDownloadClasses())
        held->RegisterInstaller(entry.key, entry.value.install, entry.value.done);
    return *held;
}

// One function per status, chosen at compile time. A status that matches no branch leaves the
// bar's caption and value as they were.
template <u32 kStatus> void DisplayDownloadBar(const Item& item, RAZ::Poti& bar)
{
    if constexpr (kStatus == Quib::DownloadManager::kStatusElsewhere)
        RAZ::SetText(bar, WText(L"Downloading"));
    else if constexpr (kStatus >= Quib::DownloadManager::kStatusDownloading &&
                       kStatus <= Quib::DownloadManager::kStatusPendingInstall)
    {
        const u32 total = Get<0>(item.progress);
        const u32 received = Get<1>(item.progress);
        // With all bits set the total is not known yet. Returning here keeps the bar's value,
        // which could not be worked out from it.
        if (total == 0xFFFFFFFFu)
        {
            RAZ::SetText(bar, WText(L"Contacting Server..."));
            return;
        }
        // One is added to both sides so that a total of 0 does not divide by zero; 0 of 99 gives
        // 0.01 and 99 of 99 gives exactly 1.
        bar.SetValue((float(received) + 1.0f) / (float(total) + 1.0f));
        // A count past the total (a server that sent more) has nothing left.
        const u32 left = received > total ? 0 : total - received;
        WText caption(L"Downloading");
        caption.Push(ViewManager::Private::DisplaySize(left).GetView());
        RAZ::SetText(bar, std::move(caption));
    }
    else if constexpr (kStatus == Quib::DownloadManager::kStatusInstalling)
    {
        bar.SetValue(item.installProgress);
        wchar_t text[48];
        // The size counts wide characters, not bytes, and the doubled percent sign prints one: 0.5
        // becomes "Installing (50%)".
        std::swprintf(text, 48, L"Installing (%.0f%%)", double(item.installProgress * 100.0f));
        RAZ::SetText(bar, WText(text));
    }
}
} // namespace

const ObjectClass ViewManager::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<ViewManager>::value,
                                           "Tessaline::Lirrow::ViewManager", Key("Tessaline::Lirrow::ViewManager"));
const ObjectClass ViewManager::AuditionBarWrapper::kObjectType(
    &RAZ::Object::kObjectType, &RunTimeTypeIndex<AuditionBarWrapper>::value,
    "Tessaline::Lirrow::ViewManager::AuditionBarWrapper", Key("Tessaline::Lirrow::ViewManager::AuditionBarWrapper"));

// Indexed by the item's status. OnClock takes the status modulo 10, so the table must keep ten
// entries for the index to stay inside it.
const ViewManager::Private::DisplayFunction ViewManager::Private::kDisplayDownloadBar[10] = {
    &DisplayDownloadBar<0>, &DisplayDownloadBar<1>, &DisplayDownloadBar<2>, &DisplayDownloadBar<3>,
    &DisplayDownloadBar<4>, &DisplayDownloadBar<5>, &DisplayDownloadBar<6>, &DisplayDownloadBar<7>,
    &DisplayDownloadBar<8>, &DisplayDownloadBar<9>};

ViewManager::ViewManager(Nimbrel::Extension& extension, Nimbrel::DatabaseView& view)
    : m_extension(&extension), m_database(&view.GetDatabase()), m_view(&view)
{
    m_class = &kObjectType;
    // A change in the download manager only switches the clock on; the bars are touched later, in
    // OnClock, however many changes came in between.
    m_clockListener = [this] { EnableOnClock(true); };
    m_auditionBar = new (*Strova::Detail::kStandardAllocator) AuditionBarWrapper(view);
    // Asks to be told of the window, because the real audition bar is only built in
    // OnAttachWindow, once the main view can be found.
    m_auditionBar->EnableOnAttachDetachWindow(true);
    m_downloadBars = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    m_startBars = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    m_downloadBars->SetAxis(true, false, false, false);
    m_startBars->SetAxis(true, false, false, false);

    // The browser keeps its delegates past the manager (it goes with the browser's own
    // children): they reach it weakly and take nothing once it is gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::SetDelegate<Nimbrel::ItemEvent>(view, [self](RAZ::Object&, Nimbrel::ItemEvent& message) {
        if (!self.IsAlive()) return false;
        // A full reference for the length of the event: opening an item may rebuild the browser,
        // and the manager must not vanish while its own method runs.
        Reference<ViewManager> keep(static_cast<ViewManager*>(self.Get()));
        return keep->OnItemEvent(message.Arg1(), message.Arg2(), message.Arg3());
    });
    RAZ::SetDelegate<Nimbrel::PopulateMenu>(view, [self](RAZ::Object&, Nimbrel::PopulateMenu& message) {
        if (!self.IsAlive()) return false;
        static_cast<ViewManager*>(self.Get())->OnPopulateMenu(message.Arg1(), message.Arg2());
        return true;
    });
    m_auditionBar->SetAlignment(0, 0, 3);
    // The audition bar goes in the footer, while the download and start bars are put in the bottom
    // area by OnClock.
    m_auditionBar->SetParent(view.GetClientArea(Nimbrel::DatabaseView::kFooterArea));
}

// Sorts an event into three actions: 0 auditions the preview, 3 opens the content and 4 starts a
// drag. Other types do nothing, and the event is reported as taken in each case, so the browser
// does not act on it as well.
bool ViewManager::OnItemEvent(u32 type, const Quib::Database::Table::ConstRecord& record, RAZ::Object& item)
{
    {
        // Null until the wrapper has been attached under a main view or a bar was set by hand,
        // hence the tests for it below.
        iAuditionBar* bar = GetAuditionBar();
        const bool cycle = bar && (bar->GetMode() & AuditionBar::kModeCycle) != 0;
        // In cycle mode a selection counts as an opening, so type 0 becomes 3; other types pass
        // unchanged.
        const u32 mapped = type == Nimbrel::DatabaseView::kSelected ? (cycle ? 3u : 0u) : type;
        if (mapped == 0 && bar)
        {
            const WText path = GetItemPath(record, true);
            if (!path.Empty() && (bar->GetMode() & AuditionBar::kModeAudition)) bar->StartAudition(path);
        }
        else if (mapped == 3)
        {
            const WText path = GetItemPath(record, false);
            if (!path.Empty() && bar)
            {
                MainView* main = FindMainView(*m_view);
                Zove::Network* network = main ? &main->instance.GetNetwork() : nullptr;
                WText earlier;
                if (network)
                {
                    earlier = network->lastError;
                    // Emptied before the opening, so that an error found afterwards is known to
                    // come from it; the earlier one is kept aside.
                    network->lastError.Clear();
                }
                bar->Open(path);
                if (network)
                {
                    // A load posts a message of its own that the user need not read; a failed one
                    // ("Could not open ... [File not found]") is what the user must read.
                    const WText taken = network->GetNextMessage();
                    // No new error: the one set aside goes back. With a new error, the message
                    // just taken is posted again only if it is that error, so a failure is read by
                    // the user while an ordinary load message is swallowed.
                    if (network->lastError.Empty())
                        network->lastError = std::move(earlier);
                    else if (taken == network->lastError)
                        network->PostMessage(taken.GetView());
                }
            }
        }
        else if (mapped == 4)
        {
            WText path = GetItemPath(record, false);
            if (!path.Empty())
            {
                const DSP::Sample& sample = DSP::Sample::Retrieve(path);
                // A rate of 1 marks a file no reader could read: it travels as its path.
                if (sample.GetSampleRate() != 1.0f)
                {
                    Reference<DSP::SampleRefList> samples(new (*Strova::Detail::kStandardAllocator) DSP::SampleRefList());
                    samples->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(&sample), 0, 0xFFFFFFFFu});
                    RAZ::StartDrag(item, samples, 0, 0);
                }
                else
                {
                    Reference<DragFilesPayload> paths(new (*Strova::Detail::kStandardAllocator) DragFilesPayload());
                    // The path is moved into the payload, which is why it is not const in this
                    // branch; nothing reads it afterwards.
                    paths->GetValue().Push(std::move(path));
                    RAZ::StartDrag(item, paths, 0, 0);
                }
                // Listens for one drag end: it stops the audition and then moves itself to the
                // signal that never fires. Only the real audition bar can stop, so another kind of
                // bar is left alone.
                m_dragEnd = [this](RAZ::Object&) {
                    if (auto* shown = dynamic_cast<AuditionBar*>(GetAuditionBar())) shown->StopAudition();
                    m_dragEnd.Connect(NoDrag());
                };
                // There may be no desktop, and then there is no drag end to listen for.
                if (RAZ::Core::desktop) RAZ::Core::desktop->ConnectOnDragEnd(m_dragEnd);
            }
        }
    }
    // Remembered for the next OnUpdate, which passes the selection on once, however many events
    // came before it.
    m_itemEventSeen = true;
    return true;
}

ViewManager::~ViewManager()
{
    // Both listeners capture this object, so they are moved off their signals before its members
    // go.
    m_clockListener.Connect(Nowhere());
    m_dragEnd.Connect(NoDrag());
    // These three sit in the view's areas, not under the manager, so they would stay behind there.
    // The start bars' buttons hold a plain pointer to the manager and have to leave with it.
    for (RAZ::Object* object : {m_downloadBars.Get(), m_startBars.Get(), static_cast<RAZ::Object*>(m_auditionBar.Get())})
        object->Detach();
}

// Nothing by default: a start bar then reads "Install ?", and a failure is named by the last part
// of its URL.
WText ViewManager::GetDownloadDescription(Key, ArrayViewOfType<const u8>) { return WText(); }

WText ViewManager::GetItemPath(const Quib::Database::Table::ConstRecord& record, bool preview)
{
    // Only a cloud database's records have a path; for others the empty result makes OnItemEvent
    // do nothing with the item.
    if (!m_database->Is<Nimbrel::Cloud::Database>()) return WText();
    return Locator::MakeCloudPath(*m_database, record, preview ? kPreview : kContent);
}

// Turns an unset reference into a plain null pointer, which is what the callers test.
iAuditionBar* ViewManager::GetAuditionBar() const
{
    return m_auditionBar->bar.IsNull() ? nullptr : m_auditionBar->bar.Get();
}

// A bar set here also stops OnAttachWindow from building its own, so this has to come before the
// window to take its place.
void ViewManager::SetAuditionBar(iAuditionBar& bar)
{
    m_auditionBar->bar = Reference<iAuditionBar>(&bar);
    bar.SetParent(*m_auditionBar);
}

void ViewManager::RegisterDownloadClass(Key kind, const DownloadClass& functions)
{
    // Registering a kind again replaces its functions. This table is what Wake copies to the
    // download manager and what StartDownload and OnClock consult.
    if (DownloadClass* known = m_classes.SearchValue(kind))
        *known = functions;
    else
        m_classes.Insert(kind, functions);
    // The service is optional; where it is set, the class is passed on to it too.
    if (const auto forward = GetServices().registerDownloadClass) forward(kind, functions);
}

// Puts a URL up for confirmation. One already running is left alone, and one already queued gets
// the new kind and client data while keeping its single bar, since the key is made from the URL
// only.
void ViewManager::QueueDownload(ArrayViewOfType<const char> url, Key kind, ArrayViewOfType<const u8> clientData)
{
    Quib::DownloadManager& manager = Wake(*this, m_clockListener, m_manager);
    const u32 key = Quib::DownloadManager::GetKey(url);
    if (manager.items.Search(Key(key)) >= 0) return;
    QueuedDownload entry{kind, Array<char>(url), Array<u8>(clientData)};
    if (QueuedDownload* queued = m_queue.SearchValue(key))
        *queued = std::move(entry);
    else
        m_queue.Insert(key, std::move(entry));
    EnableOnClock(true);
}

void ViewManager::ClearDownloadQueue()
{
    m_queue.Clear();
    // The bars of the dropped entries stay visible until the tick this asks for.
    EnableOnClock(true);
}

void ViewManager::StartDownload(u32 downloadKey)
{
    // The button knows the key and not a position, as the queue may have changed since its bar was
    // made; an entry already gone ends the call.
    const s32 at = m_queue.Search(downloadKey);
    if (at < 0) return;
    // A copy: the confirmation may add to the client data, and may queue again.
    QueuedDownload entry = m_queue.GetValue(u32(at));
    // Removed before the confirmation is asked: a second press finds nothing, and the same URL
    // queued again during the dialog is a new entry that this call does not take away.
    m_queue.Remove(u32(at));
    // A class no view registered cannot be confirmed: the download does not start. The
    // confirmation may show a dialog, during which the browser may rebuild and drop this view.
    const DownloadClass* found = m_classes.SearchValue(entry.kind);
    // The clock is still switched on, so that the next tick removes the bar of the entry just
    // dropped.
    if (!found || found->confirm.IsEmpty()) return EnableOnClock(true);
    // Copied, because a class registered during the confirmation could move or replace the entry
    // that was found.
    const DownloadClass functions = *found;
    Reference<ViewManager> keep(this);
    if (functions.confirm(entry.kind, entry.url.GetView(), entry.clientData))
    {
        // Woken again instead of using the reference at hand, so classes registered since the
        // queueing are known before the start.
        Quib::DownloadManager& manager = Wake(*this, m_clockListener, m_manager);
        // Uses the client data as the confirmation left it, which may differ from what was queued.
        const u32 key = manager.Start(entry.url.GetView(), entry.kind, entry.clientData.GetView());
        // Failed at once (nowhere to write it): the start bar goes, and the user hears why.
        const Reference<Item>* failed = manager.items.SearchValue(Key(key)) ? nullptr : manager.history.SearchValue(Key(key));
        if (failed && (*failed)->status.load() == Quib::DownloadManager::kStatusFailed)
        {
            // The failure is also in the manager's history, which the next tick reads; noting it
            // here keeps it from being told twice.
            m_toldFailures.Push(*failed);
            const WText text(L"The download could not start: its folder cannot be written");
            // Offered first to whoever handles notifications above this object; if nobody takes
            // it, it is shown on the view directly.
            if (!Quib::EmitNotification(*this, text, Key())) Quib::ShowNotification(*m_view, text);
        }
    }
    EnableOnClock(true);
}

void ViewManager::OnUpdate()
{
    RAZ::Object::OnUpdate();
    if (!m_itemEventSeen) return;
    // Cleared before the call, so an event raised while the selection is handled leads to another
    // update.
    m_itemEventSeen = false;
    OnUpdateSelection(m_view->GetSelection());
}

void ViewManager::OnClock(float)
{
    // Held for the whole tick, since detaching bars and telling failures call into other code that
    // may let go of the view.
    Reference<ViewManager> keep(this);
    // Both containers leave the tree while their children change and are put back at the end,
    // already complete.
    m_downloadBars->Detach();
    m_startBars->Detach();
    Sequence<u32, Reference<RAZ::Object>> downloads, starts;
    if (Quib::DownloadManager* manager = Quib::DownloadManager::Find())
        for (const auto& entry : manager->items)
        {
            const Item& item = *entry.value;
            // The download manager is shared, so items of a kind this view did not register are
            // left for others to show.
            if (m_classes.Search(item.action) < 0) continue;
            const u32 key = Quib::DownloadManager::GetKey(item.url.GetView());
            Reference<RAZ::Object>* shown = m_shownDownloads.SearchValue(key);
            // A bar already shown is used again, so its button stays the same object from tick to
            // tick; only a new key gets a new bar.
            Reference<RAZ::Object> bar = shown ? *shown : Private::CreateDownloadBar(*this, key);
            bar->SetAlignment(0, 0, 3);
            bar->SetParent(*m_downloadBars);
            // The cast holds because CreateDownloadBar makes the bar a Poti, and only bars from
            // there enter this list.
            Private::kDisplayDownloadBar[item.status.load() % 10](item, static_cast<RAZ::Poti&>(*bar));
            downloads.Insert(key, bar);
        }
    for (const auto& entry : m_queue)
    {
        Reference<RAZ::Object>* shown = m_shownStarts.SearchValue(entry.key);
        Reference<RAZ::Object> bar = shown ? *shown : Private::CreateStartBar(*this, entry.key);
        bar->SetAlignment(0, 0, 3);
        bar->SetParent(*m_startBars);
        starts.Insert(entry.key, bar);
    }
    // Bars no longer listed go; a confirmed download's start bar goes as its download bar comes.
    for (const auto& entry : m_shownDownloads)
        if (downloads.Search(entry.key) < 0) entry.value->Detach();
    for (const auto& entry : m_shownStarts)
        if (starts.Search(entry.key) < 0) entry.value->Detach();
    // Replaced only after the loops above, which compare the old lists with the new ones to find
    // the bars that have to go.
    m_shownDownloads = std::move(downloads);
    m_shownStarts = std::move(starts);
    m_downloadBars->SetAlignment(0, 0, 3);
    m_startBars->SetAlignment(0, 0, 3);
    RAZ::Object& area = m_view->GetClientArea(Nimbrel::DatabaseView::kBottomArea);
    // Added before the start bars, so the two lists keep the same order in the area on each tick.
    m_downloadBars->SetParent(area);
    m_startBars->SetParent(area);
    Private::TellFailures(*this);
    // Nothing runs until a change in the download manager, the queue or a started download
    // switches the clock on again.
    EnableOnClock(false);
}

// Gathers the failures from the history, sets apart those not told yet and notifies the user of
// each one once.
void ViewManager::Private::TellFailures(ViewManager& self)
{
    // A failed download's bar goes as an installed one's does: without a word the user would
    // take it for done. The last item's end ends the manager, which this view still holds.
    Array<Reference<Item>> failed;
    auto collect = [&self, &failed](const Quib::DownloadManager* manager)
    {
        if (!manager) return;
        for (const auto& entry : manager->history)
        {
            const u32 status = entry.value->status.load();
            // Both ways of failing count, but only for kinds registered with this view. Cancelled
            // items are not among them, as the user ended those.
            if ((status == Quib::DownloadManager::kStatusFailed || status == Quib::DownloadManager::kStatusNoHeaders) &&
                self.m_classes.Search(entry.value->action) >= 0)
                failed.Push(entry.value);
        }
    };
    Quib::DownloadManager* found = Quib::DownloadManager::Find();
    collect(found);
    // Once the manager has ended, Find no longer gives it, but the held reference still has its
    // history. The comparison keeps one and the same manager from being read twice.
    if (self.m_manager.Get() != found) collect(self.m_manager.Get());
    Array<Reference<Item>> told;
    Array<Reference<Item>> fresh;
    for (const Reference<Item>& item : failed)
    {
        bool said = false;
        // Compared by identity and not by URL, so a later attempt with an item of its own is told
        // as a new failure.
        for (const Reference<Item>& earlier : self.m_toldFailures)
            said = said || earlier.Get() == item.Get();
        // Takes old and new failures alike but only those still in a history, so the list of told
        // ones does not grow without end.
        told.Push(item);
        if (!said) fresh.Push(item);
    }
    // Stored before anybody is notified, so a tick that runs during a notification finds these
    // failures already told.
    self.m_toldFailures = std::move(told);
    for (const Reference<Item>& item : fresh)
    {
        WText name = self.GetDownloadDescription(item->action, item->clientData.GetView());
        if (name.Empty())
        {
            const Array<char>& url = item->url;
            u32 slash = url.GetSize();
            while (slash > 0 && url[slash - 1] != '/')
                --slash;
            // Goes through an unsigned byte, because a plain char may be signed and a byte above
            // 127 would then widen to a wrong character.
            for (u32 i = slash; i < url.GetSize(); ++i)
                name.Push(static_cast<wchar_t>(static_cast<u8>(url[i])));
        }
        WText text(L"The download of ");
        text.Push(name.GetView());
        text.Push(ArrayViewOfType<const wchar_t>(L" failed"));
        if (!Quib::EmitNotification(self, text, Key())) Quib::ShowNotification(*self.m_view, text);
    }
}

ViewManager::AuditionBarWrapper::AuditionBarWrapper(Nimbrel::DatabaseView& databaseView) : view(databaseView)
{
    m_class = &kObjectType;
}

void ViewManager::AuditionBarWrapper::OnAttachWindow()
{
    // A bar set by hand, or one built earlier, stays.
    if (!bar.IsNull()) return;
    MainView* main = FindMainView(view);
    HintFile* hints = main ? main->GetHints() : nullptr;
    // Without a main view or its hints the bar cannot be built yet; the notification stays on, so
    // the next attach tries again.
    if (!hints) return;
    Reference<AuditionBar> made(new (*Strova::Detail::kStandardAllocator) AuditionBar(main->instance, *hints));
    made->SetStyle(ExtensionStyle({"Audition"}));
    made->EnableAudition(true);
    made->SetAlignment(1, 3, 3);
    made->SetParent(*this);
    bar = Reference<iAuditionBar>(made.Get());
    // The bar is there now, so later attaches need not be reported.
    EnableOnAttachDetachWindow(false);
}

WText ViewManager::Private::DisplaySize(u64 bytes)
{
    WText text(L" (");
    // Exactly one gibibyte still shows as 1024mb. The shift drops the remainder, so 200000 bytes
    // read 0mb and a size just under two mebibytes reads 1mb.
    if (bytes <= (u64(1) << 30))
    {
        text.Push(ToWString(bytes >> 20).GetView());
        text.Push(ArrayViewOfType<const wchar_t>(L"mb)"));
        return text;
    }
    // With a point whatever locale the host set, as every other number the product shows.
    text.Push(ToWString(double(float(bytes) * (1.0f / 1073741824.0f)), 2).GetView());
    text.Push(ArrayViewOfType<const wchar_t>(L"gb)"));
    return text;
}

Reference<RAZ::Object> ViewManager::Private::CreateDownloadBar(ViewManager&, u32 key)
{
    // A Poti serves as the progress bar, as it already has a value to fill and can carry the
    // caption; OnClock relies on this type.
    Reference<RAZ::Poti> bar(new (*Strova::Detail::kStandardAllocator) RAZ::Poti(Key()));
    bar->SetAxis(false, false, false, false);
    bar->SetStyle(ExtensionStyle({"ProgressBar"}));
    auto* cancel = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
    cancel->SetStyle(ExtensionStyle({"ActionBar", "Cancel"}));
    cancel->SetAlignment(1, 2, 1);
    cancel->SetParent(*bar);
    // Captures only the key and looks the manager up when pressed, because the manager may have
    // ended while the bar was still shown.
    OnClick(*cancel, [key] {
        if (Quib::DownloadManager* manager = Quib::DownloadManager::Find()) manager->Cancel(key);
    });
    return Reference<RAZ::Object>(bar.Get());
}

Reference<RAZ::Object> ViewManager::Private::CreateStartBar(ViewManager& manager, u32 key)
{
    Reference<RAZ::Object> bar(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    bar->SetStyle(ExtensionStyle({"ActionBar"}));
    // The text is added before the button. Code that reaches the button as the second child
    // depends on this order.
    auto* text = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    text->SetStyle(ExtensionStyle({"ActionBar", "Text"}));
    text->SetAlignment(0, 3, 3);
    text->SetParent(*bar);
    auto* ok = new (*Strova::Detail::kStandardAllocator) RAZ::Button();
    ok->SetStyle(ExtensionStyle({"ActionBar", "Ok"}));
    ok->SetAlignment(0, 0, 3);
    ok->SetParent(*bar);
    // The bar goes with the manager's container, so the manager outlives its button.
    ViewManager* owner = &manager;
    OnClick(*ok, [owner, key] { owner->StartDownload(key); });
    RAZ::SetTextClip(*text, RAZ::Text::Clip(1));
    WText caption(L"Install ");
    // Read once, when the bar is made; a URL queued again later keeps the caption of its existing
    // bar. If the entry is missing the caption is just "Install ?".
    if (const QueuedDownload* entry = manager.GetDownloadQueue().SearchValue(key))
        caption.Push(manager.GetDownloadDescription(entry->kind, entry->clientData.GetView()).GetView());
    caption.Push(L'?');
    RAZ::SetText(*text, std::move(caption));
    bar->EnableAutoFit(false, true, true);
    return bar;
}
} // namespace Tessaline::Lirrow
