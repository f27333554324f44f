/*
 * Supplies what streams fall back on: an empty mapping, which sends callers to Read, and a shared
 * null file.
 */
#include "strova/system/files/file.h"

#include "strova/system/null_object.h"

#include <cstring>

namespace Strova::System
{
const ObjectClass File::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<File>::value, "System::File",
                                    Key("System::File"));

MappedBytes File::Map(u64, u64) { return {}; }

namespace Detail
{
u32 NullFile::Read(void* destination, u32 count)
{
    // Zeroed so that a caller ignoring the count sees no stale bytes.
    if (destination && count) std::memset(destination, 0, count);
    return 0;
}

namespace
{
STROVA_SYSTEM_NULL_PRIORITY NullHolder<NullFile, File> g_nullFile;
}

File& GetNullFile() { return g_nullFile.Get(); }
} // namespace Detail
} // namespace Strova::System
