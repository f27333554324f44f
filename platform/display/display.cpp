/*
 * Keeps the backend in use, the list of callbacks told about screen changes, and the conversion
 * from X pixels to screens in points. GetBackend and SetBackend both go through one lazily created
 * choice between XRandR and headless. A backend gathers monitors and resource text, then uses
 * ScaleFromResources and ToScreens, which keep no state, to build its answer.
 */
#include "platform/display/display.h"

#include "platform/runloop/backend_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace Platform::Display
{
std::unique_ptr<Backend> CreateXRandR(Runloop::XConnection& x);

void Backend::AddReconfigurationCallback(ReconfigurationCallback callback, void* userData)
{
    m_callbacks.push_back({callback, userData});
}

void Backend::RemoveReconfigurationCallback(ReconfigurationCallback callback, void* userData)
{
    std::erase_if(m_callbacks,
                  [&](const Entry& e) { return e.callback == callback && e.userData == userData; });
}

void Backend::NotifyReconfiguration(std::uint32_t display, std::uint32_t flags)
{
    // Iterates over a copy, so a callback may add or remove entries without invalidating the loop.
    // An entry removed during the round is still called in that round.
    std::vector<Entry> callbacks = m_callbacks;
    for (const Entry& e : callbacks)
        e.callback(display, flags, e.userData);
}

namespace
{
std::unique_ptr<Backend> CreateHeadless() { return std::make_unique<Headless>(); }

Runloop::BackendChoice<Backend>& GetChoice()
{
    // Allocated once and never deleted, so the choice stays usable while static objects are being
    // destroyed.
    static auto* choice = new Runloop::BackendChoice<Backend>(CreateXRandR, CreateHeadless);
    return *choice;
}
} // namespace

Backend& GetBackend() { return GetChoice().Get(); }

void SetBackend(Backend* backend) { GetChoice().Install(backend); }

double ScaleFromResources(std::string_view resources)
{
    constexpr std::string_view kName = "Xft.dpi:";
    std::size_t at = 0;
    while ((at = resources.find(kName, at)) != std::string_view::npos)
    {
        // Only a whole line's name counts, not "MyApp.Xft.dpi:".
        if (at == 0 || resources[at - 1] == '\n')
        {
            // strtod needs a terminated string, which a view does not promise, so at most 32
            // characters are copied.
            std::string value(resources.substr(at + kName.size(), 32));
            double dpi = std::strtod(value.c_str(), nullptr);
            // Infinity would make every width 0.
            if (std::isfinite(dpi) && dpi > 0) return std::max(1.0, std::floor(dpi / 96.0 + 1e-9));
            // The first whole-line entry decides, even when its value is unusable; later entries
            // are not tried.
            return 1;
        }
        at += kName.size();
    }
    return 1;
}

std::vector<Screen> ToScreens(const std::vector<Monitor>& monitors, double scale)
{
    std::vector<Screen> screens;
    if (monitors.empty()) return screens;
    const Monitor& main = monitors.front();
    double mainBottom = main.y + main.height;
    for (const Monitor& m : monitors)
    {
        Screen s;
        s.x = (m.x - main.x) / scale;
        // Turns y from down to up: with a main screen 1080 high at 0, a 1024 high monitor at 0
        // gets 1080 - 1024 = 56.
        s.y = (mainBottom - (m.y + m.height)) / scale;
        s.width = m.width / scale;
        s.height = m.height / scale;
        s.backingScaleFactor = scale;
        screens.push_back(s);
    }
    return screens;
}
} // namespace Platform::Display
