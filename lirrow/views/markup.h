#pragma once
// Product texts ("Summary", "Description", "Specs") as RAZ objects, and the images of the
// shop's pictures. Main thread only.
#include "strova/core/array.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"

namespace Tessaline::Lirrow
{
// Replaces the container's children by the objects of the markup: a tag in angle brackets
// is a box (a plain object) holding what follows up to its closing tag; a "#tag text" line
// is a label of that text. Each object takes its parent's style's child named by the tag
// (the null style when there is none); labels of "p" wrap, all others clip. A document that
// does not read keeps the objects made before its fault.
void ParseMarkup(Strova::ArrayViewOfType<const Strova::u8> bytes, Strova::RAZ::Object& container);

// A new image (count 0) of the picture file at the path: the empty image when the file is
// missing or does not decode.
Strova::RAZ::Detail::Image& CreateImage(const Strova::Array<wchar_t>& path, Strova::u32 bitmapFlags);
} // namespace Tessaline::Lirrow
