#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
// The type "Animation" of the namespace, Array<Animation>, "CreateAnimation" (the toolkit's
// stock scenes from a Dynamic of parameters), the constructor of script-defined animations
// from three step functions, and the method "Play". Dynamic and Fn(void) must exist; the third
// argument is not read.
void BindAnimation(VM::TBindings& environment, u32 space, const VM::Detail::Type* unused = nullptr);
} // namespace Strova::GLXVM
