#include "platform/startup/startup.h"

#include "platform/audio/audio.h"
#include "platform/panels/panels.h"
#include "platform/runloop/application.h"

#include <cstdlib>

namespace Platform::Startup
{
Backends ChooseBackends(bool headless)
{
    const char* display = std::getenv(kDisplayVariable);
    return headless || !display || !*display ? Backends::kHeadless : Backends::kDesktop;
}

bool SelectBackends(Backends backends, std::string& error)
{
    const bool desktop = backends == Backends::kDesktop;
    // The run loop first: it is the only choice that can fail. Windows and screens follow
    // its X connection.
    if (!Runloop::SelectBackend(desktop ? Runloop::Backend::kX11 : Runloop::Backend::kHeadless, "", error))
        return false;
    Audio::SelectBackend(desktop ? Audio::Backend::kAlsa : Audio::Backend::kHeadless);
    Panels::SelectBackend(desktop ? Panels::Choice::kDesktop : Panels::Choice::kHeadless);
    return true;
}
} // namespace Platform::Startup
