#include "engine/rex_loader.h"
#include "testing/tool_runner.h"
#include "quib/settings.h"
#include "zirv/slice_transactions.h"
#include "zirv/slicing.h"
#include "zirv/tests/support.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include <cmath>

namespace ZirvTest
{
namespace
{
using Zirv::Engine;
namespace P = Zirv::Property;
using Type = Engine::SliceTransaction::Type;

s32 Position(const Sampler::Group& g) { return Zirv::ReadProperty<s32>(Zirv::SetOf(g), P::kPosition, 0); }

std::vector<s32> Starts(const Rig& rig)
{
    std::vector<s32> out;
    for (const auto& item : rig.engine->GetSlices().slices)
        out.push_back(item.value.start);
    return out;
}

Sampler::Group& SliceAt(const Rig& rig, u32 i) { return *rig.engine->GetSlices().slices.GetValue(i).group; }

std::vector<u8> SliceData(const Rig& rig)
{
    Strova::Object* found = nullptr;
    rig.engine->GetPropertySet().GetSet().OnQueryObject(
        Strova::Address(Strova::File::ByteArray::GetTypeIndex(), P::kSliceData), found);
    if (!found) return {};
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
    return std::vector<u8>(bytes.begin(), bytes.end());
}

void StoreSliceData(const Rig& rig, std::vector<u8> bytes)
{
    Zirv::StoreProperty(rig.engine->GetPropertySet().GetSet(), P::kSliceData, bytes.data(), u32(bytes.size()));
}

// A loop of silence with full-scale attacks (alternating frames, 300 frames long) at the given frames and
// levels.
Strova::Reference<DSP::Sample, false> Hits(u32 frames, std::vector<std::pair<u32, float>> hits)
{
    Strova::Reference<DSP::Sample, false> s(MakeSample(frames));
    float* x = s->GetChannel(0);
    std::fill(x, x + frames, 0.0f);
    for (auto [at, level] : hits)
        for (u32 i = at; i < at + 300 && i < frames; ++i)
            x[i] = (i - at) % 2 ? -level : level;
    return s;
}

// A sine of the given period over the whole loop.
Strova::Reference<DSP::Sample, false> Sine(u32 frames, float period)
{
    Strova::Reference<DSP::Sample, false> s(MakeSample(frames));
    for (u32 i = 0; i < frames; ++i)
        s->GetChannel(0)[i] = std::sin(6.2831853f * (float(i) + 0.5f) / period);
    return s;
}

// The product's settings store while a test runs.
struct Preferences
{
    Preferences() { previous = Zirv::Detail::InstallSettingsSource(&Source); }
    ~Preferences() { Zirv::Detail::InstallSettingsSource(previous); }
    static Strova::File::PropertySet& Store()
    {
        static Strova::File::PropertySet store;
        return store;
    }
    static Strova::Data::Dynamic* Source() { return &Store(); }
    Zirv::Detail::SettingsSource previous;
};

using SliceList = Tessaline::Engine::SliceList;
SliceList* ListOf(const DSP::Sample& sample)
{
    Strova::Object* found = nullptr;
    sample.OnQueryObject(SliceList::AddressOf(Strova::Key("")), found);
    return static_cast<SliceList*>(found);
}
} // namespace

TEST(ZirvSlicing, StoredSettingsAndWhatEachModeWrites)
{
    Rig rig;
    const Engine::SliceSettingsView fresh = rig.engine->GetSliceSettings();
    EXPECT_EQ(fresh.mode, 0);
    EXPECT_FLOAT_EQ(fresh.sensitivity, 0.7499962f);
    EXPECT_EQ(fresh.grid, 6);
    EXPECT_FALSE(fresh.edited);

    rig.engine->SetSample(*Hits(44100, {}), true);
    std::vector<u8> expected(14, 0);
    expected[2] = 0xFF, expected[3] = 0xBF, expected[4] = 6;
    EXPECT_EQ(SliceData(rig), expected);
    EXPECT_EQ(rig.LastStep(), L"Set Sample");

    // Bytes 6 to 12 travel with every write; 1 and 13 are written as 0.
    for (u8 i = 6; i < 13; ++i)
        expected[i] = i;
    expected[1] = expected[13] = 0x55;
    StoreSliceData(rig, expected);
    expected[1] = expected[13] = 0;
    rig.engine->Detect(0.5f);
    expected[2] = 0xFF, expected[3] = 0x7F;
    EXPECT_EQ(SliceData(rig), expected);
    EXPECT_EQ(rig.LastStep(), L"Detect Transients");
    rig.engine->Split(Engine::SliceGrid(3), true);
    expected[0] = 2, expected[4] = 3;
    EXPECT_EQ(SliceData(rig), expected);
    EXPECT_EQ(rig.LastStep(), L"Apply Split");
    rig.engine->Split(Engine::SliceGrid(2), false);
    EXPECT_EQ(rig.LastStep(), L"Apply Grid");
    rig.engine->Manual();
    EXPECT_EQ(rig.LastStep(), L"Manual Slice");
    EXPECT_EQ(SliceData(rig)[0], 3);
    EXPECT_EQ(rig.engine->GetSliceSettings().mode, 3);
    EXPECT_FLOAT_EQ(rig.engine->GetSliceSettings().sensitivity, 0x7FFF / 65535.0f);

    // A short record keeps the defaults of what it lacks; a grid above 8 reads as 8 and cuts 64 parts.
    StoreSliceData(rig, {2, 0, 0x00, 0x80, 200});
    const Engine::SliceSettingsView shortRecord = rig.engine->GetSliceSettings();
    EXPECT_EQ(shortRecord.mode, 2);
    EXPECT_FLOAT_EQ(shortRecord.sensitivity, 0x8000 / 65535.0f);
    EXPECT_EQ(shortRecord.grid, 8);
    EXPECT_FALSE(shortRecord.edited);
    rig.engine->SetSample(*Hits(44100, {}), true);
    EXPECT_EQ(Starts(rig).size(), 64u);
    EXPECT_EQ(SliceData(rig), (std::vector<u8>{2, 0, 0x00, 0x80, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ZirvSlicing, DetectionCutsAtAttacksAboveTheSensitivityThreshold)
{
    Rig rig;
    // Attacks of 1.0 and 0.3 half a second apart; one 10 ms after the start and one 10 ms before the end.
    const auto loop = Hits(88200, {{441, 1.0f}, {12800, 1.0f}, {25600, 0.3f}, {51200, 1.0f}, {76800, 0.3f},
                                    {88200 - 441 - 300 + 0, 1.0f}});
    rig.engine->SetSample(*loop, true);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 12800, 25600, 51200, 76800}));
    SliceList* list = ListOf(*loop);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->key, Strova::Key("Zirv").value);
    EXPECT_EQ(Strova::Get<0>(list->GetValue()[0]), 0);

