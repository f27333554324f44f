// Removing and unplugging modules, the tidy-up of the neighbours left without purpose, and
// removing single pins; each as one named undo step.
#include "model_support.h"

#include "app/interface/graph_queries.h"
#include "app/interface/removal.h"
#include "engine/groups/crossfade.h"
#include "strova/system/osx/osx_app.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
// Edits a real network through a group's interface and reads the outcome back as text: the
// children's names in order, and the names found at the far end of a pin. Edit is the usual path:
// it encodes the group, runs the edit, checks the step's name and the result, undoes, compares the
// bytes, and redoes. Tests that need several states in a row call Disconnect or RemovePin directly
// and check between the calls. State builds up inside a test, since a redone edit stays in place
// for the code after it.
std::string Children(Group& group)
{
    std::string names;
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext()) names += Name(&static_cast<Zove::Module&>(*c)) + " ";
    return names;
}

// The members are built in this order because each needs the one before it. The group has one
// event input (pin 0), two stereo inputs (pins 1 and 2) and two stereo outputs (pins 0 and 1),
// which is why the tests wire effects from input 1 and key splits from input 0.
struct Removal : ::testing::Test
{
    Rig rig;
    Group& group = rig.NewGroup(1, 0, 2, 2);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);

    // Runs an edit, checks its step name and what it did, and that one undo gives back the
    // group's chunk byte for byte.
    void Edit(const std::function<void()>& edit, const wchar_t* step, const std::function<void()>& check)
    {
        // Taken before the edit runs, so the comparison after the undo covers the whole encoded
        // group and not just the wires that `check` looks at.
        const Bytes before = Rig::Encode(group);
        edit();
        EXPECT_EQ(LastStep(rig.network), step);
        check();
        rig.network.Undo();
        // The step's name is narrowed one character at a time for the message, which suits the
        // plain ASCII names used here.
        EXPECT_EQ(Rig::Encode(group).GetView(), before.GetView()) << "undo of " << std::string(step, step + wcslen(step));
        // Leaves the edit applied, so a test can go on from the edited group. `check` is not run a
        // second time.
        rig.network.Redo();
    }
    // A child group with an event input and a stereo output stands for an instrument.
    Group& Instrument(const char* name)
    {
        Group& made = rig.NewGroup(1, 0, 0, 1, &group);
        Label(made, name);
        return made;
    }
    // Widens the name one character at a time, so names must be ASCII. The cast is unchecked: the
    // module has to be an engine module.
    static void Label(Zove::Module& module, const char* name)
    {
        Strova::Array<wchar_t> label;
        for (const char* c = name; *c; ++c) label.Push(static_cast<wchar_t>(*c));
        static_cast<Engine::Module&>(module).GetStandard().SetLabel(label);
    }
};
} // namespace

// M has as many inputs as outputs, so input 0 pairs with output 0 and input 1 with output 1. O has
// one input for two outputs, so its second output has no input at its own position and is joined
// by class.
TEST_F(Removal, BypassJoinsByPositionElseByClass)
{
    auto& s1 = rig.Effect(group, "S1");
    auto& s2 = rig.Effect(group, "S2");
    Group& m = rig.NewGroup(0, 0, 2, 2, &group);
    auto& d1 = rig.Effect(group, "D1");
    auto& d2 = rig.Effect(group, "D2");
    Label(m, "M");
    rig.Connect(group, Rig::In(group, 1), Rig::In(s1));
    rig.Connect(group, Rig::In(group, 2), Rig::In(s2));
    rig.Connect(group, Rig::Out(s1), Rig::In(m, 0));
    rig.Connect(group, Rig::Out(s2), Rig::In(m, 1));
    rig.Connect(group, Rig::Out(m, 0), Rig::In(d1));
    rig.Connect(group, Rig::Out(m, 1), Rig::In(d2));
    // The third argument says whether the module goes (true) or stays unplugged (false); the
    // fourth asks for the tidy-up of its neighbours. It is off here, so only M may vanish.
    Edit([&] { Disconnect(interface, m, true, false); }, L"Remove M", [&] {
        EXPECT_EQ(Fed(Rig::Out(s1)), "D1");
        EXPECT_EQ(Fed(Rig::Out(s2)), "D2");
        EXPECT_EQ(Children(group), "S1 S2 D1 D2 ");
    });

    // One stereo input into two outputs: the source feeds the destinations of both.
    Group& one = rig.NewGroup(0, 0, 1, 2, &group);
    Label(one, "O");
    auto& x = rig.Effect(group, "X");
    auto& y = rig.Effect(group, "Y");
    auto& z = rig.Effect(group, "Z");
    rig.Connect(group, Rig::Out(d1), Rig::In(one));
    rig.Connect(group, Rig::Out(one, 0), Rig::In(x));
    rig.Connect(group, Rig::Out(one, 0), Rig::In(y));
    rig.Connect(group, Rig::Out(one, 1), Rig::In(z));
    Edit([&] { Disconnect(interface, one, true, false); }, L"Remove O", [&] {
        // The order of the destinations is checked too: Z, from the second output, comes before X
        // and Y from the first.
        EXPECT_EQ(Fed(Rig::Out(d1)), "ZXY");
    });
}

