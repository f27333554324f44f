#include "strova/file/log.h"

namespace Strova::File
{
Debug::Namespace log(ArrayViewOfType<const char>("File"), Debug::kOutputAll);
} // namespace Strova::File
