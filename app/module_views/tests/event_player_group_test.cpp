// The thru button across a real group: without Shift the group's other event players stop
// passing events through, wired or loose; Shift keeps them; players of other groups are left.
#include "app/editor_init.h"
#include "app/interface/tests/model_support.h"
#include "app/module_views/event_player/event_player_view.h"
#include "engine/players/event_player.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/standard_messages.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

#include <gtest/gtest.h>

#include <string>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using ModelTest::Rig;
using Tessaline::EventPlayerView;
using Tessaline::Engine::EventPlayer;

struct GroupRig
{
    GroupRig() : group(rig.NewGroup(1, 1, 0, 0)), other(rig.NewGroup(1, 1, 0, 0))
    {
        KitTest::World::Get();
        Tessaline::iStructure::Aquire(rig.network)->AquireInterface(group);
        a = &Add(group);
        b = &Add(group);
        c = &Add(group); // loose: reached from no pin of the group
        d = &Add(other);
        for (EventPlayer* wired : {a, b})
        {
            Rig::Connect(group, Rig::In(group), Rig::In(*wired));
            Rig::Connect(group, Rig::Out(*wired), Rig::Out(group));
        }
        Rig::Connect(other, Rig::In(other), Rig::In(*d));
    }
    ~GroupRig() { System::OSX::App::Acquire().m_modifiers = 0; }
    EventPlayer& Add(Tessaline::Engine::Group& into)
    {
        auto* player = new (EngineTest::Heap()) EventPlayer(rig.network);
        into.AddModule(*player);
        return *player;
    }
    // Presses the thru button of the player's editor with these modifiers held.
    void PressThru(EventPlayer& player, u8 modifiers)
    {
        Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createEventPlayerView(player));
        auto* view = dynamic_cast<EventPlayerView*>(made.Get());
        ASSERT_NE(view, nullptr);
        view->OnUpdate();
        System::OSX::App::Acquire().m_modifiers = modifiers;
        RAZ::MouseDownMsg press(false, false);
        EXPECT_TRUE(view->OnMessage(*view->thruButton, press));
        System::OSX::App::Acquire().m_modifiers = 0;
        view->OnUpdate();
        EXPECT_EQ(view->thruButton->CheckState(RAZ::Object::kSelected), player.EventsThruEnabled());
    }
    std::string Thru() const
    {
        std::string bits;
        for (const EventPlayer* player : {a, b, c, d})
            bits += player->EventsThruEnabled() ? '1' : '0';
        return bits;
    }

    Rig rig;
    Tessaline::Engine::Group& group;
    Tessaline::Engine::Group& other;
    EventPlayer *a, *b, *c, *d;
};

TEST(EventPlayerThru, OneOfTheGroupUnlessShiftAddsAnother)
{
    GroupRig r;
    for (EventPlayer* player : {r.b, r.c, r.d})
        player->EnableEventsThru(true);
    ASSERT_EQ(r.Thru(), "0111");

    // Without Shift the others of the group stop, the loose one too; the other group's stays.
    r.PressThru(*r.a, 0);
    EXPECT_EQ(r.Thru(), "1001");
    // Shift adds another and keeps the first.
    r.PressThru(*r.b, System::kModifierShift);
    EXPECT_EQ(r.Thru(), "1101");
    // Pressing a player that passes events through only stops that one, Shift or not.
    r.PressThru(*r.a, 0);
    EXPECT_EQ(r.Thru(), "0101");
    r.PressThru(*r.c, System::kModifierShift);
    EXPECT_EQ(r.Thru(), "0111");
    r.PressThru(*r.c, System::kModifierShift);
    EXPECT_EQ(r.Thru(), "0101");
    // Alone in its group, a player just toggles.
    r.PressThru(*r.d, 0);
    EXPECT_EQ(r.Thru(), "0100");
}
} // namespace
} // namespace ModuleViewsTest
