// Key-split layers, the followed output and the connection test.
#include "model_support.h"

#include "app/interface/graph_queries.h"
#include "app/interface/layers.h"

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
// A group with one input feeding a one-layer key split and a mixer feeding its output, so whatever
// a test puts between them completes the path. Members initialise in declaration order: the rig
// must come first, and the group before the interface, split and mixer made from it.
struct Layers : ::testing::Test
{
    Rig rig;
    Group& group = rig.NewGroup(1, 0, 0, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    Engine::KeySplit& split = rig.NewKeySplit(group, "Split", 1);
    Engine::Mixer& mixer = rig.NewMixer(group, "Mix", 1);

    Layers()
    {
        Rig::Connect(group, Rig::In(group), Rig::In(split));
        Rig::Connect(group, Rig::Out(mixer), Rig::Out(group));
    }
    // An instrument on the layer, summed by the mixer.
    Reporting& On(u32 layer, const char* name)
    {
        while (split.GetNumLayer() <= layer) split.AddLayer();
        Reporting& made = Report(rig, group, name, kInstrument, "e", "s");
        Rig::Connect(group, Rig::Out(split, layer), Rig::In(made));
        // The first input without a source is used, and a channel is added only when all are
        // taken. Without this, a new instrument could be put on a pin that another one already
        // feeds.
        Pin* channel = nullptr;
        for (Pin& input : mixer.GetInputs())
            if (!channel && !input.GetSource()) channel = &input;
        if (!channel) channel = mixer.AddChannel();
        Rig::Connect(group, Rig::Out(made), *channel);
        return made;
    }
};
} // namespace

TEST_F(Layers, AFullSplitJoinsTheLastLayerAndAFreeLayerIsTakenFirst)
{
    // Each call grows the split by one, so layers 0 to 15 end up with one instrument apiece.
    for (u32 i = 0; i < 16; ++i) On(i, "I");
    Reporting& extra = Make(rig, "New", kInstrument, "e", "s");
    // A false answer means no separate layer is left, yet AddLayer still takes the instrument: it
    // shares layer 15, which then feeds two.
    EXPECT_FALSE(CanAddLayer(split, &extra));
    AddLayer(interface, split, extra);
    EXPECT_EQ(LastStep(rig.network), L"Add New");
    EXPECT_EQ(split.GetNumLayer(), 16u);
    EXPECT_EQ(Rig::In(extra).GetSource(), &Rig::Out(split, 15));
    EXPECT_EQ(Rig::Out(split, 15).GetDestinations().GetSize(), 2u);

    group.RemoveSource(Rig::In(extra));
    // Layer 4 loses its instrument but stays in the split, so the count is still 16 and the next
    // instrument must land on index 4 instead of the end.
    group.RemoveDestinations(Rig::Out(split, 4));
    Reporting& late = Make(rig, "Late", kInstrument, "e", "s");
    EXPECT_TRUE(CanAddLayer(split, &late));
    AddLayer(interface, split, late);
    EXPECT_EQ(split.GetNumLayer(), 16u);
    EXPECT_EQ(Rig::In(late).GetSource(), &Rig::Out(split, 4));

    // Only instruments, and only on a key split.
    auto& fx = rig.Effect(group, "FX");
    EXPECT_FALSE(CanAddLayer(split, &fx));
    EXPECT_FALSE(CanAddLayer(mixer, &late));
}

