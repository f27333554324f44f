/*
 * Fills a panel with one numbered button per pattern of the group's focused module and passes
 * adding, removing and selecting on to that module's pattern interface. Two listeners drive it:
 * the group's signal leads to OnNotification(), which looks up the focused module again, and the
 * module's own signal only asks for an update. Without such a module, patterns points at the null
 * patterns, so it is never a null pointer.
 */
#include "app/interface/structure.h"
#include "app/views/panels/snapshots_view_impl.h"
#include "quib/interface_slot.h"
#include "strova/glx/recycler.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/transaction.h"

#include <string>

namespace Tessaline
{
namespace
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using iPatterns = SnapshotsView::Private::iPatterns;
} // namespace

iPatterns::iPatterns(SnapshotsView& panel) : view(&panel), patterns(&Engine::GetNullPatterns())
{
    notification = [this](u32 flags) { OnNotification(flags); };
    // The panel's editor waits in the root view's cache out of the window while the group and
    // its player are edited elsewhere: one waiting update, not a change marked at each notice.
    update = [this](u32) { UpdateFromNotice(); };
    Quib::DeclareInterface<SnapshotsView::Interface>(*this, this);
}

iPatterns::~iPatterns()
{
    notification.Leave();
    update.Leave();
}

void iPatterns::Connect(iGroup& group)
{
    notification.Leave();
    notification.Connect(group.GetSignal());
    OnNotification(0);
}

void iPatterns::OnNotification(u32)
{
    Engine::Module* focus = view->group->GetFocus();
    Engine::iPatterns* found = focus ? Quib::FindInterface<Engine::iPatterns>(*focus) : nullptr;
    // Left first, so that a focus without patterns does not keep the panel listening to the former
    // module.
    update.Leave();
    if (found)
    {
        module = Strova::Reference<Zove::Module>(focus);
        update.Connect(focus->GetMetaData().GetSignal());
        patterns = found;
    }
    else
    {
        patterns = &Engine::GetNullPatterns();
        module = Strova::Reference<Zove::Module>();
    }
    UpdateFromNotice();
}

void iPatterns::Add() { patterns->Add(); }

void iPatterns::RemoveSelection(const Selection& selection)
{
    if (!HasPatterns()) return;
    Zove::Transaction transaction(*module, WView(L"Remove Pattern"));
    // From the last key to the first: with 1 and 3 selected, 3 goes first and 1 still names the
    // same pattern.
    for (u32 i = selection.GetSize(); i-- > 0;) patterns->Remove(selection.GetKey(i));
}

void iPatterns::Recall(u32 index)
{
    if (!HasPatterns()) return;
    Zove::Transaction transaction(*module, WView(L"Select Pattern"));
    patterns->SetCurrent(index);
}

void iPatterns::PopulateOptionsMenu(RAZ::Menu& menu)
{
    RAZ::Object& option = RAZ::AddMenuOption(menu, WView(L"Song Mode"), patterns->SongModeEnabled());
    // The counted reference keeps the panel alive for the menu, and the mode is read when the
    // option is pressed, not when the menu opens.
    Strova::Reference<iPatterns> self(this);
    RAZ::SetEventHandlerVoid(option, RAZ::Keys::kMouseDown,
                             [self] { self->patterns->EnableSongMode(!self->patterns->SongModeEnabled()); });
}

void iPatterns::OnUpdate()
{
    if (!HasPatterns())
    {
        Clear();
        return;
    }
    RAZ::Detail::Recycler<RAZ::Button> recycler(*this);
    const u32 current = patterns->GetCurrent();
    const u32 count = patterns->GetNumItem();
    for (u32 i = 0; i < count; ++i)
    {
        RAZ::Button& item = recycler.Create();
        item.SetStyle(*view->itemStyle);
        item.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        item.SetParent(*this);
        // Labels count from 1 and indices from 0: with current at 2 the button labelled 3 is
        // selected.
        const std::wstring number = std::to_wstring(i + 1);
        RAZ::SetText(item, Engine::WText(WView(number.data(), static_cast<u32>(number.size()))));
        item.EnableAutoFit(false, true, true);
        item.Select(i == current);
    }
}
} // namespace Tessaline
