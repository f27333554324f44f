#pragma once
#include "strova/vm/compiler/ide_client.h"

namespace Strova::IDE
{
// The registry's storage, valid as an address from static initialisation on; use it only
// while Global::IsEnabled() is true.
extern Global* global;

namespace Detail
{
// The registry's empty error record ("no error"); the registry must exist.
const ErrorRecord& GetEmptyError();
} // namespace Detail
} // namespace Strova::IDE
