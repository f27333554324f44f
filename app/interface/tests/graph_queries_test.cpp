// The read-only questions about a group's modules.
#include "model_support.h"

#include "app/interface/graph_queries.h"

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
// Makes the clone a move clone of the module.
void MarkMove(Zove::Module& clone, Zove::Module& moved)
{
    // The mark is a HeldModule that refers to the moved module, kept on the clone under the kMove
    // address. Detail::GetActualModule follows it from the clone to the module it stands for, and
    // the insertion predicates then judge that module instead of the clone.
    Strova::Reference<Strova::Object> held(
        new (EngineTest::Heap()) HeldModule(Strova::Reference<Zove::Module, false>(&moved)));
    // The address pairs the type index of HeldModule with kMove, so the stored object has to be of
    // exactly that type. The reference is moved into the call, and held must not be used
    // afterwards.
    clone.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<HeldModule>(), kMove), std::move(held));
}

const Strova::ObjectClass& Stereo() { return Zove::StereoStream::kObjectType; }
const Strova::ObjectClass& Event() { return Zove::EventStream::kObjectType; }
} // namespace

// Two different questions are asked here. GetCategoryWired gives the category a module goes by,
// while CheckCategory asks whether its pins could carry a given category. The two can disagree,
// and the module named C is built to show it.
TEST(GraphQueries, CategoriesAreReadAndCheckedAgainstThePins)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    auto& bare = rig.Node(group, "bare", "", "");
    auto& instrument = rig.Node(group, "I", "e", "s");
    auto& effect = rig.Effect(group, "E");
    // C reports category 4 but has an event input and a stereo output, the same pins as the
    // instrument, which reads as 3. GetCategoryWired therefore repeats the 4, while CheckCategory
    // refuses 4 and accepts 3.
    auto& claims = Report(rig, group, "C", 4, "e", "s");
    EXPECT_EQ(Detail::GetCategoryWired(instrument), 3);
    EXPECT_EQ(Detail::GetCategoryWired(effect), 4);
    EXPECT_EQ(Detail::GetCategoryWired(claims), 4);

    struct Check
    {
        Zove::Module* module;
        ModuleCategory category;
        bool fits;
    };
    // Each row is one module, one category and whether its pins fit. The module without pins fits
    // 0 and not 1, and category 7 is refused for the instrument as well as for the effect. The
    // failure text names the module and the category, since all rows share one expectation.
    for (const Check& c : std::vector<Check>{{&bare, 0, true},
                                             {&bare, 1, false},
                                             {&instrument, 3, true},
                                             {&instrument, 4, false},
                                             {&instrument, 7, false},
                                             {&effect, 4, true},
                                             {&effect, 7, false},
                                             {&claims, 4, false},
                                             {&claims, 3, true}})
        EXPECT_EQ(Detail::CheckCategory(*c.module, c.category), c.fits) << Name(c.module) << " " << int(c.category);
    EXPECT_TRUE(IsAudioMerger(rig.NewMixer(group, "M", 1)));
    EXPECT_TRUE(IsEventSplitter(rig.NewKeySplit(group, "K", 1)));
    EXPECT_FALSE(IsAudioMerger(effect));
}

