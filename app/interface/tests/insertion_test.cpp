// Adding, inserting, moving and replacing modules, and the mergers that sum parallel
// instruments; each edit as one named undo step.
#include "model_support.h"

#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/mergers.h"
#include "engine/groups/crossfade.h"
#include "engine/players/event_player.h"
#include "testing/temp_folder.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;
using Tessaline::Engine::Group;

namespace
{
// The shared group starts without pins, so any input or output found on it later was added by a
// test or by the edit under test. The members depend on their order: the group is made from the
// rig, and the interface from both.
struct Editing : ::testing::Test
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 0, 0);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);

    // The module is made without a place in the group, since putting it there is the job of the
    // edit under test. Report, in contrast, takes the group as an argument.
    Reporting& Instrument(const char* name, const char* type = "") { return Make(rig, name, kInstrument, "e", "s", type); }
    u32 Count(const char* name)
    {
        u32 n = 0;
        for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
            n += Name(&static_cast<Zove::Module&>(*c)) == name;
        return n;
    }
    Zove::Module* Find(const char* name)
    {
        for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
            if (Name(&static_cast<Zove::Module&>(*c)) == name) return &static_cast<Zove::Module&>(*c);
        return nullptr;
    }
};

// The clone carries only a reference to the real module under kMove. The insertion calls resolve
// it, move the real module and leave the clone out of the group.
void MarkMove(Zove::Module& clone, Zove::Module& moved)
{
    Strova::Reference<Strova::Object> held(new (EngineTest::Heap()) HeldModule(Strova::Reference<Zove::Module, false>(&moved)));
    clone.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<HeldModule>(), kMove), std::move(held));
}
} // namespace

TEST_F(Editing, InstrumentsGetAnInputAnOutputThenAKeySplitAndAMixer)
{
    Reporting& a = Instrument("A");
    // With true as the last argument Add wires the module as well. The group has no pins yet, so
    // the first instrument gets a new input and a new output and is joined to them directly.
    Add(interface, a, true);
    EXPECT_EQ(LastStep(rig.network), L"Add A");
    ASSERT_EQ(group.GetInputs().GetCount(), 1u);
    ASSERT_EQ(group.GetOutputs().GetCount(), 1u);
    EXPECT_EQ(Rig::In(a).GetSource(), &Rig::In(group));
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(a));
    EXPECT_EQ(interface.GetFocus(), &a);

    Reporting& b = Instrument("B");
    // One group input now has to serve two instruments and one output has to carry both. A key
    // split goes between the input and the instruments, and a mixer between them and the output.
    Add(interface, b, true);
    EXPECT_EQ(LastStep(rig.network), L"Add B");
    // With no source the cast is given null and yields null, so the assertion reports the failure
    // instead of the test reading through a null pointer.
    auto* split = dynamic_cast<Engine::KeySplit*>(Rig::In(a).GetSource() ? &static_cast<Zove::Module&>(Rig::In(a).GetSource()->GetModule()) : nullptr);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->GetNumLayer(), 2u);
    EXPECT_EQ(Rig::In(a).GetSource(), &Rig::Out(*split, 0));
    EXPECT_EQ(Rig::In(b).GetSource(), &Rig::Out(*split, 1));
    auto* mixer = dynamic_cast<Engine::Mixer*>(&static_cast<Zove::Module&>(Rig::Out(a).GetDestinations()[0]->GetModule()));
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(Rig::In(*mixer, 0).GetSource(), &Rig::Out(a));
    EXPECT_EQ(Rig::In(*mixer, 1).GetSource(), &Rig::Out(b));
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(*mixer));

    Reporting& c = Instrument("C");
    // The instrument is taken out of the group further down, and this reference keeps it alive
    // past that.
    const Strova::Reference<Zove::Module, false> keep(&c);
    Add(interface, c, true);
    EXPECT_EQ(split->GetNumLayer(), 3u);
    EXPECT_EQ(Rig::In(c).GetSource(), &Rig::Out(*split, 2));
    EXPECT_EQ(Rig::In(*mixer, 2).GetSource(), &Rig::Out(c));

    // A layer left free is taken before a new one.
    group.RemoveModule(c);
    Reporting& d = Instrument("D");
    Add(interface, d, true);
    // Removing C freed output 2 of the split. D takes it over, so the count stays at 3 instead of
    // growing to 4.
    EXPECT_EQ(split->GetNumLayer(), 3u);
    EXPECT_EQ(Rig::In(d).GetSource(), &Rig::Out(*split, 2));
}

