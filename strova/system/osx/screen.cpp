#include "strova/system/osx/screen.h"

#include "strova/system/osx/osx_app.h"

#include <algorithm>

namespace Strova::System
{
bool g_enableretina = false;

u32 GetNumScreen() { return static_cast<u32>(OSX::App::Acquire().GetScreens().size()); }

Rect<int> GetScreen(u32 index)
{
    const std::vector<Platform::Display::Screen>& screens = OSX::App::Acquire().GetScreens();
    if (index >= screens.size()) return {};
    const Platform::Display::Screen& s = screens[index];
    return {static_cast<int>(s.x), static_cast<int>(s.y), static_cast<int>(s.width),
            static_cast<int>(s.height)};
}

std::vector<Rect<int>> GetScreensFromTop()
{
    std::vector<Rect<int>> out;
    const u32 count = GetNumScreen();
    if (count == 0) return out;
    const int mainHeight = GetScreen(0).height;
    for (u32 i = 0; i < count; ++i)
    {
        const Rect<int> s = GetScreen(i);
        if (s.width > 0 && s.height > 0) out.push_back({s.x, mainHeight - (s.y + s.height), s.width, s.height});
    }
    return out;
}

namespace
{
float Overlap(float a, float aSize, float b, float bSize) { return std::max(0.0f, std::min(a + aSize, b + bSize) - std::max(a, b)); }
} // namespace

Rect<float> FitToScreens(Rect<float> rect, bool shrink, const std::vector<Rect<int>>& screens)
{
    if (screens.empty()) return rect;
    Rect<int> best = screens.front();
    float most = 0.0f;
    for (const Rect<int>& s : screens)
    {
        const float shown = Overlap(rect.x, rect.width, float(s.x), float(s.width)) *
                            Overlap(rect.y, rect.height, float(s.y), float(s.height));
        if (shown > most) most = shown, best = s;
    }
    if (shrink)
    {
        rect.width = std::min(rect.width, float(best.width));
        rect.height = std::min(rect.height, float(best.height));
    }
    // The top-left corner wins where the window is larger: its title and menus stay in reach.
    rect.x = std::max(std::min(rect.x, float(best.x + best.width) - rect.width), float(best.x));
    rect.y = std::max(std::min(rect.y, float(best.y + best.height) - rect.height), float(best.y));
    return rect;
}

s32 GetMaxDpiFactor() { return g_enableretina ? OSX::App::Acquire().GetSmallestBackingScale() : 1; }

namespace OSX
{
void App::OnScreenNotification(u32, u32, void* userData)
{
    auto* app = static_cast<App*>(userData);
    app->m_screens = app->m_display->GetScreens();
    app->m_smallestScale = 2;
    app->m_largestHeight = 0;
    for (const Platform::Display::Screen& s : app->m_screens)
    {
        app->m_smallestScale = std::min(app->m_smallestScale, static_cast<s32>(s.backingScaleFactor));
        app->m_largestHeight = std::max(app->m_largestHeight, static_cast<s32>(s.height));
    }
}
} // namespace OSX
} // namespace Strova::System
