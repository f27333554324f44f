#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
class Library;

// Script handlers of RAZ messages ("opSet" with a handler function, "ClearEventHandler"),
// the typed translations of the toolkit's messages and "CreateListener" in the namespace
// space. Handler records and listeners are tracked by the context that made them: when it
// ends they let go of their function and stay silent. RAZ::Object and Dynamic must be bound.
void BindMessages(VM::TBindings& environment, u32 space);

// Fills the library's message-wrapper table when it is empty.
void FillWrapperTable(Library& library);
} // namespace Strova::GLXVM
