#pragma once
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/string.h"

namespace Strova::SystemVM
{
// What every FileVM::Bind on one environment shares, kept by the environment: the folder and
// text constants, the pool script threads compile through, and the content folder that
// confines the file functions (empty: not confined). Natives find it through the first eight
// bytes of their record's user bytes.
class Globals : public Object
{
public:
    static const ObjectClass kObjectType;
    Globals() { m_class = &kObjectType; }

    Reference<VM::String> strings[7];
    Reference<File::ResourcePool> pool;
    Array<wchar_t> content;
};
} // namespace Strova::SystemVM
