/*
 * Lets scripts build and play scene animations, either from a type key with a bag of named
 * parameters or from three script functions. BindAnimation must run first: it registers the script
 * type and entry points and fills g_types, which the parameter readers use for their lookups.
 * CreateAnimation goes through Dispatch to one builder per type key, and each builder reads its
 * entries with a fallback for what is absent. The script-function route makes an AnimationImpl,
 * which calls back into its creating context on begin, clock and skip until that context releases
 * it.
 */
#include "strova/vm/framework/animation_bindings.h"

#include "strova/glx/animation.h"
#include "strova/glx/object.h"
#include "strova/glx/point.h"
#include "strova/glx/scenes.h"
#include "strova/glx/window.h"
#include "strova/vm/context.h"
#include "strova/vm/function_object.h"
#include "strova/vm/framework/iterable.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/host_link.h"

#include <cstring>

namespace Strova::GLXVM
{
namespace
{
using VM::Context;
using VM::TBindings;
using VM::kGlobal;
using VM::MakeKey;
using namespace VM::Detail;
using RAZ::Animation;

using FnVoid = TemplateOf<FnObject, kGlobal, Djb2("Fn@void")>;
using FnStep = TemplateOf<FnObject, kGlobal, Djb2("Fn@(UInt8,Float32)")>;
using Animations = GenericDynamicArray<Object>;

// The type indices the parameter readers look entries up by (set at bind time).
struct ParameterTypes
{
    // Zero means not bound; Target and CreateContainer then skip the lookup and act as if the
    // entry were absent.
    u32 object = 0;
    u32 animations = 0;
};
// One table for the whole process: a later BindAnimation overwrites what an earlier one stored.
ParameterTypes g_types;

Animation& NullAnimation() { return *Strova::Detail::NullInstance<Animation>::instance; }

// The address pairs the type index of T with the name, so the lookup asks for a value of exactly
// T, and the cast relies on that. The result is a copy and does not depend on the entry living on.
template <class T> T Read(Data::Dynamic& d, const char* name, const T& fallback)
{
    Strova::Object* found = nullptr;
    d.OnQueryObject(Address(ObjectOf<T>::GetTypeIndex(), Key(std::string_view(name))), found);
    return found ? static_cast<const ObjectOf<T>&>(*found).GetValue() : fallback;
}

RAZ::Object& Target(Data::Dynamic& d)
{
    Strova::Object* found = nullptr;
    if (g_types.object) d.OnQueryObject(Address(g_types.object, Key("target")), found);
    return found ? static_cast<RAZ::Object&>(*found) : *Strova::Detail::NullInstance<RAZ::Object>::instance;
}

// An unlisted word is linear, not the toolkit's own fallback.
RAZ::Easing EasingOf(Data::Dynamic& d)
{
    // A missing curve reads as "linear"; a listed word picks the function at the same index, so
    // the two toolkit tables must stay parallel.
    const Key word = Read<Key>(d, "curve", Key("linear"));
    for (u32 i = 0; i < 4; ++i)
        if (RAZ::kTransferCurves[i] == word.value) return RAZ::kTransferFns[i];
    return RAZ::kTransferFns[1];
}

Animation& CreateFadeImpl(Data::Dynamic& d)
{
    return RAZ::CreateFade(Target(d), Read<Key>(d, "id", Key("Fade")), Read<float>(d, "from", 1.0f),
                           Read<float>(d, "to", 0.0f), Read<float>(d, "time", 0.25f), EasingOf(d));
}

Animation& CreateZoomImpl(Data::Dynamic& d)
{
    RAZ::Object& target = Target(d);
    const Key id = Read<Key>(d, "id", Key("Zoom"));
    const float from = Read<float>(d, "from", 1.0f);
    const float to = Read<float>(d, "to", 0.125f);
    const float time = Read<float>(d, "time", 0.5f);
    // Presence is tested before EasingOf because that would turn a missing curve into linear.
    // Without the entry the overload with no easing argument applies the toolkit's own choice;
    // with an unlisted word the zoom is linear.
    Strova::Object* curve = nullptr;
    d.OnQueryObject(Address(ObjectOf<Key>::GetTypeIndex(), Key("curve")), curve);
    if (curve) return RAZ::CreateZoom(target, id, from, to, time, EasingOf(d));
    return RAZ::CreateZoom(target, id, from, to, time);
}

Animation& CreateFlashImpl(Data::Dynamic& d)
{
    return RAZ::CreateFlash(Target(d), Read<Key>(d, "state", RAZ::Object::kSelected), Read<float>(d, "time", 1.0f));
}

Animation& CreateMoveImpl(Data::Dynamic& d)
{
    return RAZ::CreateMove(Target(d), Read<float>(d, "time", 1.0f), Read<RAZ::Point>(d, "from", RAZ::kOrigin),
                           Read<RAZ::Point>(d, "to", RAZ::kOrigin), EasingOf(d));
}

template <class Container> Animation& CreateContainer(Data::Dynamic& d)
{
    Strova::Object* found = nullptr;
    if (g_types.animations) d.OnQueryObject(Address(g_types.animations, Key("content")), found);
    if (!found) return NullAnimation();
    const auto& content = static_cast<const Animations&>(*found);
    auto* made = new (*Strova::Detail::kStandardAllocator) Container();
    // Null elements are skipped and the order is kept: three entries with a null in the middle
    // give two scenes. An empty array still gives a real, empty container, unlike a missing one,
    // which gives the null animation.
    for (u32 i = 0; i < content.size; ++i)
        if (content.start[i]) made->AddScene(static_cast<Animation&>(*content.start[i]));
    return *made;
}

Animation& Dispatch(Key type, Data::Dynamic& d)
{
    switch (type.value)
    {
    case Key("Fade").value: return CreateFadeImpl(d);
    case Key("Zoom").value: return CreateZoomImpl(d);
    case Key("Flash").value: return CreateFlashImpl(d);
    case Key("Move").value: return CreateMoveImpl(d);
    case Key("Wait").value: return RAZ::CreateWait(Read<float>(d, "time", 1.0f));
    case Key("Playlist").value: return CreateContainer<RAZ::PlayList>(d);
    case Key("Multi").value: return CreateContainer<RAZ::Multi>(d);
    default: return NullAnimation();
    }
}

// (Key32 type, Dynamic parameters) -> Animation
Animation& CreateAnimation(const ExternalFunction&, Context&, Key type, Data::Dynamic& parameters)
{
    return Dispatch(type, parameters);
}

// An animation whose steps are script functions of its creating context; inert once that
// context is gone.
class AnimationImpl final : public Animation
{
public:
    AnimationImpl(Context& context, FnObject& begin, FnObject& clock, FnObject& skip)
        : context(&context), begin(&begin), clock(&clock), skip(&skip)
    {
        // The context is kept as a plain pointer, not retained, so tracking is what tells this
        // object, through OnReleaseData, to stop using it.
        SetContextId(ContextIdOf(&context));
        tracking = GetContextLink().track(&context, *this);
    }
    ~AnimationImpl() override
    {
        Drop();
        GetContextLink().untrack(tracking);
    }

