#pragma once
#include "strova/system/osx/window.h"

namespace Strova::System
{
// Set by the renderer: high-density output was asked for and every screen can show it.
extern bool g_enableretina;

u32 GetNumScreen();
// A screen's frame in points with the origin at the bottom left of the main screen, cut to
// whole numbers; an index past the last screen gives the zero rectangle.
Rect<int> GetScreen(u32 index);
// The smallest backing scale factor of the screens while high-density output is on, else 1.
s32 GetMaxDpiFactor();
} // namespace Strova::System