TEST_F(Editing, ASequenceTakesAFreeGroupInputWithoutAKeySplit)
{
    Reporting& a = Instrument("A");
    Add(interface, a, true);
    // Adds a second event input. Input 0 gets a source in the root group below, so only input 1 is
    // free for the sequence to take.
    group.AddInput(&Zove::EventStream::kObjectType);
    // Input 0 is fed from outside, input 1 is free.
    auto& keys = rig.Node(*rig.root, "K", "", "e");
    Rig::Connect(*rig.root, Rig::Out(keys), Rig::In(group, 0));
    Reporting& seq = Instrument("S", "Sequence");
    Add(interface, seq, true);
    EXPECT_EQ(Rig::In(seq).GetSource(), &Rig::In(group, 1));
    EXPECT_EQ(Rig::In(a).GetSource(), &Rig::In(group, 0));
    // Both spellings of the label are counted, so a key split under either name would make the sum
    // differ from 0.
    EXPECT_EQ(Count("KeySplit") + Count("Key Split"), 0u);
}

TEST_F(Editing, AnEffectAfterTheFocusedInstrumentIsAnInsertAndShiftAddsUnconnected)
{
    Reporting& a = Instrument("A");
    Add(interface, a, true);
    Reporting& fx = Make(rig, "FX", kAudioProcessor, "s", "s");
    // A still has the focus from being added, and an audio processor goes behind it on the
    // existing wire to the group output. The step is therefore called Insert and not Add.
    Add(interface, fx, true);
    EXPECT_EQ(LastStep(rig.network), L"Insert FX");
    EXPECT_EQ(Fed(Rig::Out(a)), "FX");
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(fx));

    Reporting& loose = Make(rig, "L", kAudioProcessor, "s", "s");
    // With false the module only joins the group and takes the focus. FX had the focus and a wired
    // output, but nothing is inserted there, and "-" is what Fed gives for a pin without a
    // connection.
    Add(interface, loose, false);
    EXPECT_EQ(LastStep(rig.network), L"Add L");
    EXPECT_EQ(Fed(Rig::In(loose)), "-");
    EXPECT_EQ(Fed(Rig::Out(loose)), "-");
    EXPECT_EQ(interface.GetFocus(), &loose);
}

TEST_F(Editing, AMoveCloneMovesTheModuleAndOneUndoRestoresTheGroup)
{
    Group& chain = rig.NewGroup(0, 0, 1, 1);
    iGroup& edit = iStructure::Aquire(rig.network)->AquireInterface(chain);
    auto& p = rig.Effect(chain, "P");
    auto& m = rig.Effect(chain, "M");
    auto& q = rig.Effect(chain, "Q");
    auto& x = rig.Effect(chain, "X");
    auto& y = rig.Effect(chain, "Y");
    Rig::Connect(chain, Rig::In(chain), Rig::In(p));
    Rig::Connect(chain, Rig::Out(p), Rig::In(m));
    Rig::Connect(chain, Rig::Out(m), Rig::In(q));
    Rig::Connect(chain, Rig::Out(q), Rig::Out(chain));
    Rig::Connect(chain, Rig::Out(x), Rig::In(y));
    // The focus state is written with the first encoding after a selection change.
    edit.SetFocus(m);
    // The result is dropped on purpose: this call only gets the focus state written, so that the
    // next encoding can serve as the reference for the bytes after the undo.
    Rig::Encode(chain);
    const Bytes before = Rig::Encode(chain);
    const auto steps = rig.network.GetNumItem();
    // Kept because undo does not turn the identifier counter back. Without restoring it by hand,
    // the encodings could not be equal byte for byte.
    const u32 counter = chain.GetComponent().uidCounter;

    auto& clone = Make(rig, "M", kAudioProcessor, "s", "s");
    MarkMove(clone, m);
    InsertBetween(edit, Rig::Out(x), Rig::In(y), clone);
    EXPECT_EQ(LastStep(rig.network), L"Insert M");
    EXPECT_EQ(Rig::In(m).GetSource(), &Rig::Out(x));
    EXPECT_EQ(Rig::In(y).GetSource(), &Rig::Out(m));
    EXPECT_EQ(Rig::In(q).GetSource(), &Rig::Out(p)); // the old neighbours are joined
    EXPECT_EQ(chain.GetCount(), 5u);                  // no placeholder is left
    // Taking M out, joining P to Q and inserting M again count as a single undo item, so one Undo
    // reverses the entire move.
    EXPECT_EQ(rig.network.GetNumItem(), steps + 1);
    rig.network.Undo();
    // Identifiers are never handed out twice, so the counter is all that stays ahead.
    EXPECT_GT(chain.GetComponent().uidCounter, counter);
    chain.GetComponent().uidCounter = counter;
    EXPECT_EQ(Rig::Encode(chain).GetView(), before.GetView());

    // A move clone dropped without a place changes nothing and records nothing.
    auto& dropped = Make(rig, "M", kAudioProcessor, "s", "s");
    MarkMove(dropped, m);
    const Bytes still = Rig::Encode(chain);
    const auto items = rig.network.GetNumItem();
    // Add has no target wire to offer, and for a module already in the group there is nothing to
    // add. The item count and the encoding both stay the same.
    Add(edit, dropped, true);
    EXPECT_EQ(rig.network.GetNumItem(), items);
    EXPECT_EQ(Rig::Encode(chain).GetView(), still.GetView());
}

