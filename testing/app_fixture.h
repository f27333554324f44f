#pragma once
// The application object on every platform fake; its users link strova_system_osx and
// platform_startup.
#include "platform/startup/startup.h"
#include "strova/system/osx/osx_app.h"
#include "testing/patience.h"
#include "testing/shared_world.h"

#include <gtest/gtest.h>


namespace Testing
{
// Every stand-in on its fake, the application object built on them and released after. The UI
// clock ticks only when a test advances the fake loop (40 ticks a second, one per 25 ms).
class AppFixture : public ::testing::Test
{
    // Before the fakes below replace those a shared world's application object was built on.
    bool m_worldEnded = (EndStaleApplication(), true);

protected:
    ~AppFixture() override;
    void SetUp() override;
    void TearDown() override;
    // Builds the application object again, e.g. after changing the fake machine.
    void Rebuild();
    Strova::System::OSX::App& GetApp() { return Strova::System::OSX::App::Acquire(); }

    // Advances the loop by whole ticks.
    void Tick(unsigned ticks = 1) { loop.Advance(25.0 * ticks); }
    // Ticks until the predicate holds, for as long as the patience; true when it did. Work on
    // other threads needs wall time, not a count of ticks a loaded machine outlasts.
    template <class P> bool TickUntil(P predicate, double seconds = kPatience)
    {
        return StepUntil(
            [this]
            {
                Tick();
                WaitBriefly();
            },
            predicate, seconds);
    }
    static void WaitBriefly();
    // Ends a shared world and an application object that a test without this fixture woke
    // by using it and nobody holds.
    static void EndStaleApplication();

    Platform::Startup::Fakes& fakes = Platform::Startup::SelectFakes();
    Platform::Runloop::FakeLoop& loop = fakes.loop;
    Platform::Display::Fake& display = fakes.display;
    Platform::Windowing::FakeClipboard& clipboard = fakes.clipboard;
    Platform::Volumes::Fake& machine = fakes.volumes;

private:
    void Finish();
    bool m_holding = false;
};
} // namespace Testing
