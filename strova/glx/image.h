#pragma once
// Bitmap files into renderer canvases, shared through the desktop's resource pool, and the
// images cut from them. Thread: main thread.
#include "strova/glx/bitmap_codecs.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "strova/glx/resources.h"

namespace Strova::RAZ::Detail
{
// A new offscreen canvas (count 0) holding the decoded bytes, or the null canvas when they
// do not decode to a consistent record.
System::Canvas& OpenBitmap(BitmapBytes bytes, u32 density, bool antialias);
// The pool's canvas for the path. An entry keeps the density and sampling of its first
// retrieval, also when the pool reloads it.
System::Canvas& RetrieveBitmap(const Array<wchar_t>& path, u32 density, bool antialias);
// New images (count 0) of the whole bitmap; with bytes, those stand for the file unless the
// pool already holds the path.
Image& CreateImage(const Array<wchar_t>& path, u32 density);
Image& CreateImage(const Array<wchar_t>& path, BitmapBytes bytes, u32 density);

using ImageSet = ObjectOf<Sequence<Key, Reference<const Image, true>, StandardCompare, false>>;
} // namespace Strova::RAZ::Detail
