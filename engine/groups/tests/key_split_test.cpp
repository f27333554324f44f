/*
 * Checks how a KeySplit sends one stream of control events to several layers, each with its own
 * output, and how those layers are edited, stored and undone. A test changes layers through the
 * Rig, calls Refresh to fetch the routine and its data, passes a block of events to Run and reads
 * what a layer received with Seen. Refresh has to come before the first Run, since the routine
 * pointer starts null, and again after an edit that the next block should follow. Held notes carry
 * over from one Run to the next, so the order of blocks within a test matters.
 */
#include "engine/groups/key_split.h"
#include "engine/groups/tests/group_support.h"
#include "testing/allocation_guard.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace Tessaline::Engine;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Layer = KeySplit::Layer;

namespace
{
// The range covers low to low + count - 1: 60 and 12 give keys 60 to 71, and a count of 0 covers
// no key.
Layer MakeLayer(u8 flags, Strova::s8 transpose, u8 low, u8 count)
{
    Layer layer;
    layer.flags = flags;
    layer.transpose = transpose;
    layer.lowKey = low;
    layer.keyCount = count;
    return layer;
}

// The same flags byte a new layer has, with the enabled, notes, controllers and program change
// switches on.
constexpr u8 kAll = 15;

// A key split on a patch, with streams standing in for its pins' streams; a stream stays
// with its pin when a layer is removed, as in a compiled network.
struct Rig
{
    Rig() : split(*new (EngineTest::Heap()) KeySplit(*patch.network))
    {
        split.Attach(patch.network->GetRoot().GetOwnAccess());
        Sync();
    }
    void Sync()
    {
        while (pins.size() < split.GetNumLayer())
            pins.push_back(&pool.emplace_back());
        // Shrinking cuts pins from the end. A test that removes an earlier layer must first erase
        // that layer's pin itself, or the later layers would be read from the wrong streams.
        pins.resize(split.GetNumLayer());
    }
    void Refresh()
    {
        Sync();
        split.GetComponent().OnRefresh(process, data);
    }
    // Returns what the routine allocated.
    std::uint64_t Run(const std::vector<Zove::ControlEvent>& events)
    {
        // Only the input is cleared here. The outputs are left to the routine, so a Seen after Run
        // shows that block's events alone only if the routine empties them.
        input.OnClear();
        for (const auto& e : events)
            input.Insert(e);
        Zove::Core::Stream* in[] = {&input};
        // Built before the guard starts, so that this vector's own allocation is not counted
        // against the routine.
        std::vector<Zove::Core::Stream*> out(pins.begin(), pins.end());
        iComponent::ProcessInfo info{&split, in, 1, out.data(), u32(out.size()), 64, &split.GetComponent(),
                                     process, data.Get()};
        Testing::AllocationGuard guard;
        process(info);
        // Taken back from info so that, if the routine put another in its place, the next Run
        // calls that one.
        process = info.process;
        return guard.GetCount();
    }
    // (type, key) of each event of one output.
    std::vector<std::pair<int, int>> Seen(u32 layer) const
    {
        std::vector<std::pair<int, int>> seen;
        for (u32 i = 0; i < pins[layer]->GetCount(); ++i)
        {
            const auto& e = pins[layer]->GetAs<Zove::ControlEvent>(i);
            seen.emplace_back(e.type, e.number);
        }
        return seen;
    }

    // Declared before split, whose initializer already needs the network.
    EngineTest::Patch patch;
    KeySplit& split;
    Zove::EventStream input;
    // A deque, because pins keeps pointers to its elements and growing it at the end does not move
    // them.
    std::deque<Zove::EventStream> pool;
    std::vector<Zove::EventStream*> pins;
    iComponent::ProcessFunction process = nullptr;
    Strova::Reference<Strova::Object> data;
};

Zove::ControlEvent On(u16 id, u16 key) { return Zove::ControlEvent(Zove::kEventNoteOn, 0, id, key, 1.0f); }
Zove::ControlEvent Off(u16 id, u16 key) { return Zove::ControlEvent(Zove::kEventNoteOff, 1, id, key, 0.0f); }
using Seen = std::vector<std::pair<int, int>>;
} // namespace

TEST(KeySplit, StartsWithOneDefaultLayerAndStopsAtSixteen)
{
    Rig rig;
    ASSERT_EQ(rig.split.GetNumLayer(), 1u);
    // From the low byte up: flags 0x0F, transpose 0, low key 0, key count 0x80. That is 128 keys
    // from 0, the whole range, which the notes 0 and 127 below confirm.
    EXPECT_EQ(rig.split.GetLayer(0).Word(), 0x8000000Fu);
    Tessaline::ModuleCategory category = 0;
    rig.split.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Tessaline::ModuleCategoryTag>::value, Strova::Key()),
                             &category);
    EXPECT_EQ(category, 2);

    rig.Refresh();
    rig.Run({On(1, 0), On(2, 127)});
    EXPECT_EQ(rig.Seen(0), (Seen{{2, 0}, {2, 127}}));

    for (int i = 0; i < 15; ++i)
        EXPECT_NE(rig.split.AddLayer(), nullptr);
    const u32 position = rig.patch.network->GetPosition();
    EXPECT_EQ(rig.split.AddLayer(), nullptr);
    EXPECT_EQ(rig.split.GetNumLayer(), 16u);
    // A refused layer must not leave an empty step in the undo history.
    EXPECT_EQ(rig.patch.network->GetPosition(), position);
}

