/*
 * Provides timed scenes that drive an object's opacity, magnification, position, size or state,
 * plus scenes that wait or call back. The Create functions at the end allocate a scene and return
 * it as an Animation; OnBegin then sets the start, OnClock advances by the elapsed time and
 * returns false once the scene is over, and OnSkip writes the end value where there is one. The
 * eased scenes share a clock that runs from 0 to 1, while the exponential ones shrink the
 * remaining distance by a factor per tick. Scenes hold their object weakly and check it before
 * writing.
 */
#include "strova/glx/scenes.h"

#include "strova/core/weak_reference.h"
#include "strova/glx/desktop.h"
#include "strova/glx/object.h"
#include "strova/glx/utilities.h"

#include <cmath>

namespace Strova::RAZ
{
namespace
{
namespace Ease
{
float Linear(float x) { return x; }
// Runs ahead of time: x = 0.5 gives 1 - 0.25 = 0.75, and Faster gives 0.875 there.
float Fast(float x) { return 1.0f - (1.0f - x) * (1.0f - x); }
float Faster(float x) { return 1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x); }
// Lags behind time: x = 0.5 gives 0.25, and Slower gives 0.125 there.
float Slow(float x) { return x * x; }
float Slower(float x) { return x * x * x; }
// Symmetric about the middle: 0.25 gives 0.0625 / 0.625 = 0.1, 0.5 gives 0.5 and 0.75 gives 0.9.
// The denominator is smallest at x = 0.5, where it is 0.5, so the division is defined over the
// whole range.
float SCurve(float x) { return x * x / (2.0f * (x * x - x) + 1.0f); }
} // namespace Ease

using Weak = Strova::Detail::WeakReference<RAZ::Object>;

template <class T, class... A> Animation& Make(A&&... arguments)
{
    return *new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...);
}

// A scene of a dead object keeps its timing but leaves the shared null object alone.
RAZ::Object* Target(const Weak& object) { return object.IsAlive() ? object.Get() : nullptr; }
// Also not while the object's store is being emptied by its destructor.
RAZ::Object* LiveTarget(const Weak& object)
{
    RAZ::Object* o = Target(object);
    return o && (o->GetState() & Data::Dynamic::kClearing) == 0 ? o : nullptr;
}

// The render mode of the modifier under the key; a key without one counts as auto.
Detail::CStyle::Render ModRender(const RAZ::Object& object, Key key)
{
    const Detail::CStyle& m = object.SearchMod(key);
    // SearchMod reports a miss with the shared null instance, not a null pointer, so the miss is
    // found by comparing addresses.
    if (&m == Strova::Detail::NullInstance<Detail::CStyle>::instance) return Detail::CStyle::kRenderAuto;
    return static_cast<Detail::CStyle::Render>(m.render);
}

// Under the default rounding mode halves go to the even side: 2.5 gives 2 and 3.5 gives 4.
Point Whole(const Point& p) { return Point(std::nearbyint(p.x), std::nearbyint(p.y)); }
Point Lerp(const Point& a, const Point& b, float e) { return Point(a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e); }

// The common part of the timed scenes: a position running 0..1 at a rate, through a curve.
class Normalised : public Animation
{
protected:
    // The small addend keeps the rate finite for a zero duration: it is then about 10000, and a
    // tick longer than 0.0001 ends the scene.
    Normalised(float duration, Easing curve) : easing(curve), rate(1.0f / (duration + 0.0001f)) {}

    // Advances; e is the eased value. False once the end is reached.
    bool Advance(float dt, float& e)
    {
        position += dt * rate;
        if (position >= 1.0f)
        {
            // The curve is evaluated at exactly 1, not at the overshot position: 0.95 plus a step
            // of 0.1 still ends on easing(1), so the last write lands on the end value.
            e = easing(1.0f);
            return false;
        }
        e = easing(position);
        return true;
    }

    Easing easing;
    float rate;
    float position = 0.0f;
};

