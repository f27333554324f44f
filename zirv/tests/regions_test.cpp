// Region records, the drum-map pads and the MIDI export of the slices.
#include "strova/data/arguments.h"
#include "zirv/midi_export.h"
#include "zirv/tests/support.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace ZirvTest
{
namespace
{
using Regions = Tessaline::Engine::iSampler::Regions;
using Text16 = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>;

// Asks the record for a byte field by type and name. An absent field gives an empty vector, so a
// comparison with the wanted bytes fails instead of reading through null.
std::vector<u8> Field(const Strova::Data::Dynamic& record, const char* name)
{
    Strova::Object* found = nullptr;
    record.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(name)), found);
    if (!found) return {};
    const auto& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Null when the record holds no nested record of that name. The pointer is borrowed, so the parent
// record has to stay alive while it is used.
const Strova::Data::Dynamic* Child(const Strova::Data::Dynamic& record, const char* name)
{
    Strova::Object* found = nullptr;
    record.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), Strova::Key(name)),
                         found);
    return static_cast<const Strova::Data::Dynamic*>(found);
}

std::wstring PathOf(const Strova::Data::Dynamic& record)
{
    const std::vector<u8> units = Field(record, "SamplePath");
    Strova::Array<wchar_t> path;
    // The field holds 16-bit units, not wchar_t, so the bytes have to be unpacked before they can
    // be compared as text.
    Text16::Unpack(Strova::ArrayViewOfType<const u8>(units.data(), u32(units.size())), path);
    return W(path);
}

// The bytes of a value as they lie in memory, in the host's byte order. An array binds by
// reference without decaying, so sizeof(T) covers it whole: s32[3] gives 12 bytes. T must be plain
// data, without pointers or padding, for the comparison to mean something.
template <class T> std::vector<u8> Raw(const T& value)
{
    const u8* p = reinterpret_cast<const u8*>(&value);
    return std::vector<u8>(p, p + sizeof(T));
}

void Put(Strova::Data::Dynamic& record, const char* name, const std::vector<u8>& bytes)
{
    Zirv::StoreProperty(record, Strova::Key(name), bytes.data(), u32(bytes.size()));
}

float FloatIn(const std::vector<u8>& bytes)
{
    // Stays when the field is missing or not four bytes long. It is far from the gains expected
    // here, so such a field fails the check.
    float value = -99.0f;
    if (bytes.size() == 4) std::memcpy(&value, bytes.data(), 4);
    return value;
}

// The gain control's curve: normal = log2(1 + 5.1681976 a) / 3.5 for amplitude a.
float NormalOf(double amplitude) { return float(std::log2(1.0 + 5.1681976 * amplitude) / 3.5); }

Strova::Reference<Strova::Data::Dynamic> NewRecord()
{
    return Strova::Reference<Strova::Data::Dynamic>(new (Heap()) Strova::Data::Dynamic());
}

TEST(ZirvRegions, EachSliceIsARecordWithItsBoundsKeyAndParameters)
{
    Rig rig;
    rig.Load(1000, {0, 400});
    rig.engine->SetNote(rig.GroupAt(1), 62);
    // Value 2 is the gain, held on the control's own scale: amplitude 0.5 becomes log2(3.584) /
    // 3.5, about 0.526.
    Zove::SetReal(*rig.GroupAt(1).parameters, 2, NormalOf(0.5));
    Regions regions;
    rig.Impl().GetRegions(regions);
    ASSERT_EQ(regions.GetSize(), 2u);
    EXPECT_EQ(PathOf(*regions[0]), L"/loops/beat.wav");
    // Start, then length, not end: the second slice begins at 400 and runs for the 600 frames left
    // of 1000. The third value repeats the length here.
    const s32 first[3] = {0, 400, 400}, second[3] = {400, 600, 600};
    EXPECT_EQ(Field(*regions[0], "Trim"), Raw(first));
    EXPECT_EQ(Field(*regions[1], "Trim"), Raw(second));
    EXPECT_EQ(Field(*regions[1], "Mapping"), (std::vector<u8>{62, 62, 1}));
    const Strova::Data::Dynamic* parameters = Child(*regions[1], "Parameters");
    // ASSERT rather than EXPECT, because the lines below dereference the pointer.
    ASSERT_NE(parameters, nullptr);
    // The gain travels in decibels, the unit the granular engine and the audio deck read.
    EXPECT_NEAR(FloatIn(Field(*parameters, "Gain")), 20.0 * std::log10(0.5), 1e-3);
    EXPECT_NEAR(FloatIn(Field(*Child(*regions[0], "Parameters"), "Gain")), 0.0, 1e-3) << "unity at the default";
    EXPECT_EQ(Field(*parameters, "Release"), Raw(rig.GroupAt(1).GetAmpEnvPage().values[2].bits));
    EXPECT_EQ(Field(*parameters, "SustainMode"), (std::vector<u8>{0}));
    // GroupV2 carries the bytes of Copy unchanged, with the leading flag byte that the GroupV3
    // tests have to cut off.
    const Strova::Array<u8> settings = rig.GroupAt(0).Copy();
    EXPECT_EQ(Field(*regions[0], "GroupV2"), std::vector<u8>(settings.begin(), settings.end()));
}

