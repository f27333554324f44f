#pragma once
// The client data of a "SoundPack" download: what the shop's confirmation stored with it.
#include "strova/core/array.h"

namespace Tessaline::Lirrow::SoundPack
{
// The pack's name and the install folder. False when either is missing, or when the folder is
// not an absolute folder path ("/" at both ends) free of NULs and "." or ".." parts: the data
// is kept with the download and read back later, and a folder of its choosing must not lead
// the copy anywhere else.
bool DecodeClientData(Strova::ArrayViewOfType<const Strova::u8> bytes, Strova::Array<wchar_t>& name,
                      Strova::Array<wchar_t>& folder);
} // namespace Tessaline::Lirrow::SoundPack
