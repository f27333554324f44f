/*
 * Shows a group's modules as a split of levels, each a chain of slots with one frame per slot.
 * OnPopulate rebuilds the split through Recurse, which reuses levels and frames by module. The
 * split then reports through OnOpen and OnClose, which move a chain's slots between the chain
 * itself and its inner holder. The open flag and scroll offset are stored on each level's head
 * module, so the next OnPopulate can restore them. While a level is open, Chain::Align runs after
 * the standard layout to size the frames and blur those out of range.
 */
#include "app/views/rack/rack_view.h"

#include "app/interface/graph_queries.h"
#include "app/interface/groups.h"
#include "app/interface/insertion.h"
#include "app/ui/drag_manager.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/shell/file_browser.h"
#include "app/views/drag_cache.h"
#include "app/views/root_view.h"
#include "engine/effects/mixer/mixer.h"
#include "strova/glx/animation.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/scale.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/glx/style_record.h"

#include <cmath>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using RAZ::Detail::AxisOf;
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
using namespace Strova::System;

namespace
{
constexpr Key kCollapsed{"Collapsed"};
constexpr Key kBlur{"Blur"};
constexpr Key kLast{"Last"};
constexpr Key kInsert{"Insert"};

// A missing child yields the shared null style passed as the fallback, which is why the results
// can be dereferenced without a check.
const RAZ::Style* Child(const RAZ::Style& style, const char* name)
{
    return style.QueryChildByID(Key(std::string_view(name)), Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// Positioning inline; an inline child's orientations run along its parent's main axis, then
// across it, whichever the view's axis.
void AlignOn(RAZ::Object& object, u8 main, u8 cross) { object.SetAlignment(RAZ::kPositioningInline, main, cross); }

// A true axis means vertical: Extent(80, 0, true) is 0 wide and 80 high, with false it is 80 wide
// and 0 high.
RAZ::Size Extent(float along, float across, bool axis) { return axis ? RAZ::Size(across, along) : RAZ::Size(along, across); }

// The drag known to the target's window comes first; the group's network is asked when there is no
// window or it has no drag module.
Engine::Module* DragModule(RAZ::Object& target, iGroup& group)
{
    if (target.HasWindow())
        if (Engine::Module* module = GetDragModule(target.GetWindow())) return module;
    return GetDragModule(group.GetStructure().GetNetwork());
}

// The standard alignment has to run first, because Chain::Align reads the slot positions and sizes
// it leaves. The cast holds because Chain::OnSetLayout installs this function on chains.
void AlignWithChain(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& chain = static_cast<RackView::Chain&>(object);
    chain.standardAlign(object, layoutData);
    chain.Align();
}

void MeasureChain(RAZ::Object& object, Strova::Object& layoutData)
{
    static_cast<RackView::Chain&>(object).standardAccommodate(object, layoutData);
}
} // namespace

// ---- styles ----

RackView::CStyle::CStyle(const RAZ::Style& style)
{
    // Parents are looked up before their children: Arrow, Tabs and Module are searched in frame,
    // Item in tabs.
    level = Child(style, "Level");
    slot = Child(style, "Slot");
    frame = Child(style, "Frame");
    arrow = Child(*frame, "Arrow");
    tabs = Child(*frame, "Tabs");
    item = Child(*tabs, "Item");
    module = Child(*frame, "Module");
    const RAZ::Detail::CStyle& compiled = RAZ::Detail::CompiledStyle(*slot);
    // The room a slot takes around its frame. Margins of 4 and paddings of 2 on both sides make 12
    // in width. Align subtracts it from the frame size and OnFocus keeps it free around a revealed
    // slot.
    slotExtra = RAZ::Size(compiled.margin.left + compiled.margin.right + compiled.padding.left + compiled.padding.right,
                          compiled.margin.top + compiled.margin.bottom + compiled.padding.top + compiled.padding.bottom);
}

RackView::CStyle& RackView::CStyle::Retrieve(const RAZ::Style& style)
{
    return RAZ::Detail::RetrieveStyleRecord<CStyle>(style);
}

// ---- view ----

RackView::RackView(RootView& root, const Configuration& config, iGroup& g)
    : ViewImpl(root, config, g), cstyle(&CStyle::Retrieve(*config.style)),
      stateKey(kStateIDs[(config.fullFrames ? 2 : 0) + (config.axis ? 1 : 0)]),
      slotOrientation(config.fullFrames ? RAZ::kOrientationCenter : RAZ::kOrientationFit), maxFrameSize(RAZ::kLarge)
{
    // The record is counted by hand: this Retain is matched by the Release at the end of the
    // destructor.
    Strova::Detail::Retain<CStyle>(cstyle);
    // The callbacks capture the view, so the split must not call them once the view is gone; the
    // destructor empties it while the view's members still exist.
    split = Reference<FlexSplit>(new (*Strova::Detail::kStandardAllocator) FlexSplit(
        [this](RAZ::Object& level) { OnOpen(level); }, [this](RAZ::Object& level) { OnClose(level); }, [] {}));
    split->EnableAutoFit(false, false, false);
    split->SetAxis(config.axis, false, false, false);
    split->EnableClip(false);
    split->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    split->SetParent(*this);
    SetAxis(config.axis, false, false, false);
}

// Setting a chain's view to null turns its layout, scroll, drag and message handling into early
// returns.
RackView::~RackView()
{
    // The levels call back into the view while they die.
    for (LevelType* level : Levels())
        level->GetContent().view = nullptr;
    split->Clear();
    Strova::Detail::Release<CStyle>(cstyle);
}

// A snapshot, so callers can change the split while they walk the result. The cast requires that
// nothing but levels is parented to the split.
std::vector<RackView::LevelType*> RackView::Levels() const
{
    std::vector<LevelType*> levels;
    for (RAZ::Core::Object* c = split->GetFirstChild(); c; c = c->GetNextSibling())
        levels.push_back(static_cast<LevelType*>(c));
    return levels;
}

// Counts the siblings before the level. A level that is not in the split yields the number of
// levels, which is no valid index.
u32 RackView::LevelPosition(const LevelType& level) const
{
    u32 position = 0;
    for (RAZ::Core::Object* c = split->GetFirstChild(); c && c != &level; c = c->GetNextSibling())
        ++position;
    return position;
}

// Climbs until the parent is the split. An object outside it ends at a null parent or at an object
// that is its own parent, and gives null.
RackView::LevelType* RackView::FindLevel(const RAZ::Object& object) const
{
    for (const RAZ::Object* at = &object; at; at = at->parent)
    {
        if (at->parent == split.Get()) return static_cast<LevelType*>(const_cast<RAZ::Object*>(at));
        if (at->parent == at) break;
    }
    return nullptr;
}

// The state is stored on the module, so it can outlast the view. The key depends on the layout: a
// full vertical rack uses entry 2 + 1 = 3 of kStateIDs, a horizontal navigation bar entry 0. The
// result is null only if nothing is stored and create is false.
RackView::State* RackView::GetState(Engine::Module& module, bool create) const
{
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<StateObject>(), stateKey);
    Strova::Object* found = nullptr;
    module.OnQueryObject(address, found);
    if (!found && create)
    {
        found = new (*Strova::Detail::kStandardAllocator) StateObject();
        module.OnStoreObject(address, Reference<Strova::Object>(found));
    }
    return found ? &static_cast<StateObject*>(found)->GetValue() : nullptr;
}

void RackView::Reaccomodate()
{
    for (LevelType* level : Levels())
    {
        // Align skips its blur pass while the range is unchanged; clearing the stored range makes
        // the next pass judge the slots again.
        level->GetContent().lastRange = RAZ::Point(0.0f, 0.0f);
        level->GetContent().Realign();
    }
    Realign();
}

ViewImpl::Frame& RackView::OnCreateFrame(Engine::Module& module)
{
    return *new (*Strova::Detail::kStandardAllocator) Frame(*this, module, RAZ::kOrientationCenter);
}

RAZ::Object& RackView::OnPopulate()
{
    // These references keep the old levels alive through the Clear below, so that Recurse can take
    // them back.
    std::vector<Reference<LevelType>> kept;
    for (LevelType* level : Levels())
        kept.emplace_back(level);
    // The old index counts levels that are about to leave the split, so it is dropped before them.
    split->index = FlexSplit::kNone;
    split->Clear();
    group->Refresh();
    Recurse(group->GetRootTrack(), nullptr, kept);
    // Known only once all levels are in place. Recurse clears the state on a reused level, which
    // may no longer be the last.
    if (RAZ::Core::Object* last = split->GetLastChild()) static_cast<RAZ::Object*>(last)->SetState(kLast, 0);
    const std::vector<LevelType*> levels = Levels();
    bool restored = false;
    // The first level whose head is marked open wins, and later marks are ignored. With no mark at
    // all the first level is opened.
    for (u32 i = 0; i < levels.size() && !restored; ++i)
    {
        const State* state = GetState(*levels[i]->GetContent().head, false);
        if (!state || !state->open) continue;
        split->SetIndex(i);
        // The stored offset runs along the axis: 120 becomes (0, 120) in a vertical rack and (120,
        // 0) in a horizontal one.
        levels[i]->GetView().SetOffset(configuration.axis ? RAZ::Point(0.0f, float(state->offset))
                                                          : RAZ::Point(float(state->offset), 0.0f));
        restored = true;
    }
    if (!restored) split->SetIndex(0);
    // Levels that Recurse did not take back lose this reference here, after the new index is set.
    kept.clear();
    return *split;
}

// A null level means that the next module found starts one. If track A has a child B and a merger
// M, then A and B share a level and M heads another. The child is followed first, so M's level
// comes after A's. A track without a module adds no slot and passes the level on unchanged.
void RackView::Recurse(iTrack& track, LevelType* level, std::vector<Reference<LevelType>>& kept)
{
    const bool axis = configuration.axis;
    if (Engine::Module* m = track.GetModule())
    {
        if (!level)
        {
            for (auto at = kept.begin(); at != kept.end(); ++at)
                if ((*at)->GetContent().head == m)
                {
                    level = at->Get();
                    Chain& chain = level->GetContent();
                    level->ClearState(kLast);
                    // Slots are made anew on each populate, so the old ones are dropped from the
                    // list, the chain and the inner holder alike.
                    chain.slots.clear();
                    chain.Clear();
                    chain.inner->Clear();
                    // The new slots have no blur state yet; with the old range kept, Align would
                    // skip them when the visible range is the same.
                    chain.lastRange = RAZ::Point(0.0f, 0.0f);
                    level->SetParent(*split);
                    // Taken out of the list so that a second track cannot claim the same level.
                    kept.erase(at);
                    break;
                }
        }
        if (!level)
        {
            level = new (*Strova::Detail::kStandardAllocator) LevelType(*this);
            Chain& chain = level->GetContent();
            chain.level = level;
            chain.head = m;
            DragManager::Aquire().DisableDragOverVisualisation(chain);
            // The chain grows with its content along the axis only; across it, the size comes from
            // the level.
            chain.EnableAutoFit(!axis, axis, false);
            level->SetParent(*split);
            level->EnableClip(true, configuration.fullFrames);
            RAZ::SetStyle(*level, *cstyle->level);
            level->EnableViewBars(false, false);
            level->EnableDragDropAutoScroll(true);
            chain.SetAxis(axis, false, false, false);
            chain.inner->SetAxis(axis, false, false, false);
            chain.inner->EnableMouse(true, false);
        }
        Chain& chain = level->GetContent();
        // An existing frame is reused with what it holds. The cast relies on OnCreateFrame and its
        // override returning frames derived from RackView::Frame.
        auto* frame = static_cast<Frame*>(FindFrame(m));
        if (!frame) frame = &static_cast<Frame&>(OnCreateFrame(*m));
        frame->Update();
        frame->Populate(track);
        Slot* slot = new (*Strova::Detail::kStandardAllocator) Slot(*frame);
        slot->SetStyle(*cstyle->slot);
        frame->SetStyle(*cstyle->frame);
        slot->SetAxis(axis, false, false, false);
        chain.slots.push_back(slot);
        AlignOn(*slot, RAZ::kOrientationNear, slotOrientation);
        AlignOn(*frame, RAZ::kOrientationNear, slotOrientation);
        slot->SetParent(chain);
        frame->SetParent(*slot);
        // Align hands out a new limit only when the level's size changes, so a frame made later
        // gets the last known one here.
        frame->SetMaxSize(maxFrameSize);
    }
    if (iTrack* child = track.GetFocusedChild()) Recurse(*child, level, kept);
    if (iTrack* merger = track.GetFocusedMerger()) Recurse(*merger, nullptr, kept);
}

void RackView::OnOpen(RAZ::Object& object)
{
    auto& level = static_cast<LevelType&>(object);
    Chain& chain = level.GetContent();
    const bool axis = configuration.axis;
    level.EnableViewBars(!axis, axis);
    chain.ClearState(kCollapsed);
    chain.open = true;
    // Detached before it is assigned and appended again, as a level can be opened while its
    // listener is still connected.
    if (chain.scrollListener.IsConnected()) chain.scrollListener.GetList()->Detach(chain.scrollListener);
    chain.scrollListener = [&chain] { chain.OnViewPortNotification(); };
    level.GetView().GetSignal().Append(chain.scrollListener);
    if (chain.slots.empty()) return;
    Frame& head = *chain.slots.front()->frame;
    head.MakeFirst();
    // Creates the state if needed, so OnPopulate finds this level open next time.
    GetState(*chain.head, true)->open = true;
    // Gives 0 for a vertical rack and 1 for a horizontal one. OnClose passes 2 and 3, so the
    // second bit tells closed from open.
    head.editorFrame->SetViewFlags(u8(axis ^ 1));
    // An open chain holds its slots directly. The inner holder leaves first, then the loop takes
    // back the slots OnClose parked in it.
    chain.inner->Detach();
    for (Slot* slot : chain.slots)
    {
        AlignOn(*slot, RAZ::kOrientationNear, slotOrientation);
        slot->SetParent(chain);
    }
}

void RackView::OnClose(RAZ::Object& object)
{
    auto& level = static_cast<LevelType&>(object);
    Chain& chain = level.GetContent();
    const bool axis = configuration.axis;
    level.EnableViewBars(false, false);
    chain.open = false;
    // Without the listener, scrolling a closed level leaves the offset saved while it was open
    // untouched.
    if (chain.scrollListener.IsConnected()) chain.scrollListener.GetList()->Detach(chain.scrollListener);
    chain.EnableOnClock(false);
    if (chain.slots.empty()) return;
    Frame& head = *chain.slots.front()->frame;
    head.MakeFirst();
    // Nothing is created here: a level that was never opened needs no record that it is closed.
    if (State* state = GetState(*chain.head, false)) state->open = false;
    head.editorFrame->SetViewFlags(u8(axis ^ 3));
    // The mixer has no class record of its own: ask the C++ type, derived classes included.
    const bool mixer = configuration.fullFrames && dynamic_cast<const Engine::Mixer*>(chain.head) != nullptr;
    if (mixer)
    {
        // At least 80, yet as tall as the mixer's frame: the frame's margins alone take most of 80,
        // which left the strips cut off below the level's edge. The modules after the mixer are
        // parked like those of any closed level: counted in, they took the open level's room.
        level.EnableBodyAutoFit(!axis, axis);
        RAZ::SetBounds(level, Key(), Extent(80.0f, 0.0f, axis), RAZ::kLarge);
        chain.inner->EnableAutoFit(axis, !axis, false);
    }
    else
    {
        level.EnableBodyAutoFit(!axis, axis);
        RAZ::ClearBounds(level, Key());
        chain.SetState(kCollapsed, 0);
        chain.inner->EnableAutoFit(axis, !axis, false);
    }
    // Starts at 1 because the head's slot stays in the chain, where it represents the closed
    // level. The others go to the inner holder, which fits its content only across the axis and so
    // does not lengthen the chain by them.
    for (size_t i = 1; i < chain.slots.size(); ++i)
    {
        AlignOn(*chain.slots[i], RAZ::kOrientationNear, RAZ::kOrientationFit);
        chain.slots[i]->SetParent(*chain.inner);
    }
    AlignOn(*chain.inner, RAZ::kOrientationNear, RAZ::kOrientationFit);
    chain.inner->SetParent(chain);
}

void RackView::FocusModule(Engine::Module& module)
{
    // A module that already has the focus is revealed directly, since asking the group for the
    // same focus would change nothing. Otherwise the group is asked to move it.
    if (group->GetFocus() == &module)
    {
        if (Frame* frame = static_cast<Frame*>(FindFrame(&module))) OnFocus(*frame, true);
    }
    else
        group->SetFocus(module);
}

void RackView::OnFocus(const ViewImpl::Frame& frame, bool reveal)
{
    LevelType* level = FindLevel(frame);
    if (!level) return;
    Chain& chain = level->GetContent();
    const u32 position = LevelPosition(*level);
    const bool isHead = !chain.slots.empty() && chain.slots.front()->frame == &frame;
    // The head of a closed level is not parked, so focusing it need not open the level. With level
    // 1 open, focusing the head of level 2 leaves level 1 open, while focusing the head of level 0
    // opens level 0.
    if (isHead && !chain.open && split->index != FlexSplit::kNone && position >= split->index) return;
    if (split->SetIndex(position) || !reveal) return;
    const bool axis = configuration.axis;
    const RAZ::Object& slot = frame.GetParent();
    // The slot is measured, not the frame, because it is the slot's position that is relative to
    // the open chain.
    level->Reveal(axis, AxisOf(slot.position, axis), AxisOf(slot.size, axis), AxisOf(cstyle->slotExtra, axis), true);
}

// ---- frames and slots ----

RackView::Frame::Frame(RackView& owner, Engine::Module& shown, RAZ::Orientation orientation)
    : ViewImpl::Frame(owner, shown, orientation)
{
}

// Align sets hitTest to 3 for a blurred frame and to 1 for the others; kind 3 or the lowest flag
// bit overrides it with 1.
RAZ::Core::Return RackView::Frame::OnMouseOver(RAZ::Core::MouseOver kind, u8 flags)
{
    return (kind == 3 || (flags & 1)) ? 1 : hitTest;
}

// Full frames carry no decoration, so this and MakeFirst are hooks that NavigationBar::Frame fills
// in.
void RackView::Frame::Populate(iTrack&) {}

void RackView::Frame::MakeFirst() {}

RackView::Slot::Slot(Frame& shown) : frame(&shown) { m_class = &kRackSlotClass; }

// Handles clicks on the slot around its frame and consumes them all. On a closed level a click
// opens it, on a blurred slot it focuses the slot's module, and elsewhere the side of the frame
// decides which neighbour gets the focus.
bool RackView::Slot::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    if (!RAZ::IsClick(message)) return false;
    auto& view = static_cast<RackView&>(*frame->view);
    LevelType* level = view.FindLevel(*this);
    if (!level) return true;
    Chain& chain = level->GetContent();
    if (!chain.open)
    {
        view.split->SetIndex(view.LevelPosition(*level));
        return true;
    }
    const bool axis = view.configuration.axis;
    const float offset = AxisOf(level->GetView().GetOffset(), axis);
    const float end = offset + AxisOf(level->GetView().GetViewRange(), axis);
    if (Chain::Blurred(AxisOf(position, axis), AxisOf(size, axis), offset, end))
    {
        view.FocusModule(*frame->module);
        return true;
    }
    // With the frame at 10 and 100 long, a click at 5 focuses the previous module, one at 112 the
    // next, and one at 50 neither. At either end of the chain there may be no neighbour, and the
    // focus stays.
    const float m = AxisOf(RAZ::GetMousePosition(*this), axis);
    const float p = AxisOf(frame->position, axis);
    const float s = AxisOf(frame->size, axis);
    size_t at = 0;
    while (at < chain.slots.size() && chain.slots[at] != this)
        ++at;
    if (m < p && at > 0 && at < chain.slots.size())
        view.FocusModule(*chain.slots[at - 1]->frame->module);
    else if (m >= p + s && at + 1 < chain.slots.size())
        view.FocusModule(*chain.slots[at + 1]->frame->module);
    return true;
}

