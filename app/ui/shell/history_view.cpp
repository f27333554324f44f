/*
 * Mirrors a network's undo history in a list whose entry index equals the number of steps undone.
 * The network's change counter drives the display: OnClock compares it with the last value seen
 * and calls Update, and OnUpdate refills the labels, the entry count and the selection. User input
 * goes the other way: OnMessage turns a chosen entry into Undo or Redo calls on the instance, or a
 * press on the button into a reset. The updating flag separates the two directions, so that a
 * refresh is not taken for a choice.
 */
#include "app/ui/shell/history_view.h"

#include "app/instance.h"
#include "app/ui/styles.h"
#include "strova/core/convert.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <cstdio>

namespace Tessaline
{
using namespace Strova;
using WText = Array<wchar_t>;
using WView = ArrayViewOfType<const wchar_t>;

const ObjectClass HistoryView::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<HistoryView>::value,
                                           "Tessaline::HistoryView", Key("Tessaline::HistoryView"));

namespace
{
// A product style, or the null style before the product sheet is made.
const RAZ::Style& Styled(const RAZ::Style* Styles::*member)
{
    const RAZ::Style* chosen = styles ? styles->*member : nullptr;
    return chosen ? *chosen : *Strova::Detail::NullInstance<RAZ::Style>::instance;
}

// Each char becomes one wchar_t with no decoding, which is right for ASCII only, such as the item
// count text.
WText Widen(const char* text)
{
    WText wide;
    for (; *text; ++text)
        wide.Push(static_cast<wchar_t>(*text));
    return wide;
}

// The history's item `index` places before its end marker.
const Data::History::Item* ItemAt(const Zove::Network& network, u32 index)
{
    // GetNewest gives the end marker, so index 0 already needs one GetPrev and index 2 needs
    // three. The walk stops at null, and its cost grows with the index.
    const Data::History::Item* item = network.GetNewest();
    for (u32 i = 0; item && i <= index; ++i)
        item = item->GetPrev();
    return item;
}

u32 RecordCount(const Zove::Network& network)
{
    // A negative count cast to u32 would be huge: -1 would become 4294967295, and the n + 1 in
    // OnUpdate would wrap to 0.
    const s32 n = network.GetNumItem();
    return n > 0 ? static_cast<u32>(n) : 0;
}
} // namespace

// seenCount starts one behind the counter, so the first OnClock finds a difference and fills the
// view. The list reference is bound to the scroller's content, so scroller must stay declared
// before list.
HistoryView::HistoryView(Instance& owner)
    : instance(owner), network(owner.GetNetwork()), seenCount(owner.GetNetwork().changeCounter - 1),
      changeCounter(owner.GetNetwork().changeCounter), list(scroller.GetContent()), clear(WText(WView(L"Clear")))
{
    m_class = &kObjectType;
    SetFlow(RAZ::kFlowY);

    header.SetStyle(Styled(&Styles::browserHeader));
    countLabel.SetStyle(Styled(&Styles::browserPopup));
    sizeLabel.SetStyle(Styled(&Styles::browserPopup));
    countLabel.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    filler.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    sizeLabel.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    countLabel.SetParent(header);
    filler.SetParent(header);
    sizeLabel.SetParent(header);
    // The rows keep the sheet's height and span the pane, as the browsers' header does.
    header.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    header.SetParent(*this);

    scroller.SetStyle(Styled(&Styles::browserList));
    list.SetCreateCallback(RAZ::Vector::CreateFunction([this](u32 index) -> RAZ::Object& { return OnCreateItem(index); }));
    list.SetSelectionMode(RAZ::AbstractList::kModeSingle);
    scroller.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    scroller.SetParent(*this);

    footer.SetStyle(Styled(&Styles::browserFooter));
    clear.SetStyle(Styled(&Styles::footerButton));
    clear.SetParent(footer);
    footer.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    footer.SetParent(*this);

    EnableOnClock(true);
}

// The create callback captured this, so it is replaced before the members go and the list can no
// longer call into a dying view.
HistoryView::~HistoryView() { list.SetCreateCallback(RAZ::kDefaultVectorCallback); }

RAZ::Object& HistoryView::OnCreateItem(u32 index)
{
    const Data::History::Item* item = ItemAt(network, index);
    WText text = item ? network.GetHistoryDescription(*item) : WText();
    auto* entry = new (*Strova::Detail::kStandardAllocator) RAZ::Label(std::move(text), RAZ::Text::Clip(0));
    entry->SetStyle(Styled(&Styles::browserItem));
    // With an offset of 2, entries 0 and 1 are undone and shown inactive, while entry 2 is the
    // current state.
    if (index < network.GetOffset()) entry->Activate(false);
    return *entry;
}

void HistoryView::OnClickClear()
{
    // The list is not touched here; OnClock refreshes it once the change counter has moved.
    network.Reset();
    Zove::Module::Notify(network.GetRoot(), 0);
}

void HistoryView::OnClock(float)
{
    // Testing for inequality keeps working when the counter wraps, and several changes between two
    // ticks cost one update.
    if (changeCounter == seenCount) return;
    seenCount = changeCounter;
    Update();
}

void HistoryView::OnUpdate()
{
    const u32 n = RecordCount(network);
    char text[64];
    std::snprintf(text, sizeof text, "%u items", n);
    RAZ::SetText(countLabel, Widen(text));
    // With a point whatever locale the host set, as every other number the product shows.
    WText size = Strova::ToWString(static_cast<double>(network.GetByteSize()) / 1048576.0, 2);
    size.Push(Strova::ArrayViewOfType<const wchar_t>(L" mb"));
    RAZ::SetText(sizeLabel, std::move(size));

    // Selecting below can send kListSelect back to OnMessage, which would undo or redo steps if
    // this flag were not set.
    updating = true;
    // Three steps give four entries: 0 has nothing undone and 3 has everything undone. The offset
    // is therefore also the index to select.
    list.SetNumItem(n + 1);
    const u32 offset = network.GetOffset();
    list.Select(offset);
    list.OnReveal(offset);
    updating = false;
}

bool HistoryView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == &list && message.key == RAZ::Keys::kListSelect)
    {
        if (updating) return true;
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false))
        {
            const u32 wanted = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0);
            // Read once, because each Undo or Redo below moves the offset. From 1 undone, choosing
            // entry 3 runs two Undos and choosing entry 0 runs one Redo; at most one of the loops
            // does anything.
            const u32 undone = network.GetOffset();
            for (u32 i = undone; i < wanted && network.CanUndo(); ++i)
                instance.Undo();
            for (u32 i = wanted; i < undone && network.CanRedo(); ++i)
                instance.Redo();
        }
        // The undone entries changed.
        list.Rebuild();
        return true;
    }
    if (&source == &clear && message.key == RAZ::Keys::kMouseDown)
    {
        // A right-button press is left unhandled, so it never clears the history.
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        OnClickClear();
        return true;
    }
    return false;
}
} // namespace Tessaline
