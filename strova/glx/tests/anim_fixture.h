#pragma once
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "strova/glx/scenes.h"
#include "strova/glx/tests/raz_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace RazTest
{
// The real layout passes, renderers and modifier steps over the fixture, and the desktop
// clock driven by hand.
struct AnimFixture : RazFixture
{
    static constexpr float kTick = 1.0f / 30.0f;

    void SetUp() override
    {
        RazFixture::SetUp();
        RAZ::Detail::InstallLayoutPasses();
        RAZ::Detail::InstallRenderers();
        RAZ::Detail::InstallModifySteps(true);
    }

    static void Tick(float dt = kTick) { Core::desktop->clockSignal.Notify(dt); }
    static bool PlayerListens() { return library->player.listener.IsConnected(); }
    static const RAZ::Detail::CStyle& Mod(const RAZ::Object& o, Key key) { return o.SearchMod(key); }
    static bool HasMod(const RAZ::Object& o, Key key)
    {
        return &o.SearchMod(key) != Strova::Detail::NullInstance<RAZ::Detail::CStyle>::instance;
    }
    static Strova::Object* Stored(const RAZ::Object& o, Address address)
    {
        Strova::Object* found = nullptr;
        o.OnQueryObject(address, found);
        return found;
    }
};

// An object whose measuring asks for a fixed size, within its style's bounds.
class Sized : public RAZ::Object
{
public:
    explicit Sized(Size s) : natural(s) {}
    void OnSetLayout(Strova::Object& data, Core::LayoutFunction& accommodate, Core::LayoutFunction& align) override
    {
        RAZ::Object::OnSetLayout(data, accommodate, align);
        accommodate = [](RAZ::Object& o, Strova::Object&)
        {
            Size s = static_cast<Sized&>(o).natural;
            const RAZ::Detail::CStyle& c = *o.layoutData.cstyle;
            s.width = std::min(std::max(s.width, c.min.width), c.max.width);
            s.height = std::min(std::max(s.height, c.min.height), c.max.height);
            o.layoutData.measured = s;
        };
    }
    Size natural;
};

// A scene that writes what it is asked into a log and runs for a number of steps.
class Probe : public RAZ::Animation
{
public:
    Probe(std::vector<std::string>& l, std::string n, int s = 1000) : log(&l), name(std::move(n)), steps(s) {}
    void OnBegin() override
    {
        left = steps;
        log->push_back(name + " begin");
    }
    bool OnClock(float dt) override
    {
        log->push_back(name + " clock " + std::to_string(static_cast<int>(dt * 1000.0f + 0.5f)));
        return --left > 0;
    }
    void OnSkip() override { log->push_back(name + " skip"); }

    std::vector<std::string>* log;
    std::string name;
    int steps;
    int left = 0;
};
} // namespace RazTest