// ---- chains ----

RackView::Chain::Chain(RackView& owner)
    : view(&owner), inner(new (*Strova::Detail::kStandardAllocator) RAZ::Object())
{
    OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<RAZ::Scale>>(), Key("MouseWheel")),
                  Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                Strova::ObjectOf<RAZ::Scale>(RAZ::Scale(1.5f, 1.5f))));
}

RackView::Chain::~Chain()
{
    // The listener's function refers to this chain, so it has to leave the signal's list before
    // the chain dies.
    if (scrollListener.IsConnected()) scrollListener.GetList()->Detach(scrollListener);
}

void RackView::Chain::OnSetLayout(Strova::Object& layoutData, RAZ::Core::LayoutFunction& accommodateFunction,
                                  RAZ::Core::LayoutFunction& alignFunction)
{
    // The base class fills in the two functions first, and they are saved before being replaced.
    // Saved afterwards, the wrappers would call themselves without end.
    RAZ::Object::OnSetLayout(layoutData, accommodateFunction, alignFunction);
    standardAccommodate = accommodateFunction;
    standardAlign = alignFunction;
    accommodateFunction = &MeasureChain;
    alignFunction = &AlignWithChain;
}

void RackView::Chain::OnViewPortNotification()
{
    // While the split is busy, offsets that pass by during the change are not recorded.
    if (!view || view->split->busy || !level || !head) return;
    const float offset = AxisOf(level->GetView().GetOffset(), view->configuration.axis);
    view->GetState(*head, true)->offset = Strova::s32(std::lround(offset));
}