TEST(GraphQueries, PinsByStateAndTheLists)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    auto& a = rig.Node(group, "A", "s", "ss");
    auto& b = rig.Node(group, "B", "ss", "s");
    // The second argument chooses the side: false searches the inputs, true the outputs. A's only
    // input is unwired, so it is missed when a connected pin is wanted and found with kAny, and
    // the type filter still applies with kAny.
    EXPECT_EQ(FindPin(a, false, Stereo(), kConnected), nullptr);
    EXPECT_EQ(FindPin(a, false, Stereo(), kAny), &Rig::In(a));
    EXPECT_EQ(FindPin(a, false, Event(), kAny), nullptr);
    // Output 1 is wired and output 0 left free on purpose, so each state has a different answer
    // below. A search that ignored the state would give output 0 both times.
    rig.Connect(group, Rig::Out(a, 1), Rig::In(b, 1));
    EXPECT_EQ(FindPin(a, true, Stereo(), kConnected), &Rig::Out(a, 1));
    EXPECT_EQ(FindPin(a, true, Stereo(), kUnconnected), &Rig::Out(a, 0));
    // With 7 as the state the answer is output 0, the unwired one, so this value is not treated
    // like kConnected.
    EXPECT_EQ(FindPin(a, true, Stereo(), PinState(7)), &Rig::Out(a, 0));
    // A has no wired input but feeds B, which makes it floating and not hanging. B still has input
    // 0 free, yet its one wired input is enough for it not to be floating.
    EXPECT_TRUE(Detail::IsFloating(a));
    EXPECT_FALSE(Detail::IsHanging(a));
    EXPECT_FALSE(Detail::IsFloating(b));
    // Only wired pins contribute: B has two inputs but a single source, and A has two outputs but
    // a single destination.
    EXPECT_EQ(Detail::CollectSources(b).GetSize(), 1u);
    EXPECT_EQ(Detail::CollectDestinations(a).GetSize(), 1u);
    // Here true selects the inputs, the reverse of FindPin: B has two inputs and one output, and
    // the result has two entries. Swapping the flag between the two functions silently asks about
    // the other side.
    EXPECT_EQ(Detail::GetPins(b, true).GetSize(), 2u);
}

TEST(GraphQueries, WalksVisitAModuleOncePerPathAndCountTheirDepth)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    auto& a = rig.Node(group, "A", "s", "ss");
    auto& b = rig.Node(group, "B", "ss", "s");
    // The wires form a diamond: the group input feeds A, and both outputs of A reach B. B
    // therefore lies on two paths, which is what the counts below depend on.
    rig.Connect(group, Rig::In(group), Rig::In(a));
    rig.Connect(group, Rig::Out(a, 0), Rig::In(b, 0));
    rig.Connect(group, Rig::Out(a, 1), Rig::In(b, 1));
    rig.Connect(group, Rig::Out(b), Rig::Out(group));
    std::string visited;
    // The callback returns true to go on. The result is false when the walk runs to its end
    // without being cut short, and B appears twice because it is entered once through each wire
    // from A.
    EXPECT_FALSE(VisitModules(group, [&](Zove::Module& m) { visited += Name(&m); return true; }));
    EXPECT_EQ(visited, "ABB");
    visited.clear();
    // Returning false at A ends the walk there, so B, which can only be reached through A, is
    // never seen.
    VisitModules(group, [&](Zove::Module& m) { visited += Name(&m); return false; });
    EXPECT_EQ(visited, "A");

    // The walk takes depth by reference and changes it as it goes, so the callback can read the
    // current level from the same variable. It must start at 0 here for the levels to come out as
    // 0 for A and 1 for B.
    u32 depth = 0;
    std::vector<u32> depths;
    // kStop ends only the path it is returned on: B answers kStop on its first visit and is still
    // visited again through A's other output. The overall result is true.
    EXPECT_TRUE(Detail::IterateDown(group, [&](Zove::Module& m) {
        depths.push_back(depth);
        return Name(&m) == "B" ? Detail::kStop : Detail::kContinue;
    }, depth));
    EXPECT_EQ(depths, (std::vector<u32>{0, 1, 1})); // B once per path
    // The walk undoes its own counting even though paths were stopped, so the same variable can be
    // passed to the next walk without a reset.
    EXPECT_EQ(depth, 0u);
    // The pin walk over destinations reaches the group output below B.
    int outputs = 0;
    // This overload starts from a pin and hands pins to the callback. B has one output and one
    // wire to the group output, but the two paths into B carry the walk over that wire twice,
    // hence a count of 2.
    Detail::IterateDown(group, Rig::In(group), [&](Zove::Core::Pin& p) {
        outputs += &p == &Rig::Out(group);
        return Detail::kContinue;
    }, true, depth);
    EXPECT_EQ(outputs, 2);
    EXPECT_TRUE(IsActive(group, a));
    // A module inside the group passes, while the group does not count as a member of itself.
    EXPECT_TRUE(Detail::CheckGroup(group, a));
    EXPECT_FALSE(Detail::CheckGroup(group, group));
}

