#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// The screens of the machine, as the application object keeps them.
struct _XDisplay;

namespace Platform::Display
{
// A screen's frame in points, with the origin at the bottom left of the main screen and y
// growing upwards, and the number of pixels per point.
struct Screen
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double backingScaleFactor = 1;

    friend bool operator==(const Screen&, const Screen&) = default;
};

using ReconfigurationCallback = void (*)(std::uint32_t display, std::uint32_t flags, void* userData);

class Backend
{
public:
    virtual ~Backend() = default;
    // The main screen first.
    virtual std::vector<Screen> GetScreens() = 0;

    // Called on the main thread after the set of screens or their sizes changed.
    void AddReconfigurationCallback(ReconfigurationCallback callback, void* userData);
    void RemoveReconfigurationCallback(ReconfigurationCallback callback, void* userData);

protected:
    void NotifyReconfiguration(std::uint32_t display, std::uint32_t flags);

private:
    struct Entry
    {
        ReconfigurationCallback callback;
        void* userData;
    };
    std::vector<Entry> m_callbacks;
};

// The backend chosen at start-up: XRandR when the run loop has an X connection, else one
// fixed screen; a test may install its own.
Backend& GetBackend();
// Null restores the start-up choice.
void SetBackend(Backend* backend);

// Headless: one 1920 x 1080 screen at 1 pixel per point.
class Headless final : public Backend
{
public:
    std::vector<Screen> GetScreens() override { return {Screen{0, 0, 1920, 1080, 1}}; }
};

// Screens a test describes; Reconfigure tells the callbacks as the system would.
class Fake final : public Backend
{
public:
    std::vector<Screen> GetScreens() override { return screens; }
    void Reconfigure(std::vector<Screen> now)
    {
        screens = std::move(now);
        NotifyReconfiguration(0, 0);
    }

    std::vector<Screen> screens = {Screen{0, 0, 1440, 900, 1}};
};

// X11 has no per-monitor scale; desktops publish one for all screens as Xft.dpi in the
// root window's resources (96 per point). Whole factors only, at least 1.
double ScaleFromResources(std::string_view resources);

// X monitors (top-left origin, pixels, the primary one first) to screens.
struct Monitor
{
    int x, y, width, height;
};
std::vector<Screen> ToScreens(const std::vector<Monitor>& monitors, double scale);

// Whether the server's RandR lists monitors (1.5 or later). Without it the X screen is the
// one screen.
bool HasMonitorList(_XDisplay* display);
} // namespace Platform::Display
