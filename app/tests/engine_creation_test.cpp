/*
 * Checks what the product's module factory holds once an engine instance exists, and what the
 * class records behind it say. The factory tests start from an instance made on a fixture host,
 * take a reference to the factory table of that instance's network, and look keys up through one
 * helper that reports how many entries match and which comes first. Both results matter, because a
 * key can occur more than once and the order of its entries is part of what is tested. The record
 * tests need no instance and read static class data directly.
 */
#include "app/built_engines.h"
#include "app/engine_creation.h"
#include "app_support.h"
#include "engine/class.h"
#include "engine/effects/gate.h"
#include "engine/players/audio_deck.h"
#include "engine/players/event_player.h"
#include "engine/registrations.h"
#include "engine/tests/support.h"
#include "engine/groups/key_split.h"
#include "engine/groups/pins.h"
#include "engine/utilities.h"

#include <gtest/gtest.h>

using namespace AppTest;

namespace
{
using ModuleFactory = Fixture;
using Tessaline::kHasFerrisk;
using Tessaline::kHasOrisca;
using Tessaline::kHasZirv;

// The result of a lookup by key. With no match, the count stays 0 and the creator stays null.
struct Entries
{
    u32 count = 0;
    Tessaline::Engine::ModuleCreator first = nullptr;
};

// Walks the whole table instead of stopping at the first match, since effects are entered more
// than once under one key and the tests check the exact number.
Entries Find(const Tessaline::Engine::ModuleFactoryTable& table, Strova::Key key)
{
    Entries found;
    for (const auto& item : table)
        if (item.key == key.value)
        {
            // The post-increment lets only the first match store its creator. For two "Gate"
            // entries the tests see 0, then 1, so the first creator is kept and the count ends at
            // 2.
            if (found.count++ == 0) found.first = item.value;
        }
    return found;
}
} // namespace

// The product links the engine core before the players: the event player's record follows
// the null record in the one list.
TEST(ProductClassRecords, EventPlayerFollowsTheNullRecord)
{
    const int null = EngineTest::ClassPosition(Tessaline::nullclass);
    // A negative position would pass the comparison below against any position from 0 up, so the
    // test ends here in that case.
    ASSERT_GE(null, 0);
    // Only the relative order is required; other records may stand between the two.
    EXPECT_LT(null, EngineTest::ClassPosition(Tessaline::Engine::EventPlayer::kClass));
}

TEST_F(ModuleFactory, HoldsTheProductsClassesUnderTheirKeys)
{
    Tessaline::Instance& instance = Create(AddHost());
    const auto& table = Tessaline::Engine::AquireModuleFactory(instance.GetNetwork()).GetValue();
    // A count of exactly 1 fails for a missing class as well as for one entered twice.
    for (const char* name : {"Group", "AudioDeck", "EventPlayer", "KeySplit", "EventMonitor", "Plugin", "Mixer", "XFade",
                             "BandSplit", "Scope", "StereoWidth", "BeatDelay", "ScriptProcessor"})
        EXPECT_EQ(Find(table, Strova::Key(std::string_view(name))).count, 1u) << name;
    EXPECT_EQ(Find(table, Strova::Key(0xDE38586Au)).count, 1u);
    EXPECT_EQ(Find(table, Strova::Key("Xfade")).count, 0u) << "the crossfade's key has a capital F";
    // The engines are found under their names; one not built into this program is not.
    const struct
    {
        const char* name;
        bool built;
    } engines[] = {{"Ferrisk", kHasFerrisk}, {"Orisca", kHasOrisca}, {"Zirv", kHasZirv}};
    for (const auto& engine : engines)
        EXPECT_EQ(Find(table, Strova::Key(std::string_view(engine.name))).count, engine.built ? 1u : 0u) << engine.name;
    // Modules are created only for engines built in, as the table has no entry for the others.
    if (kHasOrisca)
    {
        Strova::Reference<Tessaline::Engine::Module, false> sampler(
            Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("Orisca")));
        EXPECT_EQ(sampler->GetClass().classID, Strova::Key("Orisca"));
    }
    if (kHasZirv)
    {
        Strova::Reference<Tessaline::Engine::Module, false> slicer(
            Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("Zirv")));
        ASSERT_NE(slicer.Get(), nullptr);
        EXPECT_EQ(slicer->GetClass().classID, Strova::Key("Zirv"));
        EXPECT_EQ(std::wstring(slicer->GetClass().extension.GetData(), slicer->GetClass().extension.GetSize()), L"zi");
    }

    // Every creator makes a module of its own class on the network.
    Zove::Network& network = instance.GetNetwork();
    for (const char* name : {"XFade", "KeySplit", "Gate", "ScriptProcessor", "Mixer", "AudioDeck"})
    {
        Tessaline::Engine::Module* made = Tessaline::Engine::CreateModule(network, Strova::Key(std::string_view(name)));
        ASSERT_NE(made, nullptr) << name;
        // Takes the pointer only after the null check, and lasts for one pass of the loop.
        Strova::Reference<Tessaline::Engine::Module, false> held(made);
        // Compares addresses, so the module must sit on this very network.
        EXPECT_EQ(&made->GetNetwork(), &network) << name;
    }
}

