#pragma once
#include "strova/core/array.h"
#include "strova/glx/rect.h"

namespace Strova::RAZ::Detail
{
using Points = Array<Point>;

// Two triangles covering the rectangle.
void AddRectFill(Points& points, const Rect& rect);
// The unit triangle of the alignment (0 to 8), mapped into the rectangle.
void AddTriangleFill(Points& points, const Rect& rect, u8 alignment);
// An arc of the ellipse inscribed in the rectangle, from start over sweep radians, in steps
// of at most step: a fan of triangles (kFilled) or a row of points.
template <bool kFilled>
void MakeCircleSegment(Points& points, const Rect& rect, float start, float sweep, float step);

// Three points (x, y) in the unit square per alignment; centre points down, as bottom does.
extern const Point kTriangles[9][3];
} // namespace Strova::RAZ::Detail