    void OnBegin() override
    {
        // Cleared before the script runs, so an animation that has finished can be begun again.
        finished = false;
        Call(begin);
    }
    // The player drops the answer of the starting step: a scene that said it finished there
    // is not asked again.
    bool OnClock(float dt) override
    {
        if (released || finished) return false;
        // The script may end up in Drop while it runs; this extra reference keeps the function
        // alive until the call returns.
        Reference<FnObject> hold(clock);
        Array<u8>& stack = ValueStackOf(*context);
        // The argument goes on top of whatever the context's stack already holds, and the answer
        // is read from the same place. With base 40, dt fills bytes 40 to 43, the one-byte answer
        // is then at 40, and the stack is cut back to 40.
        const u32 base = stack.GetSize();
        stack.SetSizeForOverwrite(base + 4);
        std::memcpy(stack.GetData() + base, &dt, 4);
        // An abort leaves no answer: finished.
        CallTellingStop(*hold, *context);
        Array<u8>& after = ValueStackOf(*context);
        // The assignment inside the return is deliberate: it marks the animation finished and
        // yields false.
        if (after.GetSize() < base + 1) return !(finished = true);
        const u8 more = after[base];
        after.SetSizeForOverwrite(base);
        finished = more == 0;
        return !finished;
    }
    void OnSkip() override { Call(skip); }

