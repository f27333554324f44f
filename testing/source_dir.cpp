/*
 * Reads the environment at each call; an empty variable counts as unset.
 */
#include "testing/source_dir.h"

#include <cstdlib>

namespace Testing
{
const char* SourceDir()
{
    const char* dir = std::getenv("TESSALINE_SOURCE_DIR");
    return dir && *dir ? dir : TESSALINE_BUILT_FROM;
}
} // namespace Testing
