#pragma once
// A toolkit window over the platform fakes holding one host object, and the UI clock driven
// by the fake clock: each Tick is a desktop tick with its frames.
#include "quib/kit/tests/kit_world.h"

#include "strova/glx/focus.h"
#include "strova/glx/library.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/window.h"
#include "testing/fake_clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace KitTest
{
struct ClockWindow : ::testing::Test
{
    void SetUp() override
    {
        Kit();
        clock.emplace(1700000000, 1000.0);
        RAZ::Core::desktop->ResetClock();
        platform.emplace(System::Window::Create(3u | 4u, false));
        window.emplace(Make<RAZ::Window>(**platform, Strova::Detail::gNullObject));
        host.emplace(Make<RAZ::Object>());
        (*window)->SetContent(**host);
        (*host)->SetRect(RAZ::Rect(0, 0, 800, 600));
        Settle();
    }
    void TearDown() override
    {
        RAZ::AnimationScope still(false);
        Settle();
        (*host)->Detach();
        host.reset();
        window.reset();
        platform.reset();
        clock.reset();
    }
    // One UI clock tick (frames included) after dt of fake time; the desktop caps dt at 1/30 s.
    void Tick(float dt = 1.0f / 30.0f)
    {
        clock->Advance(dt * 1000.0);
        RAZ::Core::desktop->OnClock(nullptr);
    }
    // Until no scene plays.
    void Settle()
    {
        for (int i = 0; i < 200 && RAZ::library->player.listener.IsConnected(); ++i) Tick();
    }
    // A press delivered from the target up; whether someone handled it.
    static bool Click(RAZ::Object& target)
    {
        RAZ::MouseDownMsg press;
        return !RAZ::Detail::IsNull(target.Emit(press));
    }
    static bool RightClick(RAZ::Object& target)
    {
        RAZ::MouseDownMsg press(true, false);
        return !RAZ::Detail::IsNull(target.Emit(press));
    }
    static bool Disabled(const RAZ::Object& o) { return o.CheckState(RAZ::Object::kDisabled); }
    static bool Playing() { return RAZ::library->player.listener.IsConnected(); }
    // Made after the world, whose null instances a default reference needs.
    std::optional<Testing::FakeClock> clock;
    std::optional<Reference<System::Window>> platform;
    std::optional<Reference<RAZ::Window>> window;
    std::optional<Reference<RAZ::Object>> host;
};
} // namespace KitTest
