#pragma once
#include "strova/glx/window.h"

namespace Strova::RAZ::Core
{
namespace Internal
{
// One step of the hit test by the object's answer: 0 transparent, 1 takes the point with
// its children winning, 2 takes it alone, 3 ignored with its branch. True ends the search.
template <Return kReturn>
bool ParseMouseOver(Matrix& matrix, Core::Object& object, MouseOver reason, u8 flags, const Point& point,
                    Core::Object*& result);

using MouseOverFunction = bool (*)(Matrix&, Core::Object&, MouseOver, u8, const Point&, Core::Object*&);
extern const MouseOverFunction kMouseOverFns[4];
} // namespace Internal

// The object under the point among the descendants of `from` (never `from` itself); the
// matrix maps from's parent's coordinates to the point's space and is unchanged afterwards.
Core::Object* FindMouseOver(Core::Object& from, Matrix& matrix, MouseOver reason, u8 flags, const Point& point);
} // namespace Strova::RAZ::Core
