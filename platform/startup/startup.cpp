#include "platform/startup/startup.h"

#include "platform/audio/audio.h"
#include "platform/runloop/application.h"
#include "platform/windowing/windowing.h"

#include <cstdlib>
#include <memory>

namespace Platform::Startup
{
namespace
{
// Never destroyed: whatever still reaches a fake during exit finds it alive.
std::unique_ptr<Fakes>& GetFakeSet()
{
    static auto* fakes = new std::unique_ptr<Fakes>;
    return *fakes;
}

void Install(Fakes* fakes)
{
    Runloop::SetMainLoop(fakes ? &fakes->loop : nullptr);
    Windowing::SetBackend(fakes ? &fakes->windows : nullptr);
    Windowing::SetClipboard(fakes ? &fakes->clipboard : nullptr);
    Display::SetBackend(fakes ? &fakes->display : nullptr);
    Audio::SetHardware(fakes ? &fakes->audio : nullptr);
    Midi::SetServices(fakes ? &fakes->midi : nullptr);
    Panels::SetBackend(fakes ? &fakes->panels : nullptr);
    Http::SetBackend(fakes ? &fakes->http : nullptr);
    Volumes::SetEnvironment(fakes ? &fakes->volumes : nullptr);
}
} // namespace

Backends ChooseBackends(bool headless)
{
    const char* display = std::getenv(kDisplayVariable);
    return headless || !display || !*display ? Backends::kHeadless : Backends::kDesktop;
}

bool SelectBackends(Backends backends, std::string& error)
{
    const bool desktop = backends == Backends::kDesktop;
    // The run loop first: it is the only choice that can fail. Windows and screens follow
    // its X connection. A fake choice keeps a headless loop it already has.
    if (backends != Backends::kFake || Runloop::GetSelectedBackend() != Runloop::Backend::kHeadless)
    {
        if (!Runloop::SelectBackend(desktop ? Runloop::Backend::kX11 : Runloop::Backend::kHeadless, "", error))
            return false;
    }
    Audio::SelectBackend(desktop ? Audio::Backend::kAlsa : Audio::Backend::kHeadless);
    Panels::SelectBackend(desktop ? Panels::Choice::kDesktop : Panels::Choice::kHeadless);

    std::unique_ptr<Fakes>& fakes = GetFakeSet();
    if (backends == Backends::kFake)
    {
        // The new set goes in before the old one is destroyed, so no interface is ever
        // left pointing at a fake that is gone.
        auto fresh = std::make_unique<Fakes>();
        Install(fresh.get());
        fakes = std::move(fresh);
    }
    else if (fakes)
    {
        Install(nullptr);
        fakes.reset();
    }
    return true;
}

bool SelectBackendsUnlessChosen()
{
    if (Runloop::IsBackendChosen()) return false;
    std::string error;
    if (!SelectBackends(ChooseBackends(false), error)) SelectBackends(Backends::kHeadless, error);
    return true;
}

void ReleaseChosenBackends() { Runloop::ReleaseBackend(); }

Fakes& SelectFakes()
{
    std::string error;
    SelectBackends(Backends::kFake, error);
    return *GetFakeSet();
}

Fakes* GetFakes() { return GetFakeSet().get(); }
} // namespace Platform::Startup