TEST(GraphQueries, AquireDestinationSearchesUpstreamOfTheFirstTwoOutputs)
{
    Rig rig;
    Group& straight = rig.NewGroup(0, 0, 1, 3);
    // The group input runs straight to output 0, and that output is the answer even though it is
    // already fed. In the second group output 0 is fed by a module, and there the output itself is
    // not offered.
    rig.Connect(straight, Rig::In(straight), Rig::Out(straight, 0));
    EXPECT_EQ(Detail::AquireDestination(straight, Stereo()), &Rig::Out(straight, 0));

    Group& group = rig.NewGroup(0, 0, 1, 3);
    auto& i = rig.Node(group, "I", "e", "s");
    auto& m = rig.NewMixer(group, "M", 2);
    auto& fed = rig.Node(group, "F", "s", "s");
    rig.Connect(group, Rig::Out(i), Rig::In(m, 0));
    rig.Connect(group, Rig::Out(m), Rig::Out(group, 0));
    rig.Connect(group, Rig::Out(i), Rig::In(m, 1));
    // F's stereo input is free, but F feeds only output 2. It is the bait: a search over all three
    // outputs would return it instead of null.
    rig.Connect(group, Rig::Out(fed), Rig::Out(group, 2));
    // Both of M's channels are taken and the first two outputs hold nothing free; the third
    // output's free input upstream is never looked at.
    rig.Connect(group, Rig::Out(i), Rig::Out(group, 1));
    EXPECT_EQ(Detail::AquireDestination(group, Stereo()), nullptr);
    // I's event input is unwired and lies upstream of both outputs that are searched, yet asking
    // for an event destination still gives null.
    EXPECT_EQ(Detail::AquireDestination(group, Event()), nullptr);
    // Channel 1 of M loses its source while channel 0 keeps feeding the path to output 0. The
    // freed channel is now the one free stereo input on the way up, and the search returns it.
    Rig::In(m, 1).RemoveSource(m.GetOwnAccess());
    EXPECT_EQ(Detail::AquireDestination(group, Stereo()), &Rig::In(m, 1));
}

TEST(GraphQueries, InsertPredicates)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    auto& source = rig.Node(group, "S", "", "s");
    auto& effect = rig.Effect(group, "E");
    auto& scope = rig.Node(group, "Scope", "s", "");
    auto& instrument = rig.Node(group, "I", "e", "s");
    auto& keys = Report(rig, group, "Keys", 1, "", "e");
    auto& split = Report(rig, group, "Split", 2, "e", "e");
    auto& sound = rig.Effect(group, "FX");
    auto& player = rig.Node(group, "P", "", "e");
    // After these wires S feeds E, whose output is free, and P feeds I, which feeds the group
    // output. Scope, Keys, Split and FX stay unwired, so they can serve as candidates.
    rig.Connect(group, Rig::Out(source), Rig::In(effect));
    rig.Connect(group, Rig::Out(player), Rig::In(instrument));
    rig.Connect(group, Rig::Out(instrument), Rig::Out(group));

    // An end of chain goes only after a free output.
    EXPECT_FALSE(CanInsertAfter(group, Rig::Out(source), scope));
    EXPECT_TRUE(CanInsertAfter(group, Rig::Out(effect), scope));
    EXPECT_TRUE(CanInsertAfter(group, Rig::Out(source), sound));
    // E is already what S feeds, so it cannot be put there again. FX, also made with Rig::Effect
    // but unwired, is accepted at the same place.
    EXPECT_FALSE(CanInsertAfter(group, Rig::Out(source), effect));

    // Around an instrument: before it only event modules, after it only audio processors.
    EXPECT_TRUE(CanInsert(group, instrument, keys, false));
    EXPECT_TRUE(CanInsert(group, instrument, split, false));
    EXPECT_FALSE(CanInsert(group, instrument, sound, false));
    EXPECT_TRUE(CanInsert(group, instrument, sound, true));
    EXPECT_FALSE(CanInsert(group, instrument, split, true));
    // Before a target only connected inputs count.
    EXPECT_FALSE(CanInsert(group, scope, sound, false));

    // A move clone is treated as the module it moves.
    auto& clone = rig.Effect(group, "clone");
    MarkMove(clone, effect);
    EXPECT_EQ(&Detail::GetActualModule(clone), &effect);
    // The clone itself is unwired and would fit. It is refused because it resolves to E, and E
    // cannot go in front of its own input or onto the wire that ends at it. FX passes both checks
    // at the same pins.
    EXPECT_FALSE(CanInsertBefore(group, Rig::In(effect), clone));
    EXPECT_TRUE(CanInsertBefore(group, Rig::In(effect), sound));
    EXPECT_FALSE(CanInsertBetween(Rig::Out(source), Rig::In(effect), clone));
    EXPECT_TRUE(CanInsertBetween(Rig::Out(source), Rig::In(effect), sound));

    // Only the two audio effects may stand side by side. Different kinds are refused, as are the
    // two event modules, and a null candidate is a valid question whose answer is false.
    EXPECT_TRUE(CanAddParallel(effect, &sound));
    EXPECT_FALSE(CanAddParallel(effect, &instrument));
    EXPECT_FALSE(CanAddParallel(split, &keys));
    EXPECT_FALSE(CanAddParallel(effect, nullptr));
}

