#pragma once
#include "strova/glx/point.h"

namespace Strova::RAZ
{
// Whether a drag offset since the press has gone far enough to start a drag.
bool IsInitiatingDrag(const Point& offset, float threshold);
} // namespace Strova::RAZ
