/*
 * Gives the script VM its drawing kit: value types, point arrays, a graphic type, and the
 * functions that fill, colour, turn and draw those arrays. Script arrays arrive as untyped slots
 * of 8 or 24 bytes, and the code reads them in place as points or coloured points. A shape call
 * clears a toolkit workspace, lets the toolkit write its points there, then appends the result to
 * the script array in one step. BindGeometry registers the types first, because the function
 * signatures are built from them, and BindColourObjectForm follows once "Colour" exists.
 */
#include "strova/vm/framework/geometry.h"

#include "strova/glx/geometry.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/library.h"
#include "strova/glx/window.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/object_of.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Strova::GLXVM
{
namespace
{
using namespace VM::Detail;
using RAZ::Colour;
using RAZ::Margin;
using RAZ::Point;
using RAZ::Rect;
using RAZ::Size;
using ColourPoint = Tuple<Point, Colour>;
using PointArray = GenericDynamicArray<IntegralOfSize<8>>;
using ColourArray = GenericDynamicArray<IntegralOfSize<24>>;
// Coloured items are copied and reinterpreted as raw 24-byte slots, 8 bytes of point and 16 of
// colour, so padding or a wider field must stop the build.
static_assert(sizeof(ColourPoint) == 24);

// The run-time type index is the key under which C++ types are registered and looked up in the
// bindings.
template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

// A view of the script array's own storage, not a copy. It must not be used after the array has
// grown, since the items may then live elsewhere.
ArrayViewOfType<const Point> PointsOf(const PointArray& array)
{
    return ArrayViewOfType<const Point>(reinterpret_cast<const Point*>(array.start), array.size);
}

// Appends after the array's last item, under the library's growth rule.
template <class A, class T> void Append(A& array, ArrayViewOfType<const T> items)
{
    // The byte count below is taken from T while the target is addressed in slots, so the two
    // sizes must agree.
    static_assert(sizeof(typename A::Slot) == sizeof(T));
    if (items.size == 0) return;
    // The old size is where the new items go, so it is read before Expand. With 6 points held and
    // 3 added, at is 6 and 24 bytes are copied to slot 6. The start pointer is read only after
    // Expand, which may have moved the storage.
    const u32 at = array.size;
    array.Expand(nullptr, items.size);
    std::memcpy(static_cast<void*>(array.start + at), items.data, items.size * sizeof(T));
}

// The next workspace, emptied, filled by the shape and appended.
template <class F> void AppendShape(PointArray& points, F&& shape)
{
    // The shape writes here rather than into the script array, so an argument that views that same
    // array stays valid until the shape is done; only then does Append grow it.
    RAZ::Detail::Points& workspace = RAZ::Detail::TakePointWorkspace();
    workspace.SetSize(0);
    shape(workspace);
    Append(points, workspace.GetView());
}
// Same path as AppendShape, with one more step: each finished point is paired with the one colour
// before the append, so the toolkit's plain point routines serve both kinds of array.
template <class F> void AppendColoured(ColourArray& points, const Colour& colour, F&& shape)
{
    RAZ::Detail::Points& workspace = RAZ::Detail::TakePointWorkspace();
    workspace.SetSize(0);
    shape(workspace);
    Array<ColourPoint> coloured;
    // The items are left unset here, which holds only because the loop below writes each index up
    // to the same size.
    coloured.SetSizeForOverwrite(workspace.GetSize());
    for (u32 i = 0; i < workspace.GetSize(); ++i)
        coloured[i] = ColourPoint(workspace[i], colour);
    Append(points, coloured.GetView());
}

// The scale (1, 1).
const Size kScale{RAZ::kNormal.x, RAZ::kNormal.y};
// One thickness for all four sides, for callers that take a single number where the toolkit wants
// a margin.
Margin Even(float t) { return Margin(t, t, t, t); }
// A closed outline of fewer than three points has no joins to make: nothing.
void ClosedPath(RAZ::Detail::Points& w, ArrayViewOfType<const Point> path, float width)
{
    if (path.size >= 3) RAZ::Detail::AddPath(w, path, true, width, kScale);
}

// Alignments above 8 read as 8, so the nine-entry table is never read past.
Point AlignFactor(u8 alignment) { return RAZ::Detail::kAlignOrigin[std::min<u8>(alignment, 8)]; }

// The toolkit is handed a separate container filled from the view, so the script's array is
// neither passed on nor changed by making a graphic.
System::Graphic* Primitives(ArrayViewOfType<const Point> points)
{
    RAZ::Detail::Points copy;
    copy.Push(points);
    return &RAZ::Detail::Triangles(copy, true);
}

// Rows 1 and 2: the desktop renderer's triangle list of a copy of the items.
System::Graphic* CreateGraphic(PointArray& points) { return Primitives(PointsOf(points)); }
// The coloured twin of CreateGraphic. The 24-byte slots are read as ColourPoint, which the size
// assertion at the top permits.
System::Graphic* CreateColourGraphic(ColourArray& points)
{
    RAZ::Detail::ColourPoints copy;
    copy.Push(ArrayViewOfType<const ColourPoint>(reinterpret_cast<const ColourPoint*>(points.start), points.size));
    return &RAZ::Detail::ColouredTriangles(copy, true);
}

// Moves the origin in by left and top and takes both opposite margins off the size. A rectangle at
// (10, 10) of 100 x 50 with margins of 5 becomes (15, 15) of 90 x 40. Nothing is clamped: a width
// of 8 with the same margins gives -2.
Rect Indent(const Rect& rect, const Margin& margin)
{
    return Rect(rect.origin.x + margin.left, rect.origin.y + margin.top, rect.size.width - (margin.left + margin.right),
                rect.size.height - (margin.top + margin.bottom));
}
// Places a box of the given size inside the rectangle by sharing out the space left over. With a
// factor of 0.5, a width of 20 in a width of 100 starts 40 in. A box larger than the rectangle has
// negative space left and overhangs it.
Rect Align(const Rect& rect, const Size& size, u8 alignment)
{
    const Point f = AlignFactor(alignment);
    return Rect(rect.origin.x + (rect.size.width - size.width) * f.x, rect.origin.y + (rect.size.height - size.height) * f.y,
                size.width, size.height);
}
// Uses the same factors as Align, but on the full size: it gives the anchor point itself, as Align
// would for a box of size zero.
Point GetPoint(const Rect& rect, u8 alignment)
{
    const Point f = AlignFactor(alignment);
    return Point(rect.origin.x + rect.size.width * f.x, rect.origin.y + rect.size.height * f.y);
}

// Scripts pass the thickness before the rectangle and the toolkit takes it after, so the wrappers
// for outlines swap the two. Keep the script order in step with the lists in BindGeometry.
void AddRectOutline(PointArray& p, const Margin& t, const Rect& r)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddRectOutline(w, r, t, kScale); });
}
void AddRectFill(PointArray& p, const Rect& r) { AppendShape(p, [&](auto& w) { RAZ::Detail::AddRectFill(w, r); }); }
// The last margin carries the four corner radii, not distances. It has the same type as the
// thickness, so the compiler won't catch a mix-up of the two.
void AddRoundedOutline(PointArray& p, const Margin& t, const Rect& r, const Margin& radii)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddRoundedOutline(w, r, t, radii, kScale); });
}
void AddRoundedFill(PointArray& p, const Rect& r, const Margin& radii)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddRoundedFill(w, r, radii, kScale); });
}
void AddEllipseOutline(PointArray& p, float t, const Rect& r)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddEllipseOutline(w, r, t, kScale); });
}
void AddEllipseFill(PointArray& p, const Rect& r) { AppendShape(p, [&](auto& w) { RAZ::Detail::AddEllipseFill(w, r); }); }
// The start and range go to the toolkit as the script gave them, with no wrapping or clamping
// here.
void AddPieOutline(PointArray& p, float t, const Rect& r, float start, float range)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddPieOutline(w, r, t, start, range, kScale); });
}
void AddPieFill(PointArray& p, const Rect& r, float start, float range)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddPieFill(w, r, start, range); });
}
// The polygon may be the very array being appended to: its points are read into the workspace
// before that array grows.
void AddPolygonFill(PointArray& p, PointArray& polygon)
{
    AppendShape(p, [&](auto& w) { RAZ::Detail::AddPolygonFill(w, PointsOf(polygon)); });
}
// Any nonzero flag closes the path. Closed paths go through ClosedPath and its minimum of three
// points; open ones reach the toolkit whatever their length.
void AddPath(PointArray& p, float width, u8 closed, PointArray& path)
{
    AppendShape(p, [&](auto& w) {
        if (closed)
            ClosedPath(w, PointsOf(path), width);
        else
            RAZ::Detail::AddPath(w, PointsOf(path), false, width, kScale);
    });
}

