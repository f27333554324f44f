#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
// The type "Style" of the namespace: creation, "opCreate" from a Dynamic (script arrays of
// Float32 and String and single numbers stored in their native forms), navigation and
// foreach, "SetID", "GetID", "SetParent", "Detach", "Clear", "BranchContains", "Refresh" and
// "opGet". Dynamic must be bound. Returns the type.
VM::Detail::Type* BindStyle(VM::TBindings& environment, u32 space);
// "RetrieveStyleSheet"(path): the desktop pool's sheet beside the calling script, else the
// null sheet.
void BindRetrieveStyleSheet(VM::TBindings& environment, u32 space);
} // namespace Strova::GLXVM
