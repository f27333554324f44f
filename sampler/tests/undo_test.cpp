/*
 * Checks what the sampler's edits leave in the network's undo history and what happens when those
 * records are played back. Most tests edit zones and groups through a UndoRig, then compare the
 * step count, the step's name or the component's encoded body before and after. Record builds step
 * bodies by hand, and Replay feeds them straight to the component, so that damaged ones can be
 * tried too. The later tests cover zones whose sample is missing: their ranges live in the
 * kMissingTrim and kMissingLoop properties until a sample is found.
 */
#include "sampler/engine.h"
#include "sampler/tests/support.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace SamplerV2Test
{
namespace
{
using Strova::s32;

struct UndoRig : EngineRig<>
{
    // Constructing the zone is enough to list it in the component, so the reference can be
    // returned directly. The rig's `samples` keeps a reference to each sample for as long as the
    // rig exists.
    Sampler::Zone& Add(u32 frames, const wchar_t* path = L"s")
    {
        samples.emplace_back(
            new (Heap()) DSP::Sample(Strova::Array<wchar_t>(Strova::MakeView(path)), 44100.0f, 1, frames));
        return *new (Heap()) Sampler::Zone(Component(), *samples.back());
    }
    u32 Steps() const { return network->GetPosition(); }
    // The last step is described by the entry before the newest one, here and in LastRecord, so at
    // least one step must have been made.
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }
    const Strova::Array<u8>& LastRecord() const { return network->GetNewest()->GetPrev()->GetRecord(); }
    std::vector<u32> Ids() const
    {
        std::vector<u32> ids;
        for (const Sampler::Group& g : Component().groups)
            ids.push_back(g.id);
        return ids;
    }
    // The component's whole encoded state as bytes. Two equal bodies are how a test shows that a
    // replayed record changed nothing.
    std::vector<u8> Body() const
    {
        Strova::Array<u8> out;
        Strova::Data::Encoder encoder(out);
        Component().OnEncode(encoder);
        return std::vector<u8>(out.GetData(), out.GetData() + out.GetSize());
    }
    // Runs a record body straight through the component's undo hook.
    void Replay(const std::vector<u8>& record, bool redo)
    {
        Strova::Data::Decoder decoder(record.data(), static_cast<u32>(record.size()));
        Component().OnUndo(decoder, redo);
    }
    std::vector<Strova::Reference<DSP::Sample, false>> samples;
};

// Builds a step body: the four key bytes, then each value in its in-memory form with no padding
// between them. A key with a u16 and two u32 values takes 4 + 2 + 4 + 4 = 14 bytes. The argument
// types set the layout, so callers spell them out, as in u16(5).
template <class... T> std::vector<u8> Record(Strova::Key key, T... values)
{
    std::vector<u8> out(4);
    std::memcpy(out.data(), &key.value, 4);
    (
        [&]
        {
            // The comma fold runs from left to right, so the values are appended in argument
            // order.
            const std::size_t at = out.size();
            out.resize(at + sizeof(T));
            std::memcpy(out.data() + at, &values, sizeof(T));
        }(),
        ...);
    return out;
}

bool Contains(const Strova::Array<u8>& haystack, const std::vector<u8>& needle)
{
    // The sum is compared, not a difference: with a haystack of 4 bytes and a needle of 6, an
    // unsigned 4 - 6 would wrap to a huge limit.
    for (u32 i = 0; i + needle.size() <= haystack.GetSize(); ++i)
        if (std::memcmp(haystack.GetData() + i, needle.data(), needle.size()) == 0) return true;
    return false;
}
} // namespace