TEST_F(Layers, RemovingALayerTakesItsInstrumentsAndWithTheTidyUpTheLayer)
{
    // The same removal runs with and without the modifier, each time on a fresh rig so that no
    // layers or history carry over.
    for (bool shift : {false, true})
    {
        SCOPED_TRACE(shift ? "shift" : "tidy");
        Rig fresh;
        Group& inner = fresh.NewGroup(1, 0, 0, 1);
        iGroup& edit = iStructure::Aquire(fresh.network)->AquireInterface(inner);
        Engine::KeySplit& keys = fresh.NewKeySplit(inner, "Split", 3);
        Rig::Connect(inner, Rig::In(inner), Rig::In(keys));
        // A and B are held by reference because their parents are read after the edit has taken
        // them out of the group. C stays in the group and needs no holder.
        const Strova::Reference<Zove::Module, false> a(&Report(fresh, inner, "A", kInstrument, "e", ""));
        const Strova::Reference<Zove::Module, false> b(&Report(fresh, inner, "B", kInstrument, "e", ""));
        auto& c = Report(fresh, inner, "C", kInstrument, "e", "");
        Rig::Connect(inner, Rig::Out(keys, 1), Rig::In(*a));
        Rig::Connect(inner, Rig::Out(keys, 1), Rig::In(*b));
        Rig::Connect(inner, Rig::Out(keys, 2), Rig::In(c));
        {
            // The modifier is set for this one call; the end of the block clears it before the
            // checks.
            Shift held(shift);
            RemoveLayer(edit, keys, 1);
        }
        EXPECT_EQ(LastStep(fresh.network), L"Remove Layer");
        EXPECT_EQ(a->GetParent(), nullptr);
        EXPECT_EQ(b->GetParent(), nullptr);
        EXPECT_EQ(c.GetParent(), &inner);
        // Without shift, three layers become two and C moves from layer 2 to layer 1. With shift,
        // layer 1 stays as an empty layer and C keeps layer 2.
        EXPECT_EQ(keys.GetNumLayer(), shift ? 3u : 2u);
        EXPECT_EQ(Rig::In(c).GetSource(), &Rig::Out(keys, shift ? 2 : 1));
        EXPECT_EQ(edit.GetFocus(), &keys);
    }
}

TEST_F(Layers, ALayerPastTheEndIsNoStep)
{
    On(0, "A");
    // Counted after the setup, so only steps made by the two refused calls would show.
    const auto steps = rig.network.GetNumItem();
    RemoveLayer(interface, split, 1);
    Reporting& unused = Make(rig, "X", kInstrument, "e", "s");
    // The refused call puts the module in no group, so this reference is its owner.
    const Strova::Reference<Zove::Module, false> held(&unused);
    ReplaceLayer(interface, split, 1, &unused);
    EXPECT_EQ(rig.network.GetNumItem(), steps);
    EXPECT_EQ(split.GetNumLayer(), 1u);
    EXPECT_EQ(Fed(Rig::Out(split)), "A");
}

TEST_F(Layers, TheOnlyEmptyLayerStays)
{
    // The fixture's split starts with one layer feeding nothing, which is the case under test.
    RemoveLayer(interface, split, 0);
    EXPECT_EQ(split.GetNumLayer(), 1u);
}

// The later layers' instruments move down a layer with their pins, in the edit and in its
// redo, and go back up on undo.
TEST_F(Layers, AnEmptyFirstLayerGoesAndTheOthersKeepTheirInstruments)
{
    // Starting at layer 1 makes the split add a layer while layer 0 stays empty.
    On(1, "B");
    On(2, "C");
    // One entry per layer in order, with a dash for an empty one, so a single string shows both
    // the layer count and who sits where.
    const auto layers = [&]
    {
        std::string text;
        for (u32 i = 0; i < split.GetNumLayer(); ++i) text += Fed(Rig::Out(split, i)) + " ";
        return text;
    };
    ASSERT_EQ(layers(), "- B C ");
    RemoveLayer(interface, split, 0);
    EXPECT_EQ(layers(), "B C ");
    // A single undo has to bring back both the layer and the instruments' places.
    rig.network.Undo();
    EXPECT_EQ(layers(), "- B C ");
    rig.network.Redo();
    EXPECT_EQ(layers(), "B C ");
}

TEST_F(Layers, ReplacingALayerLeavesTheNewInstrumentAloneAndFollowsIt)
{
    On(0, "Z");
    Reporting& a = On(1, "A");
    On(1, "B");
    On(1, "C");
    // Fetched before the edit, while A still feeds it: this is the mixer input that the new
    // instrument must take over.
    Pin& fromA = *Rig::Out(a).GetDestinations()[0];
    Reporting& n = Make(rig, "N", kInstrument, "e", "s");
    // The focus below the split: a refresh in the edit must not drop the stored choice.
    interface.SetFocus(a);
    ReplaceLayer(interface, split, 1, &n);

    EXPECT_EQ(LastStep(rig.network), L"Replace Layer");
    // The count must hold before element 0 is read, so a mismatch ends the test here.
    ASSERT_EQ(Rig::Out(split, 1).GetDestinations().GetSize(), 1u);
    EXPECT_EQ(Rig::Out(split, 1).GetDestinations()[0], &Rig::In(n));
    EXPECT_EQ(fromA.GetSource(), &Rig::Out(n));
    const Bytes* dest = QueryBytes(split.GetMetaData(), kDest);
    ASSERT_NE(dest, nullptr);
    // The stored choice is the layer index, low byte first: layer 1 gives 1, 0, 0, 0.
    EXPECT_EQ(*dest, Bytes({1, 0, 0, 0}));

    // An empty layer gets the instrument inserted after it.
    split.AddLayer();
    Reporting& m = Make(rig, "M", kInstrument, "e", "s");
    ReplaceLayer(interface, split, 2, &m);
    EXPECT_EQ(Rig::In(m).GetSource(), &Rig::Out(split, 2));
}

