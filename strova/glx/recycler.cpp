/*
 * Passes entering and leaving objects to optional animation hooks; without an exit hook, a
 * requested detach happens at once.
 */
#include "strova/glx/recycler.h"

#include "strova/glx/animation_hooks.h"

namespace Strova::RAZ
{
void Enter(RAZ::Object& object, u8 flags)
{
    if (auto enter = Detail::AnimationHooks::st_hooks.enter) enter(object, flags);
}

void Exit(RAZ::Object& object, bool detach)
{
    if (auto exit = Detail::AnimationHooks::st_hooks.exit)
        exit(object, detach);
    else if (detach)
        object.Detach();
}
} // namespace Strova::RAZ