TEST(SamplerV2Undo, EditsThatChangeNothingLeaveNoStep)
{
    UndoRig rig;
    Sampler::Zone& zone = rig.Add(1000);
    zone.SetTrim(10, 100);
    const u32 steps = rig.Steps();
    zone.SetTrim(10, 100); // the trim it has
    EXPECT_EQ(rig.Steps(), steps);

    // A missing sample's zone keeps its trim and adds nothing.
    const DSP::Sample& gone = DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"nowhere.wav")));
    // A name that cannot be found still gives a sample, marked as missing. Without that mark the
    // checks below would run on an ordinary zone.
    ASSERT_TRUE(gone.missing);
    auto* missing = new (Heap()) Sampler::Zone(rig.Component(), const_cast<DSP::Sample&>(gone));
    const auto before = missing->ref.GetTrim();
    // Counted after the zone is built, so a step from its construction is not charged to the two
    // edits.
    const u32 added = rig.Steps();
    missing->SetTrim(0, 1);
    missing->SetLoop(0, 1);
    EXPECT_EQ(missing->ref.GetTrim(), before);
    EXPECT_EQ(rig.Steps(), added);
}

TEST(SamplerV2Undo, StepsOfZonesAndGroups)
{
    UndoRig rig;
    Sampler::ComponentImpl& c = rig.Component();
    rig.Add(1000);
    Sampler::Zone& middle = rig.Add(1000);
    rig.Add(1000);
    const u32 steps = rig.Steps();
    {
        // While the object from Begin is held, edits collect into one step. The inner scope has to
        // end before the steps are counted.
        const auto held = middle.Begin();
        middle.SetTrim(10, 500);
        middle.SetTrim(20, 400);
        middle.SetTrim(30, 300);
    }
    EXPECT_EQ(rig.Steps(), steps + 1);
    EXPECT_EQ(rig.LastStep(), L"Edit Zone");

    // "Remove Zone" of zone 1: the key and the position open its record.
    Sampler::GetZone(*rig.engine, 1)->Discard();
    EXPECT_EQ(rig.LastStep(), L"Remove Zone");
    EXPECT_TRUE(Contains(rig.LastRecord(), {0xaf, 0x92, 0x48, 0x89, 0x01, 0x00}));
    rig.network->Undo();
    ASSERT_EQ(c.zones.GetCount(), 3u);
    // Its sample is not on disk: the record's trim is kept for the next save.
    Strova::Array<u8> stored;
    // The stored form opens with the trim, start and length as two s32 values. 30 and 300 are the
    // last of the three edits made under one step.
    Strova::Data::Encoder encoder(stored);
    Sampler::GetZone(*rig.engine, 1)->Store(encoder);
    s32 trim[2];
    std::memcpy(trim, stored.GetData(), 8);
    EXPECT_EQ(trim[0], 30);
    EXPECT_EQ(trim[1], 300);

    // "AddGroup": undone, the group waits for deletion and the counter gives its id back.
    const u16 id = Sampler::Group::Create(*rig.engine).id;
    rig.network->Undo();
    EXPECT_EQ(c.pendingDeletion.GetLast()->id, id);
    EXPECT_EQ(c.groupIdCounter, id);
    rig.network->Redo();
    EXPECT_EQ(rig.Ids(), (std::vector<u32>{0, id}));

    // "Set Group Output" puts back the byte it found, even above 7.
    rig.GroupAt(1).output = 9;
    rig.GroupAt(1).SetOutput(3);
    EXPECT_EQ(rig.LastStep(), L"Set Group Output");
    rig.network->Undo();
    EXPECT_EQ(rig.GroupAt(1).output, 9u);
}

