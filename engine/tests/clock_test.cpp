// The emulated clock and the peak meter on their own; switched on through the product's
// component factory they are tested with the product (app/tests).
#include "engine/clock.h"
#include "engine/interfaces.h"
#include "engine/peak_info.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace EngineTest;
using Tessaline::Engine::EmulatedClock;
using Tessaline::Engine::PeakInfoImpl;

// The process pointer starts out null and OnRefresh must leave it so; a component with nothing to
// do offers no function to call.
TEST(EmulatedClock, NothingToDoWithoutAnEventInput)
{
    Patch patch;
    Probe& module = patch.Add();
    module.AddInput(true);
    EmulatedClock clock(module.GetOwnAccess());
    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    clock.OnRefresh(process, processor);
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(clock.GetPriority(), -1);
    EXPECT_EQ(clock.GetClassKey(), Strova::Key("EmulatedClock"));
    EXPECT_EQ(clock.GetKey(), Strova::Key());
    EXPECT_FALSE(clock.IsPersistent());
}

TEST(PeakInfo, AnswersItsInterfacesAndMetersOnlyStereoOutputs)
{
    Patch patch;
    Probe& module = patch.Add();
    module.AddOutput(false);
    PeakInfoImpl peak(module.GetOwnAccess());
    Tessaline::Engine::PeakInfo* found = nullptr;
    // The type index in the address says which pointer type is written through the second
    // argument, so it must match the variable passed. Each variable starts null, so equality shows
    // that the object answered with itself.
    peak.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::Engine::PeakInfo*>::value, Strova::Key()), &found);
    EXPECT_EQ(found, &peak);
    Tessaline::Engine::iComponent* engine = nullptr;
    peak.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::Engine::iComponent*>::value, "iComponent"), &engine);
    EXPECT_EQ(engine, &peak);
    // The largest signed 32-bit value, so no other priority of that width can rank above it.
    EXPECT_EQ(peak.GetPriority(), 2147483647);
    EXPECT_EQ(peak.GetClassKey(), Strova::Key("PeakInfo"));
    EXPECT_EQ(peak.GetDecay(), 0.01f);

    Tessaline::Engine::iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> processor;
    peak.OnRefresh(process, processor);
    EXPECT_EQ(process, nullptr);
}

// The null objects stand in where no real component exists: setters are ignored and getters give
// fixed, empty answers, so callers need no null check.
TEST(NullInterfaces, AnswerEmptyResults)
{
    using namespace Tessaline::Engine;
    iDrumMap& drums = GetNullDrumMap();
    EXPECT_EQ(drums.GetKeyRange(), 0xFF00);
    drums.SetFocus("Kick");
    EXPECT_EQ(drums.GetFocus(), Strova::Key());
    EXPECT_TRUE(drums.GetElements().Empty());
    // Unlike the other flag checked here, song mode, this one answers true.
    EXPECT_TRUE(GetNullBypass().Enabled());
    iPatterns& patterns = GetNullPatterns();
    patterns.Add();
    EXPECT_EQ(patterns.GetNumItem(), 0u);
    // Add left the list empty, yet any index is allowed and returns the one shared null object.
    EXPECT_EQ(&patterns[3], &Strova::Detail::gNullObject);
    EXPECT_FALSE(patterns.SongModeEnabled());
    EXPECT_EQ(patterns.GetLength(0), 0u);
    iSampler::Regions regions;
    GetNullSampler().GetRegions(regions);
    EXPECT_TRUE(regions.Empty());
    EXPECT_EQ(Strova::Detail::NullInstance<iDrumMap>::instance, &drums);
    EXPECT_FALSE(IsEdited(GetNullSampler().GetSample()));
}