    // Sensitivity 0 keeps only strengths above 0.501; the list is detected once and kept.
    rig.engine->Detect(0.0f);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 12800, 51200}));
    EXPECT_EQ(ListOf(*loop), list);
    EXPECT_FALSE(rig.engine->GetSliceSettings().edited);

    // The threshold of the stored 16 bits: 0xBFFF lets 0.0134 through and stops 0.0133.
    SliceList* made = new (Heap()) SliceList();
    made->key = Strova::Key("Zirv").value;
    for (auto [at, strength] : std::vector<std::pair<int, float>>{{0, 1.0f}, {5000, 0.01334f}, {9000, 0.01332f}})
        made->GetValue().Push(Strova::Tuple<int, float>(at, strength));
    Strova::Reference<DSP::Sample, false> other(MakeSample(20000));
    Zirv::RemoveProperty(rig.engine->GetPropertySet().GetSet(), P::kSliceData);
    other->OnStoreObject(SliceList::AddressOf(Strova::Key("")), Strova::Reference<Strova::Object>(made));
    rig.engine->SetSample(*other, true);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 5000}));
}

TEST(ZirvSlicing, AStoredSliceListOnASampleOfNoUsableRateKeepsItsPoints)
{
    // No usable rate gives no minimum gap; a huge one a gap wider than the sample.
    const std::vector<std::pair<float, std::vector<s32>>> cases = {
        {std::numeric_limits<float>::quiet_NaN(), {0, 5000}},
        {std::numeric_limits<float>::infinity(), {0, 5000}},
        {-44100.0f, {0, 5000}},
        {3.0e38f, {0}},
    };
    for (const auto& [rate, starts] : cases)
    {
        SCOPED_TRACE(rate);
        Rig rig;
        SliceList* made = new (Heap()) SliceList();
        made->key = Strova::Key("Zirv").value;
        for (auto [at, strength] : std::vector<std::pair<int, float>>{{0, 1.0f}, {5000, 1.0f}})
            made->GetValue().Push(Strova::Tuple<int, float>(at, strength));
        Strova::Reference<DSP::Sample, false> odd(MakeSample(20000, 1, 120.0f, L"/loops/beat.wav", rate));
        odd->OnStoreObject(SliceList::AddressOf(Strova::Key("")), Strova::Reference<Strova::Object>(made));
        rig.engine->SetSample(*odd, true);
        EXPECT_EQ(Starts(rig), starts);
    }
}

TEST(ZirvSlicing, DetectionInsideATrimAndItsFallbackSlice)
{
    Rig rig;
    const auto loop = Hits(44100, {{6400, 1.0f}, {12800, 1.0f}, {19200, 1.0f}, {25600, 1.0f}});
    rig.engine->SetSample(*loop, false);
    // The trim starts 10 ms before the attack at 12800 and ends 10 ms after the one at 25600.
    rig.engine->GetSampleRef().SetTrim(12800 - 441, 25600 + 441 - (12800 - 441));
    rig.engine->Detect(0.75f);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{12800 - 441, 19200}));

    // A trim shorter than 25 ms around one attack leaves no point: one slice at the trim start.
    rig.engine->GetSampleRef().SetTrim(19200 - 200, 800);
    rig.engine->Detect(0.75f);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{19000}));
    EXPECT_EQ(rig.Component().groups.GetCount(), 1u);
}