void RackView::Chain::Align()
{
    if (!view || view->split->busy || !open || !level) return;
    const bool axis = view->configuration.axis;
    RAZ::ViewPort::View& v = level->GetView();
    const float offset = AxisOf(v.GetOffset(), axis);
    // The visible stretch along the axis, in chain coordinates: offset 200 with a range of 500
    // ends at 700.
    const float end = offset + AxisOf(v.GetViewRange(), axis);
    // The level's display size, not its view range: across the axis the chain does not fit its
    // content, so the range there is only the chain's padding.
    const RAZ::Size size = v.GetViewSize();
    if (size != lastViewSize)
    {
        const RAZ::Detail::CStyle& own = RAZ::Detail::CompiledStyle(GetAppliedStyle());
        // A view 500 wide, with 20 for the chain's margins and paddings and 12 for the slot's,
        // leaves 468 for a frame. Below 64 in either direction the method returns before
        // lastViewSize is stored, so the next pass tries again.
        const RAZ::Size available(size.width - (own.margin.left + own.margin.right + own.padding.left + own.padding.right) -
                                      view->cstyle->slotExtra.width,
                                  size.height - (own.margin.top + own.margin.bottom + own.padding.top + own.padding.bottom) -
                                      view->cstyle->slotExtra.height);
        // Only a size the slots are given is kept for frames made later: a level caught small
        // in its opening would leave them at that size.
        if (available.width < 64.0f || available.height < 64.0f) return;
        view->maxFrameSize = available;
        // The first sizing, when lastViewSize is still zero, happens without animation; later
        // changes follow the current setting.
        RAZ::AnimationScope animations(RAZ::AnimationScope::st_enabled &&
                                       !(lastViewSize.width == 0.0f && lastViewSize.height == 0.0f));
        lastViewSize = size;
        for (Slot* slot : slots)
            slot->frame->SetMaxSize(available);
    }
    // The point holds start and end of the visible stretch, whichever the axis, and is no
    // position.
    if (lastRange.x == offset && lastRange.y == end) return;
    lastRange = RAZ::Point(offset, end);
    for (Slot* slot : slots)
    {
        if (Blurred(AxisOf(slot->position, axis), AxisOf(slot->layoutData.measured, axis), offset, end))
        {
            slot->SetState(kBlur, 0);
            slot->frame->hitTest = 3;
        }
        else
        {
            slot->ClearState(kBlur);
            slot->frame->hitTest = 1;
        }
    }
}