// Only counts time, so it tests the position itself and never asks Advance for an eased value.
class Wait : public Normalised
{
public:
    explicit Wait(float duration) : Normalised(duration, &Ease::Linear) {}
    void OnBegin() override { position = 0.0f; }
    bool OnClock(float dt) override
    {
        position += dt * rate;
        return position < 1.0f;
    }
    void OnSkip() override {}
};

class EasedCallback : public Normalised
{
public:
    EasedCallback(float duration, const FnOfType<void(float)>& f, Easing curve) : Normalised(duration, curve), callback(f) {}
    void OnBegin() override
    {
        // The reset lets the same scene run again, for example inside a looping list.
        position = 0.0f;
        callback(0.0f);
    }
    bool OnClock(float dt) override
    {
        float e;
        const bool running = Advance(dt, e);
        // Called on the closing tick too, so the receiver gets the curve's end value before the
        // scene reports that it is over.
        callback(e);
        return running;
    }
    void OnSkip() override { callback(1.0f); }

    FnOfType<void(float)> callback;
};

// The work happens in OnBegin, so the first tick ends the scene and a skip adds no second call.
class GenericCallback : public Animation
{
public:
    explicit GenericCallback(const FnOfType<void()>& f) : callback(f) {}
    void OnBegin() override { callback(); }
    bool OnClock(float) override { return false; }
    void OnSkip() override {}

    FnOfType<void()> callback;
};

void WriteOpacity(RAZ::Object& o, Key key, float value, Detail::CStyle::Render render)
{
    SetOpacity(o, key, value, render);
}
// Takes the render parameter only to match the function pointer Tween expects; kRenderAuto is
// written whatever is passed.
void WriteMagnification(RAZ::Object& o, Key key, float value, Detail::CStyle::Render)
{
    SetMagnification(o, key, value, Detail::CStyle::kRenderAuto);
}

// A modifier value eased from one end to the other: the fade and the eased zoom.
template <void (*kWrite)(RAZ::Object&, Key, float, Detail::CStyle::Render)> class Tween : public Normalised
{
public:
    // The render mode is read once, here, and passed with each write, so a fade keeps the mode its
    // modifier had when the scene was created.
    Tween(RAZ::Object& o, Key k, float a, float b, float duration, Easing curve)
        : Normalised(duration, curve), object(o), key(k), from(a), to(b), render(ModRender(o, k))
    {
    }
    void OnBegin() override
    {
        position = 0.0f;
        Apply(from);
    }
    bool OnClock(float dt) override
    {
        float e;
        const bool running = Advance(dt, e);
        // From 1 to 0 with Ease::Fast, half the duration gives e = 0.75 and writes 0.25.
        Apply(from + (to - from) * e);
        return running;
    }
    void OnSkip() override { Apply(to); }

private:
    void Apply(float value)
    {
        if (RAZ::Object* o = Target(object)) kWrite(*o, key, value, render);
    }

    Weak object;
    Key key;
    float from, to;
    Detail::CStyle::Render render;
};
using Fade = Tween<&WriteOpacity>;
using Zoom = Tween<&WriteMagnification>;

// Toggles a state until it is skipped or destroyed; OnClock has no end of its own. The state is on
// from OnBegin, which is why phase starts at 1 and the first toggle clears it.
class Flash : public Animation
{
public:
    Flash(RAZ::Object& o, Key k, float p) : object(o), state(k), period(p), remaining(p) {}
    // Destruction must not leave the state set. Clear goes through LiveTarget because this may run
    // while the object is emptying the store that holds the scene.
    ~Flash() override { Clear(); }
    void OnBegin() override
    {
        if (RAZ::Object* o = Target(object)) o->SetState(state, 0);
    }
    bool OnClock(float dt) override
    {
        remaining -= dt;
        if (remaining >= 0.0f) return true;
        // Adding the period instead of assigning it carries the overshoot over, so the rhythm does
        // not drift: with a period of 0.5 and ticks of 0.3, remaining goes 0.2, then -0.1, which
        // becomes 0.4.
        remaining += period;
        phase ^= 1;
        if (RAZ::Object* o = Target(object))
        {
            if (phase)
                o->SetState(state, 0);
            else
                o->ClearState(state);
        }
        return true;
    }
    void OnSkip() override { Clear(); }

private:
    // Without a style transition.
    void Clear()
    {
        RAZ::Object* o = LiveTarget(object);
        if (!o) return;
        AnimationScope still(false);
        o->ClearState(state);
    }