TEST(ZirvSlicing, DetectOnARexLoopSlicesItsAudio)
{
    Rig rig;
    const auto loop = Hits(44100, {{22016, 1.0f}});
    SliceList* rex = new (Heap()) SliceList();
    rex->key = Tessaline::Engine::kREXSource.value;
    for (int at : {0, 5000, 10000, 30000})
        rex->GetValue().Push(Strova::Tuple<int, float>(at, 1.0f));
    loop->OnStoreObject(SliceList::AddressOf(Strova::Key("")), Strova::Reference<Strova::Object>(rex));
    rig.engine->SetSample(*loop, true);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 5000, 10000, 30000}));
    rig.engine->Detect(0.75f);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 22016}));
    EXPECT_EQ(ListOf(*loop)->key, Strova::Key("Zirv").value);
}

TEST(ZirvSlicing, GridAndSplitCutTheTrimIntoEqualSegments)
{
    struct Case
    {
        u8 grid;
        bool equal;
        std::vector<s32> grid_frames; // offsets in the trim
    };
    const std::vector<Case> cases = {
        {4, false, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}},
        {2, false, {0, 4000}},
        {0, true, {0}},
        {2, true, {0}},
        {3, true, {0, 4000}},
        {4, true, {0, 2000, 4000, 6000}},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.engine->SetSample(*Sine(10000, 301.0f), false);
        rig.engine->GetSampleRef().SetTrim(1000, 8000);
        rig.engine->SetNumBeats(8.0);
        rig.engine->Split(Engine::SliceGrid(c.grid), c.equal);
        const std::vector<s32> starts = Starts(rig);
        ASSERT_EQ(starts.size(), c.grid_frames.size()) << int(c.grid) << " " << c.equal;
        EXPECT_EQ(starts[0], 1000);
        const float* x = rig.engine->GetSample().GetChannel(0);
        for (size_t i = 1; i < starts.size(); ++i)
        {
            EXPECT_LE(std::abs(starts[i] - (1000 + c.grid_frames[i])), 512);
            EXPECT_NE(x[starts[i]] < 0, x[starts[i] - 1] < 0) << starts[i];
        }
    }
    // Without sign changes the points are the grid frames themselves.
    Rig rig;
    rig.engine->SetSample(*Hits(8000, {}), false);
    rig.engine->SetNumBeats(8.0);
    rig.engine->Split(Engine::SliceGrid(4), false);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}));
}

TEST(ZirvSlicing, UsableGridsFollowTheTrimAndTheBeats)
{
    Rig rig;
    rig.engine->SetSample(*Hits(88200, {}), false);
    rig.engine->SetNumBeats(4.0);
    rig.engine->Split(Engine::SliceGrid(3), true);
    // Split: 2^g / 4 parts of 2 s, so grids 0 to 2 give one part; parts of 100 ms or more run to grid 6
    // (16 parts of 125 ms).
    Engine::SliceSettingsView view = rig.engine->GetSliceSettings();
    ASSERT_GT(view.gridCount, 0u);
    EXPECT_EQ(view.grids[0], 3);
    EXPECT_EQ(view.gridCount, 4u);
    // Grid: 8 beats in 2 s. Grid 1 (one slice per 8 beats) is the whole trim; grid 5 (two a beat, 125 ms)
    // is the finest of 100 ms or more.
    rig.engine->SetNumBeats(8.0);
    rig.engine->Split(Engine::SliceGrid(4), false);
    view = rig.engine->GetSliceSettings();
    EXPECT_EQ(view.grids[0], 2);
    EXPECT_EQ(view.gridCount, 4u);
    // A trim of 1/16 beat or less offers no grid.
    rig.engine->SetNumBeats(1.0 / 16.0);
    EXPECT_EQ(rig.engine->GetSliceSettings().gridCount, 0u);
}