// Dropped on a wire inside a child group: the gap closes in the module's own group, and one
// undo puts it back there with its wires.
TEST_F(Editing, AModuleMovedIntoAChildGroupLeavesNoWireAcrossAndUndoesWhole)
{
    Group& chain = rig.NewGroup(0, 0, 1, 1);
    iGroup& edit = iStructure::Aquire(rig.network)->AquireInterface(chain);
    auto& p = rig.Effect(chain, "P");
    auto& m = rig.Effect(chain, "M");
    Group& inner = rig.NewGroup(0, 0, 1, 1, &chain);
    // The edit is made through the interface of the inner group, where the wire is, while M still
    // belongs to chain. The move has to change both groups.
    iGroup& into = iStructure::Aquire(rig.network)->AquireInterface(inner);
    auto& c = rig.Effect(inner, "C");
    Rig::Connect(chain, Rig::In(chain), Rig::In(p));
    Rig::Connect(chain, Rig::Out(p), Rig::In(m));
    Rig::Connect(chain, Rig::Out(m), Rig::In(inner));
    Rig::Connect(inner, Rig::In(inner), Rig::In(c));
    Rig::Connect(inner, Rig::Out(c), Rig::Out(inner));
    Rig::Connect(chain, Rig::Out(inner), Rig::Out(chain));
    // Brings the interface up to date, and the encoding after it settles the stored state, before
    // the reference bytes are taken.
    edit.Refresh();
    Rig::Encode(chain);
    const Bytes before = Rig::Encode(chain);
    // The move can hand out identifiers in both groups, so both counters are saved and put back
    // before the encodings are compared.
    const u32 counters[2] = {chain.GetComponent().uidCounter, inner.GetComponent().uidCounter};

    auto& clone = Make(rig, "M", kAudioProcessor, "s", "s");
    MarkMove(clone, m);
    InsertBetween(into, Rig::In(inner), Rig::In(c), clone);
    EXPECT_EQ(m.GetParent(), &inner);
    EXPECT_EQ(Rig::In(m).GetSource(), &Rig::In(inner));
    EXPECT_EQ(Rig::In(c).GetSource(), &Rig::Out(m));
    EXPECT_EQ(Rig::In(inner).GetSource(), &Rig::Out(p)); // the gap closed where M stood
    // Chain goes from three modules to two, P and the inner group, and inner from one to two, M
    // and C.
    EXPECT_EQ(chain.GetCount(), 2u);
    EXPECT_EQ(inner.GetCount(), 2u);

    rig.network.Undo();
    chain.GetComponent().uidCounter = counters[0];
    inner.GetComponent().uidCounter = counters[1];
    EXPECT_EQ(Rig::Encode(chain).GetView(), before.GetView());
    // Redo has to repeat the move across both groups. The count is asserted first, and the wire
    // from P shows that the gap in chain is closed again.
    rig.network.Redo();
    ASSERT_EQ(inner.GetCount(), 2u);
    EXPECT_EQ(Rig::In(inner).GetSource(), &Rig::Out(p));
}