    Weak object;
    Key state;
    float period;
    float remaining;
    u8 phase = 1;
};

class Move : public Normalised
{
public:
    // The start position and the align flags are taken when the scene is created, not when it
    // begins, so a move queued behind another one still starts from the position at creation.
    Move(RAZ::Object& o, float duration, const Point& target, Easing curve)
        : Normalised(duration, curve), object(o), from(o.position), to(target), alignFlags(o.layoutData.alignFlags)
    {
    }
    void OnBegin() override
    {
        position = 0.0f;
        Apply(Whole(from));
    }
    bool OnClock(float dt) override
    {
        float e;
        const bool running = Advance(dt, e);
        // Rounded on each tick, so the object sits on whole units during the move as well as at
        // its end.
        Apply(Whole(Lerp(from, to, e)));
        // The flags go back after the last position is written, the same order as in OnSkip.
        if (!running) Restore();
        return running;
    }
    void OnSkip() override
    {
        Apply(Whole(to));
        Restore();
    }

private:
    void Apply(const Point& p)
    {
        if (RAZ::Object* o = Target(object)) o->SetPosition(p);
    }
    void Restore()
    {
        if (RAZ::Object* o = Target(object)) o->SetAlignFlags(alignFlags);
    }

    Weak object;
    Point from, to;
    u8 alignFlags;
};

class PlaceholderMove : public Normalised
{
public:
    PlaceholderMove(RAZ::Object& o, float duration, const Point& a, const Point& b, Easing curve)
        : Normalised(duration, curve), object(o), from(a), to(b)
    {
    }
    // Covers a scene that is dropped midway or that ended away from the origin: while the
    // placeholder is still in a tree, the object is taken out of it and the placeholder is
    // detached.
    ~PlaceholderMove() override
    {
        if (Linked()) Return();
    }
    void OnBegin() override
    {
        position = 0.0f;
        RAZ::Object* o = Target(object);
        if (!o) return;
        // Only the tree holds the placeholder: the object stores this scene, so a placeholder
        // of the scene's own would keep the object, and its branch, alive for good.
        if (!placeholder.IsAlive()) placeholder = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        // The member is weak, so this reference keeps a new placeholder alive until the tree takes
        // it. For an object without a parent nothing takes it, and Linked stays false.
        Reference<RAZ::Object> holder(placeholder.Get());
        // Copied before the object's own flags are changed below; Return reads them back from the
        // placeholder.
        holder->SetAlignFlags(o->layoutData.alignFlags);
        RAZ::Object& parent = o->GetParent();
        if (&parent != Strova::Detail::NullInstance<RAZ::Object>::instance)
        {
            // The order matters: the placeholder needs the object still in its old parent to be
            // inserted beside it, and must take over the old position before the object gets its
            // offset.
            holder->InsertAfter(*o);
            holder->SetPosition(o->position);
            o->SetPosition(from);
            // Keeps the two highest bits of the flags and replaces the other six with a fixed
            // pattern: 0xC5 becomes 0xFE.
            o->SetAlignFlags(static_cast<u8>((o->layoutData.alignFlags & 0xC0) | 0x3E));
            o->SetParent(*holder);
        }
        o->SetPosition(Whole(from));
    }
    bool OnClock(float dt) override
    {
        float e;
        const bool running = Advance(dt, e);
        if (RAZ::Object* o = Target(object)) o->SetPosition(Whole(Lerp(from, to, e)));
        if (!running) End();
        return running;
    }
    void OnSkip() override
    {
        if (RAZ::Object* o = Target(object)) o->SetPosition(Whole(to));
        End();
    }

private:
    bool Linked() const { return placeholder.IsAlive() && placeholder.Get()->IsLinked(); }
    void End()
    {
        // Only a move that ends at offset zero, where object and placeholder coincide, puts the
        // object back at once. Any other target leaves it inside the placeholder until the scene
        // is destroyed.
        if (to.x == 0.0f && to.y == 0.0f && Linked()) Return();
    }
    // The object takes the placeholder's place again.
    void Return()
    {
        // Held for the whole call, because taking the placeholder out of the tree may drop its
        // last other reference.
        Reference<RAZ::Object> holder(placeholder.Get());
        if (RAZ::Object* o = LiveTarget(object))
        {
            o->SetAlignFlags(holder->layoutData.alignFlags);
            // Must come before the detach below, since the placeholder marks the spot in the
            // parent only while it is linked.
            o->InsertAfter(*holder);
            o->SetPosition(holder->position);
        }
        holder->Detach();
    }

