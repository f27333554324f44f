#pragma once
// Makes a group module's editor as the module views' group view factory does, for tests of the
// group view before that factory exists.
#include "app/views/group_view.h"

namespace Testing
{
inline Strova::Reference<Tessaline::GroupView> CreateGroupView(Tessaline::RootView& root, Tessaline::Engine::Module& group)
{
    return Strova::Reference<Tessaline::GroupView>(new (*Strova::Detail::kStandardAllocator) Tessaline::GroupView(root, group));
}
} // namespace Testing
