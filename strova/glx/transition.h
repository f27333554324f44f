#pragma once
#include "strova/core/weak_reference.h"
#include "strova/glx/animation.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/scenes.h"

namespace Strova::RAZ
{
class Style;

namespace Detail
{
// Where an object keeps its style transition, under the type of Transition.
inline constexpr Key kTransitionKey{"transition"};
inline constexpr Key kLayerKeys[2] = {Key("bg"), Key("fg")};

// The eased progress of one blend, shared with its morph layers: a merged style may keep a
// morph layer alive after the blend has gone.
class MorphProgress : public Strova::Object
{
public:
    float value = 0.0f;
};

// The compiled style an object shows while a transition runs: rewritten every tick from the
// style it leaves and the style it goes to.
class CStyleTransitionImpl : public CStyleImpl
{
public:
    class MorphLayer;

    CStyleTransitionImpl();
    Core::Renderer& CreateRenderer(RAZ::Object& object) const override;
    // A morph layer of one slot over the progress; not retained.
    static Layer& CreateMorphLayer(const Layers& fromLayers, const Layers& toLayers, MorphProgress& shared);

    template <bool... B> struct ApplyMorphBinder
    {
        static void Call(CStyle& blend, const CStyle& from, const CStyle& to, float t, RAZ::Object& object);
    };
    using ApplyMorphFunction = void (*)(CStyle&, const CStyle&, const CStyle&, float, RAZ::Object&);
    // By the blend's eight low property bits.
    static const ApplyMorphFunction* const kApplyMorph;

    Reference<CStyle> from;
    Reference<CStyle> to;
    Reference<MorphProgress> progress;
    // Drawn through the cached morph renderer.
    u8 cachedMorph = 0;

    float Progress() const { return progress->value; }
};

// A style change animated over a time: owns the timing and the easing, morphs the blend every
// tick and puts the target style on the object at the end.
class Transition : public Animation
{
public:
    static const ObjectClass kObjectType;

    using TickHook = void (*)(RAZ::Object& object);
    using ApplyHook = void (*)(RAZ::Object& object, const Style& style);

    // Starts the transition of the object from the style it leaves to the one it enters.
    static void Create(RAZ::Object& object, const Style& from, const Style& to, float duration);
    // The apply hook of a superseded transition.
    static void Nothing(RAZ::Object&, const Style&) {}
    // The object's transition, or null.
    static Transition* Find(const RAZ::Object& object);
    // Drops the object's transition without applying its target.
    static void Remove(RAZ::Object& object);

    Transition(RAZ::Object& object, const Style& target);

    void OnBegin() override;
    bool OnClock(float dt) override;
    void OnSkip() override;

    Strova::Detail::WeakReference<RAZ::Object> object;
    TickHook tick;
    ApplyHook apply;
    Reference<Style> targetStyle;
    Reference<Style> transitionStyle;
    Reference<CStyleTransitionImpl> blend;
    Key targetKey;
    Easing curve;
    float rate = 0.0f;
    float position = 0.0f;
};

// The position at which the curve gives the value y (0..1), for the curves of a transition.
float InverseOfCurve(Easing curve, float y);
} // namespace Detail
} // namespace Strova::RAZ
