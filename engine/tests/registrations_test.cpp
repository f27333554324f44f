#include "dsp/sample.h"
#include "engine/clock.h"
#include "engine/event_player.h"
#include "engine/missing_module.h"
#include "engine/missing_module.h"
#include "engine/peak_info.h"
#include "engine/players/audition.h"
#include "engine/players/event_player_private.h"
#include "engine/registrations.h"
#include "engine/script/strova_vm.h"
#include "support.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace EngineTest;
using Tessaline::Engine::Class;

namespace
{
int Position(const Class& record)
{
    int i = 0;
    for (const Class* c = Class::GetFirst(); c; c = c->next, ++i)
        if (c == &record) return i;
    return -1;
}
} // namespace

TEST(EngineRegistrations, ClassRecords)
{
    const Class& null = Tessaline::nullclass;
    EXPECT_TRUE(null.IsRoot());
    EXPECT_EQ(null.name, Strova::ArrayViewOfType<const wchar_t>(L"Null"));
    EXPECT_EQ(null.classID.value, 5381u);
    EXPECT_EQ(null.kind, Strova::Key("Standard"));
    EXPECT_EQ(null.classVersion, 0u);
    EXPECT_EQ(null.chunkVersion, 0u);

    const Class& player = Tessaline::Engine::EventPlayer::kClass;
    EXPECT_EQ(player.parent, &Tessaline::kClass);
    EXPECT_EQ(player.name, Strova::ArrayViewOfType<const wchar_t>(L"Event Player"));
    EXPECT_EQ(player.classID.value, 0xD78166D4u);
    EXPECT_EQ(player.classVersion, 1u);
    EXPECT_EQ(player.chunkVersion, 2u);
    EXPECT_EQ(player.extension, Strova::ArrayViewOfType<const wchar_t>(L"tsep"));

    // Every record is in the one list; the event player's comes after the null record.
    for (const Class* record : {&null, &player, &Tessaline::Engine::kVeskClass, &Tessaline::Engine::Detail::kUnknownClass})
        EXPECT_GE(Position(*record), 0);
    EXPECT_LT(Position(null), Position(player));
}

TEST(EngineRegistrations, ComponentTypeRecords)
{
    struct Case
    {
        const Strova::ObjectClass& record;
        const char* name;
        const Strova::ObjectClass* parent;
    } cases[] = {
        {Tessaline::Engine::EmulatedClock::kObjectType, "EmulatedClock", &Zove::Component::kObjectType},
        {Tessaline::Engine::PeakInfoImpl::kObjectType, "PeakInfo", &Zove::Component::kObjectType},
        {Tessaline::Engine::StandardComponent::kObjectType, "StandardComponent", &Zove::Component::kObjectType},
        {Tessaline::Engine::Module::kObjectType, "Module", &Zove::Module::kObjectType},
        {Tessaline::Engine::StrovaVM::kObjectType, "Tessaline::StrovaVM", &Zove::Component::kObjectType},
        {Tessaline::Engine::Audition::kObjectType, "Audition", &Zove::Module::kObjectType},
        {Tessaline::Engine::EventPlayer::kObjectType, "EventPlayer", &Tessaline::Engine::Module::kObjectType},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.record.name, c.name);
        EXPECT_EQ(c.record.parent, c.parent) << c.name;
        EXPECT_EQ(c.record.key, Strova::Key(c.name)) << c.name;
    }
}

TEST(EngineRegistrations, Constants)
{
    using namespace Tessaline::Engine;
    EXPECT_EQ(kFxStereoWidth, Strova::Key("StereoWidth"));
    EXPECT_EQ(kFxLP12, Strova::Key("LP"));
    EXPECT_EQ(kFxFreqShifter.value, 0x50E7B168u);
    EXPECT_EQ(kKeyTrack, Strova::ArrayViewOfType<const wchar_t>(L"KT"));
    EXPECT_EQ(Tessaline::kSndPak, Strova::ArrayViewOfType<const wchar_t>(L"sndpak"));
    EXPECT_EQ(Strova::VM::kColon, Strova::ArrayViewOfType<const char>("::"));
}

TEST(EngineRegistrations, SampleFormatsAndComponents)
{
    Patch patch;
    Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*patch.pool, nullptr);
    Tessaline::Engine::RegisterSampleFormats();
    std::vector<std::wstring> formats;
    for (const auto& f : DSP::Sample::GetFormats())
        formats.emplace_back(f.GetData(), f.GetSize());
    for (const wchar_t* ext : {L"mp3", L"rex", L"rx2"})
        EXPECT_NE(std::find(formats.begin(), formats.end(), ext), formats.end()) << "missing a loader";

    Probe& module = patch.Add();
    struct Case
    {
        Strova::Key key;
        const Strova::ObjectClass* made;
    } cases[] = {
        {"PeakInfo", &Tessaline::Engine::PeakInfoImpl::kObjectType},
        {"EmulatedClock", &Tessaline::Engine::EmulatedClock::kObjectType},
        {"ParameterSet", nullptr},
        {"Tessaline::StrovaVM", &Tessaline::Engine::StrovaVM::kObjectType},
        {"Tessaline::Macros", &Tessaline::Engine::StrovaVM::kObjectType},
        {"Tessaline::Other", nullptr},
    };
    for (const Case& c : cases)
    {
        Zove::Component* made = Tessaline::Engine::CreateEngineComponent(module.GetOwnAccess(), c.key, Strova::Key());
        Strova::Reference<Zove::Component, false> held(made);
        if (c.key == Zove::Param::Component::kClassID)
        {
            ASSERT_NE(made, nullptr);
            EXPECT_TRUE(made->IsKindOf(Zove::Param::Component::kObjectType));
        }
        else if (c.made)
        {
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(&made->GetClass(), c.made);
            EXPECT_EQ(made->GetKey(), Strova::Key());
        }
        else
            EXPECT_EQ(made, nullptr);
    }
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