TEST(SamplerV2Undo, RecordsThatNameNothingDoNothing)
{
    UndoRig rig;
    rig.Add(1000);
    // Its id is 1, the group that the cut RemoveGroup record and the last RestoreGroup record
    // name.
    Sampler::Group::Create(*rig.engine);
    const std::vector<u8> before = rig.Body();
    Testing::CapturedChannel log(Zove::Core::GetLog());
    // The flag beside each record is the direction, true for redo. The same step reads different
    // data each way: redoing RemoveZone needs a position, while undoing it needs the zone's
    // contents as well.
    const std::vector<std::pair<std::vector<u8>, bool>> records = {
        {Record(Strova::Key("NoSuchStep"), u16(0)), false},
        {Record(Strova::Key("RemoveZone"), u16(5)), true},
        {Record(Strova::Key("RemoveZone"), u16(0), u16(3)), false}, // a zone record cut short
        {Record(Strova::Key("EditZone"), u16(7), u32(0), u32(0)), false},
        {Record(Strova::Key("EditZone"), u16(0), u32(40), u32(0)), false}, // sizes past the end
        {Record(Strova::Key("SetGroupOutput"), u16(99), u8(1), u8(2)), false},
        {Record(Strova::Key("SetGroupIndex"), u16(99), u16(0), u16(1)), true},
        {Record(Strova::Key("RemoveGroup"), u16(99)), true},
        {Record(Strova::Key("RemoveGroup"), u16(1), u16(0), u8(0)), false}, // id in use, snapshot cut
        {Record(Strova::Key("RestoreGroup"), u16(99), u32(0)), false},
        {Record(Strova::Key("RestoreGroup"), u16(1), u32(3), u8(0)), false},
        {Record(Strova::Key("SetPolyphony"), u8(1)), false},
    };
    for (const auto& [record, redo] : records)
    {
        rig.Replay(record, redo);
        EXPECT_EQ(rig.Body(), before) << "record of " << record.size() << " bytes";
    }
    // Twelve records are played and ten log a skip. All twelve must leave the body unchanged.
    EXPECT_EQ(log.Count("skipped"), 10);
}

TEST(SamplerV2Undo, ShortEntriesReadAsDefaultsAndStoreTheZonesOwn)
{
    UndoRig rig;
    Sampler::Zone& zone = rig.Add(1000);
    zone.SetTrim(10, 100);
    // Stores a raw byte entry of any size under a key, past the typed setters. The 0x7F filling
    // would show in the result if a short entry were read after all.
    auto put = [&](Strova::Key key, u32 size)
    {
        auto* bytes = new (Heap()) Strova::File::ByteArray();
        bytes->GetValue().SetSize(size);
        std::memset(bytes->GetValue().GetData(), 0x7F, size);
        zone.properties.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key),
                                      Strova::Reference<Strova::Object>(bytes));
    };
    // Three bytes are one short of a 32-bit value, so the default passed in, 61, must come back.
    put(Strova::Key("Key"), 3);
    EXPECT_EQ(zone.GetProperty(Strova::Key("Key"), DSP::Integral32(61)).AsInt(), 61);
    // A zone whose sample went missing, with saved ranges too short to hold a pair.
    const DSP::Sample& gone = DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"nowhere.wav")));
    auto* missing = new (Heap()) Sampler::Zone(rig.Component(), const_cast<DSP::Sample&>(gone));
    zone.properties.OnRemoveObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("Key")));
    auto putOn = [&](Sampler::Zone& z, Strova::Key key)
    {
        auto* bytes = new (Heap()) Strova::File::ByteArray();
        // A range is a pair of 32-bit values and needs 8 bytes; 5 would cover the first and only
        // part of the second.
        bytes->GetValue().SetSize(5);
        z.properties.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key),
                                   Strova::Reference<Strova::Object>(bytes));
    };
    putOn(*missing, Sampler::kMissingTrim);
    putOn(*missing, Sampler::kMissingLoop);
    Strova::Array<u8> out;
    Strova::Data::Encoder encoder(out);
    missing->Store(encoder);
    // Store falls back to the ranges of the zone's own ref, and the encoded zone opens with these
    // properties.
    const Sampler::Detail::SampleProperties own = missing->ref.GetProperties();
    Sampler::Detail::SampleProperties stored;
    std::memcpy(&stored, out.GetData(), sizeof stored);
    EXPECT_EQ(stored.trimStart, own.trimStart);
    EXPECT_EQ(stored.trimLength, own.trimLength);
    EXPECT_EQ(stored.loopStart, own.loopStart);
    EXPECT_EQ(stored.loopLength, own.loopLength);
}