// Unlike the plain version, which takes a margin, this takes one number and uses it on all four
// sides.
void AddColourRectOutline(ColourArray& p, const Colour& c, float t, const Rect& r)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddRectOutline(w, r, Even(t), kScale); });
}
void AddColourRectFill(ColourArray& p, const Colour& c, const Rect& r)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddRectFill(w, r); });
}
// Here the thickness is a margin again, so sides may differ, while the coloured rectangle,
// ellipse, pie and polygon outlines take a single number.
void AddColourRoundedOutline(ColourArray& p, const Colour& c, const Margin& t, const Rect& r, const Margin& radii)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddRoundedOutline(w, r, t, radii, kScale); });
}
void AddColourRoundedFill(ColourArray& p, const Colour& c, const Rect& r, const Margin& radii)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddRoundedFill(w, r, radii, kScale); });
}
void AddColourEllipseOutline(ColourArray& p, const Colour& c, float t, const Rect& r)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddEllipseOutline(w, r, t, kScale); });
}
void AddColourEllipseFill(ColourArray& p, const Colour& c, const Rect& r)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddEllipseFill(w, r); });
}
void AddColourPieOutline(ColourArray& p, const Colour& c, float t, const Rect& r, float start, float range)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddPieOutline(w, r, t, start, range, kScale); });
}
void AddColourPieFill(ColourArray& p, const Colour& c, const Rect& r, float start, float range)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddPieFill(w, r, start, range); });
}
// A polygon outline is a closed path, so fewer than three points append nothing.
void AddColourPolygonOutline(ColourArray& p, const Colour& c, float t, PointArray& polygon)
{
    AppendColoured(p, c, [&](auto& w) { ClosedPath(w, PointsOf(polygon), t); });
}
void AddColourPolygonFill(ColourArray& p, const Colour& c, PointArray& polygon)
{
    AppendColoured(p, c, [&](auto& w) { RAZ::Detail::AddPolygonFill(w, PointsOf(polygon)); });
}
// No shape is made: the source points pass through the workspace unchanged and come out paired
// with the colour, in the same order.
void AddColour(ColourArray& p, const Colour& c, PointArray& source)
{
    AppendColoured(p, c, [&](auto& w) { w.Push(PointsOf(source)); });
}
// The colour runs from coordinate 0 to L of the points' own space, unclamped.
void AddGradient(ColourArray& p, const Colour& from, const Colour& to, u8 axis, const Size& size, PointArray& source)
{
    // Only the lowest bit counts: 0 and 2 run along x, 1 and 3 along y.
    const bool vertical = (axis & 1) != 0;
    const float length = vertical ? size.height : size.width;
    // A length below 1 is treated as 1, which keeps a zero or negative size from dividing by zero
    // or reversing the gradient.
    const float scale = 1.0f / std::max(length, 1.0f);
    const ArrayViewOfType<const Point> points = PointsOf(source);
    Array<ColourPoint> shaded;
    for (const Point& q : points)
    {
        // With a length of 200, a point at 50 gets g = 0.25, so a channel running from 0 to 1
        // becomes 0.25. A point at 300 gets 1.5 and the channel goes on to 1.5.
        const float g = (vertical ? q.y : q.x) * scale;
        const Colour c(from.r * (1 - g) + to.r * g, from.g * (1 - g) + to.g * g, from.b * (1 - g) + to.b * g,
                       from.a * (1 - g) + to.a * g);
        shaded.Push(ColourPoint(q, c));
    }
    // The shaded points are gathered first and appended together, so the target array grows once.
    // An empty source appends nothing.
    Append(p, shaded.GetView());
}
// Works in place through a writable view: the points change and the number of items does not.
void RotatePoints(PointArray& p, const Point& centre, float turns)
{
    RAZ::Detail::Rotate(ArrayViewOfType<Point>(reinterpret_cast<Point*>(p.start), p.size), centre, turns);
}
// The view's element type selects the toolkit's version for coloured points, which steps over 24
// bytes per item rather than 8.
void RotateColourPoints(ColourArray& p, const Point& centre, float turns)
{
    RAZ::Detail::Rotate(ArrayViewOfType<ColourPoint>(reinterpret_cast<ColourPoint*>(p.start), p.size), centre, turns);
}
// Touching edges intersect; a NaN fails every comparison.
u8 Intersects(const Rect& a, const Rect& b)
{
    // Squares 10 wide at x 0 and x 10 pass, as 10 >= 10. With the second at 11 the test 10 >= 11
    // fails and the result is 0.
    return b.origin.x + b.size.width >= a.origin.x && a.origin.x + a.size.width >= b.origin.x &&
                   b.origin.y + b.size.height >= a.origin.y && a.origin.y + a.size.height >= b.origin.y
               ? 1
               : 0;
}
// Scales a byte to the range 0 to 1. The product with 255 rounds to exactly 1.0f, so a full
// channel is not a shade above or below one.
constexpr float kByte = 0.003921568859368563f;
// The four functions below share the script name "RGB" and are told apart by their number of
// arguments. With one or three there is no alpha, and the colour is opaque.
Colour RGB1(u8 grey) { return Colour(grey * kByte, grey * kByte, grey * kByte, 1.0f); }
Colour RGB2(u8 grey, u8 alpha) { return Colour(grey * kByte, grey * kByte, grey * kByte, alpha * kByte); }
Colour RGB3(u8 r, u8 g, u8 b) { return Colour(r * kByte, g * kByte, b * kByte, 1.0f); }
Colour RGBA(u8 r, u8 g, u8 b, u8 a) { return Colour(r * kByte, g * kByte, b * kByte, a * kByte); }

