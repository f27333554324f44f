/*
 * Builds the snapshots panel: a mode bar, a scroller with the list and a toolbar, laid out for
 * either axis. An update does not alter the shown list but makes a new one for the current mode
 * and connects it to the root group or the tracked one, so changes of flags, group or axis all end
 * in Update. Messages from the parts arrive in OnMessage, which hands them to the shown list
 * through its interface. The flags and the panel's extent are what is saved and restored.
 */
#include "app/views/panels/snapshots_view_impl.h"

#include "app/interface/structure.h"
#include "app/ui/hints.h"
#include "app/ui/shell/file_browser.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "app/views/drag_cache.h"
#include "app/views/vesk_styles.h"
#include "app/views/view_functions.h"
#include "engine/groups/group.h"
#include "engine/groups/root.h"
#include "quib/interface_slot.h"
#include "strova/glx/split.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <limits>

namespace Tessaline
{
namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Detail::kStandardAllocator;
using Strova::s32, Strova::u16, Strova::u32, Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

const RAZ::Style* NullStyle() { return Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A child of a style by the names' keys; the null style below any missing one.
const RAZ::Style* Child(const RAZ::Style& style, std::initializer_list<const char*> path)
{
    // Each name is looked up in the result of the one before, so {"Item", "Restore"} finds
    // "Restore" inside "Item".
    const RAZ::Style* at = &style;
    for (const char* name : path)
        at = at->QueryChildByID(Strova::Key(name), NullStyle());
    return at ? at : NullStyle();
}

template <class T, class... A> Strova::Reference<T> Make(A&&... arguments)
{
    return Strova::Reference<T>(new (*kStandardAllocator) T(std::forward<A>(arguments)...));
}

// Stands for a selection message that carries no index.
constexpr u32 kNone = 0xFFFFFFFFu;
} // namespace

// -- the panel --

Strova::Reference<SnapshotsView> SnapshotsView::Create(iStructure& structure, HintFile& hints)
{
    return Make<SnapshotsView>(structure, hints);
}

SnapshotsView::SnapshotsView(iStructure& structure, HintFile& hints)
    : rootGroup(&structure.AquireInterface(structure.GetRoot())), group(rootGroup), itemStyle(NullStyle()),
      textEditStyle(NullStyle())
{
    // The parts are made before anything else because SetAxis below places them, and setting a
    // style leads to OnSetStyle, which uses all of the styled ones, the restore button included.
    modeBar = Make<RAZ::Object>();
    modeButtons[0] = Make<RAZ::Button>();
    modeButtons[1] = Make<RAZ::Button>();
    toolbar = Make<RAZ::Object>();
    add = Make<RAZ::Button>();
    remove = Make<RAZ::Button>();
    options = Make<RAZ::Popup>();
    scroller = Make<RAZ::ScrollerType<RAZ::List>>();
    restore = Make<RAZ::Button>();

    SetHint(*add, hints, Strova::Key("SnapshotAdd"));
    SetHint(*remove, hints, Strova::Key("SnapshotRemove"));
    if (veskstyles && veskstyles->snapshotsListHeaderMode)
        for (auto& button : modeButtons) button->SetStyle(*veskstyles->snapshotsListHeaderMode);
    if (styles && styles->footerOptions) options->SetStyle(*styles->footerOptions);
    RAZ::SetText(*modeButtons[0], Engine::WText(WView(L"Scenes")));
    RAZ::SetText(*modeButtons[1], Engine::WText(WView(L"Patterns")));
    SetAxis(true);
    for (auto& button : modeButtons)
    {
        button->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        button->SetParent(*modeBar);
    }
    Update();
}

SnapshotsView::~SnapshotsView()
{
    // The list points back at the panel: it goes first.
    scroller->SetContent(*Make<RAZ::List>());
    // OnMessage takes null as "no list" and falls back to the base, so a late message does not
    // reach a list that is gone.
    current = nullptr;
}

// Lays the parts out again for the axis and sets the style that goes with it; a call with the axis
// already in use returns at once.
void SnapshotsView::SetAxis(bool vertical)
{
    if (axis == u8(vertical)) return;
    axis = u8(vertical);
    RAZ::Object::SetAxis(vertical, false, false, false);
    RAZ::SetFlag(*this, Strova::Key("resize-x"), vertical);
    if (vertical)
    {
        scroller->SetViewBarCtrs(RAZ::ViewPort::kCreateNullBar, RAZ::ViewPort::kCreateScrollBar, false, false);
        options->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFar, RAZ::kOrientationCenter);
    }
    else
    {
        scroller->SetViewBarCtrs(RAZ::ViewPort::kCreatePaginator, RAZ::ViewPort::kCreateNullBar, true, true);
        options->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    }
    options->SetParent(*toolbar);
    if (CheckFeature(Strova::Key("Automation")))
    {
        modeBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        modeBar->SetParent(*this);
    }
    scroller->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    scroller->SetParent(*this);
    for (RAZ::Object* button : {static_cast<RAZ::Object*>(add.Get()), static_cast<RAZ::Object*>(remove.Get())})
    {
        button->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        button->SetParent(*toolbar);
    }
    toolbar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    toolbar->SetParent(*this);
    GetList().SetAxis(vertical, false, false, false);
    scroller->GetContent().GetParent().EnableClip(false);
    if (veskstyles)
        if (const RAZ::Style* style = vertical ? veskstyles->snapshotsList : veskstyles->snapshotsBar) SetStyle(*style);
    GetList().Update();
    // The items take the axis's form only when made, so the list is made anew.
    Update();
}

