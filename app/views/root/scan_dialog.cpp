/*
 * Turns the registry's scan jobs into a dialog that is built on demand and dropped when no job is
 * late. OnNotification starts and stops a timer whose tick, OnDuringScan, reads the jobs and
 * decides whether the dialog opens, is refilled or closes. No pointer to the dialog is kept
 * between ticks: the view's object store holds it, and the dialog's own store holds the list, so
 * both are looked up again by address. The Abort button goes straight to the registry through
 * AbortScan and leaves the closing to a later tick or to the end of the scan.
 */
#include "app/views/root/scan_dialog.h"

#include "app/ui/presses.h"
#include "quib/kit/graphics.h"
#include "strova/core/convert.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/core_object.h"
#include "strova/glx/dialog.h"
#include "strova/glx/list.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

namespace Tessaline::ScanDialog
{
namespace RAZ = Strova::RAZ;
using Strova::Address;
using Strova::Key;
using Strova::u32;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
Address DialogAddress() { return Address(Strova::Data::Detail::TypeIndexOf<RAZ::Dialog>(), Key("")); }
Address ListAddress() { return Address(Strova::Data::Detail::TypeIndexOf<RAZ::List>(), Key("")); }

// An address with nothing stored leaves the pointer null, and an object of another type also gives
// null, so the cast is reached only after the type check.
template <class T> T* Stored(Strova::Data::Dynamic& store, Address address)
{
    Strova::Object* found = nullptr;
    store.OnQueryObject(address, found);
    return found && found->Is<T>() ? static_cast<T*>(found) : nullptr;
}

template <class T> T& Placed(T& child, RAZ::Object& into, Strova::u8 x, Strova::u8 y)
{
    child.SetAlignment(RAZ::kPositioningInline, x, y);
    child.SetParent(into);
    return child;
}

template <class T, class... A> Strova::Reference<T> New(A&&... arguments)
{
    return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
}

RAZ::Dialog& MakeDialog(RAZ::Object& view, Engine::PluginRegistry& registry)
{
    const Quib::Graphics& kit = Quib::Graphics::Aquire();
    Strova::Reference<RAZ::Dialog> dialog = New<RAZ::Dialog>(view.GetWindow().GetForeground(), WView());
    // The view's store keeps the dialog alive after the local reference ends, which is why a plain
    // reference can be returned. The next tick finds it at this same address.
    view.OnStoreObject(DialogAddress(), Strova::Reference<Strova::Object>(dialog.Get()));
    dialog->SetStyle(kit[Quib::Graphics::kLargeDialog]);
    RAZ::SetText(dialog->header, WText(L"VST Scan Progress"));

    Strova::Reference<Quib::PropertyForm> form = New<Quib::PropertyForm>(kit, WView(L"Waiting for the following VST plugins..."));
    Placed(*form, dialog->body, RAZ::kOrientationFit, RAZ::kOrientationFit);
    Strova::Reference<Quib::ListScroller> scroller = New<Quib::ListScroller>(kit);
    Placed(*scroller, *form->body, RAZ::kOrientationFit, RAZ::kOrientationFit);

    Strova::Reference<RAZ::Button> abort = New<RAZ::Button>(WText(L"Abort"));
    RAZ::SetTextClip(*abort, RAZ::Text::Clip(0));
    abort->SetStyle(kit[Quib::Graphics::kDialogButton]);
    Placed(*abort, dialog->footer, RAZ::kOrientationNear, RAZ::kOrientationFit);
    // The handler captures a counted reference, so the registry lives at least as long as the
    // button's handler.
    Strova::Reference<Engine::PluginRegistry> held(&registry);
    Tessaline::SetLeftPressHandler(*abort, [held] { AbortScan(*held); });

    dialog->Show();
    // Rows go into the scroller's content, not the scroller, so that is what later ticks must
    // find. Keeping it in the dialog's store ties the entry to this dialog.
    dialog->OnStoreObject(ListAddress(), Strova::Reference<Strova::Object>(&scroller->GetContent()));
    return *dialog;
}
} // namespace