// Describes one field of a value type. The field is known by the hash of its name, and the offset
// is in bytes from the start of the value, so it must match the C++ layout.
Member Field(const char* name, Type* type, s16 offset)
{
    Member member;
    member.nameKey = Djb2(name);
    member.variable.type = TypeReference(type);
    member.variable.location = Variable::MakeLocation(Variable::kMember, offset);
    return member;
}

// Turns a C++ function into a script function. It keeps only a reference to the bindings, so it
// must not outlive them.
struct Registrar
{
    Bindings& b;
    u32 space;

    // Value types by reference, arrays and objects by value.
    Argument Of(Type* type) const { return type->IsObjectType() ? ByValue(type) : ByReference(type); }
    // For scalars such as float and u8, which the C++ functions take by value.
    Argument Plain(Type* type) const { return ByValue(type); }

    // Fn is a template argument, so a call wrapper is built for its exact signature. The argument
    // list is written by hand beside it and must follow Fn's parameters in order and kind. An
    // empty templ means the script function has no template arguments.
    template <auto Fn> void Add(const char* name, Type* result, std::initializer_list<Argument> arguments, u32 scope,
                                ArrayViewOfType<const Argument> templ = {})
    {
        Array<Argument> list;
        for (const Argument& a : arguments)
            list.Push(a);
        b.RegisterFunction(true, EntryOf(&FastBinder<Fn>::Call), scope, MakeView(name), ExternalFunction::kFixed,
                           ByValue(result), list.GetView(), templ);
    }
};
} // namespace