// A group dragged onto a wire, pin or module inside itself, at any depth, would end up inside
// itself; beside itself it may go.
TEST(GraphQueries, AGroupIsNotMovedIntoItself)
{
    Rig rig;
    Group& outer = rig.NewGroup(0, 0, 1, 1);
    // The last argument is the parent, so the groups nest as outer, moved, inner. That gives the
    // test a wire directly in the moved group, one a level deeper, and one beside it.
    Group& moved = rig.NewGroup(0, 0, 1, 1, &outer);
    Group& inner = rig.NewGroup(0, 0, 1, 1, &moved);
    auto& a = rig.Effect(moved, "A");
    auto& c = rig.Effect(inner, "C");
    auto& d = rig.Effect(inner, "D");
    auto& x = rig.Effect(outer, "X");
    rig.Connect(moved, Rig::In(moved), Rig::In(a));
    rig.Connect(inner, Rig::Out(c), Rig::In(d));
    rig.Connect(outer, Rig::In(outer), Rig::In(x));
    auto& clone = rig.Effect(outer, "clone");
    MarkMove(clone, moved);

    struct Case
    {
        const char* where;
        Pin& source;
        Pin& destination;
        bool allowed;
    };
    const Case cases[] = {
        {"its own wire", Rig::In(moved), Rig::In(a), false},
        {"a wire of a group inside it", Rig::Out(c), Rig::In(d), false},
        {"a wire beside it", Rig::In(outer), Rig::In(x), true},
    };
    // Each row asks all three predicates about the same wire, and they must agree. The group
    // passed is outer even for pins further down, so the refusal has to come from where the pins
    // really are, not from that argument.
    for (const Case& k : cases)
    {
        EXPECT_EQ(CanInsertBetween(k.source, k.destination, clone), k.allowed) << k.where;
        EXPECT_EQ(CanInsertAfter(outer, k.source, clone), k.allowed) << k.where;
        EXPECT_EQ(CanInsertBefore(outer, k.destination, clone), k.allowed) << k.where;
    }
    // C sits in inner, which is inside the moved group, so the check must look at more than the
    // direct parent. X is a neighbour of the moved group and may be replaced by it.
    EXPECT_FALSE(CanReplace(c, clone, true));
    EXPECT_TRUE(CanReplace(x, clone, true));
}

