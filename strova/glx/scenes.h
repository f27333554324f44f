#pragma once
#include "strova/core/function.h"
#include "strova/glx/animation.h"
#include "strova/glx/point.h"

namespace Strova::RAZ
{
// An easing curve from 0..1 onto 0..1.
using Easing = float (*)(float x);

extern const Easing kLinear;
extern const Easing kEaseOutModerate;
extern const Easing kEaseOut;
extern const Easing kEaseInModerate;
extern const Easing kEaseIn;
extern const Easing kEaseInOut;

// The curves that a curve word picks, in the words' order: ease-in, linear, ease-out, ease-in-out.
extern const Easing kTransferFns[4];
inline constexpr u32 kTransferCurves[4] = {Key("ease-in").value, Key("linear").value, Key("ease-out").value,
                                           Key("ease-in-out").value};
// The curve of a curve word's key; an unknown word gives ease-out.
Easing GetTransferFn(u32 word);

// The ready-made scenes. Each is new and held by nobody: hand it to Play or to a container.
Animation& CreateWait(float duration);
Animation& CreateCallback(float duration, const FnOfType<void(float)>& callback, Easing easing);
// Runs the callback whenever the scene starts, also with animations off.
Animation& CreateCallback(const FnOfType<void()>& callback);
Animation& CreateFade(RAZ::Object& object, Key key, float from, float to, float duration, Easing easing);
// Loops two fades (b to a, a to b) of half the period each.
Animation& CreateFlash(RAZ::Object& object, Key key, float a, float b, float period);
// Sets and clears a state, one period each.
Animation& CreateFlash(RAZ::Object& object, Key state, float period);
Animation& CreateMove(RAZ::Object& object, float duration, const Point& to, Easing easing);
// Moves the object inside a placeholder that keeps its place in the parent.
Animation& CreateMove(RAZ::Object& object, float duration, const Point& from, const Point& to, Easing easing);
Animation& CreateZoom(RAZ::Object& object, Key key, float from, float to, float duration, Easing easing);
// Approaches the target exponentially: 0.3 % of the distance is left after `time`.
Animation& CreateZoom(RAZ::Object& object, Key key, float from, float to, float time);
// The extent along the parent's flow axis, approached exponentially.
Animation& CreateResize(RAZ::Object& object, Key key, float from, float to, float time);

namespace Detail
{
inline constexpr float kLogFloor = -8.380822f; // log2(0.003)
inline constexpr float kTransistionFloor = 1.0f / 512.0f;
// Runs the object's pending update and refresh now, inside the renderer's access bracket.
void UpdateNow(RAZ::Object& object);
} // namespace Detail
} // namespace Strova::RAZ