    Weak object;
    Point from, to;
    Weak placeholder;
};

// Replaces one extent and keeps the other from the base: axis 0 is the width, anything else the
// height.
Size OnAxis(const Size& base, u32 axis, float value)
{
    Size s = base;
    (axis ? s.height : s.width) = value;
    return s;
}

// One exponential approach for two targets: the magnification when kMagnify is true, otherwise the
// bounds along the parent's axis. The level is the share of the distance still to go, from 1 down
// to 0.
template <bool kMagnify> class LogarithmicTransition : public Animation
{
public:
    LogarithmicTransition(RAZ::Object& o, Key k, float a, float b, float t) : object(o), key(k), from(a), to(b), time(t) {}
    void OnBegin() override
    {
        level = 1.0f;
        RAZ::Object* o = Target(object);
        if constexpr (kMagnify)
        {
            if (o) SetMagnification(*o, key, from, Detail::CStyle::kRenderAuto);
        }
        else
        {
            axis = o ? o->GetParent().layoutData.layoutFlags & 1u : 0u;
            // Only the upper bound is set here, and to the target; the from value first shows with
            // the first tick.
            if (o) SetBounds(*o, key, kSmall, OnAxis(kLarge, axis, to));
        }
    }
    bool OnClock(float dt) override
    {
        // After a total of `time` the level is 2^-8.38, about 0.003. It falls below 1/512 at 9 /
        // 8.38 of `time`, so the scene runs about 7 % longer than that. Halfway from 100 to 200
        // the level is about 0.055, giving 194.5. The lower limit on dt makes even a zero tick
        // progress.
        level *= std::exp2(std::max(dt, 0.001f) * Detail::kLogFloor / time);
        if (level >= Detail::kTransistionFloor)
        {
            Apply(to + (from - to) * level);
            return true;
        }
        level = 0.0f;
        End();
        return false;
    }
    void OnSkip() override
    {
        RAZ::Object* o = Target(object);
        if (!o) return;
        if constexpr (kMagnify)
            SetMagnification(*o, key, to, Detail::CStyle::kRenderAuto);
        else
        {
            const float v = std::nearbyint(to);
            // Equal lower and upper bounds pin the extent on this axis and leave the other one
            // free.
            SetBounds(*o, key, OnAxis(kSmall, axis, v), OnAxis(kLarge, axis, v));
        }
    }

private:
    void Apply(float value)
    {
        RAZ::Object* o = Target(object);
        if (!o) return;
        if constexpr (kMagnify)
            SetMagnification(*o, key, value, Detail::CStyle::kRenderAuto);
        else
        {
            const float v = std::nearbyint(value);
            SetBounds(*o, key, OnAxis(kSmall, axis, v), OnAxis(kLarge, axis, v));
        }
    }
    void End()
    {
        RAZ::Object* o = Target(object);
        if (!o) return;
        if constexpr (kMagnify)
        {
            // A magnification of exactly 1 changes nothing, so the modifier is removed instead of
            // being kept.
            if (to != 1.0f)
                SetMagnification(*o, key, to, Detail::CStyle::kRenderAuto);
            else
                ClearMagnification(*o, key);
        }
        else
        {
            // The bounds have to go and the layout has to run before the natural extent can be
            // read, as the measured size would otherwise still reflect the animated bounds.
            ClearBounds(*o, key);
            Detail::UpdateNow(*o);
            const float natural = axis ? o->layoutData.measured.height : o->layoutData.measured.width;
            // A target of 300 with a natural extent of 240 leaves the object unbounded; a target
            // of 100 pins it at 100.
            if (to >= natural) return;
            const float v = std::nearbyint(to);
            SetBounds(*o, key, OnAxis(kSmall, axis, v), OnAxis(kLarge, axis, v));
        }
    }

    Weak object;
    Key key;
    float from, to, time;
    u32 axis = 0;
    float level = 1.0f;
};
} // namespace

