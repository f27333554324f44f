#pragma once
#include "strova/core/array.h"

namespace Strova::System
{
// Opens a web address (text beginning with "http") in the browser, anything else as a
// document with its default application; true when the desktop accepted it.
bool Launch(ArrayViewOfType<const wchar_t> target);

// Shows nothing on this platform and returns 0.
u32 ShowMessageBox(u32 kind, ArrayViewOfType<const wchar_t> title,
                   ArrayViewOfType<const Array<wchar_t>> lines, u32 buttons);

// Modal dialogs, main thread only. Each returns empty text when cancelled. File types are
// extensions without the dot; an empty list allows every type.
Array<wchar_t> GetSavePath(ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const wchar_t> fileType,
                           ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> fileName);
Array<wchar_t> GetOpenPath(ArrayViewOfType<const wchar_t> title,
                           ArrayViewOfType<const Array<wchar_t>> fileTypes,
                           ArrayViewOfType<const wchar_t> folder, ArrayViewOfType<const wchar_t> fileName);
// The chosen folder followed by "/".
Array<wchar_t> GetFolder(ArrayViewOfType<const wchar_t> title, ArrayViewOfType<const wchar_t> folder,
                         bool mayCreateFolders);
} // namespace Strova::System