// E feeds nothing once it is unplugged, yet it must survive even with the tidy-up on, because it
// is the module the edit was asked to keep.
TEST_F(Removal, UnpluggingKeepsTheModuleAndJoinsItsNeighbours)
{
    auto& fx = rig.Effect(group, "E");
    auto& end = rig.Node(group, "End", "s", "");
    rig.Connect(group, Rig::In(group, 1), Rig::In(fx));
    rig.Connect(group, Rig::Out(fx), Rig::In(end));
    Edit([&] { Disconnect(interface, fx, false, true); }, L"Disconnect E", [&] {
        EXPECT_EQ(Children(group), "E End ");
        EXPECT_EQ(Fed(Rig::In(fx)), "-");
        EXPECT_EQ(Fed(Rig::Out(fx)), "-");
        // The group's own input pin belongs to the group, so End's new source is recognised by
        // comparing the owner's address.
        EXPECT_EQ(&Rig::In(end).GetSource()->GetModule(), static_cast<Zove::Core::Module*>(&group));
    });
}

// Removing I1 reaches both ways. Upstream, K loses its only target and goes; downstream, the mixer
// loses channel 0, is left with I2 alone and is replaced by a direct wire. I2 stays although
// nothing feeds its event input.
TEST_F(Removal, TidyUpTakesTheMixerChannelAndAMixerLeftWithOne)
{
    auto& split = rig.NewKeySplit(group, "K", 1);
    Group& i1 = Instrument("I1");
    Group& i2 = Instrument("I2");
    auto& mixer = rig.NewMixer(group, "Mix", 2);
    rig.Connect(group, Rig::In(group, 0), Rig::In(split));
    rig.Connect(group, Rig::Out(split), Rig::In(i1));
    rig.Connect(group, Rig::Out(i1), Rig::In(mixer, 0));
    rig.Connect(group, Rig::Out(i2), Rig::In(mixer, 1));
    rig.Connect(group, Rig::Out(mixer), Rig::Out(group));
    // The key split fed only I1; the mixer kept one channel and was bypassed.
    Edit([&] { Disconnect(interface, i1, true, true); }, L"Remove I1", [&] {
        EXPECT_EQ(Children(group), "I2 ");
        EXPECT_EQ(&Rig::Out(i2).GetDestinations()[0]->GetModule(), static_cast<Zove::Core::Module*>(&group));
    });
}

// Each pass builds the same graph in an empty group, once without Shift and once with it. The key
// is set before Disconnect, as it is read during the edit.
TEST_F(Removal, ShiftReadInsideTheTidyUpKeepsAnEmptiedLayer)
{
    for (bool held : {false, true})
    {
        auto& split = rig.NewKeySplit(group, "K", 2);
        auto& i1 = rig.Node(group, "I1", "e", "s");
        auto& i2 = rig.Node(group, "I2", "e", "s");
        auto& fx = rig.Effect(group, "E");
        rig.Connect(group, Rig::In(group, 0), Rig::In(split));
        rig.Connect(group, Rig::Out(split, 0), Rig::In(i1));
        rig.Connect(group, Rig::Out(split, 1), Rig::In(i2));
        rig.Connect(group, Rig::Out(i1), Rig::In(fx));
        // Removing the effect leaves I1 feeding nothing: it goes, and with it (without Shift)
        // the layer that fed only I1.
        Shift shift(held);
        Disconnect(interface, fx, true, true);
        EXPECT_EQ(Children(group), "K I2 ") << held;
        // Two layers were made and I1 hung on the first: with Shift both remain, the first one
        // empty; without it only I2's layer is left.
        EXPECT_EQ(split.GetNumLayer(), held ? 2u : 1u) << held;
        // Empties the group for the next pass, whose check lists every child.
        Disconnect(interface, split, true, false);
        Disconnect(interface, i2, true, false);
    }
}