TEST_F(Editing, ReplaceHandsOverTheConnectionsThatFit)
{
    auto& four = rig.NewMixer(group, "Four", 4);
    // Replace takes this mixer out of the group. The reference keeps it alive so that its parent
    // can be checked at the end.
    const Strova::Reference<Zove::Module, false> keep(&four);
    group.AddOutput(&Zove::StereoStream::kObjectType);
    std::vector<Zove::Module*> sources;
    for (u32 i = 0; i < 4; ++i)
    {
        auto& s = Report(rig, group, "S", kInstrument, "", "s");
        Rig::Connect(group, Rig::Out(s), Rig::In(four, i));
        sources.push_back(&s);
    }
    Rig::Connect(group, Rig::Out(four), Rig::Out(group));
    auto& two = Engine::Mixer::Create(rig.network);
    // One added channel gives this mixer inputs 0 and 1. Of the four connected inputs only the
    // first two have a counterpart.
    two.AddChannel();
    static_cast<Engine::Module&>(two).GetStandard().SetLabel(Strova::Array<wchar_t>(L"Two"));
    Replace(interface, four, two);
    EXPECT_EQ(LastStep(rig.network), L"Replace Four with Two");
    EXPECT_EQ(Rig::In(two, 0).GetSource(), &Rig::Out(*sources[0]));
    EXPECT_EQ(Rig::In(two, 1).GetSource(), &Rig::Out(*sources[1]));
    // The third source loses its wire because there is no input 2 to take it. The other side is
    // handed over as well: the group output is now fed by the new mixer.
    EXPECT_EQ(Fed(Rig::Out(*sources[2])), "-");
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(two));
    EXPECT_EQ(four.GetParent(), nullptr);
}

TEST_F(Editing, AStepNamesAnUnlabelledModuleByTheFileItCameFrom)
{
    const Testing::TempFolder folder("step-label");
    auto& four = rig.NewMixer(group, "Four", 4);
    const Strova::Reference<Zove::Module, false> keep(&four);
    auto& pads = Engine::Mixer::Create(rig.network);
    pads.AddChannel();
    // The mixer is never given a label. Saving ties it to a file, and the step then uses the file
    // name without its extension, so Pads.tsgrp reads as Pads.
    ASSERT_TRUE(static_cast<Zove::Module&>(pads).Save(folder.W("Pads.tsgrp").GetView(), false));
    Replace(interface, four, pads);
    EXPECT_EQ(LastStep(rig.network), L"Replace Four with Pads");
}

TEST_F(Editing, DestinationInstrumentsOfAnOutputPastTheEndAreNone)
{
    Reporting& a = Instrument("A");
    Add(interface, a, true);
    Reporting& b = Instrument("B");
    Add(interface, b, true);
    auto& split = static_cast<Zove::Module&>(Rig::In(a).GetSource()->GetModule());
    // Adding two instruments put a key split before them, with A on output 0 and B on output 1.
    // Index 2 is the first past the end.
    EXPECT_EQ(GetDestinationInstruments(split, 1).GetSize(), 1u);
    EXPECT_EQ(GetDestinationInstruments(split, 1)[0], &b);
    EXPECT_TRUE(GetDestinationInstruments(split, 2).Empty());
    // This is the value GetSelectedOutput2 gives when no output is selected. It yields an empty
    // list here and must not be used as an index.
    EXPECT_TRUE(GetDestinationInstruments(split, 0xFFFFFFFFu).Empty());
}

TEST_F(Editing, AMergerIsReusedOnlyWhenItSumsExactlyTheInstruments)
{
    group.AddOutput(&Zove::StereoStream::kObjectType);
    auto& a = Report(rig, group, "A", kInstrument, "e", "s");
    auto& b = Report(rig, group, "B", kInstrument, "e", "s");
    auto& mixer = rig.NewMixer(group, "Mix", 2);
    Rig::Connect(group, Rig::Out(a), Rig::In(mixer, 0));
    Rig::Connect(group, Rig::Out(b), Rig::In(mixer, 1));
    Rig::Connect(group, Rig::Out(mixer), Rig::Out(group));
    const ModuleList both{&a, &b};
    // The mixer has exactly A and B as sources, so it is returned as it is. The count of three
    // shows that no module was added.
    EXPECT_EQ(&Detail::AquireAudioMerger(interface, both), &mixer);
    EXPECT_EQ(group.GetCount(), 3u);

    // A third source from outside the list: a new mixer goes behind the old one.
    auto& other = Report(rig, group, "O", kInstrument, "", "s");
    // O comes in on a new channel, so the mixer's output is no longer the sum of A and B alone and
    // it may not be reused.
    mixer.AddChannel();
    Rig::Connect(group, Rig::Out(other), Rig::In(mixer, 2));
    Engine::AudioMerger& made = Detail::AquireAudioMerger(interface, both);
    EXPECT_NE(&made, &mixer);
    // The old mixer's sum arrives on channel 0 of the new one, which takes over the group output.
    // Everything already heard is kept, and channel 1 is the next to be handed out.
    EXPECT_EQ(Rig::In(made, 0).GetSource(), &Rig::Out(mixer));
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(made));
    Pin* channel = Detail::AquireChannel(made);
    EXPECT_EQ(channel, &Rig::In(made, 1));
}

