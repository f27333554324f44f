#pragma once
#include <string>

namespace Platform::Startup
{
enum class Backends
{
    // The run loop, windows and screens on X, ALSA's devices beside the Null Device, and
    // the desktop's dialogs.
    kDesktop,
    // The run loop without X, offscreen windows, one fixed screen, the Null Device alone,
    // and dialogs that answer "cancel".
    kHeadless,
};

// The environment variable that names the X display; the only one the choice reads.
inline constexpr const char* kDisplayVariable = "DISPLAY";

// Headless when asked for, or when the environment names no display.
Backends ChooseBackends(bool headless);

// Picks every stand-in's backend together. Call it once, before the first library is
// acquired; later choices would not reach the stand-ins already in use. For kDesktop it
// opens the display named by $DISPLAY and answers false, with the reason in `error`, when
// that fails; nothing is changed then.
bool SelectBackends(Backends backends, std::string& error);
} // namespace Platform::Startup
