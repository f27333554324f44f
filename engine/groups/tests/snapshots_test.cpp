/*
 * Stores the state of a group as snapshots, recalls it, and checks what happens to the group, the
 * snapshot list, the undo history and the saved bytes. Rig holds a group with a Snapshots
 * component; its children are Sampled effects, whose file path makes one state differ from
 * another. Store copies the group into a new list entry, Recall rebuilds the children from an
 * entry, and the component keeps the current index and a modified flag. A scoped value of 3 marks
 * work on a state, during which the list itself is neither written nor read.
 */
#include "engine/groups/snapshots.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/tests/group_support.h"
#include "strova/data/codec.h"
#include "strova/data/compression.h"
#include "testing/tool_runner.h"
#include "zove/ext_in.h"

#include <gtest/gtest.h>

#include <string>

using namespace Tessaline::Engine;
using Snapshot = Snapshots::Snapshot;
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using EngineTest::W;

namespace
{
// An effect that names one sample file in a component of its own.
class Sampled : public FxBase
{
public:
    // Persistent, so the path travels in the group's encoded state and a recall can bring it back.
    class Path : public EngineComponent
    {
    public:
        explicit Path(Zove::Core::Access& access) : EngineComponent(access, "SamplePath", kPersistent) {}
        void OnReset() override { path.Clear(); }
        void OnDecode(u16, Strova::Data::Decoder& body, bool) override { Strova::Data::Decode(body, path); }
        u16 OnEncode(Strova::Data::Encoder& encoder) const override
        {
            Strova::Data::Encode(encoder, path);
            return 1;
        }
        WText path;
    };
    explicit Sampled(Zove::Core::Network& network) : FxBase(network, kScopeClass)
    {
        file = new (EngineTest::Heap()) Path(GetOwnAccess());
        // Registered as a fixed part of the effect, so it exists by the time a decoded child gets
        // its path.
        RegisterStaticComponent_(*file);
    }
    static Module& Create(Zove::Network& network) { return *new (EngineTest::Heap()) Sampled(network); }
    void OnCollectResources(Resources& resources) const override
    {
        // An empty path adds no entry, so a child without a file does not show up among the
        // group's resources.
        if (!file->path.Empty()) resources.Retrieve(file->path);
    }
    void OnRelocateResources(const Relocation& map) override
    {
        // A path that the map does not mention stays as it is.
        if (const WText* to = map.SearchValue(file->path)) file->path = *to;
    }
    Path* file;
};

// Expects p above group, which is created from it.
struct Rig
{
    Rig() : group(p.NewGroup(0, 0, 1, 1))
    {
        // Recall makes children through this table. With Create under kScopeClass, a rebuilt child
        // is a Sampled again, which the cast in the relocation test depends on.
        AquireModuleFactory(p.network).GetValue().Insert(kScopeClass.classID.value, &Sampled::Create);
        snapshots = static_cast<Snapshots*>(group.EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    }
    Sampled& AddSampled(const wchar_t* path)
    {
        auto* child = new (EngineTest::Heap()) Sampled(p.network);
        group.AddModule(*child);
        child->file->path = WText(path);
        return *child;
    }
    u32 Children() const
    {
        u32 n = 0;
        for (const Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
            ++n;
        return n;
    }
    // Copies the group as it is now and adds the copy to the list, which makes it the current
    // snapshot. The label is set in between, because MakeSnapshot leaves it empty.
    void Store(const wchar_t* label)
    {
        Snapshot made = Snapshots::MakeSnapshot(group);
        made.label = WText(label);
        snapshots->Add(std::move(made));
    }
    // The index of the current snapshot, or -1 when there is none.
    s32 Current() const { return snapshots->GetCurrentIdx().Get<0>(); }
    bool Modified() const { return snapshots->GetCurrentIdx().Get<1>(); }
    std::vector<std::wstring> Labels() const
    {
        std::vector<std::wstring> labels;
        for (const Snapshot& s : snapshots->Get())
            labels.push_back(W(s.label));
        return labels;
    }
    // Runs the component's refresh, ignores the process function and data it may hand out, and
    // returns the modified flag afterwards.
    bool Refresh()
    {
        iComponent::ProcessFunction f = nullptr;
        Strova::Reference<Strova::Object> data;
        snapshots->OnRefresh(f, data);
        return Modified();
    }

    GroupTest::GroupPatch p;
    Group& group;
    Snapshots* snapshots;
};

std::string Hex(Strova::ArrayViewOfType<const u8> bytes)
{
    std::string text;
    for (u8 b : bytes)
    {
        text += "0123456789abcdef"[b >> 4];
        text += "0123456789abcdef"[b & 15];
    }
    return text;
}

// Builds the start of an older body: the 32-bit layout number, then whatever bytes the test needs.
Strova::Array<u8> Body(u32 layout, std::initializer_list<u8> rest)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder e(bytes);
    e.Append(layout);
    for (u8 b : rest)
        e.Append(b);
    return bytes;
}
} // namespace

TEST(Snapshots, AnEmptyListAndAStoredStateAsPythonReadsIt)
{
    Rig rig;
    // Eight bytes: the current index -1 as ffffffff, modified 00, flags 01 for program change on,
    // and a 16-bit count of 0000.
    EXPECT_EQ(Hex(GroupTest::EncodeBody(*rig.snapshots).GetView()), "ffffffff00010000");
    EXPECT_EQ(rig.snapshots->GetPriority(), 2);
    EXPECT_EQ(W(rig.snapshots->GetClassName()), L"Snapshots");
    // With no current snapshot there is nothing to differ from, so the flag stays off.
    EXPECT_FALSE(rig.Refresh());

    rig.AddSampled(L"/s/kick.wav");
    const Snapshot made = Snapshots::MakeSnapshot(rig.group);
    ASSERT_GE(made.state.GetSize(), 4u);
    u32 size;
    // A stored state begins with its unpacked size in four bytes; the packed block follows. The
    // size check above keeps this read inside the array.
    std::memcpy(&size, made.state.GetData(), 4);
    ASSERT_TRUE(Testing::ExpectPythonModule("lzo", "python3-lzo"));
    // Unpacks the state with a separate LZO library, so the format is not just checked against the
    // code that wrote it. False says that the block has no header, which is why the size must be
    // passed in.
    const std::string out = Testing::PythonOutput(
        "import lzo, sys\n"
        "block = bytes.fromhex(sys.stdin.read())\n"
        "size = int.from_bytes(block[:4], 'little')\n"
        "state = lzo.decompress(block[4:], False, size)\n"
        "print(len(state), state[:2].hex())\n",
        Hex(made.state.GetView()));
    // The unpacked state opens with its version, 2, as 16 bits with the low byte first.
    EXPECT_EQ(out, std::to_string(size) + " 0200\n");
    EXPECT_EQ(made.samples.GetSize(), 1u);
    EXPECT_EQ(W(made.samples.GetKey(0)), L"/s/kick.wav");
    // The chunk is the state without those two version bytes.
    EXPECT_EQ(Snapshots::ExtractChunk(made).GetSize(), size - 2);
}

TEST(Snapshots, StoringAndRecallingRebuildsTheGroupButNotTheList)
{
    Rig rig;
    rig.AddSampled(L"/a.wav");
    rig.Store(L"one");
    EXPECT_EQ(rig.Current(), 0);
    EXPECT_FALSE(rig.Modified());
    rig.Store(L"two");
    rig.AddSampled(L"/b.wav");
    EXPECT_EQ(rig.Children(), 2u);
    // The group now has two children while snapshot "two" was stored with one.
    EXPECT_TRUE(rig.Refresh());

    // A copy of a snapshot made elsewhere carries no marker: the current one stays.
    Rig other;
    // Taken from another group, so adding it must not change which snapshot counts as current
    // here.
    Snapshot foreign = Snapshots::MakeSnapshot(other.group);
    foreign.label = WText(L"foreign");
    rig.snapshots->Add(std::move(foreign));
    EXPECT_EQ(rig.Current(), 1);

    // The file name belongs to the open group and not to the stored state; the recall below must
    // not wipe it.
    const_cast<WText&>(rig.group.GetFileName()) = WText(L"/kept.tsgrp");
    rig.snapshots->Recall(0);
    EXPECT_EQ(rig.Children(), 1u);
    EXPECT_EQ(rig.Current(), 0);
    EXPECT_FALSE(rig.Refresh());
    EXPECT_EQ(rig.Labels(), (std::vector<std::wstring>{L"one", L"two", L"foreign"}));
    EXPECT_EQ(W(rig.group.GetFileName()), L"/kept.tsgrp");

    // One of the three entries has index 0, 1 or 2; 5 is refused with a message and the current
    // index stays.
    rig.snapshots->Recall(5);
    EXPECT_EQ(W(rig.p.network.GetNextMessage()), L"Could not recall snapshot #005");
    EXPECT_EQ(rig.Current(), 0);

    // Snapshots inside a state are empty: a state of a group with snapshots holds none.
    Snapshot nested = Snapshots::MakeSnapshot(rig.group);
    // Replacing entry 2 with a copy of this very group makes it the current one, as Add does.
    rig.snapshots->Set(2, std::move(nested));
    EXPECT_EQ(rig.Current(), 2);
    rig.snapshots->Recall(2);
    EXPECT_EQ(rig.snapshots->Get().GetSize(), 3u);
    // The copy was stored without a label, so the one it replaced is gone.
    EXPECT_EQ(W(rig.snapshots->Get()[2].label), L"");

    // Set past the list touches nothing.
    rig.snapshots->Set(3, Snapshot());
    EXPECT_EQ(rig.snapshots->Get().GetSize(), 3u);
}

TEST(Snapshots, ProgramChangesRecallOnAnyChannelWhileListening)
{
    Rig rig;
    auto* in = new (EngineTest::Heap()) Zove::ExtIn(rig.p.network);
    in->Attach(rig.p.network.GetRoot().GetOwnAccess());
    rig.AddSampled(L"/a.wav");
    rig.Store(L"0");
    rig.Store(L"1");
    rig.AddSampled(L"/b.wav");
    rig.Store(L"2");
    rig.snapshots->EnableProgramChange(true);
    // Enabling twice must not connect twice, or one program change would recall two times.
    rig.snapshots->EnableProgramChange(true);
    EXPECT_EQ(in->midiSignal.GetCount(), 1u);

    // The low byte is the status, C for program change and 5 for the sixth channel; the next byte
    // is the program number, used as the snapshot index.
    in->midiSignal.Notify(0x000001C5u); // program 1, channel 6
    EXPECT_EQ(rig.Current(), 1);
    // Snapshot 1 was stored before /b.wav was added, so one child is left.
    EXPECT_EQ(rig.Children(), 1u);
    // The data byte would fit snapshot 2, but the status is not a program change.
    in->midiSignal.Notify(0x00000290u); // a note-on with data 2
    EXPECT_EQ(rig.Current(), 1);
    // Calls the handler directly, on channel 16; the channel plays no part in the choice.
    Snapshots::OnMidiMsg(0x000002CFu, *rig.snapshots);
    EXPECT_EQ(rig.Current(), 2);
    EXPECT_EQ(rig.Children(), 2u);

    rig.snapshots->EnableProgramChange(false);
    EXPECT_EQ(in->midiSignal.GetCount(), 0u);
    EXPECT_FALSE(rig.snapshots->ProgramChangeEnabled());
    // Would recall snapshot 0 if the component were still listening.
    in->midiSignal.Notify(0x000000C0u);
    EXPECT_EQ(rig.Current(), 2);
}

// A component made by the first "Add Snapshot" says program change is on: it must listen then,
// not only once the project has been saved and read back.
TEST(Snapshots, ANewComponentListensAsItsFlagsSay)
{
    GroupTest::GroupPatch p;
    // Exists before the component is enabled, unlike in the test above, so the connection has to
    // be made when the component is created.
    auto* in = new (EngineTest::Heap()) Zove::ExtIn(p.network);
    in->Attach(p.network.GetRoot().GetOwnAccess());
    Group& group = p.NewGroup(0, 0, 1, 1);
    auto* snapshots = static_cast<Snapshots*>(group.EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    ASSERT_TRUE(snapshots->ProgramChangeEnabled());
    EXPECT_EQ(in->midiSignal.GetCount(), 1u);
    // After two additions snapshot 1 is current, so the recall of 0 below is a visible change.
    for (const wchar_t* label : {L"0", L"1"})
    {
        Snapshot made = Snapshots::MakeSnapshot(group);
        made.label = WText(label);
        snapshots->Add(std::move(made));
    }
    in->midiSignal.Notify(0x000000C3u); // program 0, channel 4
    EXPECT_EQ(snapshots->GetCurrentIdx().Get<0>(), 0);
    snapshots->EnableProgramChange(false);
    EXPECT_EQ(in->midiSignal.GetCount(), 0u);
    // A reset keeps the flags, and listens by them.
    snapshots->Reset();
    EXPECT_EQ(in->midiSignal.GetCount(), 0u);
    snapshots->EnableProgramChange(true);
    snapshots->Reset();
    // One connection and not two: a reset that adds a second without dropping the first would fail
    // here.
    EXPECT_EQ(in->midiSignal.GetCount(), 1u);
}

TEST(Snapshots, EveryEditUndoesAndRedoes)
{
    Rig rig;
    rig.AddSampled(L"/a.wav");
    rig.Store(L"a");
    rig.AddSampled(L"/b.wav");
    rig.Store(L"b");

    // One edit with the labels, current index and number of children expected after it. Each
    // starts from the labels a and b, with b current and two children in the group.
    struct Step
    {
        const char* name;
        std::function<void(Rig&)> edit;
        std::vector<std::wstring> after;
        s32 currentAfter;
        u32 childrenAfter;
    };
    // Removing b, the current one, leaves -1. Reordering makes the moved entry current: b was
    // current at index 1, and afterwards index 1 holds a. Recall(0) is the one edit that changes
    // the children, because a was stored with a single one.
    const Step steps[] = {
        {"add", [](Rig& r) { r.Store(L"c"); }, {L"a", L"b", L"c"}, 2, 2},
        {"set",
         [](Rig& r)
         {
             Snapshot s = Snapshots::MakeSnapshot(r.group);
             s.label = WText(L"s");
             r.snapshots->Set(0, std::move(s));
         },
         {L"s", L"b"},
         0,
         2},
        {"remove", [](Rig& r) { r.snapshots->Remove(1); }, {L"a"}, -1, 2},
        {"reorder", [](Rig& r) { r.snapshots->Reorder(0, 1); }, {L"b", L"a"}, 1, 2},
        {"recall", [](Rig& r) { r.snapshots->Recall(0); }, {L"a", L"b"}, 0, 1},
    };
    for (const Step& step : steps)
    {
        const std::vector<std::wstring> before = rig.Labels();
        const s32 current = rig.Current();
        step.edit(rig);
        EXPECT_EQ(rig.Labels(), step.after) << step.name;
        EXPECT_EQ(rig.Current(), step.currentAfter) << step.name;
        EXPECT_EQ(rig.Children(), step.childrenAfter) << step.name;
        // One undo must take back the list, the current index and the children together.
        rig.p.network.Undo();
        EXPECT_EQ(rig.Labels(), before) << step.name << " undone";
        EXPECT_EQ(rig.Current(), current) << step.name << " undone";
        EXPECT_EQ(rig.Children(), 2u) << step.name << " undone";
        rig.p.network.Redo();
        EXPECT_EQ(rig.Labels(), step.after) << step.name << " redone";
        EXPECT_EQ(rig.Current(), step.currentAfter) << step.name << " redone";
        EXPECT_EQ(rig.Children(), step.childrenAfter) << step.name << " redone";
        // Leaves the rig as it was found, since the next step expects the same start.
        rig.p.network.Undo();
    }
}

TEST(Snapshots, OlderBodiesConvertTheirStatesOnly)
{
    Rig rig;
    // A state as the older chunks stored it: no state version.
    const u8 inner[] = {9, 8, 7};
    const Strova::Array<u8> state = Strova::Data::Compress(*Strova::Data::kLZO, inner);
    // Writes one entry in the given layout. Layout 2 has a 32-bit count, current strings and a
    // checksum; layouts 1 and 0 have a 16-bit count, legacy strings and no checksum. Layout 0 also
    // ends before the sample list.
    auto body = [&](u32 layout)
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder e(bytes);
        e.Append(layout);
        e.Append(s32(0));
        const bool two = layout == 2;
        // Layout 2: modified, then flags; the older ones: flags, then modified. Layout 0 turns
        // program change on whatever its flags say.
        e.Append(u8(layout == 1 ? 1 : two ? 1 : 0));
        e.Append(u8(0));
        two ? e.Append(u32(1)) : e.Append(u16(1));
        if (two)
            Strova::Data::Encode(e, WText(L"x"));
        else
            Strova::Data::Encode(e, Strova::Data::Legacy<WText>(WText(L"x")));
        Strova::Data::Encode(e, state);
        if (two) e.Append(u32(5));
        if (layout != 0)
        {
            e.Append(u32(1));
            if (two)
                Strova::Data::Encode(e, WText(L"/p.wav"));
            else
                Strova::Data::Encode(e, Strova::Data::Legacy<WText>(WText(L"/p.wav")));
        }
        return bytes;
    };
    for (u32 layout : {2u, 1u, 0u})
    {
        GroupTest::DecodeBody(*rig.snapshots, 2, body(layout).GetView());
        ASSERT_EQ(rig.snapshots->Get().GetSize(), 1u) << layout;
        const Snapshot& s = rig.snapshots->Get()[0];
        EXPECT_EQ(W(s.label), L"x");
        // Older layouts carry no checksum, so it reads as 0.
        EXPECT_EQ(s.checksum, layout == 2 ? 5u : 0u);
        EXPECT_EQ(s.samples.GetSize(), layout == 0 ? 0u : 1u);
        // Decoding puts a 16-bit version of 0 in front of the old bytes 09 08 07 and packs the
        // state again.
        EXPECT_EQ(Hex(Strova::Data::Decompress(*Strova::Data::kLZO, s.state.GetView()).GetView()), "0000090807");
        // A state of version 0 has no chunk to hand out, though its bytes are kept.
        EXPECT_TRUE(Snapshots::ExtractChunk(s).Empty());
        // Off for layout 2, whose flags byte is 0; on for layout 1, whose flags byte is 1, and for
        // layout 0 in spite of its 0.
        EXPECT_EQ(rig.snapshots->ProgramChangeEnabled(), layout != 2) << layout;
    }
    // Layout 0xFFFF reads nothing and leaves the held states as they are.
    rig.snapshots->OnReset();
    rig.Store(L"now");
    // A copy to compare with. These states are already current, and converting them once more
    // would put a second version in front.
    const Strova::Array<u8> held = rig.snapshots->Get()[0].state;
    GroupTest::DecodeBody(*rig.snapshots, 1, Body(0xFFFF, {}).GetView());
    ASSERT_EQ(rig.snapshots->Get().GetSize(), 1u);
    EXPECT_TRUE(rig.snapshots->Get()[0].state.GetView() == held.GetView());
    EXPECT_FALSE(Snapshots::ExtractChunk(rig.snapshots->Get()[0]).Empty());

    // A count beyond the body reads nothing past it.
    GroupTest::DecodeBody(*rig.snapshots, 1, Body(1, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}).GetView());
    EXPECT_LE(rig.snapshots->Get().GetSize(), 1u);
}

