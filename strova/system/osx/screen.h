#pragma once
#include "strova/system/osx/window.h"

#include <vector>

namespace Strova::System
{
// Set by the renderer: high-density output was asked for and every screen can show it.
extern bool g_enableretina;

u32 GetNumScreen();
// A screen's frame in points with the origin at the bottom left of the main screen, cut to
// whole numbers; an index past the last screen gives the zero rectangle.
Rect<int> GetScreen(u32 index);
// The screens' frames in window coordinates (from the top left of the main screen, y
// downwards), the main screen first; screens without area are left out.
std::vector<Rect<int>> GetScreensFromTop();
// The rectangle moved onto the screen that shows most of it (else the first one), wholly where
// it fits, else with its top-left corner on it; `shrink` also makes it no larger than that
// screen. Without screens it stays as it is.
Rect<float> FitToScreens(Rect<float> rect, bool shrink, const std::vector<Rect<int>>& screens);
// The smallest backing scale factor of the screens while high-density output is on, else 1.
s32 GetMaxDpiFactor();
} // namespace Strova::System
