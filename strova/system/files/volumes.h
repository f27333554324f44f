#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

namespace Strova::System
{
// A snapshot of the mounted volumes, hidden ones left out, read front to back.
class Volumes : public Object
{
public:
    // Stores false in flag, the mount path followed by "/" (the root gives "//") and the
    // volume's name, and moves on; at the end returns false and leaves the outputs alone.
    virtual bool GetNext(bool& flag, Array<wchar_t>& path, Array<wchar_t>& name) = 0;

    static Reference<Volumes> Create();
};
} // namespace Strova::System