// Finds the gap at the mouse; each gap reaches 24 into the frame after it. With frames at 10 and
// 130, both 100 long, 0 up to 34 means before the first, 110 up to 154 before the second, and
// beyond 230 after the last. At 60 there is no target, nor is there one without frames.
bool RackView::Chain::FindDragTarget(const std::vector<RAZ::Rect>& frames, bool axis, float m, u32& at, bool& after)
{
    float d = 0.0f;
    for (u32 i = 0; i < frames.size(); ++i)
    {
        const float p = AxisOf(frames[i].origin, axis);
        if (d <= m && m < p + 24.0f)
        {
            at = i;
            after = false;
            return true;
        }
        d = p + AxisOf(frames[i].size, axis);
    }
    if (frames.empty() || !(m > d)) return false;
    at = u32(frames.size() - 1);
    after = true;
    return true;
}

bool RackView::Chain::OnDragOver()
{
    if (!view || !open) return false;
    Engine::Module* module = DragModule(*this, *view->group);
    if (!module) return false;
    const bool axis = view->configuration.axis;
    std::vector<RAZ::Rect> rects;
    // Frame positions are relative to their slots, so both are added to match the mouse position
    // in the chain. One rectangle per slot, in order, lets the found index address slots directly.
    for (Slot* slot : slots)
        rects.push_back(RAZ::Rect(RAZ::Point(slot->position.x + slot->frame->position.x, slot->position.y + slot->frame->position.y),
                                   slot->frame->size));
    u32 at = 0;
    bool after = false;
    if (!FindDragTarget(rects, axis, AxisOf(RAZ::GetMousePosition(*this), axis), at, after)) return false;
    return SetDragTarget(*module, *slots[at], after);
}

