#pragma once
#include "strova/core/array.h"

namespace Quib
{
using namespace Strova;

// The settings file holds the login token: it is readable by the user alone (0600), and a
// new content goes to a file beside the old one that is synced and then renamed over it,
// so a failed write (disk full, a size limit) keeps the old file. False on any failure.
bool WritePrivateFile(ArrayViewOfType<const wchar_t> path, ArrayViewOfType<const u8> bytes);
// Removes what writes of processes that were killed midway left beside the path.
void RemoveStalePrivateFiles(ArrayViewOfType<const wchar_t> path);
} // namespace Quib
