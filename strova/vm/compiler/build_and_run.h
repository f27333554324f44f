#pragma once
#include "strova/core/reference.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/context.h"

namespace Strova::VM::Detail
{
// Compiles the file, makes a context on the executable holding the client (a property under
// the client's type index and key 5381) and runs the global code. A script that fails to
// compile gives the library's null context instead (its errors have gone to the client); one
// whose global code aborts gives its context, whose success flag is then clear. The caller
// holds the reference; the null context belongs to the library, so keep the library while
// holding it.
Reference<Context> BuildAndRunImpl(ArrayViewOfType<const wchar_t> path, Compiler& compiler,
                                   TBindings& environment, IDE::Client& client);
} // namespace Strova::VM::Detail