// A feeds X, which a player without inputs also feeds; X and B feed Y, Y feeds the output. X
// and Y both take sources from outside the instruments, but X's sum is merged again at Y: the
// new mixer goes behind Y alone, since one behind X as well would feed Y and be fed by it.
TEST_F(Editing, ANewMergerBehindTwoMixedModulesClosesNoLoop)
{
    group.AddOutput(&Zove::StereoStream::kObjectType);
    auto& a = Report(rig, group, "A", kInstrument, "e", "s");
    auto& b = Report(rig, group, "B", kInstrument, "e", "s");
    auto& player = Report(rig, group, "P", kInstrument, "", "s");
    auto& x = rig.NewMixer(group, "X", 2);
    auto& y = rig.NewMixer(group, "Y", 2);
    Rig::Connect(group, Rig::Out(a), Rig::In(x, 0));
    Rig::Connect(group, Rig::Out(player), Rig::In(x, 1));
    Rig::Connect(group, Rig::Out(b), Rig::In(y, 0));
    Rig::Connect(group, Rig::Out(x), Rig::In(y, 1));
    Rig::Connect(group, Rig::Out(y), Rig::Out(group));

    Engine::AudioMerger& made = Detail::AquireAudioMerger(interface, ModuleList{&a, &b});
    // Y still hears X directly. With a merger behind X as well, this input would be fed by that
    // merger, and the new mixer behind Y would be part of the circle.
    EXPECT_EQ(Rig::In(y, 1).GetSource(), &Rig::Out(x));
    EXPECT_EQ(Rig::In(made, 0).GetSource(), &Rig::Out(y));
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(made));
    EXPECT_EQ(Rig::Out(made).GetDestinations().GetSize(), 1u) << "only the group output";
    EXPECT_EQ(Fed(Rig::Out(x)), "Y");
}

// The free input found on the way up from the group output is the mixer's, but the mixer also
// feeds what plays the new instrument: its sound goes to a new group output instead of round.
TEST_F(Editing, AnInstrumentIsNotWiredIntoAFreeInputThatFeedsItsOwnNotes)
{
    group.AddInput(&Zove::EventStream::kObjectType);
    group.AddOutput(&Zove::StereoStream::kObjectType);
    auto& mixer = rig.NewMixer(group, "M", 1);
    auto& fx = rig.Effect(group, "Y");
    auto& follower = Report(rig, group, "X", kEventProcessor, "es", "e");
    auto& split = rig.NewKeySplit(group, "K", 1);
    Rig::Connect(group, Rig::Out(mixer), Rig::In(fx));
    Rig::Connect(group, Rig::Out(fx), Rig::Out(group));
    Rig::Connect(group, Rig::Out(mixer), Rig::In(follower, 1));
    Rig::Connect(group, Rig::In(group), Rig::In(follower, 0));
    Rig::Connect(group, Rig::Out(follower), Rig::In(split));

    auto& instrument = Instrument("I");
    Add(interface, instrument, true);
    ASSERT_EQ(Name(&static_cast<Zove::Module&>(Rig::In(instrument).GetSource()->GetModule())), "K");
    // The mixer's channel stays empty although it was the first free input on the way up. The
    // instrument plays through a second group output made for it.
    EXPECT_EQ(Rig::In(mixer).GetSource(), nullptr);
    ASSERT_EQ(group.GetOutputs().GetCount(), 2u);
    EXPECT_EQ(Rig::Out(group, 1).GetSource(), &Rig::Out(instrument));
}

