// Older slicer states, built by python, read through the sampler core's chunk hook.
#include "engine/rex_loader.h"
#include "zirv/tests/legacy_states.h"
#include "zirv/legacy_state.h"
#include "zirv/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace ZirvTest
{
namespace
{
namespace P = Zirv::Property;
using Bytes = std::vector<u8>;

using State = LegacyStateBytes;

std::map<std::string, State> States()
{
    // The path is written into the states and comes back as the sample's name in the tests. It
    // needn't exist on disk.
    auto states = MakeLegacyStates("/loops/old.wav");
    EXPECT_FALSE(states.empty()) << "python3 could not build the states";
    return states;
}

// The default is -1 and not 0, so a slice whose position was not imported can't pass for one at
// the first frame.
s32 Position(const Sampler::Group& g) { return Zirv::ReadProperty<s32>(Zirv::SetOf(g), P::kPosition, -1); }

class LegacyImport : public testing::Test
{
protected:
    // Building the states starts python, so it is done once for the whole suite. The map is shared
    // and only read, while each test gets a rig of its own.
    static void SetUpTestSuite() { states = new std::map<std::string, State>(States()); }
    static void TearDownTestSuite() { delete states; }

    bool Import(const char* name)
    {
        // A name that isn't in the map throws and fails the test, so a misspelt one can't pass as
        // a refused state.
        const State& s = states->at(name);
        return Import(s.version, s.bytes);
    }
    bool Import(u32 version, const Bytes& bytes)
    {
        // Calls the chunk hook directly with the version as an argument, so a test can pair any
        // version with any bytes.
        Strova::Data::Decoder decoder(bytes.data(), u32(bytes.size()));
        Strova::Array<wchar_t> error;
        return rig.engine->OnDecodeChunk(version, decoder, false, error);
    }
    std::wstring LoopPath() const { return W(rig.engine->GetSample().GetName()); }

    static inline std::map<std::string, State>* states = nullptr;
    Rig rig;
};

TEST_F(LegacyImport, TheOlderStateGivesEachSliceOnlyItsPositionAndOutput)
{
    rig.Load(1000, {0, 500});
    // The rig starts with other values than the state holds, so 48 instead of 60 and three slices
    // instead of two show that they were replaced.
    rig.engine->SetRootKey(60);
    ASSERT_TRUE(Import("v601"));
    EXPECT_EQ(rig.engine->GetRootKey(), 48);
    EXPECT_EQ(rig.Component().zones.GetCount(), 1u);
    EXPECT_EQ(&rig.engine->GetSampleRef(), rig.Component().zones.GetFirst());
    EXPECT_EQ(W(rig.engine->GetSampleRef().ref.GetSample().GetName()), L"/loops/old.wav");
    EXPECT_EQ(rig.Impl().tailDefault, 1u);
    EXPECT_EQ(rig.Component().GetPolyphony(), 7u);
    ASSERT_EQ(rig.Component().groups.GetCount(), 3u);
    const s32 positions[] = {0, 300, 600};
    const u8 outputs[] = {2, 3, 1};
    for (u32 i = 0; i < 3; ++i)
    {
        const Sampler::Group& g = rig.GroupAt(i);
        EXPECT_EQ(Position(g), positions[i]);
        EXPECT_EQ(g.GetOutput(), outputs[i]);
        // These must be absent and not merely zero: a stored value would override the slicer's own
        // defaults.
        for (Strova::Key key : {P::kLength, P::kLoop, P::kNote, P::kTail, P::kShift})
            EXPECT_FALSE(Zirv::HasProperty(Zirv::SetOf(g), key)) << "slice " << i;
    }
    // The first two slices have opposite settings, so mixing up the slices or the two switches
    // would fail here.
    EXPECT_TRUE(rig.GroupAt(0).AmpEnvEnabled());
    EXPECT_FALSE(rig.GroupAt(0).SustainEnabled());
    EXPECT_FALSE(rig.GroupAt(1).AmpEnvEnabled());
    EXPECT_TRUE(rig.GroupAt(1).SustainEnabled());
}

TEST_F(LegacyImport, TheFirstChangeAfterAnOlderStateBringsItsBeatsBack)
{
    ASSERT_TRUE(Import("v601"));
    // Older versions kept the beats in bytes 9 to 12 of the slicing settings.
    u8 settings[14] = {};
    const float beats = 7.5f;
    std::memcpy(settings + 9, &beats, 4);
    // Storing the settings is itself the first change after the import, so the listener fires here
    // and the beats are there at once.
    Zirv::StoreProperty(rig.engine->GetPropertySet().GetSet(), P::kSliceData, settings, sizeof settings);
    EXPECT_DOUBLE_EQ(rig.engine->GetNumBeats(), 7.5);
    rig.engine->SetNumBeats(3.0);
    rig.engine->SetRootKey(50);
    EXPECT_DOUBLE_EQ(rig.engine->GetNumBeats(), 3.0) << "the listener went with its first call";

    // The same steps after the newer state: with a listener left behind, the root key change would
    // replace the 2 beats.
    ASSERT_TRUE(Import("v4601"));
    rig.engine->SetNumBeats(2.0);
    rig.engine->SetRootKey(51);
    EXPECT_DOUBLE_EQ(rig.engine->GetNumBeats(), 2.0) << "the newer state leaves none";
}

TEST_F(LegacyImport, GroupCountsOfZero)
{
    // The two states differ in what no groups means: the older one gets a slice made for it, while
    // the newer one is taken at its word.
    ASSERT_TRUE(Import("v601empty"));
    EXPECT_EQ(rig.Component().groups.GetCount(), 1u) << "one slice over the loop";
    EXPECT_EQ(rig.engine->GetSlices().slices.GetSize(), 1u);

    ASSERT_TRUE(Import("v4601nogroups"));
    EXPECT_EQ(rig.Component().groups.GetCount(), 0u) << "the newer state makes none";
}

TEST_F(LegacyImport, TheNewerStateTakesPropertyListsAndItsLastZone)
{
    ASSERT_TRUE(Import("v4601"));
    EXPECT_EQ(W(rig.engine->GetSampleRef().ref.GetSample().GetName()), L"/loops/old.wav") << "the last zone";
    EXPECT_EQ(rig.engine->GetRootKey(), 50) << "from the engine's list";
    EXPECT_EQ(rig.Component().GetPolyphony(), 9u);
    ASSERT_EQ(rig.Component().groups.GetCount(), 2u);
    // Positions 100 and 500 come from the groups' own lists, so the first slice need not start at
    // frame 0.
    EXPECT_EQ(Position(rig.GroupAt(0)), 100);
    EXPECT_EQ(Position(rig.GroupAt(1)), 500);
    EXPECT_EQ(rig.GroupAt(1).GetOutput(), 2);
}

TEST_F(LegacyImport, ANewerStateWithoutZonesPlaysTheNullSample)
{
    ASSERT_TRUE(Import("v4601nozones"));
    EXPECT_EQ(&rig.engine->GetSample(), Strova::Detail::NullInstance<DSP::Sample>::instance);
    EXPECT_EQ(rig.Component().groups.GetCount(), 1u);
    // The map has to be built and the audio run with a slice over a sample that has no frames of
    // its own to play.
    rig.engine->GetSlices();
    rig.Run();
}

TEST_F(LegacyImport, ShortStatesAndOtherVersionsChangeNothing)
{
    rig.Load(1000, {0, 500});
    rig.engine->SetRootKey(60);
    // One rig serves all three names, so anything changed by a refused state would also show in
    // the checks after it. Key, slices and loop are compared with what was loaded above.
    for (const char* name : {"v601short", "v601cut", "v4601short"})
    {
        EXPECT_FALSE(Import(name)) << name;
        EXPECT_EQ(rig.Component().groups.GetCount(), 2u) << name;
        EXPECT_EQ(Position(rig.GroupAt(1)), 500) << name;
        EXPECT_EQ(rig.engine->GetRootKey(), 60) << name;
        EXPECT_EQ(LoopPath(), L"/loops/beat.wav") << name;
    }
    // The bytes are those of the state that imports well, so only the version can be the reason
    // for the refusal.
    EXPECT_FALSE(Import(0x701, states->at("v601").bytes)) << "a version the slicer never wrote";
    EXPECT_EQ(rig.Component().groups.GetCount(), 2u);
}
} // namespace
} // namespace ZirvTest