const Easing kLinear = &Ease::Linear;
const Easing kEaseOutModerate = &Ease::Fast;
const Easing kEaseOut = &Ease::Faster;
const Easing kEaseInModerate = &Ease::Slow;
const Easing kEaseIn = &Ease::Slower;
const Easing kEaseInOut = &Ease::SCurve;
// Must stay in the order of kTransferCurves, since GetTransferFn pairs them by index. The word
// "ease-out" picks the quadratic curve, the one behind kEaseOutModerate, not the cubic kEaseOut.
const Easing kTransferFns[4] = {&Ease::Slow, &Ease::Linear, &Ease::Fast, &Ease::SCurve};

Easing GetTransferFn(u32 word)
{
    for (u32 i = 0; i < 4; ++i)
        if (kTransferCurves[i] == word) return kTransferFns[i];
    return &Ease::Fast;
}

void Detail::UpdateNow(RAZ::Object& object)
{
    // Lives until the function returns, so it spans the whole update.
    Core::Context access;
    Core::Object::BringUpToDate(object);
}

Animation& CreateWait(float duration) { return Make<Wait>(duration); }

Animation& CreateCallback(float duration, const FnOfType<void(float)>& callback, Easing easing)
{
    return Make<EasedCallback>(duration, callback, easing);
}

Animation& CreateCallback(const FnOfType<void()>& callback) { return Make<GenericCallback>(callback); }

Animation& CreateFade(RAZ::Object& object, Key key, float from, float to, float duration, Easing easing)
{
    return Make<Fade>(object, key, from, to, duration, easing);
}

Animation& CreateFlash(RAZ::Object& object, Key key, float a, float b, float period)
{
    auto& list = static_cast<PlayList&>(Make<PlayList>());
    list.EnableLoop(true);
    // The first fade ends at a, where the second starts, and the second ends at b, where the loop
    // starts over, so the value never jumps. A period of 1 gives two fades of 0.5.
    list.AddScene(CreateFade(object, key, b, a, period * 0.5f, &Ease::SCurve));
    list.AddScene(CreateFade(object, key, a, b, period * 0.5f, &Ease::SCurve));
    return list;
}

Animation& CreateFlash(RAZ::Object& object, Key state, float period) { return Make<Flash>(object, state, period); }

Animation& CreateMove(RAZ::Object& object, float duration, const Point& to, Easing easing)
{
    return Make<Move>(object, duration, to, easing);
}

Animation& CreateMove(RAZ::Object& object, float duration, const Point& from, const Point& to, Easing easing)
{
    return Make<PlaceholderMove>(object, duration, from, to, easing);
}

// Unlike the exponential overload, this one leaves the modifier in place at the end, even when the
// target is 1.
Animation& CreateZoom(RAZ::Object& object, Key key, float from, float to, float duration, Easing easing)
{
    return Make<Zoom>(object, key, from, to, duration, easing);
}

Animation& CreateZoom(RAZ::Object& object, Key key, float from, float to, float time)
{
    return Make<LogarithmicTransition<true>>(object, key, from, to, time);
}

Animation& CreateResize(RAZ::Object& object, Key key, float from, float to, float time)
{
    return Make<LogarithmicTransition<false>>(object, key, from, to, time);
}
} // namespace Strova::RAZ
