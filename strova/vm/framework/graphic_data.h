#pragma once
#include "strova/vm/environment.h"

namespace Strova::GLXVM
{
// The toolkit's model objects in the namespace "RAZ": "Text", "Bitmap" (from "RetrieveBitmap"),
// "Image" with its member "size", the "Colour" object form, "Grid", Array<Float32>, "Block" and
// "Value", with their constructors and methods. After BindValueTypes and BindGeometry, given
// the namespace and the "Size" type. An environment confined to a content folder by the file
// bindings, or a context confined through the host link, retrieves only bitmaps inside that
// folder or embedded (":"); any other path gives a bitmap without pixels.
void BindData(VM::TBindings& environment, u32 space, VM::Detail::Type* size);
} // namespace Strova::GLXVM