TEST(ZirvSlicing, ReslicingPreservesTheOldSlicesSettingsUnlessTurnedOff)
{
    for (const bool preserve : {true, false})
    {
        Preferences prefs;
        Quib::Detail::RemoveSetting(Preferences::Store(), Zirv::kPreserveSettings);
        if (!preserve) Quib::Detail::StoreFlag(Preferences::Store(), Zirv::kPreserveSettings, false);
        EXPECT_EQ(Zirv::GetPreserveSettings(), preserve);

        Rig rig;
        rig.Load(8000, {0, 4000});
        for (u32 i = 0; i < 2; ++i)
        {
            rig.engine->SetChokeGroup(SliceAt(rig, i), u8(3 + i));
            rig.engine->SetNote(SliceAt(rig, i), u16(50 + i));
        }
        Sampler::Group* kept = &SliceAt(rig, 1);
        rig.engine->SetNumBeats(8.0);
        rig.engine->Split(Engine::SliceGrid(4), false); // points 0, 1000, ..., 7000
        const Zirv::Engine::SliceMap& map = rig.engine->GetSlices();
        ASSERT_EQ(map.slices.GetSize(), 8u);
        // Slices whose start is a new point stay, with everything they had.
        EXPECT_EQ(&SliceAt(rig, 4), kept);
        EXPECT_EQ(map.slices.GetValue(4).note, 51);
        EXPECT_EQ(map.slices.GetValue(4).chokeGroup, 4);
        // New ones copy the old slice at or after their place, without its key.
        const std::vector<u16> chokes = preserve ? std::vector<u16>{3, 4, 4, 4, 4, 4, 4, 4}
                                                 : std::vector<u16>{3, 0, 0, 0, 4, 0, 0, 0};
        for (u32 i = 0; i < 8; ++i)
        {
            EXPECT_EQ(map.slices.GetValue(i).chokeGroup, chokes[i]) << i << (preserve ? " on" : " off");
            if (i % 4)
            {
                EXPECT_FALSE(Zirv::HasProperty(Zirv::SetOf(SliceAt(rig, i)), P::kNote)) << i;
            }
        }
        EXPECT_EQ(rig.LastStep(), L"Apply Grid");

        // A rebuild keeps no old group, even where a point equals an old start.
        rig.engine->SetSample(rig.engine->GetSample(), true);
        for (u32 i = 0; i < rig.engine->GetSlices().slices.GetSize(); ++i)
            EXPECT_NE(&SliceAt(rig, i), kept);
    }
}

TEST(ZirvSlicing, AReslicePastAnOwnLengthClearsLengthsThatNoLongerFit)
{
    Rig rig;
    rig.Load(8000, {0, 4000});
    SliceAt(rig, 0).properties->SetIntegral<s32>(P::kLength, 3000);
    SliceAt(rig, 1).properties->SetIntegral<s32>(P::kLength, 500);
    rig.engine->SetNumBeats(8.0);
    rig.engine->Split(Engine::SliceGrid(3), false); // points 0, 2000, 4000, 6000
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 2000, 4000, 6000}));
    // 3000 frames no longer fit before 2000; 500 still fit before 6000.
    EXPECT_FALSE(rig.engine->HasLength(SliceAt(rig, 0)));
    EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(SliceAt(rig, 2)), P::kLength, 0), 500);
}

TEST(ZirvSlicing, AddAndRemoveSingleSlices)
{
    Rig rig;
    rig.Load(10000, {0, 5000});
    Sampler::Group& first = SliceAt(rig, 0);
    rig.engine->SetChokeGroup(first, 2);
    first.properties->SetIntegral<s32>(P::kLength, 4000);
    first.properties->SetIntegral<s32>(P::kShift, 7);
    rig.engine->SetLoopFlag(first, Engine::kLoopOn, true);

    // Inside a slice whose own length now reaches past the new slice: that length goes.
    Sampler::Group& added = rig.engine->AddSlice(3000, true);
    EXPECT_EQ(rig.LastStep(), L"Add Slice");
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 3000, 5000}));
    EXPECT_EQ(rig.engine->GetLastPlayed(), &added);
    EXPECT_FALSE(rig.engine->HasLength(first));
    EXPECT_EQ(Zirv::GetSlice(rig.engine->GetSlices(), added)->chokeGroup, 2);
    for (Strova::Key key : {P::kLoop, P::kLength, P::kShift})
        EXPECT_FALSE(Zirv::HasProperty(Zirv::SetOf(added), key));
    EXPECT_TRUE(rig.engine->GetSliceSettings().edited);

    // At an existing start: that slice, nothing else.
    const u32 steps = rig.network->GetNumItem();
    EXPECT_EQ(&rig.engine->AddSlice(5000, false), &SliceAt(rig, 2));
    EXPECT_EQ(rig.network->GetNumItem(), steps);

    // Removing the first slice moves the next to the trim start; the last slice stays.
    rig.engine->GetSampleRef().SetTrim(0, 10000);
    rig.engine->RemoveSlice(first, true);
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 5000}));
    rig.engine->RemoveSlice(SliceAt(rig, 1), true);
    rig.engine->RemoveSlice(SliceAt(rig, 0), true);
    EXPECT_EQ(rig.Component().groups.GetCount(), 1u);
}

TEST(ZirvSlicing, PositionDragKeepsTheSliceEndAndTheNeighboursLength)
{
    Rig rig;
    rig.Load(10000, {0, 4000, 8000});
    Sampler::Group& previous = SliceAt(rig, 0);
    Sampler::Group& slice = SliceAt(rig, 1);
    previous.properties->SetIntegral<s32>(P::kLength, 3000);
    slice.properties->SetIntegral<s32>(P::kLength, 2000);
    {
        auto edit = Engine::SliceTransaction::Create(slice, Type::kPosition);
        // Into the previous slice's own length: that length goes, and the slice's end stays at 6000.
        edit->SetValue(s32(2500), s32(0));
        EXPECT_EQ(Position(slice), 2500);
        EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(slice), P::kLength, 0), 3500);
        EXPECT_FALSE(rig.engine->HasLength(previous));
        // Back past its old end: restored. Past the slice's own end - 1 or before the previous: limited.
        edit->SetValue(s32(3200), s32(0));
        EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(previous), P::kLength, 0), 3000);
        edit->SetValue(s32(9000), s32(0));
        EXPECT_EQ(Position(slice), 5999);
        edit->SetValue(s32(-5), s32(0));
        EXPECT_EQ(Position(slice), 0);
        edit->SetValue(s32(3500), s32(0));
    }
    EXPECT_EQ(rig.LastStep(), L"Set Position");
    EXPECT_TRUE(rig.engine->GetSliceSettings().edited);
    rig.network->Undo();
    EXPECT_EQ(Position(slice), 4000);
    EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(slice), P::kLength, 0), 2000);
    EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(previous), P::kLength, 0), 3000);
}

