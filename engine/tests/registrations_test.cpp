/*
 * Pins down the values and records that the engine hands to the rest of the program, so that a
 * changed name, key or base type fails here. The first three tests compare records and constants
 * that exist without any setup. The last one needs a running environment: it takes hold of the
 * sample library, registers the loaders with it, then asks a module's component factory for
 * components by key.
 */
#include "dsp/sample.h"
#include "engine/clock.h"
#include "engine/missing_module.h"
#include "engine/peak_info.h"
#include "engine/registrations.h"
#include "support.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace EngineTest;
using Tessaline::Engine::Class;


TEST(EngineRegistrations, ClassRecords)
{
    const Class& null = Tessaline::nullclass;
    EXPECT_TRUE(null.IsRoot());
    EXPECT_EQ(null.name, Strova::ArrayViewOfType<const wchar_t>(L"Null"));
    EXPECT_EQ(null.classID.value, 5381u);
    EXPECT_EQ(null.kind, Strova::Key("Standard"));
    EXPECT_EQ(null.classVersion, 0u);
    EXPECT_EQ(null.chunkVersion, 0u);

    // Every record is in the one list.
    for (const Class* record : {&null, &Tessaline::Engine::kVeskClass, &Tessaline::Engine::Detail::kUnknownClass})
        EXPECT_GE(ClassPosition(*record), 0);
}

TEST(EngineRegistrations, ComponentTypeRecords)
{
    ExpectTypeRecords({
        {Tessaline::Engine::EmulatedClock::kObjectType, "EmulatedClock", &Zove::Component::kObjectType},
        {Tessaline::Engine::PeakInfoImpl::kObjectType, "PeakInfo", &Zove::Component::kObjectType},
        {Tessaline::Engine::StandardComponent::kObjectType, "StandardComponent", &Zove::Component::kObjectType},
        {Tessaline::Engine::Module::kObjectType, "Module", &Zove::Module::kObjectType},
    });
}

// A constant's name need not match the text of its key: kFxLP12 is the key of "LP". Renaming a
// constant is harmless here, while changing its text fails the comparison.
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
    // The reference is kept to the end of the test, so the library is held while formats are
    // registered and listed.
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
        {"Tessaline::Other", nullptr},
    };
    for (const Case& c : cases)
    {
        Zove::Component* made = Tessaline::Engine::CreateEngineComponent(module.GetOwnAccess(), c.key, Strova::Key());
        // Taken before the assertions, because a failing ASSERT returns from the test at once. It
        // also has to accept null, which is what the last row yields.
        Strova::Reference<Zove::Component, false> held(made);
        // The param key must be tested first: a null made also marks keys that create nothing, and
        // the last branch would then demand null. The check is by kind, so a derived class passes,
        // whereas the rows with a class need exactly that one.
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
