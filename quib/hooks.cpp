/*
 * Hands out one shared table per hook set, built on first use.
 */
#include "quib/hooks.h"

namespace Quib
{
ToolkitHooks& GetToolkitHooks()
{
    static ToolkitHooks hooks;
    return hooks;
}

IdeHooks& GetIdeHooks()
{
    static IdeHooks hooks;
    return hooks;
}
} // namespace Quib