TEST(KeySplit, ChunkFormsAndTransposeLimits)
{
    Rig rig;
    rig.split.SetLayer(0, MakeLayer(kAll, 100, 0, 128));
    EXPECT_EQ(rig.split.GetLayer(0).transpose, 36);
    rig.split.SetLayer(0, MakeLayer(kAll, -100, 0, 128));
    EXPECT_EQ(rig.split.GetLayer(0).transpose, -36);

    rig.split.RemoveLayer(0);
    EXPECT_EQ(rig.split.GetNumLayer(), 0u);
    // An empty split still writes its header: a zero marker of two bytes, then a count of two
    // bytes, low byte first.
    EXPECT_EQ(GroupTest::EncodeBody(rig.split.GetComponent()), (Strova::Array<u8>{0, 0, 0, 0}));
    rig.split.RemoveLayer(0); // nothing left to remove

    // The older form without the marker: the first value is the count. Stored words are kept
    // as they are, transposes beyond 36 included.
    const u8 older[] = {3, 0, 0x0F, 100, 0, 0x80, 0x0F, 0, 60, 12, 0x01, 0xF4, 10, 20};
    GroupTest::DecodeBody(rig.split.GetComponent(), 1, older);
    ASSERT_EQ(rig.split.GetNumLayer(), 3u);
    EXPECT_EQ(rig.split.GetLayer(0).transpose, 100);
    EXPECT_EQ(rig.split.GetLayer(1).Word(), 0x0C3C000Fu);
    EXPECT_EQ(rig.split.GetLayer(2).transpose, -12);
    Strova::Array<u8> written = GroupTest::EncodeBody(rig.split.GetComponent());
    // Written back in the marked form although it was read from the older one: four header bytes,
    // then four for each of the 3 layers.
    ASSERT_EQ(written.GetSize(), 4u + 12u);
    EXPECT_EQ(written[2], 3);

    // More layers than the masks hold: the first 16 stay, the rest are logged.
    Strova::Array<u8> many{0, 0, 20, 0};
    // Each layer gets its own index as low key, so the check on layer 15 shows that the first 16
    // were kept in order.
    for (u32 i = 0; i < 20; ++i)
        for (u8 b : {u8(kAll), u8(0), u8(i), u8(1)})
            many.Push(b);
    Testing::CapturedChannel log(Zove::Core::GetLog());
    GroupTest::DecodeBody(rig.split.GetComponent(), 1, many.GetView());
    EXPECT_EQ(rig.split.GetNumLayer(), 16u);
    EXPECT_EQ(rig.split.GetLayer(15).lowKey, 15);
    EXPECT_EQ(log.Count("dropped 4"), 1);
}

TEST(KeySplit, RoutesNotesByRangeAndTransposeAndReleasesWhereTheyWent)
{
    Rig rig;
    rig.split.AddLayer();
    rig.split.AddLayer();
    rig.split.AddLayer();
    rig.split.SetLayer(0, MakeLayer(kAll, 0, 60, 12));
    rig.split.SetLayer(1, MakeLayer(kAll, 12, 0, 128));
    rig.split.SetLayer(2, MakeLayer(kAll, -12, 0, 128));
    rig.split.SetLayer(3, MakeLayer(kAll, 0, 0, 0));
    rig.Refresh();

    rig.Run({On(1, 59), On(2, 60), On(3, 71), On(4, 72), On(5, 120)});
    EXPECT_EQ(rig.Seen(0), (Seen{{2, 60}, {2, 71}}));
    // Note 120 is missing because 120 + 12 = 132 lies above the highest key, 127. It is dropped,
    // not clamped.
    EXPECT_EQ(rig.Seen(1), (Seen{{2, 71}, {2, 72}, {2, 83}, {2, 84}}));
    EXPECT_EQ(rig.Seen(2), (Seen{{2, 47}, {2, 48}, {2, 59}, {2, 60}, {2, 108}}));
    EXPECT_TRUE(rig.Seen(3).empty());

    // The release keeps the key the note was sent as, whatever the layer says now.
    rig.split.SetLayer(2, MakeLayer(kAll, 5, 0, 128));
    rig.Refresh();
    // Note 5 was never sent to layers 0 and 1, so its release reaches layer 2 alone, as 120 - 12 =
    // 108 despite the new transpose of 5. Id 99 was never held and releases nothing, even though
    // its key matches.
    rig.Run({Off(5, 120), Off(2, 60), Off(99, 60)});
    EXPECT_TRUE(rig.Seen(0).size() == 1 && rig.Seen(0)[0] == std::make_pair(4, 60));
    EXPECT_EQ(rig.Seen(1), (Seen{{4, 72}}));
    EXPECT_EQ(rig.Seen(2), (Seen{{4, 108}, {4, 48}}));
}

