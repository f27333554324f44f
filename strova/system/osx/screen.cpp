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
