#pragma once
#include "strova/core/types.h"
#include "strova/glx/animation.h"

namespace Strova::RAZ
{
class Object;
class Style;

// Easing of a style transition.
enum Curve : u8
{
    Linear = 0,
    Fast = 1,
    Slow = 2,
    SCurve = 3,
};

namespace Detail
{
// Where the widget hands timed style changes to the animation unit. Empty hooks apply the
// target style at once; the animation unit fills them at start-up and empties them again.
struct AnimationHooks
{
    // Makes and plays a transition of the widget to `target` over `seconds`; the widget keeps
    // showing its old look until the transition shows the target through ShowStyle.
    void (*transitionPlay)(RAZ::Object& object, const Style& target, float seconds, Curve curve) = nullptr;
    // Drops the widget's running transition without applying its target.
    void (*transitionRemove)(RAZ::Object& object) = nullptr;
    // Plays a widget's entry (flags: 1 fade, 2 size). Empty: the widget shows as it is.
    void (*enter)(RAZ::Object& object, u8 flags) = nullptr;
    // Plays a widget's exit, detaching it at the end when asked. Empty: detached at once.
    void (*exit)(RAZ::Object& object, bool detach) = nullptr;

    static AnimationHooks st_hooks;
};
} // namespace Detail
} // namespace Strova::RAZ