TEST(SamplerV2Undo, RelocationRemovesOrRemakesZones)
{
    UndoRig rig;
    Sampler::ComponentImpl& c = rig.Component();
    rig.Add(1000, L"old.wav").SetTrim(10, 100);
    Sampler::Zone& kept = rig.Add(1000, L"kept.wav");
    rig.Add(1000, L"gone.wav");
    Sampler::GetZone(*rig.engine, 0)->SetProperty(Strova::Key("Key"), DSP::Integral32(60));

    Zove::Module::Relocation map;
    // An empty new path means the resource is gone, so its zone is removed; that counts as a
    // single step.
    map.Insert(Strova::Array<wchar_t>(Strova::MakeView(L"gone.wav")), Strova::Array<wchar_t>());
    const u32 steps = rig.Steps();
    rig.engine->RelocateResources(map);
    EXPECT_EQ(rig.Steps(), steps + 1);
    EXPECT_EQ(c.zones.GetCount(), 2u);

    Zove::Module::Relocation moved;
    moved.Insert(Strova::Array<wchar_t>(Strova::MakeView(L"old.wav")),
                 Strova::Array<wchar_t>(Strova::MakeView(L"new.wav")));
    rig.engine->RelocateResources(moved);
    ASSERT_EQ(c.zones.GetCount(), 2u);
    // A zone whose path changed is made anew and goes to the end of the list. The order old, kept
    // becomes kept, new, and the untouched zone keeps its address.
    EXPECT_EQ(c.zones.GetFirst(), &kept);
    const Sampler::Zone& made = *c.zones.GetLast();
    EXPECT_EQ(W(made.ref.GetSample().GetName()), L"new.wav");
    // The key of 60 was set on the zone for old.wav and has to be carried over to its replacement.
    EXPECT_EQ(made.GetProperty(Strova::Key("Key"), DSP::Integral32(0)).AsInt(), 60);
}

TEST(SamplerV2Undo, AMissingZoneResolvesWithTheFilesTrimAndLoop)
{
    UndoRig rig;
    const DSP::Sample& gone = DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(L"lost.wav")));
    auto* zone = new (Heap()) Sampler::Zone(rig.Component(), const_cast<DSP::Sample&>(gone));
    const s32 trim[2] = {100, 400}, loop[2] = {50, 900};
    for (const auto& [key, pair] : {std::pair{Sampler::kMissingTrim, trim}, std::pair{Sampler::kMissingLoop, loop}})
    {
        auto* bytes = new (Heap()) Strova::File::ByteArray();
        // Two s32 values, the full size of a saved range.
        bytes->GetValue().SetSize(8);
        std::memcpy(bytes->GetValue().GetData(), pair, 8);
        zone->properties.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key),
                                       Strova::Reference<Strova::Object>(bytes));
    }
    DSP::Sample& found = *rig.samples.emplace_back(MakeSample(1000));
    Sampler::ResolveMissing(*zone, found);
    ASSERT_EQ(rig.Component().zones.GetCount(), 1u);
    // Looked up through the component's list and not through `zone`, since resolving may put
    // another object in its place.
    const Sampler::Zone& made = *rig.Component().zones.GetFirst();
    EXPECT_EQ(made.ref.GetTrim(), (std::pair<s32, s32>(100, 400)));
    // The loop moves inside the trim: start at least 100, length at most 400.
    EXPECT_EQ(made.ref.GetProperties().loopStart, 100);
    EXPECT_EQ(made.ref.GetProperties().loopLength, 400);
    // Both saved ranges are used up by resolving; the default of -1 shows that no entry is left.
    EXPECT_EQ(made.GetProperty(Sampler::kMissingTrim, DSP::Integral32(-1)).AsInt(), -1);
    EXPECT_EQ(made.GetProperty(Sampler::kMissingLoop, DSP::Integral32(-1)).AsInt(), -1);
}
} // namespace SamplerV2Test
