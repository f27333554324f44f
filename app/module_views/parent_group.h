#pragma once
// The group a module view's module is in now, for views that name what feeds their module.
#include "engine/groups/group.h"
#include "strova/file/property_set.h"

#include <optional>

namespace Tessaline
{
// "Expand" moves a module up into the parent group while its view stays open: the group it
// was in may be gone, and a new one may take its place in memory (its signal then has detached
// the listener). Sets `group` to the module's group now and listens to it with `onChange`.
template <class Fn>
void FollowParentGroup(const Zove::Module& module, Engine::Group*& group,
                       std::optional<Strova::File::PropertySet::Listener>& listener, Fn onChange)
{
    auto* now = dynamic_cast<Engine::Group*>(module.GetParentModule());
    if (now == group && listener && listener->GetList()) return;
    listener.reset();
    group = now;
    if (group) listener.emplace(group->GetMetaData().GetSignal(), onChange);
}
} // namespace Tessaline