namespace ZirvTest
{
namespace
{
TEST(ZirvRexTag, OnlyTheRexLoadersTagMakesARexLoopAndAskingStoresNothing)
{
    using List = Tessaline::Engine::SliceList;
    const Strova::Address address = List::AddressOf(Strova::Key(""));
    Rig rig;
    Strova::Reference<DSP::Sample, false> wav(MakeSample(1000));
    EXPECT_FALSE(Zirv::EngineImpl::IsREX(*wav));
    Strova::Object* found = nullptr;
    // Runs after IsREX, so it would also find a list that the question itself had left behind.
    wav->OnQueryObject(address, found);
    EXPECT_EQ(found, nullptr) << "a sample shared with other threads is not written";
    rig.engine->SetSample(*wav, false);
    // An ordinary loop has its tail on by default and a resolution of 1. The REX loop below has 0
    // and 2.
    EXPECT_EQ(rig.Impl().tailDefault, 1u);
    EXPECT_FLOAT_EQ(rig.engine->GetResolution(), 1.0f);

    Strova::Reference<DSP::Sample, false> rex(MakeSample(1000, 2, 120.0f, L"/loops/beat.rx2"));
    // Each list replaces the one before at the same address. The loader's own tag has to come
    // last, because the sample is handed to the engine as a REX loop after the loop.
    for (const Strova::Key tag : {Strova::Key(""), Strova::Key("Zirv"), Tessaline::Engine::kREXSource})
    {
        auto* list = new (Heap()) List();
        list->key = tag.value;
        rex->OnStoreObject(address, Strova::Reference<Strova::Object>(list));
        // An empty tag and the slicer's own must both be refused: having a slice list is not
        // enough, and neither is the file name ending in rx2.
        EXPECT_EQ(Zirv::EngineImpl::IsREX(*rex), tag == Tessaline::Engine::kREXSource) << tag.value;
    }
    rig.engine->SetSample(*rex, false);
    EXPECT_EQ(rig.Impl().tailDefault, 0u) << "REX slices have no tail unless told";
    EXPECT_FLOAT_EQ(rig.engine->GetResolution(), 2.0f);
}
} // namespace
} // namespace ZirvTest