// Undo and redo of a live edit land on the states before and after it, the own lengths included:
// the records of one edit keep whole property sets and are replayed in their order.
TEST(ZirvSlicing, UndoAndRedoOfALiveEditGiveTheStatesBeforeAndAfterIt)
{
    // Each group's position and own length (-1 without one), in list order.
    const auto state = [](const Rig& rig)
    {
        std::vector<std::pair<s32, s32>> out;
        for (const Sampler::Group& g : rig.Component().groups)
            out.push_back({Position(g), Zirv::ReadProperty<s32>(Zirv::SetOf(g), P::kLength, -1)});
        return out;
    };
    struct Case
    {
        const char* what;
        Type type;
        std::vector<s32> values;
        s32 previousLength, sliceLength;
    };
    const std::vector<Case> cases = {
        {"a start moved with its end kept", Type::kPosition, {4500}, -1, 2000},
        {"a start moved and back", Type::kPosition, {5000, 4000}, -1, 2000},
        {"a start moved into the previous slice's length and out", Type::kPosition, {2500, 3500}, 3000, 2000},
        {"a length back to the natural one", Type::kLength, {3000, 4000}, -1, -1},
    };
    for (const Case& c : cases)
    {
        Rig rig;
        rig.Load(10000, {0, 4000, 8000});
        Sampler::Group& slice = SliceAt(rig, 1);
        if (c.previousLength >= 0) SliceAt(rig, 0).properties->SetIntegral<s32>(P::kLength, c.previousLength);
        if (c.sliceLength >= 0) slice.properties->SetIntegral<s32>(P::kLength, c.sliceLength);
        const auto before = state(rig);
        {
            auto edit = Engine::SliceTransaction::Create(slice, c.type);
            for (const s32 v : c.values)
                edit->SetValue(v, s32(0));
        }
        const auto after = state(rig);
        rig.network->Undo();
        EXPECT_EQ(state(rig), before) << c.what;
        rig.network->Redo();
        EXPECT_EQ(state(rig), after) << c.what;
    }
}

// A start dragged right stops before the slice's end even when its own length reaches past the
// next slice or the trim end.
TEST(ZirvSlicing, AStartStopsBeforeTheSliceEndWhenItsLengthReachesFurther)
{
    struct Case
    {
        std::vector<s32> starts;
        s32 length, expected;
    };
    for (const Case& c : std::vector<Case>{{{0, 4000}, 9000, 9999}, {{0, 4000, 8000}, 5000, 7999}})
    {
        Rig rig;
        rig.Load(10000, c.starts);
        Sampler::Group& slice = SliceAt(rig, 1);
        slice.properties->SetIntegral<s32>(P::kLength, c.length);
        {
            auto edit = Engine::SliceTransaction::Create(slice, Type::kPosition);
            edit->SetValue(s32(20000), s32(0));
        }
        EXPECT_EQ(Position(slice), c.expected) << c.starts.size();
        // The end stays where the length put it.
        EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(slice), P::kLength, 0), 4000 + c.length - c.expected);
    }
    // The first slice of a trim that starts later, its length dragged to nothing: it stays at the trim start.
    Rig rig;
    rig.Load(10000, {0, 4000});
    {
        auto edit = Engine::TrimTransaction::Create(*rig.engine);
        edit->SetValue(1000, 9000);
    }
    Sampler::Group& first = SliceAt(rig, 0);
    ASSERT_EQ(Position(first), 1000);
    {
        auto edit = Engine::SliceTransaction::Create(first, Type::kLength);
        edit->SetValue(s32(0), s32(0));
    }
    {
        auto edit = Engine::SliceTransaction::Create(first, Type::kPosition);
        edit->SetValue(s32(3000), s32(0));
    }
    EXPECT_EQ(Position(first), 1000);
}

