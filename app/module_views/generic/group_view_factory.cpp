/*
 * Builds a group view on a root view checked by dynamic_cast; any other object yields the shared
 * null object instead.
 */
#include "app/module_views/generic/group_view_factory.h"

#include "app/views/group_view.h"
#include "app/views/root_view.h"

namespace Tessaline
{
Strova::Object& CreateGroupView(Strova::Object& rootView, Engine::Module& group)
{
    auto* root = dynamic_cast<RootView*>(&rootView);
    if (!root) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) GroupView(*root, group);
}
} // namespace Tessaline