// Registers in dependency order: value types, arrays of them, the graphic, then the functions.
// Each early return keeps what was registered up to that point but adds no function, so scripts
// get either all the functions or none.
void BindGeometry(VM::TBindings& environment, u32 space)
{
    Bindings& b = environment;
    Type* point = b.GetTypeByRTTID(IndexOf<Point>());
    Type* size = b.GetTypeByRTTID(IndexOf<Size>());
    Type* rect = b.GetTypeByRTTID(IndexOf<Rect>());
    Type* margin = b.GetTypeByRTTID(IndexOf<Margin>());
    // These four come from an earlier binding step. If one is absent, nothing at all is
    // registered.
    if (!point || !size || !rect || !margin) return;
    Type* f32 = b.float32Type;
    Type* u8t = b.uint8Type;

    Array<Member> fields;
    // The offset follows from the fields already pushed: r at 0, g at 4, b at 8, a at 12. The
    // order of the names must therefore be that of the floats in the C++ colour.
    for (const char* name : {"r", "g", "b", "a"})
        fields.Push(Field(name, f32, static_cast<s16>(4 * fields.GetSize())));
    // These 16 bytes are the starting value of a script "Colour", so a new one is opaque black
    // rather than transparent.
    const Colour opaque(0, 0, 0, 1);
    Type* colour = b.RegisterValueType(IndexOf<Colour>(), space, "Colour",
                                       ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&opaque), 16), fields);
    if (!colour) return;
    Array<Member> pair;
    // The offsets restate the layout of ColourPoint: 8 bytes of point, then the colour.
    pair.Push(Field("point", point, 0));
    pair.Push(Field("colour", colour, 8));
    // A new "ColourPoint" is all zeros, so its colour has alpha 0, unlike a new "Colour" on its
    // own.
    const u8 zeros[24] = {};
    Type* colourPoint = b.RegisterValueType(IndexOf<ColourPoint>(), space, "ColourPoint", ArrayViewOfType<const u8>(zeros, 24), pair);
    if (!colourPoint) return;
    // Makes the global script template "Array" concrete for one element type. The element must
    // already be registered, which is why this runs after the value types.
    auto arrayOf = [&](Type* element) {
        Type* const list[1] = {element};
        return environment.InstantiateTemplateType(VM::MakeKey(VM::kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(list, 1));
    };
    Type* points = arrayOf(point);
    Type* coloured = arrayOf(colourPoint);
    Array<Member> none;
    // There is no create function, so a script gets a graphic from the "opCreate" functions below,
    // which need a point array.
    Type* graphic = b.RegisterObjectType(System::Graphic::kObjectType, space, "Graphic", true, false, nullptr, {}, none);
    if (!points || !coloured || !graphic) return;
    // Gives variables of this type the renderer's null graphic as their null value.
    b.SetNullObject(*graphic, System::NullGraphic::null.Get());

    Registrar r{b, space};
    // Both "opCreate" functions sit in the global scope, where many types share that name. This
    // template argument says which type they create.
    const Argument graphicTemplate[1] = {ByValue(graphic)};
    r.Add<&CreateGraphic>("opCreate", graphic, {r.Of(points)}, VM::kGlobal, graphicTemplate);
    r.Add<&CreateColourGraphic>("opCreate", graphic, {r.Of(coloured)}, VM::kGlobal, graphicTemplate);
    r.Add<&Indent>("Indent", rect, {r.Of(rect), r.Of(margin)}, space);
    r.Add<&Align>("Align", rect, {r.Of(rect), r.Of(size), r.Plain(u8t)}, space);
    r.Add<&GetPoint>("GetPoint", point, {r.Of(rect), r.Plain(u8t)}, space);
    // Plain and coloured shapes share their names. The type of the first argument, points or
    // coloured points, and the arguments after it select the function, so no two entries of a name
    // may have the same list.
    r.Add<&AddRectOutline>("AddRect", b.voidType, {r.Of(points), r.Of(margin), r.Of(rect)}, space);
    r.Add<&AddRectFill>("AddRect", b.voidType, {r.Of(points), r.Of(rect)}, space);
    r.Add<&AddRoundedOutline>("AddRoundedRect", b.voidType, {r.Of(points), r.Of(margin), r.Of(rect), r.Of(margin)}, space);
    r.Add<&AddRoundedFill>("AddRoundedRect", b.voidType, {r.Of(points), r.Of(rect), r.Of(margin)}, space);
    r.Add<&AddEllipseOutline>("AddEllipse", b.voidType, {r.Of(points), r.Plain(f32), r.Of(rect)}, space);
    r.Add<&AddEllipseFill>("AddEllipse", b.voidType, {r.Of(points), r.Of(rect)}, space);
    r.Add<&AddPieOutline>("AddPie", b.voidType, {r.Of(points), r.Plain(f32), r.Of(rect), r.Plain(f32), r.Plain(f32)}, space);
    r.Add<&AddPieFill>("AddPie", b.voidType, {r.Of(points), r.Of(rect), r.Plain(f32), r.Plain(f32)}, space);
    r.Add<&AddPolygonFill>("AddPolygon", b.voidType, {r.Of(points), r.Of(points)}, space);
    r.Add<&AddPath>("AddPath", b.voidType, {r.Of(points), r.Plain(f32), r.Plain(u8t), r.Of(points)}, space);
    r.Add<&AddColourRectOutline>("AddRect", b.voidType, {r.Of(coloured), r.Of(colour), r.Plain(f32), r.Of(rect)}, space);
    r.Add<&AddColourRectFill>("AddRect", b.voidType, {r.Of(coloured), r.Of(colour), r.Of(rect)}, space);
    r.Add<&AddColourRoundedOutline>("AddRoundedRect", b.voidType,
                                    {r.Of(coloured), r.Of(colour), r.Of(margin), r.Of(rect), r.Of(margin)}, space);
    r.Add<&AddColourRoundedFill>("AddRoundedRect", b.voidType, {r.Of(coloured), r.Of(colour), r.Of(rect), r.Of(margin)}, space);
    r.Add<&AddColourEllipseOutline>("AddEllipse", b.voidType, {r.Of(coloured), r.Of(colour), r.Plain(f32), r.Of(rect)}, space);
    r.Add<&AddColourEllipseFill>("AddEllipse", b.voidType, {r.Of(coloured), r.Of(colour), r.Of(rect)}, space);
    r.Add<&AddColourPieOutline>("AddPie", b.voidType,
                                {r.Of(coloured), r.Of(colour), r.Plain(f32), r.Of(rect), r.Plain(f32), r.Plain(f32)}, space);
    r.Add<&AddColourPieFill>("AddPie", b.voidType, {r.Of(coloured), r.Of(colour), r.Of(rect), r.Plain(f32), r.Plain(f32)},
                             space);
    r.Add<&AddColourPolygonOutline>("AddPolygon", b.voidType, {r.Of(coloured), r.Of(colour), r.Plain(f32), r.Of(points)},
                                    space);
    r.Add<&AddColourPolygonFill>("AddPolygon", b.voidType, {r.Of(coloured), r.Of(colour), r.Of(points)}, space);
    r.Add<&AddColour>("AddColour", b.voidType, {r.Of(coloured), r.Of(colour), r.Of(points)}, space);
    // The two colours are start then end, followed by the axis, the size that sets the length, and
    // the source points.
    r.Add<&AddGradient>("AddGradient", b.voidType,
                        {r.Of(coloured), r.Of(colour), r.Of(colour), r.Plain(u8t), r.Of(size), r.Of(points)}, space);
    r.Add<&RotatePoints>("ApplyRotate", b.voidType, {r.Of(points), r.Of(point), r.Plain(f32)}, space);
    r.Add<&RotateColourPoints>("ApplyRotate", b.voidType, {r.Of(coloured), r.Of(point), r.Plain(f32)}, space);
    r.Add<&Intersects>("Intersects", u8t, {r.Of(rect), r.Of(rect)}, space);
    r.Add<&RGB1>("RGB", colour, {r.Plain(u8t)}, space);
    r.Add<&RGB2>("RGB", colour, {r.Plain(u8t), r.Plain(u8t)}, space);
    r.Add<&RGB3>("RGB", colour, {r.Plain(u8t), r.Plain(u8t), r.Plain(u8t)}, space);
    r.Add<&RGBA>("RGB", colour, {r.Plain(u8t), r.Plain(u8t), r.Plain(u8t), r.Plain(u8t)}, space);
}

namespace
{
// A new form holds opaque black, as a new "Colour" does.
Object* CreateColourForm(VM::Context*, const Type&)
{
    // Allocated with the toolkit's standard allocator, not from the context, which is not used.
    return new (*Strova::Detail::kStandardAllocator) ObjectOf<Colour>(Colour(0, 0, 0, 1));
}
} // namespace

// Adds the object that wraps a "Colour". If it can't be instantiated, nothing more is done.
void BindColourObjectForm(VM::TBindings& environment)
{
    Type* box = VM::InstantiateObjectOf<Colour>(environment);
    if (!box) return;
    // Replaces the create function, so that a new object starts as opaque black.
    box->create = &CreateColourForm;
    // Built on the first call and shared by each environment bound after that. It lives until the
    // program ends, so the type can refer to it without owning it.
    static ObjectOf<Colour> s_null{Colour(0, 0, 0, 1)};
    static_cast<Bindings&>(environment).SetNullObject(*box, s_null);
}
} // namespace Strova::GLXVM