TEST(Snapshots, CurrentChunkRoundTripsAndStaysOutOfStates)
{
    Rig rig;
    rig.AddSampled(L"/a.wav");
    rig.Store(L"a");
    rig.Store(L"b");
    const Strova::Array<u8> body = GroupTest::EncodeBody(*rig.snapshots);
    Rig again;
    GroupTest::DecodeBody(*again.snapshots, 3, body.GetView());
    EXPECT_EQ(again.Labels(), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(again.Current(), 1);
    // The same bytes come out again, so reading loses nothing that writing keeps.
    EXPECT_EQ(GroupTest::EncodeBody(*again.snapshots).GetView(), body.GetView());
    {
        unsigned int three = 3;
        // The scope has to last through both calls. Nothing is written for a state, so a recall
        // hands this component an empty body, and that must not clear the list.
        Strova::Detail::ScopeOf<unsigned int> scope(three);
        EXPECT_TRUE(GroupTest::EncodeBody(*again.snapshots).Empty());
        GroupTest::DecodeBody(*again.snapshots, 3, Strova::ArrayViewOfType<const u8>());
    }
    EXPECT_EQ(again.Labels().size(), 2u);
}

TEST(Snapshots, RelocatingAGroupMovesTheSnapshotsSamplesAndTheirStates)
{
    Rig rig;
    rig.AddSampled(L"/old/kick.wav");
    rig.Store(L"kick");
    Zove::Module::Relocation map;
    map.Insert(WText(L"/old/kick.wav"), WText(L"/new/kick.wav"));
    rig.group.RelocateResources(map);

    Zove::Module::Resources resources;
    rig.group.CollectResources(resources);
    // The child and the snapshot name the same file, so it is listed once. An entry that still had
    // the old path would make it two.
    ASSERT_EQ(resources.GetSize(), 1u);
    EXPECT_EQ(W(resources.GetKey(0)), L"/new/kick.wav");
    EXPECT_EQ(W(rig.snapshots->Get()[0].samples.GetKey(0)), L"/new/kick.wav");

    // The recalled child names the moved file.
    rig.snapshots->Recall(0);
    const auto* child = static_cast<const Sampled*>(rig.group.GetFirst());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(W(child->file->path), L"/new/kick.wav");
}

TEST(Snapshots, ReorderingKeepsTheStateCleanAndOtherEditsDoNot)
{
    Rig rig;
    rig.AddSampled(L"/a.wav");
    rig.Store(L"a");
    rig.Store(L"b");
    rig.snapshots->Recall(0);
    EXPECT_FALSE(rig.Refresh());
    // Moves the current snapshot from 0 to 1; the index goes with it, and the group still matches
    // it.
    rig.snapshots->Reorder(0, 1);
    EXPECT_EQ(rig.Current(), 1);
    EXPECT_FALSE(rig.Refresh());
    // Read before the edit, so the single notification for it can be counted below.
    const u32 notified = rig.snapshots->GetChangeCount();
    rig.AddSampled(L"/b.wav");
    EXPECT_TRUE(rig.Refresh());
    EXPECT_TRUE(rig.Refresh());
    // One notification for the change, none for the refreshes that find it unchanged.
    EXPECT_EQ(rig.snapshots->GetChangeCount(), notified + 1);
    // Removing the current one leaves none current; undo brings the index back.
    rig.snapshots->Remove(1);
    EXPECT_EQ(rig.Current(), -1);
    rig.p.network.Undo();
    EXPECT_EQ(rig.Current(), 1);
}

// A group is not run by the network, so nothing recompiles it after an edit: the modified
// flag has to follow the undo history by itself, as the program's snapshot list reads it.
TEST(Snapshots, ModifiedFollowsTheHistoryWithoutARecompile)
{
    Rig rig;
    rig.AddSampled(L"/a.wav");
    rig.Store(L"a");
    // Modified is read here without a refresh until the end of the test, because a refresh could
    // renew the flag and hide an update that was missed.
    EXPECT_FALSE(rig.Modified());
    const u32 seen = rig.snapshots->GetChangeCount();
    rig.AddSampled(L"/b.wav");
    EXPECT_TRUE(rig.Modified());
    EXPECT_EQ(rig.snapshots->GetChangeCount(), seen + 1) << "the list is told once";
    rig.p.network.Undo();
    EXPECT_FALSE(rig.Modified());
    rig.p.network.Redo();
    EXPECT_TRUE(rig.Modified());
    rig.snapshots->Recall(0);
    EXPECT_FALSE(rig.Modified());
    rig.AddSampled(L"/c.wav");
    EXPECT_TRUE(rig.Modified());

    // Clearing the history (as restoring a session does) changes no state: the flag stays,
    // and the next edit counts from the new start.
    rig.p.network.Reset();
    EXPECT_TRUE(rig.Modified());
    rig.snapshots->Recall(0);
    EXPECT_FALSE(rig.Modified());
    // The same clearing from an unmodified state: the flag must not turn on either.
    rig.p.network.Reset();
    EXPECT_FALSE(rig.Modified());
    EXPECT_FALSE(rig.Refresh());
    // After the clearing an edit still has to be noticed, both by the history and by the refresh
    // below.
    rig.AddSampled(L"/d.wav");
    EXPECT_TRUE(rig.Modified());
    EXPECT_TRUE(rig.Refresh());
}

TEST(Snapshots, AVersionOneStateKeepsTheLabelAndTheList)
{
    Rig rig;
    rig.AddSampled(L"/a.wav");
    rig.Store(L"kept");
    // A version-1 state: the group's blob without its standard and snapshots components.
    Strova::Array<u8> plain;
    Strova::Data::Encoder encoder(plain);
    encoder.Append(u16(1));
    {
        Zove::Core::Access& access = rig.group.GetOwnAccess();
        Zove::Component& standard = rig.group.GetStandard();
        // These references keep both components alive while they are detached; without them a
        // detach could destroy what is put back below.
        Strova::Reference<Strova::Object> holdStandard(&standard), holdOwn(rig.snapshots);
        standard.Detach(access);
        rig.snapshots->Detach(access);
        unsigned int three = 3;
        // Encodes the group the way a state is encoded, with the value 3 in scope.
        Strova::Detail::ScopeOf<unsigned int> scope(three);
        rig.group.Encode(encoder);
        // Put back where they were, the standard component first and the snapshots last. The order
        // matters, and the test checks the first place again after the recall.
        standard.InsertBefore(access, *rig.group.GetComponents().GetFirst());
        rig.snapshots->InsertAfter(access, *rig.group.GetComponents().GetLast());
    }
    Snapshot older;
    older.state = Strova::Data::Compress(*Strova::Data::kLZO, plain.GetView());
    rig.group.GetStandard().SetLabel(WText(L"Lead"));
    // Added after the state was written, so the recall has to remove it and leave one child.
    rig.AddSampled(L"/b.wav");
    Snapshots::Recall(older, rig.group);
    EXPECT_EQ(rig.Children(), 1u);
    // Neither the label nor the list is in the old state, so both must come from the live group
    // and not be cleared by the recall.
    EXPECT_EQ(W(rig.group.GetStandard().GetLabel()), L"Lead");
    EXPECT_EQ(rig.Labels(), (std::vector<std::wstring>{L"kept"}));
    EXPECT_EQ(&*rig.group.GetComponents().GetFirst(), &rig.group.GetStandard());
    // A version-1 state gives no chunk, just like one of version 0.
    EXPECT_TRUE(Snapshots::ExtractChunk(older).Empty());
}

TEST(Snapshots, TheListStopsAtWhatItsCountCanSay)
{
    Rig rig;
    Strova::Array<u8> body;
    Strova::Data::Encoder e(body);
    e.Append(s32(-1));
    e.Append(u8(0));
    e.Append(u8(0));
    e.Append(u16(0xFFFF));
    // The smallest entry, 14 bytes: an empty label, an empty state, a checksum of 0 and no
    // samples. With 65535 of them the 16-bit count is at its limit.
    for (u32 i = 0; i < 0xFFFF; ++i)
    {
        e.Append(u16(0));
        e.Append(u32(0));
        e.Append(u32(0));
        e.Append(u32(0));
    }
    GroupTest::DecodeBody(*rig.snapshots, 3, body.GetView());
    ASSERT_EQ(rig.snapshots->Get().GetSize(), 0xFFFFu);
    // The refused addition must not leave a step in the undo history either, or one undo would
    // seem to do nothing.
    const u32 position = rig.p.network.GetPosition();
    rig.Store(L"one too many");
    EXPECT_EQ(rig.snapshots->Get().GetSize(), 0xFFFFu);
    EXPECT_EQ(rig.p.network.GetPosition(), position);
}