TEST(KeySplit, SwitchesPickWhatEachLayerReceives)
{
    Rig rig;
    rig.split.AddLayer();
    rig.split.AddLayer();
    rig.split.SetLayer(0, MakeLayer(KeySplit::kLayerEnabled | KeySplit::kLayerControllers, 0, 0, 128));
    rig.split.SetLayer(1, MakeLayer(KeySplit::kLayerEnabled | KeySplit::kLayerNotes | KeySplit::kLayerProgramChange, 0, 0, 128));
    rig.split.SetLayer(2, MakeLayer(kAll & ~KeySplit::kLayerEnabled, 0, 0, 128));
    rig.Refresh();
    rig.Run({On(1, 64), Zove::ControlEvent(Zove::kEventController, 2, 0, 7, 0.5f),
             Zove::ControlEvent(Zove::kEventNoteAftertouch, 3, 1, 64, 0.5f),
             Zove::ControlEvent(Zove::kEventProgramChange, 4, 0, 3, 0.0f)});
    // Aftertouch arrives with either the notes or the controllers switch on, even here where the
    // note itself was not let through.
    EXPECT_EQ(rig.Seen(0), (Seen{{6, 7}, {3, 64}}));
    EXPECT_EQ(rig.Seen(1), (Seen{{2, 64}, {3, 64}, {7, 3}}));
    EXPECT_TRUE(rig.Seen(2).empty());
}

TEST(KeySplit, AThirtyThirdHeldNoteFindsNoRecordAndNothingAllocates)
{
    Rig rig;
    rig.Refresh();
    std::vector<Zove::ControlEvent> notes, releases;
    for (u16 i = 0; i < 33; ++i)
    {
        notes.push_back(On(i + 1, 40 + i));
        // Key 0 matches none of the notes, so these releases can only find their records by id.
        releases.push_back(Off(i + 1, 0));
    }
    EXPECT_EQ(rig.Run(notes), 0u);
    EXPECT_EQ(rig.Seen(0).size(), 32u);
    EXPECT_EQ(rig.split.heldCount, 32u);
    EXPECT_EQ(rig.Run(releases), 0u);
    // The note without a record was not sent, so its release is not sent either.
    EXPECT_EQ(rig.Seen(0).size(), 32u);
    EXPECT_EQ(rig.split.heldCount, 0u);
}

TEST(KeySplit, DisablingALayerChokesItsNotesOnTheirOwnStream)
{
    Rig rig;
    rig.split.AddLayer();
    rig.split.AddLayer();
    rig.Refresh();
    rig.Run({On(1, 60), On(2, 62)});
    // One record for each note on each layer: 2 notes times 3 layers.
    ASSERT_EQ(rig.split.heldCount, 6u);

    // Layer 0 goes: its notes' releases will have nowhere to go. Layers 1 and 2 move down.
    rig.split.RemoveLayer(0);
    // Drops the removed layer's own stream, so that index 0 now reads the stream that layer 1 had.
    rig.pins.erase(rig.pins.begin());
    rig.Refresh();
    rig.Run({Off(1, 0)});
    EXPECT_EQ(rig.Seen(0), (Seen{{4, 60}}));
    EXPECT_EQ(rig.Seen(1), (Seen{{4, 60}}));

    // Disabling what is now layer 1 chokes note 2 there and nowhere else, once.
    rig.split.SetLayer(1, MakeLayer(kAll & ~KeySplit::kLayerEnabled, 0, 0, 128));
    rig.Refresh();
    rig.Run({Zove::ControlEvent(Zove::kEventController, 0, 0, 1, 0.0f)});
    EXPECT_EQ(rig.Seen(0), (Seen{{6, 1}}));
    EXPECT_EQ(rig.Seen(1), (Seen{{5, 62}}));
    rig.Run({});
    EXPECT_TRUE(rig.Seen(1).empty());
    rig.Run({Off(2, 0)});
    // Layer 1's record went with the choke, so this release goes to layer 0 only and leaves no
    // record behind.
    EXPECT_EQ(rig.Seen(0), (Seen{{4, 62}}));
    EXPECT_TRUE(rig.Seen(1).empty());
    EXPECT_EQ(rig.split.heldCount, 0u);
}

TEST(KeySplit, UndoRestoresLayers)
{
    Rig rig;
    rig.split.AddLayer();
    rig.split.SetLayer(1, MakeLayer(kAll, 7, 10, 20));
    // SetLayer and AddLayer are separate steps: the first undo brings back the new layer's default
    // word, the second removes the layer.
    rig.patch.network->Undo();
    EXPECT_EQ(rig.split.GetLayer(1).Word(), 0x8000000Fu);
    rig.patch.network->Undo();
    EXPECT_EQ(rig.split.GetNumLayer(), 1u);
    rig.patch.network->Redo();
    rig.patch.network->Redo();
    EXPECT_EQ(rig.split.GetNumLayer(), 2u);
    EXPECT_EQ(rig.split.GetLayer(1).transpose, 7);
}
