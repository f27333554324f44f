#include "strova/core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace Strova::Detail
{
const char* DemangleTypeName(const char* mangled)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && readable) return readable;
    std::free(readable);
    return strdup(mangled);
}
} // namespace Strova::Detail