// A loop that an older file may hold, behind the instruments: asking for a merger ends.
TEST_F(Editing, AMergerIsFoundOverALoopFromAFile)
{
    group.AddOutput(&Zove::StereoStream::kObjectType);
    auto& a = Report(rig, group, "A", kInstrument, "e", "s");
    auto& b = Report(rig, group, "B", kInstrument, "e", "s");
    auto& mixer = rig.NewMixer(group, "Mix", 3);
    auto& fx = rig.Effect(group, "F");
    Rig::Connect(group, Rig::Out(a), Rig::In(mixer, 0));
    Rig::Connect(group, Rig::Out(b), Rig::In(mixer, 1));
    Rig::Connect(group, Rig::Out(mixer), Rig::In(fx));
    // Closes the circle from Mix through F back to Mix. A search along the wires that does not
    // notice modules it has already met would go round here forever.
    Rig::Connect(group, Rig::Out(fx), Rig::In(mixer, 2));
    Rig::Connect(group, Rig::Out(mixer), Rig::Out(group));
    Engine::AudioMerger& made = Detail::AquireAudioMerger(interface, ModuleList{&a, &b});
    EXPECT_NE(&made, &mixer) << "three distinct sources for two instruments";
    // Mix sums F as well as A and B, so it is not an exact match and a new merger is put between
    // it and the group output.
    EXPECT_EQ(Rig::Out(group).GetSource(), &Rig::Out(made));
}

TEST_F(Editing, AMixerBehindAModuleWiresAtMostSixteenOutputs)
{
    // The module has more than sixteen outputs, and only the first one is in use. The limit and
    // the handover of an existing wire are tested together.
    auto& wide = Report(rig, group, "W", kInstrument, "", "ssssssssssssssssssss");
    auto& fed = rig.Effect(group, "F");
    Rig::Connect(group, Rig::Out(wide, 0), Rig::In(fed));
    Engine::Mixer& mixer = AquireMixer(interface, wide);
    EXPECT_EQ(LastStep(rig.network), L"Add Mixer to W");
    EXPECT_EQ(mixer.GetNumChannels(), 16u);
    // Output i goes to channel i for 0 to 15. Output 16 is the first one left out and stays
    // unwired.
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(Rig::In(mixer, i).GetSource(), &Rig::Out(wide, i)) << i;
    EXPECT_EQ(Fed(Rig::Out(wide, 16)), "-");
    // F was fed by output 0 of the module and now hears the mixer instead, so the mixer is
    // inserted into the wire and not just added beside it.
    EXPECT_EQ(Rig::In(fed).GetSource(), &Rig::Out(mixer));
}

// The fed channels keep their sources in the edit, after its undo and after its redo, for
// the mixer (channels of their own) and the crossfade (plain pins).
TEST_F(Editing, PurgeRemovesFreeChannelsFromTheLast)
{
    auto* fade = new (EngineTest::Heap()) Engine::Xfade(rig.network);
    group.AddModule(*fade);
    while (fade->GetNumChannels() < 4) fade->AddChannel();
    // The same steps run for both kinds of merger through their common base, because the two keep
    // their channels differently and undo has to restore either form.
    for (Engine::AudioMerger* merger : {static_cast<Engine::AudioMerger*>(&rig.NewMixer(group, "Mix", 4)),
                                        static_cast<Engine::AudioMerger*>(fade)})
    {
        // Each source is named after the channel it feeds, so the text below shows at a glance
        // which wire ended up where.
        auto& one = Report(rig, group, "1", kInstrument, "", "s");
        auto& three = Report(rig, group, "3", kInstrument, "", "s");
        Rig::Connect(group, Rig::Out(one), Rig::In(*merger, 1));
        Rig::Connect(group, Rig::Out(three), Rig::In(*merger, 3));
        // Writes one entry per channel: four channels with sources on 1 and 3 read as "- 1 - 3 ".
        // The text therefore gives the number of channels as well as their sources.
        const auto fed = [&]
        {
            std::string text;
            for (u32 i = 0; i < merger->GetNumChannels(); ++i) text += Fed(Rig::In(*merger, i)) + " ";
            return text;
        };
        PurgeChannels(*merger);
        EXPECT_EQ(LastStep(rig.network), L"Purge Channels");
        // Channels 2 and 0 are gone, and the sources that sat on 1 and 3 are now on 0 and 1. Going
        // from the last channel down matters: removing 2 leaves index 0 valid, while removing 0
        // first would shift the rest.
        EXPECT_EQ(fed(), "1 3 ") << Name(merger);
        rig.network.Undo();
        EXPECT_EQ(fed(), "- 1 - 3 ") << "undo, " << Name(merger);
        rig.network.Redo();
        EXPECT_EQ(fed(), "1 3 ") << "redo, " << Name(merger);
    }
}