TEST(ZirvSlicing, LiveEditsLimitTheirValuesAndNameTheirSteps)
{
    Rig rig;
    rig.Load(44100, {0, 10000, 20000});
    Sampler::Group& slice = SliceAt(rig, 1);
    struct Case
    {
        Type type;
        DSP::Integral32 a, b;
        const wchar_t* name;
        Strova::Key key;
        s32 value;
    };
    const std::vector<Case> cases = {
        {Type::kLength, s32(50000), s32(0), L"Set Length", P::kLength, 10000},
        {Type::kShift, s32(20000), s32(0), L"Set Shift", P::kShift, 11025},
        {Type::kShift, s32(-20000), s32(0), L"Set Shift", P::kShift, -11025},
        {Type::kFadeOut, 5000.0f, s32(0), L"Set Fade Out", P::kFadeOut, std::bit_cast<s32>(1000.0f)},
        {Type::kTail, 0.0f, s32(0), L"Set Tail", P::kTailLength, std::bit_cast<s32>(1.0f)},
    };
    for (const Case& c : cases)
    {
        Zirv::RemoveProperty(Zirv::SetOf(slice), P::kLength);
        {
            auto edit = Engine::SliceTransaction::Create(slice, c.type);
            edit->SetValue(c.a, c.b);
            EXPECT_EQ(Zirv::ReadProperty<s32>(Zirv::SetOf(slice), c.key, 12345), c.value) << int(c.type);
        }
        EXPECT_EQ(rig.LastStep(), c.name);
    }
    // A length equal to the natural one is no length of its own once the edit ends.
    {
        auto edit = Engine::SliceTransaction::Create(slice, Type::kLength);
        edit->SetValue(s32(10000), s32(0));
    }
    EXPECT_FALSE(rig.engine->HasLength(slice));

    // The loop stays inside the slice; one over the whole slice loses its own range at the end.
    {
        auto edit = Engine::SliceTransaction::Create(slice, Type::kLoop);
        edit->SetValue(s32(19000), s32(3000));
        const auto loop = Zirv::ReadProperty<Zirv::LoopProperty>(Zirv::SetOf(slice), P::kLoop, {});
        EXPECT_EQ(loop.start, 17000);
        EXPECT_EQ(loop.length, 3000);
    }
    EXPECT_EQ(rig.LastStep(), L"Set Loop");
    rig.engine->SetLoopFlag(slice, Engine::kLoopRange, true);
    {
        auto edit = Engine::SliceTransaction::Create(slice, Type::kLoop);
        edit->SetValue(s32(0), s32(99999));
    }
    const auto loop = Zirv::ReadProperty<Zirv::LoopProperty>(Zirv::SetOf(slice), P::kLoop, {});
    EXPECT_EQ(loop.start, 10000);
    EXPECT_EQ(loop.length, 10000);
    EXPECT_EQ(loop.flags & (1u << Engine::kLoopRange), 0u);
}

TEST(ZirvSlicing, TrimEditInDetectModeRestoresStartsAndDropsSlicesOutside)
{
    // From a file, which the undo of the zone's edit loads again.
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Testing::TempFolder dir;
    const std::string path = dir / "loop.wav";
    ASSERT_EQ(Testing::RunTool("sox -r 44100 -n -c 1 -b 16 " + path + " synth 10000s sine 300"), 0);
    Rig rig;
    Strova::Reference<Strova::File::FileSystem::Locator> disk = Strova::File::CreateStandardLocator();
    {
        Strova::File::FileSystem::Lock lock(*rig.files);
        disk->Attach(lock, true);
    }
    const std::wstring wide(path.begin(), path.end());
    const DSP::Sample& loop = DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(wide.c_str())));
    ASSERT_EQ(loop.GetFrameCount(), 10000u);
    rig.engine->SetSample(loop, false);
    for (s32 start : {2000, 4000, 6000, 8000})
        Sampler::Group::Create(*rig.engine).properties->SetIntegral<s32>(P::kPosition, start);
    {
        auto edit = Engine::TrimTransaction::Create(*rig.engine);
        EXPECT_EQ(Strova::Get<0>(edit->GetInitValue()), 0);
        EXPECT_EQ(Strova::Get<1>(edit->GetInitValue()), 10000);
        edit->SetValue(3000, 4000);
        // During the edit the starts follow the trim and the slice holding the new start moves to it.
        EXPECT_EQ(Starts(rig), (std::vector<s32>{3000, 3000, 4000, 6000, 7000}));
        edit->SetValue(20000, 20000); // limited to the sample
        EXPECT_EQ(rig.engine->GetSampleRef().ref.GetTrim(), (std::pair<s32, s32>(9999, 1)));
        edit->SetValue(3000, 4500);
    }
    EXPECT_EQ(rig.LastStep(), L"Edit Trim");
    EXPECT_EQ(Starts(rig), (std::vector<s32>{3000, 4000, 6000}));
    rig.network->Undo();
    EXPECT_EQ(Starts(rig), (std::vector<s32>{0, 2000, 4000, 6000, 8000}));
    EXPECT_EQ(rig.engine->GetSampleRef().ref.GetTrim(), (std::pair<s32, s32>(0, 10000)));
}

