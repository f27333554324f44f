#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"

#include <string>
#include <string_view>
#include <vector>

namespace Strova::System
{
// A snapshot of the entries directly inside one folder, taken when it is made and read
// front to back, in the order the file system gives them.
class Directory : public Object
{
public:
    // Stores whether the next entry is a folder and its name, and moves on; at the end
    // returns false and leaves both outputs alone. Links are not followed.
    virtual bool GetNext(bool& isFolder, Array<wchar_t>& name) = 0;

    // Without includeHidden, dot entries and those the folder's .hidden file names are
    // skipped. A folder that cannot be read gives an empty listing.
    static Reference<Directory> Create(ArrayViewOfType<const wchar_t> folder, bool includeHidden);
};

// Whether the folder's entries can be listed: false for a folder that is not there, that the
// user may not read, or whose path the system cannot take. Tells an unreadable folder from an
// empty one, whose listings look alike.
bool CanList(ArrayViewOfType<const wchar_t> folder);

namespace Detail
{
// The names a .hidden file lists, one a line; empty lines name nothing.
std::vector<std::string> ParseHiddenNames(std::string_view text);
} // namespace Detail
} // namespace Strova::System