TEST(ZirvRegions, AKeylessSliceMapsToNoKey)
{
    Rig rig;
    rig.Load(1000);
    // Keys are handed out to the enabled slices only.
    rig.engine->Enable(rig.GroupAt(0), false);
    Regions regions;
    rig.Impl().GetRegions(regions);
    ASSERT_EQ(regions.GetSize(), 1u);
    // A slice without a key still gets its record; 0xFF fills both bytes that otherwise hold the
    // key.
    EXPECT_EQ(Field(*regions[0], "Mapping"), (std::vector<u8>{0xFF, 0xFF, 1}));
}

TEST(ZirvRegions, SetRegionsTakesTheFirstRecordAndAPathAboveTheBasicPlane)
{
    Rig rig;
    const wchar_t* name = L"/loops/\U0001F600 beat.wav";
    Strova::Reference<DSP::Sample, false> sample(MakeSample(2000, 1, 120.0f, name));
    // Puts the sample in the pool under its path, so that the record's SamplePath can be resolved
    // with no such file on disk.
    rig.pool->InsertToken(Strova::MakeView(name), 0, Strova::Data::Detail::TypeIndexOf<DSP::Sample>(), *sample);
    Regions regions{NewRecord(), NewRecord()};
    const Strova::Array<u8> units = Text16::Pack(Strova::Array<wchar_t>(Strova::MakeView(name)));
    // Two bytes a unit and no terminator. The sum relies on a 32-bit wchar_t, where wcslen counts
    // the character above the basic plane once; the added 1 is its second surrogate.
    EXPECT_EQ(units.GetSize(), 2u * (std::wcslen(name) + 1)) << "a surrogate pair for the one character";
    Put(*regions[0], "SamplePath", std::vector<u8>(units.begin(), units.end()));
    const s32 trim[2] = {100, 1500};
    Put(*regions[0], "Trim", Raw(trim));
    // The reference owns the nested record, while the name below is a plain alias to it that must
    // not outlive the owner.
    const Strova::Reference<Strova::Data::Dynamic> held = NewRecord();
    Strova::Data::Dynamic& parameters = *held;
    Put(parameters, "Gain", Raw(-6.0f)); // as the granular engine writes it
    Put(parameters, "Pan", Raw(-0.25f));
    regions[0]->OnStoreObject(
        Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), Strova::Key("Parameters")),
        Strova::Reference<Strova::Object>(&parameters));
    // A second record with a trim of its own. It must have no effect: the checks below still
    // expect 100 and 1500 from the first.
    Put(*regions[1], "Trim", Raw(s32(7)));
    rig.Impl().SetRegions(regions);
    EXPECT_EQ(W(rig.engine->GetSample().GetName()), name);
    EXPECT_EQ(rig.engine->GetSampleRef().ref.GetTrim(), std::make_pair(s32(100), s32(1500)));
    for (u32 i = 0; i < rig.Component().groups.GetCount(); ++i)
    {
        // Decibels go to amplitude and then through the control's curve: -6 dB is 0.501, which
        // gives about 0.527 on the normal scale. Value 3 is the pan, which is stored as it comes.
        EXPECT_NEAR(rig.GroupAt(i).GetMainPage().values[2].AsFloat(), NormalOf(std::pow(10.0, -6.0 / 20.0)), 1e-5);
        EXPECT_FLOAT_EQ(rig.GroupAt(i).GetMainPage().values[3].AsFloat(), -0.25f);
        EXPECT_FLOAT_EQ(rig.GroupAt(i).GetMainPage().values[0].AsFloat(), 0.0f) << "absent reads 0";
    }

    // Reads the regions back out, so the path has gone from 16-bit units to wide text and back
    // again.
    Regions back;
    rig.Impl().GetRegions(back);
    EXPECT_EQ(PathOf(*back[0]), name) << "U+1F600 round-trips";
}

TEST(ZirvRegions, NewerGroupDataIsPastedIntoEverySlice)
{
    Rig source;
    source.Load(1000);
    // Differs from the default, which is unity gain and about 0.75 on this scale, so finding 0.125
    // in the other rig shows that the paste took place.
    Zove::SetReal(*source.GroupAt(0).parameters, 2, 0.125f);
    const Strova::Array<u8> settings = source.GroupAt(0).Copy();

    Rig rig;
    Regions regions{NewRecord()};
    // The newer engines' data lacks the leading flag byte our own copies carry.
    Put(*regions[0], "GroupV3", std::vector<u8>(settings.begin() + 1, settings.end()));
    rig.Impl().SetRegions(regions);
    // Nothing was loaded into this rig, so the slice has to come from SetRegions itself, and
    // GroupAt(0) below needs one to exist.
    ASSERT_GE(rig.Component().groups.GetCount(), 1u);
    EXPECT_FLOAT_EQ(rig.GroupAt(0).GetMainPage().values[2].AsFloat(), 0.125f);
    // The record has no Trim field, and the sample then starts at its first frame.
    EXPECT_EQ(rig.engine->GetSampleRef().ref.GetTrim().first, 0);
}

