#pragma once
// The editor of a group module, standing on the root (or player) view it was registered with.
// Main thread.
#include "strova/core/object.h"

namespace Tessaline
{
namespace Engine
{
class Module;
}

// A new group view (held by the caller); the null object when the view is no root view.
Strova::Object& CreateGroupView(Strova::Object& rootView, Engine::Module& group);
} // namespace Tessaline
