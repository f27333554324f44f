/*
 * Reports an element count that is too large on standard error, then aborts the program without
 * returning.
 */
#include "strova/core/array.h"

#include <cstdio>
#include <cstdlib>

namespace Strova::Detail
{
void FatalArraySize(u64 count)
{
    std::fprintf(stderr, "Strova: array of %llu elements is beyond the 2^31 limit\n",
                 static_cast<unsigned long long>(count));
    std::abort();
}
} // namespace Strova::Detail
