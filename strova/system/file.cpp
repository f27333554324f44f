#include "strova/system/file.h"

#include <cstring>

namespace Strova::System
{
const ObjectClass File::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<File>::value, "System::File",
                                    Key("System::File"));

namespace Detail
{
u32 NullFile::Read(void* destination, u32 count)
{
    if (destination && count)
        std::memset(destination, 0, count);
    return 0;
}

namespace
{
struct NullFileInit
{
    NullFileInit() { Strova::Detail::NullInstance<File>::instance = &file; }
    NullFile file;
};
NullFileInit g_nullFile;
} // namespace

File& GetNullFile()
{
    return g_nullFile.file;
}
} // namespace Detail
} // namespace Strova::System