TEST(ZirvRegions, NewerGroupDataKeepsEverySliceWhereTheLoopWasCut)
{
    // The newer engines' group data holds none of our slice properties: pasted as it is it
    // would take every slice's start with it and stack them all on the first frame.
    Rig rig;
    const wchar_t* name = L"/loops/long.wav";
    Strova::Reference<DSP::Sample, false> sample(MakeSample(8000, 1, 120.0f, name));
    rig.pool->InsertToken(Strova::MakeView(name), 0, Strova::Data::Detail::TypeIndexOf<DSP::Sample>(), *sample);
    rig.Load(1000);
    Zove::SetReal(*rig.GroupAt(0).parameters, 2, 0.125f);
    // Copied before the split, while the loop is still one slice that starts on frame 0. Pasting
    // that start along with the gain is what would stack the slices.
    const Strova::Array<u8> settings = rig.GroupAt(0).Copy();
    // The grid set on this 1000-frame loop has to carry over to the 8000-frame sample that
    // SetRegions brings in, whose slices then start 8000 / 4 = 2000 frames apart.
    rig.engine->Split(Zirv::Engine::SliceGrid(4), true);

    Regions regions{NewRecord()};
    const Strova::Array<u8> units = Text16::Pack(Strova::Array<wchar_t>(Strova::MakeView(name)));
    Put(*regions[0], "SamplePath", std::vector<u8>(units.begin(), units.end()));
    Put(*regions[0], "GroupV3", std::vector<u8>(settings.begin() + 1, settings.end()));
    rig.Impl().SetRegions(regions);

    std::vector<s32> starts;
    for (const auto& item : rig.engine->GetSlices().slices)
    {
        starts.push_back(item.value.start);
        // The gain must reach each slice of the new cut, not just the first, while the starts stay
        // their own.
        EXPECT_FLOAT_EQ(item.value.group->GetMainPage().values[2].AsFloat(), 0.125f);
    }
    EXPECT_EQ(starts, (std::vector<s32>{0, 2000, 4000, 6000}));
}

TEST(ZirvDrumMap, FocusGoesToTheMatchingSliceOrTheFirst)
{
    Rig rig;
    std::vector<u32> heard;
    Strova::SignalListener<Strova::Key> listener(rig.Impl().focusChanged, [&](Strova::Key k) { heard.push_back(k.value); });
    rig.Impl().SetFocus(Strova::Key(u32(3)));
    EXPECT_EQ(rig.Impl().GetFocus().value, 0xFFFFFFFFu) << "no slice yet: nothing changes";
    EXPECT_TRUE(heard.empty());

    rig.Load(1000, {0, 300, 600});
    // The ids are read from the groups rather than assumed, as the focus is matched against them
    // and not against slice positions.
    const u32 second = rig.GroupAt(1).id, first = rig.GroupAt(0).id;
    rig.Impl().SetFocus(Strova::Key(0x10000u | second));
    EXPECT_EQ(rig.Impl().GetFocus().value, second) << "the low 16 bits name the slice";
    // An id that matches no slice moves the focus to the first one, once there are slices at all.
    rig.Impl().SetFocus(Strova::Key(u32(0xBEEF)));
    EXPECT_EQ(rig.Impl().GetFocus().value, first);
    rig.Impl().SetFocus(Strova::Key(first));
    // The listener hears the id of the slice found, not the key passed in: 0x10000 | second
    // arrives as second, and 0xBEEF as first.
    EXPECT_EQ(heard, (std::vector<u32>{second, first})) << "the same focus again tells nobody";
    rig.Impl().keyRange[0] = 36;
    rig.Impl().keyRange[1] = 3;
    // With these values the result is 36 + 3 x 256 = 804, or 0x0324.
    EXPECT_EQ(rig.Impl().GetKeyRange(), u16(36 | 3 << 8)) << "root key low, slice count high";
}

TEST(ZirvMidiExport, OneSliceOnKey36AndTheModeLeavesPlay)
{
    Rig rig;
    rig.Load(44100);
    rig.engine->SetNumBeats(4.0);
    rig.engine->SetMode(5);
    Zirv::MidiEvents events;
    // The events are asked for by their type, and the engine fills the list passed in. The grid is
    // 4 beats of 384 ticks, so the note-off lands on 1536. After the query the mode, set to 5
    // above, reads 4.
    rig.engine->OnGetProperty2(
        Strova::Address(Strova::Data::Detail::TypeIndexOf<Zirv::MidiEvents>(), Strova::Key("")), &events);
    // The checks below index both entries, so the test has to stop here if one is missing.
    ASSERT_EQ(events.GetSize(), 2u);
    EXPECT_EQ(events.GetKey(0), 0u);
    EXPECT_EQ(events.GetValue(0)[0], 0x037F2490u);
    EXPECT_EQ(events.GetKey(1), 384u * 4);
    EXPECT_EQ(events.GetValue(1)[0], 0x03002480u);
    EXPECT_EQ(rig.engine->GetMode(), 4);
}
} // namespace
} // namespace ZirvTest