TEST(ZirvSlicing, TrimEditInGridModeFollowsTheGrid)
{
    Rig rig;
    rig.engine->SetSample(*Hits(16000, {}), false);
    // Stored beats: the trim's beats stay 16 whatever its length.
    rig.engine->SetNumBeats(16.0);
    rig.engine->Split(Engine::SliceGrid(4), false);
    ASSERT_EQ(Starts(rig).size(), 16u);
    {
        auto edit = Engine::TrimTransaction::Create(*rig.engine);
        edit->SetValue(2000, 8000);
        std::vector<s32> expected;
        for (s32 i = 0; i < 16; ++i)
            expected.push_back(2000 + 500 * i);
        EXPECT_EQ(Starts(rig), expected);
        // Fewer points than slices: the rest wait at the trim end while the edit lasts.
        const float beats = 4.0f;
        Zirv::StoreProperty(rig.engine->GetPropertySet().GetSet(), P::kBeats, &beats, 4);
        edit->SetValue(2000, 8000);
        const std::vector<s32> starts = Starts(rig);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(starts[i], i < 4 ? 2000 + 2000 * s32(i) : 10000) << i;
    }
    EXPECT_EQ(rig.LastStep(), L"Edit Trim");
    EXPECT_EQ(Starts(rig), (std::vector<s32>{2000, 4000, 6000, 8000}));
}

// The empty slices a re-slice leaves behind (grid points sharing a zero crossing, slices parked at the
// trim end by a grid trim edit) go at the end of the step without counting as a hand edit: the slicing
// stays unedited, so new beats cut the grid again.
TEST(ZirvSlicing, EmptySlicesAResliceDropsLeaveItUnedited)
{
    Rig rig;
    rig.engine->SetSample(*Hits(16000, {}), false);
    rig.engine->SetNumBeats(16.0);
    rig.engine->Split(Engine::SliceGrid(4), false);
    {
        auto edit = Engine::TrimTransaction::Create(*rig.engine);
        const float beats = 4.0f;
        Zirv::StoreProperty(rig.engine->GetPropertySet().GetSet(), P::kBeats, &beats, 4);
        edit->SetValue(2000, 8000);
    }
    ASSERT_EQ(Starts(rig), (std::vector<s32>{2000, 4000, 6000, 8000}));
    EXPECT_FALSE(rig.engine->GetSliceSettings().edited);
    rig.engine->SetNumBeats(8.0);
    std::vector<s32> regrid;
    for (s32 i = 0; i < 8; ++i)
        regrid.push_back(2000 + 1000 * i);
    EXPECT_EQ(Starts(rig), regrid);

    // A sine of period 300 changes sign every 150 frames: a grid of 62.5 frames gives many points one
    // start.
    Rig fine;
    fine.engine->SetSample(*Sine(16000, 300.0f), false);
    fine.engine->SetNumBeats(16.0);
    fine.engine->Split(Engine::SliceGrid(8), false);
    EXPECT_LT(Starts(fine).size(), 256u);
    EXPECT_FALSE(fine.engine->GetSliceSettings().edited);

    // Removing a slice by hand still marks the slicing edited.
    fine.engine->RemoveSlice(SliceAt(fine, 1), true);
    EXPECT_TRUE(fine.engine->GetSliceSettings().edited);
}
} // namespace ZirvTest

namespace ZirvTest
{
// A grid finer than the loop's zero crossings gives several slices one start while the trim edit
// runs; the grid of the new trim must keep the group list in slice order, so that the end of the
// edit removes every slice that is left without frames.
TEST(ZirvSlicing, TrimEditOnAGridFinerThanItsZeroCrossingsLeavesNoEmptySlices)
{
    Rig rig;
    rig.engine->SetSample(*Sine(16000, 300.0f), false);
    rig.engine->SetNumBeats(16.0);
    rig.engine->Split(Engine::SliceGrid(8), false);
    {
        auto edit = Engine::TrimTransaction::Create(*rig.engine);
        edit->SetValue(1000, 8000);
    }
    std::vector<s32> listed;
    for (const Sampler::Group& g : rig.Component().groups)
    {
        const Zirv::Bounds b = Zirv::CalculateBounds(g);
        EXPECT_GT(b.length, 3) << "a slice at " << b.start << " of " << b.length << " frames";
        listed.push_back(b.start);
    }
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), 1000);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "two slices share a start";
    EXPECT_EQ(listed, Starts(rig));
    // Each start is a sign change of the sine (period 300: every 150 frames) or the trim start.
    for (const s32 start : listed)
        EXPECT_TRUE(start == 1000 || start % 150 == 0) << start;
}
} // namespace ZirvTest

