#pragma once
#include "strova/glx/image.h"

namespace Strova::Data
{
class Dynamic;
}

namespace Strova::RAZ::Detail
{
// The set an @Bitmap block describes; the null set when its file is missing or empty.
// Thread: main thread.
Reference<ImageSet> CreateImageSet(const Data::Dynamic& block);
} // namespace Strova::RAZ::Detail
