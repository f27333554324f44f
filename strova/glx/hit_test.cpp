/*
 * Finds the object under a point by walking the tree from the topmost child down. Each child whose
 * rectangle holds the point is asked for an answer, which selects the step to take next through a
 * table. Those steps call Descend again for the child's own children, and the first success stops
 * the search at every level.
 */
#include "strova/glx/hit_test.h"

#include "strova/glx/library.h"

namespace Strova::RAZ::Core
{
namespace Internal
{
namespace
{
// Descends into the object: its children from the last (drawn on top) to the first.
bool Descend(Matrix& matrix, Core::Object& object, MouseOver reason, u8 flags, const Point& point,
             Core::Object*& result, bool takes)
{
    const Point savedOffset = matrix.offset;
    const Scale savedScale = matrix.scale;
    const float savedOpacity = matrix.opacity;
    // With matrix offset 10 and scale 2, an object at position 5 gets offset 20. The offset must
    // be computed before the scale takes in the object's own.
    matrix.offset = Point(object.position.x * matrix.scale.x + matrix.offset.x,
                          object.position.y * matrix.scale.y + matrix.offset.y);
    matrix.scale = Scale(matrix.scale.x * object.scale.x, matrix.scale.y * object.scale.y);
    // Set before the children are visited, so that a child that takes the point overwrites it.
    if (takes) result = &object;
    bool over = false;
    if (object.firstChild)
    {
        const Point local((point.x - matrix.offset.x) / matrix.scale.x, (point.y - matrix.offset.y) / matrix.scale.y);
        for (Core::Object* child = object.lastChild; child; child = child->previousSibling)
        {
            const float cx = (local.x - child->position.x) / child->scale.x;
            const float cy = (local.y - child->position.y) / child->scale.y;
            // Right and bottom edges are outside. The negated test also rejects the NaN that a
            // zero scale can produce.
            if (!(cx >= 0.0f && cx < child->size.width && cy >= 0.0f && cy < child->size.height)) continue;
            const Return answer = child->OnMouseOver(reason, flags);
            // The mask keeps the index within the table's four entries.
            if (kMouseOverFns[answer & 3](matrix, *child, reason, flags, point, result))
            {
                over = true;
                break;
            }
        }
    }
    matrix.offset = savedOffset;
    matrix.scale = savedScale;
    matrix.opacity = savedOpacity;
    return takes || over;
}
} // namespace

template <>
bool ParseMouseOver<0>(Matrix& matrix, Core::Object& object, MouseOver reason, u8 flags, const Point& point,
                       Core::Object*& result)
{
    return Descend(matrix, object, reason, flags, point, result, false);
}
template <>
bool ParseMouseOver<1>(Matrix& matrix, Core::Object& object, MouseOver reason, u8 flags, const Point& point,
                       Core::Object*& result)
{
    return Descend(matrix, object, reason, flags, point, result, true);
}
template <> bool ParseMouseOver<2>(Matrix&, Core::Object& object, MouseOver, u8, const Point&, Core::Object*& result)
{
    result = &object;
    return true;
}
template <> bool ParseMouseOver<3>(Matrix&, Core::Object&, MouseOver, u8, const Point&, Core::Object*&)
{
    return false;
}

const MouseOverFunction kMouseOverFns[4] = {&ParseMouseOver<0>, &ParseMouseOver<1>, &ParseMouseOver<2>,
                                            &ParseMouseOver<3>};
} // namespace Internal

Core::Object* FindMouseOver(Core::Object& from, Matrix& matrix, MouseOver reason, u8 flags, const Point& point)
{
    // Callers get this null instance when nothing takes the point.
    Core::Object* result = Strova::Detail::NullInstance<RAZ::Object>::instance;
    Internal::ParseMouseOver<0>(matrix, from, reason, flags, point, result);
    return result;
}
} // namespace Strova::RAZ::Core
