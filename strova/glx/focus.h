#pragma once
#include "strova/glx/object.h"

namespace Strova::RAZ::Detail
{
// A widget holding true under this flag is a stop of its container's focus cycle.
inline constexpr Key kWantsFocusFlag{"WantsFocus"};
inline constexpr Key kCycleFocus{"CycleFocus"};

// Tab and Shift+Tab inside the container move the focus between its stops, round.
void EnableFocusCycle(RAZ::Object& container);

// Whether the pointer is over the widget or one of its descendants.
bool HasMouseOver(const RAZ::Object& object);
// The first child, in child order, whose stored rectangle holds p (the widget's coordinates).
RAZ::Object* GetChildAtPoint(RAZ::Object& object, const Point& p, RAZ::Object* fallback);
// Inner points and edges of a triangle wound clockwise on a y-down screen.
bool InsideTriangle(const Point& a, const Point& b, const Point& c, const Point& p);
} // namespace Strova::RAZ::Detail