// The group is remembered in any case but shown only while kTrackFocus is set; otherwise the new
// list connects to the root group again.
void SnapshotsView::SetGroup(iGroup& newGroup)
{
    group = Strova::Reference<iGroup>(&newGroup);
    Update();
}

void SnapshotsView::OnSetStyle(const RAZ::Style& style)
{
    RAZ::Object::OnSetStyle(style);
    add->SetStyle(*Child(style, {"Header", "Add"}));
    remove->SetStyle(*Child(style, {"Header", "Remove"}));
    toolbar->SetStyle(*Child(style, {"Footer"}));
    scroller->SetStyle(*Child(style, {"Scroller"}));
    // This style and the text editor's are only kept here: the snapshots list reads them when it
    // refreshes its items or opens an editor, so items already made keep their old style until
    // then.
    itemStyle = Child(style, {"Item"});
    restore->SetStyle(*Child(style, {"Item", "Restore"}));
    textEditStyle = Child(style, {"Item", "TextEdit"});
}

// Reads the fields in the order OnEncode wrote them, flags and then extent. Nothing is applied
// until both have been read, so an unknown version or short data leaves the panel as it was.
bool SnapshotsView::OnDecode(u16 version, Strova::Data::Decoder& decoder)
{
    if (version != kStateVersion) return false;
    const u8 stored = decoder.Read<u8>();
    const s32 extent = decoder.Read<s32>();
    if (decoder.HasFailed()) return false;
    flags = stored;
    RAZ::SetBounds(*this, RAZ::Split::kObjectType.key, RAZ::Size{float(extent), 0.0f}, RAZ::kLarge);
    Update();
    return true;
}

u16 SnapshotsView::OnEncode(Strova::Data::Encoder& encoder) const
{
    encoder.Append(flags);
    // A stored extent near either end of the range comes back as a float just past it.
    const float width = Strova::Get<0>(RAZ::GetBounds(*this, RAZ::Split::kObjectType.key)).width;
    // Casting a float outside the range of s32 is undefined, so NaN, which is unequal to itself,
    // becomes 0 and the ends are clamped. The upper bound is 2 to the power of 31, the first float
    // too large. In between the fraction is dropped: 240.7 is stored as 240.
    const s32 extent = !(width == width) ? 0
                       : width >= 2147483648.0f ? std::numeric_limits<s32>::max()
                       : width <= -2147483648.0f ? std::numeric_limits<s32>::min()
                                                 : s32(width);
    encoder.Append(extent);
    return kStateVersion;
}

Strova::Reference<RAZ::List> SnapshotsView::Private::CreateView(SnapshotsView& view)
{
    if (view.flags & kPatternMode) return Make<iPatterns>(view);
    return Make<iSnapshots>(view);
}