TEST(GraphQueries, ReplaceAndRemovePredicates)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    auto& source = rig.Node(group, "S", "", "s");
    auto& effect = rig.Effect(group, "E");
    auto& wide = rig.Node(group, "W", "ss", "ss");
    auto& narrow = rig.Node(group, "N", "s", "");
    rig.Connect(group, Rig::Out(source), Rig::In(effect));
    rig.Connect(group, Rig::Out(effect), Rig::Out(group));

    auto& clone = rig.Effect(group, "clone");
    MarkMove(clone, effect);
    // The clone stands for E itself. Replacing E by E is refused with true as the last argument
    // and allowed with false.
    EXPECT_FALSE(CanReplace(effect, clone, true));
    EXPECT_TRUE(CanReplace(effect, clone, false));
    EXPECT_TRUE(CanReplace(effect, wide, true));
    EXPECT_FALSE(CanReplace(effect, narrow, false)); // the connected output has no counterpart

    using Pins = ModulePins;
    struct Counts
    {
        Pins candidate, required;
        bool fits;
    };
    // Each count of the candidate must reach the matching required one. In the last row 2 covers
    // 1, but the third count is 1 where 2 is needed, so a surplus in one place does not make up
    // for a shortage in another.
    for (const Counts& c : std::vector<Counts>{{{1, 1, 2, 2}, {1, 1, 2, 2}, true},
                                               {{0, 0, 0, 1}, {1, 0, 0, 0}, false},  // a larger word, a smaller count
                                               {{0, 0, 0, 0x80}, {0, 0, 0, 1}, true}, // counts are unsigned
                                               {{2, 0, 1, 0}, {1, 0, 2, 0}, false}})
        EXPECT_EQ(CanReplace(c.candidate, c.required), c.fits);
    // The first count is the lowest byte of the word: 1 + (2 << 8) + (3 << 16) + (4 << 24) is
    // 0x04030201. Reading the word back puts the third byte, 3, into audioIn.
    EXPECT_EQ((Pins{1, 2, 3, 4}).GetValue(), 0x04030201);
    EXPECT_EQ(Pins::FromValue(0x04030201).audioIn, 3);

    EXPECT_TRUE(CanRemove(source)); // no connected input, even while it feeds others
    EXPECT_TRUE(CanRemove(effect));
    auto& end = rig.Effect(group, "end");
    rig.Connect(group, Rig::Out(source), Rig::In(end));
    EXPECT_FALSE(CanRemove(end)); // fed, feeding nothing
}

TEST(GraphQueries, SelectedOutputComesFromDestElseTheFollowedBranch)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 0, 1);
    auto& source = rig.Node(group, "S", "", "ss");
    auto& x = rig.Node(group, "X", "s", "");
    auto& y = rig.Node(group, "Y", "s", "");
    // X is wired first but to output 1, and Y second to output 0. The order of the wires and the
    // order of the outputs differ, so the results below show which output is meant and not which
    // wire came first.
    rig.Connect(group, Rig::Out(source, 1), Rig::In(x));
    rig.Connect(group, Rig::Out(source, 0), Rig::In(y));
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    // Writes the index as its four raw bytes under kDest in the metadata of S, where
    // GetSelectedOutput2 looks before it turns to the followed branch.
    auto dest = [&](u32 value) { StoreBytes(source.GetMetaData(), kDest, {reinterpret_cast<const u8*>(&value), 4}); };

    dest(0);
    EXPECT_EQ(GetSelectedOutput2(interface, source), 0u);
    dest(3); // past the two outputs: the followed branch decides, first Y, then the chosen X
    EXPECT_EQ(GetSelectedOutput2(interface, source), 0u);
    interface.GetTrack(source)->SetFocusedChild(*interface.GetTrack(x));
    EXPECT_EQ(GetSelectedOutput2(interface, source), 1u);
    // 0xFFFFFFFF means that no output is selected. X has no outputs at all, and L has one that
    // feeds nothing and no kDest entry, so neither has a branch to follow.
    EXPECT_EQ(GetSelectedOutput2(interface, x), 0xFFFFFFFFu);
    auto& lone = rig.Node(group, "L", "", "s");
    EXPECT_EQ(GetSelectedOutput2(interface, lone), 0xFFFFFFFFu);
    EXPECT_EQ(AquireParentInterface(source), &interface);
}