RAZ::Object* FindDialog(RAZ::Object& view) { return Stored<RAZ::Dialog>(view, DialogAddress()); }

Engine::PluginRegistry* FindRegistry(Strova::Data::Dynamic& root)
{
    return Stored<Engine::PluginRegistry>(root, Address(Strova::Data::Detail::TypeIndexOf<Engine::PluginRegistry>(), Key("")));
}

void StartTimer(RAZ::Object& view, Engine::PluginRegistry& registry)
{
    RAZ::Object* target = &view;
    Strova::Reference<Engine::PluginRegistry> held(&registry);
    RAZ::Detail::StartTimer(view, 1.0f, [target, held] { OnDuringScan(*target, *held); }, Key(""));
}

void OnNotification(u32 code, RAZ::Object& view, Engine::PluginRegistry& registry)
{
    if (code == Engine::PluginRegistry::kScanStarted)
        StartTimer(view, registry);
    else if (code == Engine::PluginRegistry::kScanFinished)
    {
        // The key must match the one StartTimer used. With the timer stopped, no later tick can
        // reopen the dialog closed next.
        RAZ::Detail::StopTimer(view, Key(""));
        CloseDialog(view);
    }
}

void OnDuringScan(RAZ::Object& view, Engine::PluginRegistry& registry)
{
    // MakeDialog needs the view's window. Without one the tick changes nothing, and an existing
    // dialog stays as it is.
    if (!view.HasWindow()) return;
    const Engine::PluginRegistry::Jobs jobs = registry.GetCurrentScanJobs();
    bool late = false;
    for (const auto& job : jobs)
        late = late || job.value > kLateAfterSeconds;
    // The test is strict: with jobs at 3 and 5 nothing is late and the dialog closes; with 3 and 7
    // it stays, with one row for the 7.
    if (!late)
    {
        CloseDialog(view);
        return;
    }
    RAZ::Core::Context batch;
    RAZ::Dialog* dialog = Stored<RAZ::Dialog>(view, DialogAddress());
    if (!dialog) dialog = &MakeDialog(view, registry);
    RAZ::List* list = Stored<RAZ::List>(*dialog, ListAddress());
    if (!list)
    {
        list = New<RAZ::List>().Get();
        dialog->OnStoreObject(ListAddress(), Strova::Reference<Strova::Object>(list));
    }
    // Rows are rebuilt from scratch, which updates the seconds and drops jobs that have ended.
    list->Clear();
    const Quib::Graphics& kit = Quib::Graphics::Aquire();
    for (const auto& job : jobs)
    {
        if (job.value <= kLateAfterSeconds) continue;
        const WView name = Strova::Get<1>(Strova::File::SplitFilename(job.key.GetView()));
        WText seconds = Strova::ToWString(job.value);
        seconds += WView(L" seconds");
        Strova::Reference<Quib::InfoRow> row = New<Quib::InfoRow>(kit, name, seconds.GetView());
        Placed(*row, *list, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
}

void AbortScan(Engine::PluginRegistry& registry)
{
    // Read afresh at the press, so a job that passed the limit since the last tick is aborted too,
    // even without a row yet.
    const Engine::PluginRegistry::Jobs jobs = registry.GetCurrentScanJobs();
    for (const auto& job : jobs)
        if (job.value > kLateAfterSeconds) registry.AbortScanJob(job.key.GetView());
}

void CloseDialog(RAZ::Object& view)
{
    RAZ::Dialog* dialog = Stored<RAZ::Dialog>(view, DialogAddress());
    if (!dialog) return;
    RAZ::Core::Context batch;
    // Detach comes first because removing the store's entry may release the last reference to the
    // dialog.
    dialog->Detach();
    view.OnRemoveObject(DialogAddress());
}
} // namespace Tessaline::ScanDialog
