#pragma once
#include "strova/core/array.h"

// The few system calls the file utilities need beyond the platform's file operations.
namespace Strova::File::Detail
{
// Renames from over to, replacing it in one step; the folder is synced afterwards.
bool ReplaceFile(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to);
// A folder that is not a link to one.
bool IsRealFolder(ArrayViewOfType<const wchar_t> path);
// Gives target the permission bits of source, when source exists.
void CopyMode(ArrayViewOfType<const wchar_t> source, ArrayViewOfType<const wchar_t> target);
u32 GetProcessID();
} // namespace Strova::File::Detail