TEST_F(Removal, TheFocusMovesToTheParentElseTheFocusedChildElseTheMerger)
{
    auto& s = rig.Node(group, "S", "", "s");
    auto& a = rig.Node(group, "A", "s", "s");
    auto& b = rig.Node(group, "B", "s", "");
    auto& t = rig.Node(group, "T", "", "ss");
    auto& m = rig.NewMixer(group, "M", 2);
    rig.Connect(group, Rig::Out(s), Rig::In(a));
    rig.Connect(group, Rig::Out(a), Rig::In(b));
    rig.Connect(group, Rig::Out(t, 0), Rig::In(m, 0));
    rig.Connect(group, Rig::Out(t, 1), Rig::In(m, 1));
    // S, A and B form a chain, and T's two outputs meet again in M, so M is shown as T's merger
    // and not as a branch.
    EXPECT_EQ(Tree(interface), "*[S[A[B]],T{M}]");

    struct Case
    {
        Zove::Module* removed;
        const char* focus;
    };
    // The cases run on one group with no undo between them. Removing A moves the focus to its
    // parent S and joins S to B. S has no parent, so its child B is next. T has neither parent nor
    // branch, which leaves its merger M.
    for (const Case& c : std::vector<Case>{{&a, "S"}, {&s, "B"}, {&t, "M"}})
    {
        interface.SetFocus(static_cast<Engine::Module&>(*c.removed));
        // Starts listening after SetFocus, so the notification of that call is not counted below.
        Heard heard(interface);
        Disconnect(interface, *c.removed, true, false);
        EXPECT_EQ(Name(interface.GetFocus()), c.focus);
        ASSERT_EQ(heard.flags_.size(), 1u);
        // The removal must arrive as a single notification with the three lowest bits all set;
        // higher bits may be set as well.
        EXPECT_EQ(heard.flags_[0] & 7u, 7u);
    }
}

// One selected module gives its own name to the step; three give the general name. An empty
// selection records no step at all.
TEST_F(Removal, RemoveSelectionNamesItsStepByTheCount)
{
    auto& a = rig.Effect(group, "A");
    auto& b = rig.Effect(group, "B");
    auto& c = rig.Effect(group, "C");
    auto& d = rig.Effect(group, "D");
    rig.Connect(group, Rig::In(group, 1), Rig::In(a));
    rig.Connect(group, Rig::Out(a), Rig::In(b));
    rig.Connect(group, Rig::Out(b), Rig::In(c));
    rig.Connect(group, Rig::Out(c), Rig::In(d));
    interface.SetFocus(a);
    Edit([&] { RemoveSelection(interface, true); }, L"Remove A", [&] {
        EXPECT_EQ(Children(group), "B C D ");
        EXPECT_EQ(&Rig::In(b).GetSource()->GetModule(), static_cast<Zove::Core::Module*>(&group));
    });
    // Focusing an unselected module replaces the selection, while Select adds to it, so B, C and D
    // are selected together here.
    interface.SetFocus(b);
    interface.Select(c);
    interface.Select(d);
    Edit([&] { RemoveSelection(interface, false); }, L"Remove Selection", [&] {
        EXPECT_EQ(Children(group), "");
    });
    interface.SelectNone();
    const auto steps = rig.network.GetNumItem();
    RemoveSelection(interface, true);
    EXPECT_EQ(rig.network.GetNumItem(), steps);
}

TEST_F(Removal, PinsOfGroupsSplitsAndMergers)
{
    auto& split = rig.NewKeySplit(group, "K", 2);
    auto& mixer = rig.NewMixer(group, "Mix", 1);
    auto& fx = rig.Effect(group, "E");
    Group& inner = rig.NewGroup(0, 0, 1, 1, &group);
    struct Case
    {
        const Pin* pin;
        bool removable;
    };
    // The mixer has one channel, so its input is refused here; the same mixer accepts the request
    // below once AddChannel has given it a second. Outputs of the split are its layers and can go,
    // but its input and the effect's input are fixed. Group pins can go both on a child and on the
    // edited group itself.
    for (const Case& c : std::vector<Case>{{&Rig::In(mixer), false},
                                           {&Rig::Out(mixer), false},
                                           {&Rig::Out(split, 0), true},
                                           {&Rig::In(split), false},
                                           {&Rig::In(fx), false},
                                           {&Rig::In(inner), true},
                                           {&Rig::Out(group), true}})
        EXPECT_EQ(CanRemovePin(group, *c.pin), c.removable);

    mixer.AddChannel();
    auto& a = rig.Effect(group, "A");
    auto& b = rig.Effect(group, "B");
    rig.Connect(group, Rig::Out(a), Rig::In(mixer, 0));
    rig.Connect(group, Rig::Out(b), Rig::In(mixer, 1));
    EXPECT_TRUE(CanRemovePin(group, Rig::In(mixer, 1)));
    Edit([&] { RemovePin(interface, Rig::In(mixer, 0)); }, L"Remove Pin", [&] {
        EXPECT_EQ(mixer.GetNumChannels(), 1u);
        EXPECT_EQ(Fed(Rig::Out(a)), "-");
        // B was wired to pin 1. With channel 0 gone its wire sits on pin 0, the default index of
        // Rig::In.
        EXPECT_EQ(Fed(Rig::In(mixer)), "B");
    });

    // A refused pin records nothing.
    const auto steps = rig.network.GetNumItem();
    // The redo inside Edit left the mixer with one channel, so its input is refused again.
    RemovePin(interface, Rig::In(mixer));
    EXPECT_EQ(rig.network.GetNumItem(), steps);

    // A module that only carries the mixer's identifier has no channel to remove.
    auto* impostor = new (EngineTest::Heap()) EngineTest::Probe(rig.network);
    impostor->AddInput();
    impostor->AddInput();
    group.AddModule(*impostor);
    rig.Connect(group, Rig::Out(a), Rig::In(*impostor, 1));
    // Both queries say yes for this module, so the checks after RemovePin matter: the two inputs
    // and the wire from A must still be there.
    EXPECT_TRUE(IsAudioMerger(*impostor));
    EXPECT_TRUE(CanRemovePin(group, Rig::In(*impostor, 1)));
    RemovePin(interface, Rig::In(*impostor, 1));
    EXPECT_EQ(impostor->GetInputs().GetCount(), 2u);
    EXPECT_EQ(Fed(Rig::Out(a)), Name(impostor));

    // A child group's input: both sides are cut, then the pin goes.
    rig.Connect(group, Rig::Out(fx), Rig::In(inner));
    auto& deep = rig.Effect(inner, "Deep");
    rig.Connect(inner, Rig::In(inner), Rig::In(deep));
    Edit([&] { RemovePin(interface, Rig::In(inner)); }, L"Remove Pin", [&] {
        EXPECT_EQ(inner.GetInputs().GetCount(), 0u);
        EXPECT_EQ(Fed(Rig::Out(fx)), "-");
        EXPECT_EQ(Fed(Rig::In(deep)), "-");
    });
}