void RackView::Chain::RemoveMarker()
{
    for (RAZ::Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& child = *static_cast<RAZ::Object*>(c);
        if (child.GetID() != kInsert) continue;
        // Holds the marker in case Exit takes away its last other reference.
        Reference<RAZ::Object> held(&child);
        RAZ::Exit(child, true);
        // The ID is cleared so that a marker still on its way out is not found as the current one.
        child.SetID(Key(0u));
        return;
    }
}

bool RackView::Chain::SetDragTarget(Engine::Module& module, Slot& slot, bool after)
{
    hasInsert = true;
    // A refused place clears insertFrame, and that alone is enough for a drop to do nothing.
    if (!CanInsert(view->group->GetGroup(), *slot.frame->module, module, after))
    {
        RemoveMarker();
        insertFrame = nullptr;
        return false;
    }
    // Drag messages repeat while the mouse moves; the same place keeps its marker instead of
    // starting a new one.
    if (insertFrame == slot.frame && insertAfter == after) return true;
    insertFrame = slot.frame;
    insertAfter = after;
    RemoveMarker();
    Reference<RAZ::Object> marker(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    AlignOn(*marker, RAZ::kOrientationNear, view->slotOrientation);
    if (after)
        marker->InsertAfter(slot);
    else
        marker->InsertBefore(slot);
    marker->SetStyle(*Child(*view->cstyle->slot, "Insert"));
    marker->SetID(kInsert);
    RAZ::Enter(*marker, 11);
    return true;
}

// Tries clicks, drag messages and keys in that order; what is left goes to the view, and only from
// an open chain. After the view has cleared its pointer here, nothing is handled.
bool RackView::Chain::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (!view) return false;
    iGroup& g = *view->group;
    const u8 click = RAZ::IsClick(message);
    if ((click & 2) && open)
    {
        Reference<RAZ::Menu> menu = OpenContextMenu();
        if (!slots.empty())
        {
            // Refreshed first so that the head's track is looked up in the current graph.
            g.Refresh();
            if (iTrack* track = g.GetTrack(*head)) PopulateContextBrowserForTrack(*menu, *track);
        }
        else
            PopulateContextBrowserForAdd(*menu, g);
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        const bool accepted = OnDragOver();
        if (accepted) RAZ::AllowEvent(message, true);
        return accepted;
    }
    if (message.key == RAZ::Keys::kDragLeave)
    {
        RemoveMarker();
        hasInsert = false;
        insertFrame = nullptr;
        insertAfter = false;
        return true;
    }
    if (message.key == RAZ::Keys::kDragEnter)
    {
        OnDragOver();
        return true;
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        // The drag module is fetched and CanInsert asked again, as the graph may have changed
        // since the marker was set.
        Engine::Module* module = DragModule(*this, g);
        if (module && hasInsert && insertFrame && CanInsert(g.GetGroup(), *insertFrame->module, *module, insertAfter))
            Insert(g, *insertFrame->module, *module, insertAfter);
        return true;
    }
    const KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
    if (code != kKeyNone)
    {
        const bool axis = view->configuration.axis;
        if (PackKey(code, GetModifierKeys()) == (u32(kKeyA) | 1u << 14))
        {
            // The batch spans the whole loop, so the selections count as one action. A closed
            // level selects just its head.
            AbstractSelection::BulkAction batch(g);
            if (open)
            {
                for (Slot* slot : slots)
                    g.Select(*slot->frame->module);
            }
            else if (head)
                g.Select(*head);
            return true;
        }
        if (view->inputEnabled && level)
        {
            const u32 i = view->LevelPosition(static_cast<LevelType&>(*level));
            // Going back takes an open level that is not the first, with the focus on its head; in
            // a vertical rack, Up then opens the level before. The forward key instead opens the
            // closed level that receives it.
            if (open && i > 0 && code == (axis ? kKeyUp : kKeyLeft) && g.GetFocus() == head)
            {
                view->split->SetIndex(i - 1);
                return true;
            }
            if (!open && code == (axis ? kKeyDown : kKeyRight))
            {
                view->split->SetIndex(i);
                return true;
            }
        }
    }
    return open && view->ProcessMouseMessages(*this, source, message);
}

// ---- factory ----

View& View::CreateRack(RootView& root, iGroup& group, const RAZ::Style& style, bool axis, bool full)
{
    // The full flag also decides how slots lie across the axis: RackView's constructor centres
    // them for full frames and stretches them for the navigation bar.
    ViewImpl::Configuration config;
    config.frameDataIndex = axis ? 1 : 0;
    config.axis = axis;
    config.fullFrames = full;
    config.context = kViewContextRack;
    config.style = &style;
    config.frameStyle = Child(style, "Frame");
    if (full) return *new (*Strova::Detail::kStandardAllocator) RackView(root, config, group);
    return *new (*Strova::Detail::kStandardAllocator) NavigationBar(root, config, group);
}
} // namespace Tessaline
