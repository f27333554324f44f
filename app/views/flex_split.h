#pragma once
// The container that stacks a rack view's levels along its axis with exactly one open: the open
// child takes the remaining space, the others their natural size. It knows nothing of modules;
// its owner rebuilds the children in the three callbacks. Main thread only.
#include "app/views/registrations.h"
#include "strova/core/function.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/animation.h"
#include "strova/glx/object.h"

namespace Tessaline
{
class FlexSplit : public Strova::RAZ::Object
{
public:
    using ChildFn = Strova::FnOfType<void(Strova::RAZ::Object& child)>;
    using StartFn = Strova::FnOfType<void()>;

    // The key of the split's animation, of its children's size bounds and of its record.
    static constexpr Strova::Key kKey{"FlexSplit"};
    static constexpr Strova::Key kIsOpen{"IsOpen"};
    static constexpr Strova::u32 kNone = 0xFFFFFFFFu;

    // An owner with nothing to do in a callback still installs one.
    FlexSplit(const ChildFn& open, const ChildFn& close, const StartFn& collapseStart);
    ~FlexSplit() override;

    // Opens the child at `index`; false, changing nothing, for an index past the children or the
    // one already open.
    bool SetIndex(Strova::u32 index);
    bool OnMessage(Strova::RAZ::Object& target, Strova::RAZ::Msg& message) override;

    // Prepares the collapse of the child that was open; ending the scope plays its animation.
    class CloseTransitionScope
    {
    public:
        CloseTransitionScope(FlexSplit& split, Strova::RAZ::Object& child, Strova::u8 axis);
        ~CloseTransitionScope();
        CloseTransitionScope(const CloseTransitionScope&) = delete;
        CloseTransitionScope& operator=(const CloseTransitionScope&) = delete;

        // Shrinks the child from its open extent to its closed one; holds one unit of the split's
        // busy count for its whole life. The player may release it after the split has gone.
        class Animation : public Strova::RAZ::Animation
        {
        public:
            // After half a second the distance left is 0.3 % of the first.
            static constexpr float kLogFloor = kFlexSplitLogFloor;

            Animation(FlexSplit& split, Strova::RAZ::Object& child, Strova::u8 axis);
            ~Animation() override;

            void OnBegin() override;
            bool OnClock(float dt) override;
            void OnSkip() override;
            // The child died before the collapse ended.
            bool Gone() const { return &*child == Strova::Detail::NullInstance<Strova::RAZ::Object>::instance; }

            // A FlexSplit while alive.
            Strova::Detail::WeakReference<Strova::RAZ::Object> split;
            Strova::Detail::WeakReference<Strova::RAZ::Object> child;
            Strova::u8 axis;
            float progress = 1.0f;
            float start = 0.0f;
            float target = 0.0f;
        };

        FlexSplit& split;
        Strova::RAZ::Object& child;
        Strova::u8 axis;
    };

    ChildFn open;
    ChildFn close;
    StartFn collapseStart;
    // The owner resets it to kNone before rebuilding the children, so the next SetIndex is taken.
    Strova::u32 index = kNone;
    // Index changes and collapses in progress; the owner skips its own work while it is not 0.
    Strova::u32 busy = 0;
};
} // namespace Tessaline