// A first layer or channel that nothing uses goes; the wires of the later ones moved down a
// pin with them, and undo and redo must each put them back on the pins they were on then.
TEST_F(Removal, RemovingAnUnusedFirstPinKeepsTheOthersWiredThroughUndoAndRedo)
{
    // `splits` tells which side holds the removable pins: outputs for a key split's layers, inputs
    // for the channels of the other two.
    struct Case
    {
        const char* what;
        Zove::Module& (*make)(Rig&, Group&);
        bool splits;
    };
    const Case cases[] = {
        {"key split", [](Rig& r, Group& g) -> Zove::Module& { return r.NewKeySplit(g, "K", 3); }, true},
        {"mixer", [](Rig& r, Group& g) -> Zove::Module& { return r.NewMixer(g, "M", 3); }, false},
        {"crossfade",
         [](Rig& r, Group& g) -> Zove::Module&
         {
             auto* fade = new (EngineTest::Heap()) Engine::Xfade(r.network);
             g.AddModule(*fade);
             // The crossfade needs one more channel to reach the three inputs that the loop
             // asserts for every case.
             fade->AddChannel();
             return *fade;
         },
         false},
    };
    // All cases share one group and reuse the labels B and C. They don't disturb each other, since
    // the wires are read only from the pins of this case's owner.
    for (const Case& c : cases)
    {
        Zove::Module& owner = c.make(rig, group);
        ASSERT_EQ((c.splits ? owner.GetOutputs() : owner.GetInputs()).GetCount(), 3u) << c.what;
        Pin& (*at)(Zove::Core::Module&, u32) = c.splits ? &Rig::Out : &Rig::In;
        // Pins 1 and 2 wired to B and C, pin 0 to nothing.
        for (const char* name : {"B", "C"})
        {
            // A split's layer needs a target with an event input, a merger's channel a source with
            // a stereo output. The cast gives both arms of the conditional the same type.
            Zove::Module& other = c.splits ? static_cast<Zove::Module&>(Instrument(name)) : rig.Effect(group, name);
            const u32 pin = *name == 'B' ? 1 : 2;
            if (c.splits)
                rig.Connect(group, at(owner, pin), Rig::In(other));
            else
                rig.Connect(group, Rig::Out(other), at(owner, pin));
        }
        // Reads the pin count afresh at each call, so the text shows a lost pin as well as a moved
        // wire: "- B C " is three pins, "B C " is two.
        const auto wires = [&]
        {
            std::string text;
            for (u32 i = 0; i < (c.splits ? owner.GetOutputs() : owner.GetInputs()).GetCount(); ++i)
                text += Fed(at(owner, i)) + " ";
            return text;
        };
        const std::string before = wires();
        ASSERT_EQ(before, "- B C ") << c.what;
        RemovePin(interface, at(owner, 0));
        EXPECT_EQ(wires(), "B C ") << c.what;
        rig.network.Undo();
        EXPECT_EQ(wires(), before) << "undo, " << c.what;
        rig.network.Redo();
        EXPECT_EQ(wires(), "B C ") << "redo, " << c.what;
    }
}
