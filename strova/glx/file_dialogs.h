#pragma once
#include "strova/data/dynamic.h"

namespace Strova::RAZ
{
// The platform's modal open, save and folder panels for widget code: the starting folder and
// default name are prepared from a suggested path, saved names get an allowed extension, and
// the renderer's context is current again afterwards. Empty results mean cancelled.
Array<wchar_t> ShowFileDialog(bool save, const Array<wchar_t>& title, ArrayViewOfType<const Array<wchar_t>> fileTypes,
                              const Array<wchar_t>& path);
Array<wchar_t> ShowFolderDialog(const Array<wchar_t>& title, const Array<wchar_t>& folder);
// As above, remembering the folder in the store under the key (16-bit code units).
Array<wchar_t> ShowFileDialog(Data::Dynamic& store, const Key& key, bool save, const Array<wchar_t>& title,
                              ArrayViewOfType<const Array<wchar_t>> fileTypes, const Array<wchar_t>& path);
Array<wchar_t> ShowFolderDialog(Data::Dynamic& store, const Key& key, const Array<wchar_t>& title,
                                const Array<wchar_t>& folder);
} // namespace Strova::RAZ
