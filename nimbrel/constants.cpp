/*
 * Defines the shared diagnostics channel, created with all outputs on.
 */
#include "nimbrel/constants.h"

namespace Nimbrel
{
Debug::Namespace log(ArrayViewOfType<const char>("Nimbrel"), Debug::kOutputAll);
} // namespace Nimbrel