void SnapshotsView::OnUpdate()
{
    Strova::Reference<RAZ::List> list = Private::CreateView(*this);
    // Used below without a null test, so each list CreateView can return has to declare the
    // Interface.
    current = Quib::FindInterface<Interface>(*list);
    list->SetSelectionMode(RAZ::AbstractList::kModeMulti);
    // Has to come before Connect: iSnapshots::OnRefresh returns without making items as long as
    // the panel shows another list.
    scroller->SetContent(*list);
    list->SetAxis(IsVertical(), false, false, false);
    current->Connect((flags & kTrackFocus) ? *group : *rootGroup);
    const u8 mode = (flags & kPatternMode) ? 1 : 0;
    modeButtons[mode]->Select(true);
    modeButtons[1 - mode]->Select(false);
    RAZ::Object::OnUpdate();
}

// True means the message is used up. With a list present, messages not matched here return false
// and do not go to the base class.
bool SnapshotsView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (!current) return RAZ::Object::OnMessage(source, message);
    Interface& list = *current;
    auto selection = [this]
    {
        Selection selected;
        GetList().OnGetSelection(selected);
        return selected;
    };
    if (const u8 click = RAZ::IsClick(message))
    {
        if (&source == add.Get())
            list.Add();
        else if (&source == remove.Get())
            list.RemoveSelection(selection());
        else if (&source == modeButtons[0].Get() || &source == modeButtons[1].Get())
        {
            flags = u8((flags & ~kPatternMode) | (&source == modeButtons[1].Get() ? kPatternMode : 0));
            Update();
        }
        else if (click & 2)
        {
            Strova::Reference<RAZ::Menu> menu = OpenContextMenu();
            RAZ::List& shown = GetList();
            // Climbs from the clicked object to the direct child of the list that contains it: a
            // right click on the restore button inside the third item ends at that item, index 2.
            // A click that meets no item gets the list's general menu.
            RAZ::Object* at = &source;
            while (at && at != &shown && at->IsLinked() && &at->GetParent() != &shown) at = &at->GetParent();
            if (at && at != &shown && at->IsLinked() && &at->GetParent() == &shown)
                list.PopulateItemMenu(shown.OnGetIndex(*at), *menu);
            else
                list.PopulateMenu(*menu);
        }
        return true;
    }
    const Strova::Key key = message.key;
    if (key == RAZ::kListReorder)
    {
        // Only stage 2 moves the snapshot; the other stages of a reorder are consumed without
        // effect.
        if (RAZ::ReadArgument<RAZ::Transaction>(message, RAZ::Keys::kStage, RAZ::Transaction(0)) ==
            RAZ::Transaction(2))
            list.Reorder(RAZ::ReadArgument<u32>(message, RAZ::kFromKey, 0), RAZ::ReadArgument<u32>(message, RAZ::kToKey, 0));
        return true;
    }
    if (key == RAZ::Keys::kListSelect)
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, kNone);
        if (index != kNone)
        {
            // A selection recalls only when the user made it: not during a refresh, not on
            // deselection and not from a right click. The selection must also be empty when the
            // message arrives, so adding an item to an existing one recalls nothing.
            if (refreshDepth == 0 && RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false) &&
                !InheritsFromRightClick(message) && selection().GetSize() == 0)
                list.Recall(index);
            return true;
        }
    }
    if (key == RAZ::kListDeleteKey)
    {
        list.RemoveSelection(selection());
        return true;
    }
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        // Popup messages from other sources are consumed too, but get no entries.
        if (&source == options.Get()) list.PopulateOptionsMenu(*menu);
        return true;
    }
    if (key == RAZ::Keys::kDragOver)
        if (RAZ::Object* dragged = RAZ::IsDragDrop(message, key)) return list.OnDragOverX(*dragged);
    if (key == RAZ::Keys::kDragDrop)
        if (RAZ::Object* dragged = RAZ::IsDragDrop(message, key)) return list.OnDragDropX(*dragged);
    return false;
}
} // namespace Tessaline
