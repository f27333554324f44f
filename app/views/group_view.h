#pragma once
// What the group module's editor needs beside its faces: the copy of the script template
// into the folder the user chose for a new script project. Main thread.
#include "strova/core/array.h"

namespace Tessaline
{
// Copies the source folder's tree into the destination (created when missing): sub-folders
// first, then files, each in listing order; files of the same name are replaced and a copy
// that fails does not stop the others. Either folder may be given without its trailing "/".
void CopyDirectory(Strova::ArrayViewOfType<const wchar_t> source, Strova::ArrayViewOfType<const wchar_t> destination);
} // namespace Tessaline
