#pragma once
#include "strova/core/array.h"
#include "strova/vm/context.h"

namespace Strova::GLXVM
{
// Whether a script of the context may read the file it names for the toolkit (style sheets,
// layouts, bitmaps): embedded resources (":") always; other files only below the content
// folder its context is confined to (the host link's `contentFolder`) and below `folder` when
// one is given (the environment's file bindings), links resolved. A confined reader refuses
// a path that is not absolute: the resource pool would look for it along its own locators.
bool MayRead(const VM::Context* context, ArrayViewOfType<const wchar_t> path, ArrayViewOfType<const wchar_t> folder = {});
} // namespace Strova::GLXVM
