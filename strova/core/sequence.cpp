#include "strova/core/sequence.h"

#include <cstdio>
#include <cstdlib>

namespace Strova::Detail
{
void FatalSequenceFull(u32 size)
{
    // The search level would run past the power-of-two table; stopping beats a wrong lookup.
    std::fprintf(stderr, "Strova: a sequence holds at most 8388608 items (adding to %u)\n", size);
    std::abort();
}
} // namespace Strova::Detail