    // The context is ending: let go of the functions, which may hold this animation.
    bool OnReleaseData(void*) override
    {
        // Set before Drop and never cleared, so calls arriving from here on return before touching
        // the context pointer.
        released = true;
        Drop();
        return true;
    }

private:
    // For begin and skip, which take no argument and return nothing, so the value stack needs no
    // handling here.
    void Call(const Reference<FnObject>& fn)
    {
        if (released || fn.IsNull()) return;
        Reference<FnObject> hold(fn);
        CallTellingStop(*hold, *context);
    }
    // Runs on release and again in the destructor; the second run finds the references already
    // null.
    void Drop()
    {
        skip = Reference<FnObject>();
        clock = Reference<FnObject>();
        begin = Reference<FnObject>();
    }

    void* tracking = nullptr;
    Context* context;
    Reference<FnObject> begin;
    Reference<FnObject> clock;
    Reference<FnObject> skip;
    bool released = false;
    bool finished = false;
};

// (Fn(void) begin, Fn(UInt8, Float32) clock, Fn(void) skip) -> Animation
// New scenes are held by nobody yet: the binding's result takes the first reference.
Animation& CreateCustomAnimation(const ExternalFunction&, Context& context, FnVoid& begin, FnStep& clock, FnVoid& skip)
{
    return *new (*Strova::Detail::kStandardAllocator) AnimationImpl(context, begin, clock, skip);
}

// Returns its argument so that a script can create, play and keep an animation in one expression.
Animation& Play(Animation& animation)
{
    animation.Play();
    return animation;
}

} // namespace

void BindAnimation(VM::TBindings& environment, u32 space, const VM::Detail::Type*)
{
    Bindings& b = environment;
    Array<Member> none;
    Type* animation = b.RegisterObjectType(Animation::kObjectType, space, "Animation", false, false, nullptr, {}, none);
    if (!animation) return;
    // Builders return this same instance when they cannot make an animation, so a script sees such
    // a result as null.
    b.SetNullObject(*animation, NullAnimation());
    if (Type* array = InstantiateTemplate(environment, Djb2("Array"), {animation})) g_types.animations = array->rttid;
    // Looks up a type that has to be in the bindings already; if it is not, the index is left as
    // it was.
    if (Type* object = b.GetTypeByRTTID(Data::Detail::TypeIndexOf<RAZ::Object>())) g_types.object = object->rttid;

    BindGeneral<&CreateAnimation>(b, "CreateAnimation", space);
    // Makes the function type that FnStep names, result first and then the parameter, ahead of the
    // opCreate registration that takes it.
    InstantiateFn(environment, {b.uint8Type, b.float32Type});
    // The creator is registered under kGlobal, not under space; the animation type as its template
    // argument ties it to that type.
    const Argument templ[1] = {ByValue(animation)};
    RegisterBound<Animation&, TypeList<FnVoid&, FnStep&, FnVoid&>>(
        b, false, EntryOf(&Binder<&CreateCustomAnimation>::Call), kGlobal, "opCreate", ExternalFunction::kFixed, false,
        ArrayViewOfType<const Argument>(templ, 1));
    BindFastMethod<&Play>(b, "Play", space);
}
} // namespace Strova::GLXVM
