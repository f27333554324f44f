#pragma once
#include "strova/core/array.h"

namespace Strova::System
{
// Path operations. Each reports failure by its result and logs nothing.

// Makes the last component only (0777 less the process mask); false when it exists or its
// parent is missing.
bool CreateDirectory(ArrayViewOfType<const wchar_t> path);
bool Exists(ArrayViewOfType<const wchar_t> path);
// Links are followed.
bool IsFolder(ArrayViewOfType<const wchar_t> path);
// Sets the access and modification times, in seconds since 1970.
bool SetFileTime(ArrayViewOfType<const wchar_t> path, u64 seconds);
// Stores the modification time in seconds since 1970; on failure leaves it alone.
bool GetFileTime(ArrayViewOfType<const wchar_t> path, u64& seconds);
// Moves a file or folder, also to another file system; never replaces an existing entry.
bool Rename(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to);
// Removes an empty folder, a link, or a file that no stream holds under a lock.
bool Delete(ArrayViewOfType<const wchar_t> path);
void SetCurrentDirectory(ArrayViewOfType<const wchar_t> path);
} // namespace Strova::System