TEST_F(ModuleFactory, EffectsAreFoundAsTheirPlainCreatorAheadOfTheWrappedOne)
{
    Tessaline::Instance& instance = Create(AddHost());
    const auto& table = Tessaline::Engine::AquireModuleFactory(instance.GetNetwork()).GetValue();
    for (const char* name : {"Gate", "Filter", "Chorus", "Lofi", "SynVerb", "Saturator"})
        EXPECT_EQ(Find(table, Strova::Key(std::string_view(name))).count, 2u) << name;
    EXPECT_EQ(Find(table, Strova::Key("Gate")).first, &Tessaline::RegisterFx<Tessaline::Engine::Gate>::Create::Call);
    // The outer parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_EQ(Find(table, Strova::Key("KeySplit")).first,
              (&Tessaline::Engine::Detail::CreateWrapper<Tessaline::Engine::KeySplit, false>::Call));

    // A second run keeps one entry per assigned key and adds inserted ones ahead.
    Strova::Reference<Tessaline::Engine::Root, false> second(&Tessaline::CreateEngine(instance));
    // The table was taken by reference, so it shows what the second engine added: "Gate" goes from
    // 2 entries to 3, while "KeySplit" stays at 1.
    EXPECT_EQ(Find(table, Strova::Key("KeySplit")).count, 1u);
    EXPECT_EQ(Find(table, Strova::Key("Gate")).count, 3u);
    EXPECT_EQ(Find(table, Strova::Key("Gate")).first, &Tessaline::RegisterFx<Tessaline::Engine::Gate>::Create::Call);
}

TEST_F(ModuleFactory, AGroupFromTheFactoryHasNoPinsAndTheProductsRecord)
{
    Tessaline::Instance& instance = Create(AddHost());
    Strova::Reference<Tessaline::Engine::Module, false> group(
        Tessaline::Engine::CreateModule(instance.GetNetwork(), Strova::Key("Group")));
    // Identity of the record is tested by address, not by comparing its fields.
    EXPECT_EQ(&group->GetClass(), &Tessaline::Engine::kVeskClass);
    EXPECT_EQ(Tessaline::Engine::PackPinCounts(Tessaline::Engine::GetIO(*group)), 0u);
}

TEST(ClassRecords, TheAudioDeckRecordIsTheProductsChild)
{
    const Tessaline::Engine::Class& deck = Tessaline::Engine::AudioDeck::kClass;
    // The parent must be the product's own record, the same object a factory-made group reports as
    // its class.
    EXPECT_EQ(deck.parent, &Tessaline::Engine::kVeskClass);
    EXPECT_EQ(WText(deck.name), WText(L"AudioDeck"));
    EXPECT_EQ(deck.classID, Strova::Key("AudioDeck"));
    EXPECT_EQ(deck.chunkVersion, 2u);
    EXPECT_EQ(WText(deck.extension), WText(L"tstrk"));
    EXPECT_NE(Tessaline::Engine::kVeskClass.product, 0u) << "the product's record carries its identifier";
}
