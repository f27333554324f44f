/*
 * Defines the one log object shared by users of the header.
 */
#include "strova/vm/log.h"

namespace Strova::VM
{
Debug::Namespace log(ArrayViewOfType<const char>("VM"), Debug::kOutputAll);
} // namespace Strova::VM