TEST_F(Editing, ASequenceGroupWithoutAPlayerGetsOneFedFromItsInput)
{
    Group& sequence = rig.NewGroup(1, 0, 0, 1);
    iGroup& edit = iStructure::Aquire(rig.network)->AquireInterface(sequence);
    // Drums has the type Sequence and takes the group's event input directly, so the group holds
    // an instrument but no player yet.
    auto& drums = Report(rig, sequence, "Drums", kInstrument, "e", "s", "Sequence");
    Rig::Connect(sequence, Rig::In(sequence), Rig::In(drums));
    Rig::Connect(sequence, Rig::Out(drums), Rig::Out(sequence));
    Reporting& bass = Make(rig, "Bass", kInstrument, "e", "s");
    // Bass is not of the Sequence type. It is given an event player of its own, and that player
    // reads the group input alongside Drums.
    Add(edit, bass, true);
    Zove::Module& player = static_cast<Zove::Module&>(Rig::In(bass).GetSource()->GetModule());
    EXPECT_NE(dynamic_cast<Engine::EventPlayer*>(&player), nullptr);
    // Asserted first because the next line reads the source through the pin that FindPin returns,
    // which would be null without an event input.
    ASSERT_TRUE(Detail::HasPin(player, false, Zove::EventStream::kObjectType));
    EXPECT_EQ(FindPin(player, false, Zove::EventStream::kObjectType, kAny)->GetSource(), &Rig::In(sequence));
    EXPECT_EQ(Rig::In(drums).GetSource(), &Rig::In(sequence)); // no key split
    EXPECT_TRUE(IsActive(sequence, bass));
}

TEST_F(Editing, InsertsKeepOrTakeOverTheRightConnections)
{
    Group& chain = rig.NewGroup(0, 0, 1, 1);
    iGroup& edit = iStructure::Aquire(rig.network)->AquireInterface(chain);
    auto& src = rig.Node(chain, "S", "", "s");
    auto& a = rig.Effect(chain, "A");
    auto& b = rig.Effect(chain, "B");
    auto& c = rig.Effect(chain, "C");
    // One output fans out to three effects, which makes it visible whether an insert takes over
    // one wire or all of them.
    for (auto* d : {&a, &b, &c}) Rig::Connect(chain, Rig::Out(src), Rig::In(*d));
    Reporting& after = Make(rig, "N", kAudioProcessor, "s", "s");
    // InsertAfter works on the whole output: N becomes the only destination of S and takes over A,
    // B and C.
    InsertAfter(edit, Rig::Out(src), after);
    EXPECT_EQ(LastStep(rig.network), L"Insert N");
    EXPECT_EQ(Fed(Rig::Out(src)), "N");
    EXPECT_EQ(Fed(Rig::Out(after)), "ABC");

    // Between two pins: the source's other destinations stay.
    Reporting& between = Make(rig, "W", kAudioProcessor, "s", "s");
    // Only the wire from N to B is replaced. A and C stay on N, and W joins them with B behind it.
    InsertBetween(edit, Rig::Out(after), Rig::In(b), between);
    EXPECT_EQ(Fed(Rig::Out(after)), "ACW");
    EXPECT_EQ(Fed(Rig::Out(between)), "B");

    // An event generator goes behind the group's (new) event input.
    Reporting& gen = Make(rig, "G", kEventGenerator, "e", "e");
    // The group was made with audio pins only, so Add has to create the event input that the
    // generator is then wired to.
    Add(edit, gen, true);
    EXPECT_EQ(LastStep(rig.network), L"Add G");
    // Without this assertion the next check could pass with null on both sides, when there is
    // neither an input nor a source.
    ASSERT_NE(FindPin(chain, false, Zove::EventStream::kObjectType, kAny), nullptr);
    EXPECT_EQ(Rig::In(gen).GetSource(), FindPin(chain, false, Zove::EventStream::kObjectType, kAny));
}