namespace ZirvTest
{
// Seeded sequences of the editor's edits on a loop file (so that undoing a trim reads it again): after
// each the group list is in slice order inside the trim with no slice of three frames or less, and
// undo and redo then land on the state each step left, every slice setting included.
TEST(ZirvSlicing, SeededEditSequencesUndoAndRedoToTheStateOfEachStep)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Testing::TempFolder dir;
    const std::string path = dir / "loop.wav";
    // No dither (-R): the same frames every run.
    ASSERT_EQ(Testing::RunTool("sox -R -r 44100 -n -c 1 -b 16 " + path + " synth 20000s sine 300"), 0);
    const std::wstring wide(path.begin(), path.end());
    using State = std::vector<std::pair<s32, s32>>;
    const auto state = [](const Rig& rig)
    {
        State out{rig.engine->GetSampleRef().ref.GetTrim()};
        for (const Sampler::Group& g : rig.Component().groups)
            out.push_back({Position(g), Zirv::ReadProperty<s32>(Zirv::SetOf(g), P::kLength, -1)});
        return out;
    };
    const auto settings = [](const Rig& rig)
    {
        std::vector<std::vector<u8>> out;
        for (const Sampler::Group& g : rig.Component().groups)
        {
            const Strova::Array<u8> bytes = g.Copy();
            out.emplace_back(bytes.begin(), bytes.end());
        }
        // And the engine's whole chunk, as a session save writes it.
        Strova::Array<u8> chunk;
        Strova::Data::Encoder encoder(chunk);
        rig.engine->OnEncodeChunk(encoder);
        out.emplace_back(chunk.begin(), chunk.end());
        return out;
    };
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        Rig rig;
        rig.engine->SetSample(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(wide.c_str()))), false);
        std::mt19937 rng(seed);
        const auto r = [&](u32 n) { return s32(rng() % n); };
        const auto step = [&] { return rig.network->Strova::Data::History::GetPosition(); };
        std::vector<std::pair<u32, State>> states{{step(), state(rig)}};
        std::vector<std::vector<std::vector<u8>>> kept{settings(rig)};
        for (int edit = 0; edit < 25; ++edit)
        {
            const auto [trimStart, trimLength] = rig.engine->GetSampleRef().ref.GetTrim();
            const Engine::SliceMap& map = rig.engine->GetSlices();
            Sampler::Group& g = *map.slices.GetValue(u32(r(map.slices.GetSize()))).group;
            const s32 op = r(16);
            switch (op)
            {
            case 0: rig.engine->AddSlice(u32(trimStart + r(u32(trimLength))), r(2)); break;
            case 1:
            {
                Engine::Transaction t(*rig.engine, Strova::MakeView(L"Remove Slices"));
                rig.engine->RemoveSlice(g, true);
                break;
            }
            case 2: case 3: case 4: case 5:
            {
                auto e = Engine::SliceTransaction::Create(g, Type(op == 5 ? 3 : op - 2));
                e->SetValue(s32(r(20000) - (op == 5 ? 10000 : 0)), s32(r(20000)));
                if (r(2)) e->SetValue(s32(r(20000)), s32(r(20000)));
                break;
            }
            case 6:
            {
                auto e = Engine::TrimTransaction::Create(*rig.engine);
                e->SetValue(r(20000), r(20000));
                break;
            }
            case 7: rig.engine->Split(Engine::SliceGrid(r(9)), r(2)); break;
            case 8: rig.engine->Detect(float(r(100)) / 100.0f); break;
            case 9: rig.engine->Manual(); break;
            case 10: case 11:
            {
                // As the editor's tempo menu sets them: one step recording the engine's settings.
                Engine::Transaction t(*rig.engine, Strova::MakeView(L"Set Beats"));
                Zove::Component::Record record(rig.engine->GetPropertySet(), Strova::ArrayViewOfType<const wchar_t>());
                rig.engine->SetNumBeats(double(1 + r(16)));
                break;
            }
            case 12: rig.engine->SetLoopFlag(g, Engine::LoopFlags(r(2) ? 0 : 3), r(2)); break;
            case 13: rig.engine->EnableTail(g, r(2)); break;
            case 14: rig.engine->SetNote(g, u16(36 + r(8))); break;
            default: rig.engine->SetChokeGroup(g, u8(r(4))); break;
            }
            const State now = state(rig);
            ASSERT_GT(now.size(), 1u);
            for (size_t i = 1; i < now.size(); ++i)
            {
                const Zirv::Bounds b = Zirv::CalculateBounds(rig.GroupAt(u32(i - 1)));
                ASSERT_TRUE(b.start >= now[0].first && b.start < now[0].first + now[0].second) << seed << " " << edit;
                ASSERT_TRUE(now.size() == 2 || b.length > 3) << seed << " " << edit;
                if (i > 1) { ASSERT_GT(now[i].first, now[i - 1].first) << seed << " " << edit; }
            }
            if (step() != states.back().first)
            {
                states.push_back({step(), now});
                kept.push_back(settings(rig));
            }
            else
            {
                ASSERT_EQ(now, states.back().second) << "a change without an undo step: " << seed << " " << edit;
            }
        }
        for (size_t i = states.size() - 1; i > 0; --i)
        {
            while (step() != states[i - 1].first && rig.network->CanUndo())
                rig.network->Undo();
            ASSERT_EQ(state(rig), states[i - 1].second) << "undo, seed " << seed << " step " << i;
            EXPECT_EQ(settings(rig), kept[i - 1]) << "undo settings, seed " << seed << " step " << i;
        }
        for (size_t i = 1; i < states.size(); ++i)
        {
            while (step() != states[i].first && rig.network->CanRedo())
                rig.network->Redo();
            ASSERT_EQ(state(rig), states[i].second) << "redo, seed " << seed << " step " << i;
            EXPECT_EQ(settings(rig), kept[i]) << "redo settings, seed " << seed << " step " << i;
        }
    }
}
} // namespace ZirvTest
