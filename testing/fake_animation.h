/*
 * Holds style transitions, entries and exits back as plain records, so that a test decides when
 * they end. The constructor fills the global hook table with functions that reach the instance
 * through st_self, as hooks without captures carry no object; one instance at a time is therefore
 * the rule. Transitions gather in played until FinishAll shows their targets, exits in exited
 * until FinishExits.
 */
#pragma once
#include "strova/core/weak_reference.h"
#include "strova/glx/animation_hooks.h"
#include "strova/glx/object.h"

#include <vector>

namespace Testing
{
// Installs animation hooks that record each style transition and finish them only when the
// test says so. Restores empty hooks when it goes.
class FakeAnimation
{
public:
    struct Played
    {
        Strova::Detail::WeakReference<Strova::RAZ::Object> object;
        // Kept by address: the style must stay alive until FinishAll has shown it.
        const Strova::RAZ::Style* target;
        float seconds;
        Strova::RAZ::Curve curve;
        bool removed = false;
    };

    FakeAnimation()
    {
        st_self = this;
        auto& hooks = Strova::RAZ::Detail::AnimationHooks::st_hooks;
        hooks.transitionPlay = [](Strova::RAZ::Object& object, const Strova::RAZ::Style& target, float seconds,
                                  Strova::RAZ::Curve curve) {
            // An earlier transition of the same object is marked first, so FinishAll shows the
            // newest target alone.
            Remove(object);
            st_self->played.push_back(Played{Strova::Detail::WeakReference<Strova::RAZ::Object>(object), &target,
                                             seconds, curve});
        };
        hooks.transitionRemove = &Remove;
        hooks.enter = [](Strova::RAZ::Object& object, Strova::u8 flags) {
            st_self->entered.push_back({Strova::Detail::WeakReference<Strova::RAZ::Object>(object), flags});
        };
        hooks.exit = [](Strova::RAZ::Object& object, bool detach) {
            st_self->exited.push_back({Strova::Detail::WeakReference<Strova::RAZ::Object>(object), detach});
        };
    }
    ~FakeAnimation()
    {
        // The hooks go first, since they follow st_self without a check.
        Strova::RAZ::Detail::AnimationHooks::st_hooks = {};
        st_self = nullptr;
    }
    FakeAnimation(const FakeAnimation&) = delete;
    FakeAnimation& operator=(const FakeAnimation&) = delete;

    // Ends every running transition by showing its target.
    void FinishAll()
    {
        for (Played& p : played)
            if (!p.removed && p.object.IsAlive())
            {
                // Keeps a second FinishAll from showing this target again.
                p.removed = true;
                p.object->ShowStyle(*p.target);
            }
    }

    // Ends every recorded exit: the widgets asked to detach leave their parents.
    void FinishExits()
    {
        // Exits recorded with detach false are just dropped.
        for (auto& e : exited)
            if (e.second && e.first.IsAlive()) e.first->Detach();
        exited.clear();
    }

    std::vector<Played> played;
    std::vector<std::pair<Strova::Detail::WeakReference<Strova::RAZ::Object>, Strova::u8>> entered;
    std::vector<std::pair<Strova::Detail::WeakReference<Strova::RAZ::Object>, bool>> exited;

private:
    // Marks records and erases none, so played keeps the whole history.
    static void Remove(Strova::RAZ::Object& object)
    {
        for (Played& p : st_self->played)
            if (p.object.Get() == &object) p.removed = true;
    }
    static inline FakeAnimation* st_self = nullptr;
};
} // namespace Testing
