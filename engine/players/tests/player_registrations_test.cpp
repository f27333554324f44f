#include "engine/tests/support.h"
#include "engine/missing_module.h"
#include "engine/players/audition.h"
#include "engine/players/event_player.h"
#include "engine/players/event_player_private.h"
#include "engine/registrations.h"

#include <gtest/gtest.h>

using namespace EngineTest;
using Tessaline::Engine::Class;


TEST(EngineRegistrations, PlayerClassRecord)
{
    const Class& player = Tessaline::Engine::EventPlayer::kClass;
    EXPECT_EQ(player.parent, &Tessaline::kClass);
    EXPECT_EQ(player.name, Strova::ArrayViewOfType<const wchar_t>(L"Event Player"));
    EXPECT_EQ(player.classID.value, 0xD78166D4u);
    EXPECT_EQ(player.classVersion, 1u);
    EXPECT_EQ(player.chunkVersion, 2u);
    EXPECT_EQ(player.extension, Strova::ArrayViewOfType<const wchar_t>(L"tsep"));

    // In the one list; the product links the core first, so it follows the null record there
    // (the product's tests check that order).
    EXPECT_GE(ClassPosition(player), 0);
}

TEST(EngineRegistrations, PlayerTypeRecords)
{
    ExpectTypeRecords({
        {Tessaline::Engine::Audition::kObjectType, "Audition", &Zove::Module::kObjectType},
        {Tessaline::Engine::EventPlayer::kObjectType, "EventPlayer", &Tessaline::Engine::Module::kObjectType},
    });
}

// Event players are engine modules; the audition module is a module of the network only.
TEST(EngineRegistrations, ModuleTypesDeriveAsRegistered)
{
    Patch patch;
    using Tessaline::Engine::Detail::ModuleOfType;
    Strova::Reference<Zove::Module, false> player(new (Heap()) ModuleOfType<Tessaline::Engine::EventPlayer>(*patch.network));
    Strova::Reference<Zove::Module, false> audition(new (Heap()) ModuleOfType<Tessaline::Engine::Audition>(*patch.network));
    EXPECT_TRUE(player->IsKindOf(Tessaline::Engine::Module::kObjectType));
    EXPECT_TRUE(player->IsKindOf(Tessaline::Engine::EventPlayer::kObjectType));
    EXPECT_FALSE(audition->IsKindOf(Tessaline::Engine::Module::kObjectType));
    EXPECT_TRUE(audition->IsKindOf(Tessaline::Engine::Audition::kObjectType));
}

// Entry i of the event player's table is the routine whose k-th flag is bit k of i.
TEST(EngineRegistrations, EventPlayerRoutineTable)
{
    using Private = Tessaline::Engine::EventPlayer::Private;
    EXPECT_EQ(Private::GetRoutine(6), (&Private::OnProcess<false, true, true, false>));
    EXPECT_EQ(Private::GetRoutine(9), (&Private::OnProcess<true, false, false, true>));
}
