/*
 * Keeps one child of a container open and animates the collapse of the one that was open before. A
 * click is traced to a direct child and handed to SetIndex, which realigns the children, runs the
 * owner's callbacks and lets a CloseTransitionScope start the collapse. The animation then holds
 * the old child at a shrinking lower bound until its natural size takes over. The busy count spans
 * both: SetIndex holds a unit while it runs, and each collapse holds one until its Animation
 * object is destroyed.
 */
#include "app/views/flex_split.h"

#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <cmath>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using Strova::u8;

namespace
{
// The split's main axis: bit 0 of its flow.
u8 Axis(const RAZ::Object& object) { return object.layoutData.layoutFlags & 1; }
// Alignment bits of an inline child: positioning 0-1, the orientation along the parent's main
// axis 2-3, across it 4-5, whichever way the split runs.
u8 MainOrientation(const RAZ::Object& child) { return (child.layoutData.alignFlags >> 2) & 3; }
u8 CrossOrientation(const RAZ::Object& child) { return (child.layoutData.alignFlags >> 4) & 3; }

void AlignMain(RAZ::Object& child, u8 main) { child.SetAlignment(RAZ::kPositioningInline, main, CrossOrientation(child)); }

Strova::Address IsOpenAddress() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<bool>>(), FlexSplit::kIsOpen); }

float Along(const RAZ::Size& size, u8 axis) { return axis ? size.height : size.width; }
RAZ::Size Extent(float along, float across, u8 axis) { return axis ? RAZ::Size(across, along) : RAZ::Size(along, across); }
const Strova::Key kAnimationKey{"RAZ::Animation"};
} // namespace

FlexSplit::FlexSplit(const ChildFn& openFn, const ChildFn& closeFn, const StartFn& collapseStartFn)
    : open(openFn), close(closeFn), collapseStart(collapseStartFn)
{
    m_class = &kFlexSplitClass;
}

FlexSplit::~FlexSplit()
{
    // A collapse only the store still holds ends here, while its count is still ours.
    RAZ::Stop(*this, kKey);
}

bool FlexSplit::SetIndex(u32 newIndex)
{
    if (newIndex >= GetNumChildren() || newIndex == index) return false;
    // Set before the callbacks run, so an owner that reads the index in them sees the new one.
    index = newIndex;
    ++busy;
    RAZ::Stop(*this, kKey);
    const u8 axis = Axis(*this);
    u32 countdown = newIndex;
    for (RAZ::Core::Object* c = GetFirstChild(); c;)
    {
        // The callbacks may rebuild the child's content, never the split's children.
        RAZ::Object& child = *static_cast<RAZ::Object*>(c);
        c = c->GetNextSibling();
        // Counts down to the child to open: for index 1 the children see 1, 0, then 0xFFFFFFFF,
        // since the unsigned count wraps, so the test holds once.
        if (countdown-- == 0)
        {
            AlignMain(child, RAZ::kOrientationFit);
            open(child);
            RAZ::ClearBounds(child, kKey);
            RAZ::SetFlag(child, kIsOpen, true);
        }
        else if (MainOrientation(child) == RAZ::kOrientationFit)
        {
            // Declared first so that its destructor runs last: the collapse starts once the child
            // is realigned and closed, and can measure the closed content.
            CloseTransitionScope scope(*this, child, axis);
            // This unit belongs to the Animation, whose destructor gives it back; the decrement
            // after the loop pays only for SetIndex itself.
            ++busy;
            collapseStart();
            AlignMain(child, RAZ::kOrientationNear);
            close(child);
            child.OnRemoveObject(IsOpenAddress());
        }
        else
        {
            close(child);
            RAZ::ClearBounds(child, kKey);
        }
    }
    --busy;
    return true;
}

bool FlexSplit::OnMessage(RAZ::Object& target, RAZ::Msg& message)
{
    const u8 click = RAZ::IsClick(message);
    if (!click || (click & 2)) return false;
    RAZ::Object* child = &target;
    while (child != this && child->parent != this)
    {
        if (!child->parent || child->parent == child || !child->IsLinked()) return false;
        child = child->parent;
    }
    if (child == this) return false;
    u32 position = 0;
    for (RAZ::Core::Object* c = GetFirstChild(); c && c != child; c = c->GetNextSibling())
        ++position;
    if (position == index) return false;
    SetIndex(position);
    return true;
}

FlexSplit::CloseTransitionScope::CloseTransitionScope(FlexSplit& s, RAZ::Object& c, u8 a) : split(s), child(c), axis(a) {}

FlexSplit::CloseTransitionScope::~CloseTransitionScope()
{
    RAZ::PlayList& list = *new (*Strova::Detail::kStandardAllocator) RAZ::PlayList();
    list.AddScene(*new (*Strova::Detail::kStandardAllocator) Animation(split, child, axis));
    RAZ::Play(split, kKey, list);
}

FlexSplit::CloseTransitionScope::Animation::Animation(FlexSplit& s, RAZ::Object& c, u8 a) : split(s), child(c), axis(a) {}

FlexSplit::CloseTransitionScope::Animation::~Animation()
{
    if (split.IsAlive()) --static_cast<FlexSplit&>(*split).busy;
}

void FlexSplit::CloseTransitionScope::Animation::OnBegin()
{
    if (Gone()) return;
    RAZ::Object& c = *child;
    // Read before the layout below, while the size is still the open extent.
    start = Along(c.size, axis);
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(c);
    }
    target = Along(c.layoutData.measured, axis) - 24.0f;
    RAZ::SetBounds(c, kAnimationKey, Extent(start, 0.0f, axis), RAZ::kLarge);
}

bool FlexSplit::CloseTransitionScope::Animation::OnClock(float dt)
{
    if (Gone()) return false;
    // Equal times shrink the distance by equal factors whatever the frame rate, and the floor of
    // 0.001 keeps a dt of 0 from stalling the collapse. From a distance of 400, half a second
    // leaves about 1.2.
    progress *= std::exp2(2.0f * kLogFloor * std::max(dt, 0.001f));
    const float extent = target + (start - target) * progress;
    // The decay never reaches the target, so it ends within one unit of it; a child that starts
    // below its target ends on the first tick.
    if (extent >= target + 1.0f)
    {
        RAZ::SetBounds(*child, kAnimationKey, Extent(std::round(extent), 0.0f, axis), RAZ::kLarge);
        return true;
    }
    RAZ::ClearBounds(*child, kAnimationKey);
    return false;
}

void FlexSplit::CloseTransitionScope::Animation::OnSkip()
{
    if (!Gone()) RAZ::ClearBounds(*child, kAnimationKey);
}
} // namespace Tessaline
