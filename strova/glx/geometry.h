#pragma once
#include "strova/core/array.h"
#include "strova/core/colour.h"
#include "strova/core/tuple.h"
#include "strova/glx/margin.h"
#include "strova/glx/rect.h"

namespace Strova::System
{
class Graphic;
}

namespace Strova::RAZ::Detail
{
using Points = Array<Point>;
using ColourPoints = Array<Tuple<Point, Colour>>;
using PointView = ArrayViewOfType<const Point>;

enum Shape : u32
{
    kShapeRectangle = 0,
    kShapeRounded = 1,
    kShapeEllipse = 2,
    kShapePath = 3,
};

// The shape data of an outline of shape 3.
struct OutlinePath
{
    PointView points;
    bool closed = false;
};

struct Triangle
{
    Point a, b, c;
};
Triangle MakeTriangle(float x1, float y1, float x2, float y2, float x3, float y3);

// Three points (x, y) in the unit square per alignment; centre points down, as bottom does.
extern const Point kTriangles[9][3];

// The library's scratch arrays, four of each kind in turn, emptied for the taker.
Points& TakePointWorkspace();
ColourPoints& TakeColourPointWorkspace();

// Triangle lists: points 3k to 3k + 2 form triangle k; everything is appended.
void AddRectFill(Points& points, const Rect& rect);
// Radii in the order top-left, top-right, bottom-left, bottom-right.
void AddRoundedFill(Points& points, const Rect& rect, const Margin& radii, const Size& scale);
void AddEllipseFill(Points& points, const Rect& rect);
// Start and sweep in turns, clockwise on screen from the bottom point.
void AddPieFill(Points& points, const Rect& rect, float start, float sweep);
// The unit triangle of the alignment (0 to 8), mapped into the rectangle.
void AddTriangleFill(Points& points, const Rect& rect, u8 alignment);
void AddRectOutline(Points& points, const Rect& rect, const Margin& widths, const Size& scale);
void AddRoundedOutline(Points& points, const Rect& rect, const Margin& widths, const Margin& radii, const Size& scale);
void AddEllipseOutline(Points& points, const Rect& rect, float width, const Size& scale);
void AddPieOutline(Points& points, const Rect& rect, float width, float start, float sweep, const Size& scale);
void MakeFill(Points& points, Shape shape, const Rect& rect, const void* data, const Size& scale);
void MakeOutline(Points& points, Shape shape, const Rect& rect, float width, const void* data, const Size& scale);
// A triangle list made by the desktop's renderer (multisampled when smooth); not retained.
System::Graphic& Triangles(const Points& points, bool smooth);
System::Graphic& ColouredTriangles(const ColourPoints& points, bool smooth);
// A new graphic of the shape's triangles that nobody holds yet.
System::Graphic& CreateFill(Shape shape, const Rect& rect, const void* data, const Size& scale, bool smooth);
System::Graphic& CreateOutline(Shape shape, const Rect& rect, float width, const void* data, const Size& scale,
                               bool smooth);

// A two-colour rectangle: from on the left (or top) edge, to on the right (or bottom).
void AddGradient(ColourPoints& points, const Colour& from, const Colour& to, const Rect& rect, bool vertical);
void AddGradient(ColourPoints& points, const Colour& from, const Colour& to, float x0, float y0, float x1, float y1,
                 bool vertical);
// In place about the centre, by turns (clockwise on screen).
void Rotate(ArrayViewOfType<Point> points, const Point& centre, float turns);
void Rotate(ArrayViewOfType<Tuple<Point, Colour>> points, const Point& centre, float turns);

// An arc of the ellipse inscribed in the rectangle, from start over sweep radians, in steps
// of at most step: a fan of triangles (kFilled) or a row of points.
template <bool kFilled>
void MakeCircleSegment(Points& points, const Rect& rect, float start, float sweep, float step);

// A polyline stroked with mitred joints; the scaled members stroke in unscaled space.
template <bool kClosed, bool kScaled, bool kThird>
void AddPath(Points& points, PointView path, float width, const Size& scale);
void AddPath(Points& points, PointView path, bool closed, float width, const Size& scale);
void AddLine(Points& points, const Point& from, const Point& to, const Size& scale);
// Points 2 units (times the scale) apart from `from` towards `to`, rightwards or downwards.
void AddDottedLine(Points& points, const Point& from, const Point& to, const Size& scale);
// Ear clipping of a simple polygon; `indices` is the caller's scratch.
template <class P> void Triangulate(Array<int>& indices, ArrayViewOfType<const P> polygon, Array<P>& output);
void AddPolygonFill(Points& points, PointView polygon);

// The step angle of arcs on the rectangle at the library's density.
float ArcStep(const Rect& rect);
} // namespace Strova::RAZ::Detail