TEST_F(Layers, TheSelectedOutputIsStoredAsFourBytesEvenPastTheOutputs)
{
    // Two outputs have indices 0 and 1, so the 3 below lies past the end and must be stored as
    // given, not clamped.
    auto& two = rig.Node(group, "Two", "s", "ss");
    SetSelectedOutput(interface, two, 3);
    const Bytes* dest = QueryBytes(two.GetMetaData(), kDest);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(*dest, Bytes({3, 0, 0, 0}));
    EXPECT_EQ(interface.GetFocus(), &two);
    SetSelectedOutput(interface, two, 0x1234);
    // The bytes are queried again instead of read through the earlier pointer, since a second
    // store may replace them. 0x1234 splits into 0x34 and then 0x12, which a one-byte store would
    // fail.
    EXPECT_EQ(*QueryBytes(two.GetMetaData(), kDest), Bytes({0x34, 0x12, 0, 0}));
}

TEST_F(Layers, ConnectionsThatCloseALoopAreRefused)
{
    // The second input is of the other class, which gives the table its mismatch on a single
    // module.
    auto& a = rig.Node(group, "A", "se", "s");
    auto& b = rig.Node(group, "B", "s", "s");
    auto& c = rig.Node(group, "C", "s", "s");
    // The chain A to B to C makes the loop from C back to A visible only to a search that goes
    // beyond direct neighbours.
    Rig::Connect(group, Rig::Out(a), Rig::In(b));
    Rig::Connect(group, Rig::Out(b), Rig::In(c));
    struct Case
    {
        const Pin& from;
        const Pin& to;
        bool allowed;
        const char* what;
    } cases[] = {
        {Rig::Out(a), Rig::Out(b), false, "two outputs"},
        {Rig::In(a), Rig::In(b), false, "two inputs"},
        {Rig::Out(a), Rig::In(a, 1), false, "different classes"},
        {Rig::Out(a), Rig::In(a), false, "own input"},
        {Rig::Out(b), Rig::In(a), false, "B back into A"},
        {Rig::Out(c), Rig::In(a), false, "C back into A over B"},
        {Rig::In(a), Rig::Out(c), false, "input then output, a loop"},
        {Rig::Out(a), Rig::In(c), true, "A also into C"},
        {Rig::In(c), Rig::Out(a), true, "either order"},
        {Rig::In(group), Rig::In(split), true, "group input to a child"},
        {Rig::Out(c), Rig::Out(group), true, "into the group output"},
    };
    // The loop only asks and never connects, so every row is judged against the same chain.
    for (const Case& c : cases) EXPECT_EQ(CanConnect(group, c.from, c.to), c.allowed) << c.what;
}

TEST_F(Layers, TheConnectionTestVisitsEachModuleOfStackedDiamondsOnce)
{
    // Forty diamonds in a row: one visit per path would not finish.
    Zove::Module* first = nullptr;
    // Paths double at each level, so forty levels hold 2^40 of them, about a million million. The
    // call also sets first to the effect at the top, and tip is the last mixer.
    Zove::Module* tip = &static_cast<Zove::Module&>(rig.Diamonds(group, Rig::Out(rig.Node(group, "S", "", "s")), 40, &first).GetModule());
    auto& loose = rig.Node(group, "Loose", "", "s");
    // The last mixer is already fed from the first effect, so this link would close a loop. Loose
    // has no inputs, so nothing can lead back to it.
    EXPECT_FALSE(CanConnect(group, Rig::Out(*tip), Rig::In(*first)));
    EXPECT_TRUE(CanConnect(group, Rig::Out(loose), Rig::In(*first)));
}
