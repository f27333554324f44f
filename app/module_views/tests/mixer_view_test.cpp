// The mixer's editor over a real mixer: its strips' texts, the stacked layout, badge clicks that
// solo and the strips' pulse on the beat, and the "Actions" items.
#include "app/editor_init.h"
#include "app/interface/groups.h"
#include "app/module_views/mixer/mixer_solo.h"
#include "app/module_views/mixer/mixer_view.h"
#include "app/module_views/tests/mixer_rig.h"
#include "app/ui/shell/tests/recording_menu.h"
#include "app/ui/control.h"
#include "engine/groups/snapshots.h"
#include "engine/param_address.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/poti.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/param.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::MixerView;
using Tessaline::Engine::Mixer;

// The tests put a mixer in a network, open its view and drive that view by hand. Mouse messages
// stand for clicks, OnUpdate lets the view take in changes of the model, and OnClock is one frame,
// which dresses widgets, badges and opacities. So the usual order is an edit or click, then
// OnUpdate, then OnClock, and only then a check. The first three tests use the local rig with an
// unconnected mixer, the next three use MixerRig with its two sources, and the last wires nested
// groups itself.
std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

struct MixerViewRig
{
    // The mixer is created in the initialiser list, before the body runs; the body then attaches
    // it to the network's root inside a transaction that lasts until the constructor returns.
    MixerViewRig() : mixer(Mixer::Create(*patch.network))
    {
        KitTest::World::Get();
        Zove::Transaction edit(*patch.network);
        mixer.Attach(patch.network->GetRoot().GetOwnAccess());
    }
    MixerView& Open()
    {
        // A second call would replace the view held in made, so a reference returned earlier must
        // not be used after it.
        made = Reference<Strova::Object>(&Tessaline::GetModuleViewServices().createMixerView(mixer));
        return dynamic_cast<MixerView&>(*made);
    }
    // Declared first because mixer is initialised from its network; members are destroyed in
    // reverse, so made drops its reference to the view before the patch goes.
    EngineTest::Patch patch;
    Mixer& mixer;
    Reference<Strova::Object> made;
};

TEST(MixerView, StripsShowBadgesLabelsAndLayout)
{
    MixerViewRig r;
    MixerView& view = r.Open();
    ASSERT_EQ(view.GetInputs().channels.GetSize(), 1u);
    MixerView::Channel& input = *view.GetInputs().channels[0];
    EXPECT_EQ(W(RAZ::GetText(*input.badge)), L"1");
    // Nothing feeds this input, so the label falls back to the channel's id, which is read from
    // the mixer rather than assumed to match the badge number.
    EXPECT_EQ(W(RAZ::GetText(*input.label)), L"Channel " + std::to_wstring(r.mixer.GetChannel(0)->id));
    // The output strips take their labels from the table, output by output.
    const std::vector<std::wstring> outputs = {L"Master", L"Aux 1", L"Aux 2", L"Aux 3", L"Aux 4"};
    // The loop below indexes the table by the size of the expected list, so differing sizes have
    // to stop the test here.
    ASSERT_EQ(std::size(MixerView::kOutputLabels), outputs.size());
    for (size_t o = 0; o < outputs.size(); ++o)
        EXPECT_EQ(std::wstring(MixerView::kOutputLabels[o].data, MixerView::kOutputLabels[o].size), outputs[o]) << o;
    ASSERT_EQ(view.GetMaster().channels.GetSize(), 1u);
    EXPECT_EQ(W(RAZ::GetText(*view.GetMaster().channels[0]->badge)), L"M");
    for (u32 o = 0; o < view.GetMaster().channels.GetSize(); ++o)
        EXPECT_EQ(W(RAZ::GetText(*view.GetMaster().channels[o]->label)), outputs[o]) << o;
    EXPECT_FALSE(input.header->CheckState(Key("Compact")));

    // Flags 1 stack the strips: rebuilt with the compact header.
    Tessaline::Editor::SetViewContext context(Tessaline::kViewContextNone, Flags<u8>(1));
    EXPECT_TRUE(view.OnMessage(view, context));
    // The rebuild may have replaced the strips, so they are fetched from the view again instead of
    // through the older input reference.
    ASSERT_EQ(view.GetInputs().channels.GetSize(), 1u);
    EXPECT_TRUE(view.GetInputs().channels[0]->header->CheckState(Key("Compact")));
    EXPECT_EQ(view.stripLayout, 1);

    // "Actions" adds a channel; the next refresh rebuilds the strips.
    Reference<EditorTest::RecordingMenu> menu = KitTest::Make<EditorTest::RecordingMenu>();
    Tessaline::Editor::PopulateMenu request(Key("Actions"), *menu);
    EXPECT_TRUE(view.OnMessage(view, request));
    EXPECT_EQ(menu->Lines(), (std::vector<std::string>{"Add Channel", "Purge Channels"}));
    RAZ::MouseDownMsg press(false, false);
    RAZ::Object& add = *menu->entries[0].object;
    EXPECT_TRUE(add.Send(press, add));
    // The mixer has the new channel at once, while the strips follow only with the OnUpdate below.
    EXPECT_EQ(r.mixer.GetNumChannels(), 2u);
    view.OnUpdate();
    ASSERT_EQ(view.GetInputs().channels.GetSize(), 2u);
    EXPECT_EQ(W(RAZ::GetText(*view.GetInputs().channels[1]->badge)), L"2");
}

TEST(MixerView, BadgeSoloPulsesOnTheBeat)
{
    MixerViewRig r;
    {
        Zove::Transaction edit(*r.patch.network);
        // The second channel gives the test one strip to solo and one that the solo mutes.
        r.mixer.AddChannel();
    }
    MixerView& view = r.Open();
    view.OnUpdate();
    ASSERT_EQ(view.GetInputs().channels.GetSize(), 2u);
    MixerView::Channel& first = *view.GetInputs().channels[0];
    MixerView::Channel& second = *view.GetInputs().channels[1];

    // The first argument tells the right button from the left; a right click on a badge solos its
    // channel.
    RAZ::MouseDownMsg right(true, false);
    EXPECT_TRUE(second.OnMessage(*second.badge, right));
    // A click elsewhere than the badge is not the strip's.
    EXPECT_FALSE(second.OnMessage(*second.label, right));
    // The click changes the mixer only; this refresh is where the view finds the solo and starts
    // its beat.
    view.OnUpdate();
    ASSERT_TRUE(view.beat.has_value());

    // Stopped at 2 beats a second: the soloed strip is full on odd beats and half on even
    // ones, a change every half second; the muted one stays at half.
    std::vector<float> seen;
    for (int step = 0; step < 6; ++step)
    {
        view.OnClock(0.25f);
        // The strip gets no time of its own: the view advances the beat, and the strip then takes
        // its opacity from it, so the view's clock has to run first.
        second.OnClock(0.0f);
        seen.push_back(RAZ::GetOpacity(second, Key()));
    }
    // Each pass is 0.25 s, or half a beat. The fourth ends at 1.0 s, beat 2, and drops to half;
    // the sixth ends at 1.5 s, beat 3, and is full again.
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f}));
    first.OnClock(0.0f);
    EXPECT_EQ(RAZ::GetOpacity(first, Key()), 0.5f);

    // Releasing the solo (left click on the last soloed badge) stops the pulse.
    RAZ::MouseDownMsg left(false, false);
    EXPECT_TRUE(second.OnMessage(*second.badge, left));
    view.OnUpdate();
    EXPECT_FALSE(view.beat.has_value());
    EXPECT_EQ(view.lit, 1);
}

TEST(MixerView, TheGainIsALinearFaderOverTheLevelsAndTheBadgeShowsAMutedChannelOff)
{
    MixerViewRig r;
    MixerView& view = r.Open();
    MixerView::Channel& input = *view.GetInputs().channels[0];
    // GetWidget gives a plain object; the cast tells a real fader from some other widget.
    auto* fader = dynamic_cast<RAZ::Poti*>(&input.gain->GetWidget());
    ASSERT_NE(fader, nullptr) << "the gain is a real parameter";
    EXPECT_FALSE(fader->circular);
    Strova::Object* levels = nullptr;
    fader->OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Array<float>>>(), Key()), levels);
    // The pointers are compared, not the numbers: the meter has to share the strip's own array to
    // show what is written there later.
    EXPECT_EQ(levels, input.levels.Get()) << "the meter draws the strip's levels";
    // The cast gives both list elements the same pointer type, without which the loop's list type
    // could not be deduced.
    for (RAZ::Object* coloured : {static_cast<RAZ::Object*>(fader), &input.pan->GetWidget()})
    {
        Strova::Object* colour = nullptr;
        coloured->OnQueryObject(Address(ObjectOf<RAZ::Colour>::GetTypeIndex(), Key()), colour);
        EXPECT_NE(colour, nullptr) << "the strip colour is on the widget";
    }

    // The control makes its widget anew on each update; the next frame dresses the new one.
    input.gain->OnUpdate();
    // The old widget may be gone by now, so fader is compared by address and not read through.
    ASSERT_NE(&input.gain->GetWidget(), static_cast<RAZ::Object*>(fader));
    view.OnClock(0.0f);
    auto* remade = dynamic_cast<RAZ::Poti*>(&input.gain->GetWidget());
    ASSERT_NE(remade, nullptr);
    EXPECT_FALSE(remade->circular);
    // Cleared so that the pointer found on the first widget cannot satisfy the check on the new
    // one.
    levels = nullptr;
    remade->OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Array<float>>>(), Key()), levels);
    EXPECT_EQ(levels, input.levels.Get()) << "the new widget draws the strip's levels";

    // The badge's selected state is brought up to date by the strip's frame, so one has to run
    // before the state is read, here and after the click.
    input.OnClock(0.0f);
    EXPECT_TRUE(input.badge->CheckState(RAZ::Object::kSelected)) << "a new channel sounds";
    EXPECT_TRUE(view.GetMaster().channels[0]->badge->CheckState(RAZ::Object::kSelected));
    RAZ::MouseDownMsg left(false, false);
    EXPECT_TRUE(input.OnMessage(*input.badge, left));
    input.OnClock(0.0f);
    EXPECT_FALSE(input.badge->CheckState(RAZ::Object::kSelected)) << "muted";
    EXPECT_EQ(RAZ::GetOpacity(input, Key()), 0.5f);

    // Silent meters mark nothing: the window may rest.
    view.OnClock(0.0f);
    // The frame before lets earlier changes settle; with the flags cleared by hand, a redraw bit
    // found after the next frame can only come from that frame.
    view.dirty = 0;
    view.OnClock(0.0f);
    EXPECT_FALSE(view.dirty & RAZ::Core::kDirtyRedraw);
}

TEST(MixerView, TheStripsWearTheirSourcesAndTheBadgeClicksMuteAndSoloWhatTheMixerSounds)
{
    KitTest::World::Get();
    MixerRig r;
    MixerView& view = r.Open();
    ASSERT_EQ(view.GetInputs().channels.GetSize(), 2u);
    MixerView::Channel& lead = *view.GetInputs().channels[0];
    MixerView::Channel& pad = *view.GetInputs().channels[1];
    EXPECT_EQ(W(RAZ::GetText(*lead.label)), L"Lead");
    EXPECT_EQ(W(RAZ::GetText(*pad.label)), L"Pad");
    for (auto [strip, colour] : {std::pair{&lead, MixerRig::kLead}, std::pair{&pad, MixerRig::kPad}})
    {
        Strova::Object* stored = nullptr;
        strip->badge->OnQueryObject(Address(ObjectOf<RAZ::Colour>::GetTypeIndex(), Key()), stored);
        ASSERT_NE(stored, nullptr);
        // The query asked for exactly this type, and null was ruled out above, so the static cast
        // holds.
        const RAZ::Colour& c = static_cast<ObjectOf<RAZ::Colour>*>(stored)->GetValue();
        EXPECT_EQ((std::vector<float>{c.r, c.g, c.b}), (std::vector<float>{colour.r, colour.g, colour.b}))
            << "the badge wears its source's colour";
    }
    Zove::Param::Component& set = r.mixer.GetParameters();
    // Reads the mixer's enable parameter, not the badge, so that the table checks the model and
    // the view separately.
    auto on = [&](u32 i) { return Zove::GetBool(set, r.mixer.GetChannel(i)->GetParameterIndex(Mixer::Channel::kEnable)); };
    // Presses the badge, refreshes the view and runs a frame on each input strip, since a solo
    // changes the other strips as well as the clicked one.
    auto click = [&](MixerView::Channel& strip, bool right)
    {
        RAZ::MouseDownMsg press(right, false);
        EXPECT_TRUE(strip.OnMessage(*strip.badge, press));
        view.OnUpdate();
        for (MixerView::Channel* c : view.GetInputs().channels)
            c->OnClock(0.0f);
    };
    // One click and the state expected after it; heard is the summed level, to which each sounding
    // channel adds 1.0.
    struct Case
    {
        const char* what;
        MixerView::Channel* strip;
        bool right;
        bool leadOn, padOn, soloing;
        float heard;
    };
    // The rows build on each other and cannot be reordered. For example, the seventh mutes the
    // pad, the eighth solos it and so silences the lead, and the ninth brings back the state
    // before the solo: lead on, pad still muted.
    const Case cases[] = {
        {"badge 1 mutes the lead", &lead, false, false, true, false, 1.0f},
        {"again: both sound", &lead, false, true, true, false, 2.0f},
        {"right on badge 2 solos the pad", &pad, true, false, true, true, 1.0f},
        {"right on badge 1 adds the lead", &lead, true, true, true, true, 2.0f},
        {"badge 2 leaves the solo", &pad, false, true, false, true, 1.0f},
        {"badge 1, the last soloed, ends it", &lead, false, true, true, false, 2.0f},
        {"badge 2 mutes the pad", &pad, false, true, false, false, 1.0f},
        {"right on badge 2, muted, solos it", &pad, true, false, true, true, 1.0f},
        {"right on badge 2, soloed, ends it", &pad, true, true, false, false, 1.0f},
    };
    EXPECT_NEAR(r.Listen().left, 2.0f, 0.02f) << "both at 0 dB";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        click(*c.strip, c.right);
        EXPECT_EQ(on(0), c.leadOn);
        EXPECT_EQ(on(1), c.padOn);
        EXPECT_EQ(Tessaline::MixerSolo::IsSoloing(r.mixer), c.soloing);
        EXPECT_EQ(lead.badge->CheckState(RAZ::Object::kSelected), c.leadOn) << "a muted badge shows off";
        EXPECT_EQ(pad.badge->CheckState(RAZ::Object::kSelected), c.padOn);
        const MixerRig::Heard heard = r.Listen();
        // The tolerance is one percent of the expected level, 0.01 for one channel and 0.02 for
        // two.
        EXPECT_NEAR(heard.left, c.heard, 0.01f * c.heard);
        EXPECT_NEAR(heard.right, c.heard, 0.01f * c.heard);
    }
}
// Edits that keep the channel count (the lead now feeds both inputs, an undo brings the pad
// back, the lead is renamed) give the strips their source's label and colour.
TEST(MixerView, TheStripsFollowTheirSourcesThroughReconnectionUndoAndRenaming)
{
    KitTest::World::Get();
    MixerRig r;
    MixerView& view = r.Open();
    // Refreshes before reading, so each call shows the sources as they are now. The count uses
    // EXPECT because ASSERT cannot return from a lambda that yields a value.
    auto shown = [&](u32 i)
    {
        view.OnUpdate();
        EXPECT_EQ(view.GetInputs().channels.GetSize(), 2u);
        return W(RAZ::GetText(*view.GetInputs().channels[i]->label));
    };
    ASSERT_EQ(shown(1), L"Pad");
    {
        Zove::Transaction edit(r.rig.network, Strova::MakeView(L"Reconnect"));
        // This replaces the pad as the source of input 1. The block closes the transaction, which
        // makes the change one step for the Undo below.
        ModelTest::Rig::Connect(r.group, ModelTest::Rig::Out(r.lead), ModelTest::Rig::In(r.mixer, 1));
    }
    EXPECT_EQ(shown(1), L"Lead");
    const auto& colour = static_cast<ObjectOf<RAZ::Colour>&>(*view.GetInputs().channels[1]->colour).GetValue();
    EXPECT_EQ(colour.b, MixerRig::kLead.b) << "and its colour";
    r.rig.network.Undo();
    EXPECT_EQ(shown(1), L"Pad") << "the undo's source";
    r.lead.GetStandard().SetLabel(WText(Strova::MakeView(L"Bass")));
    EXPECT_EQ(shown(0), L"Bass");
}
// A recall decodes the mixer anew: new channels and a new parameter set. The faders must follow
// the new set (and what moves it afterwards) without a touch.
TEST(MixerView, TheFadersFollowTheParameterSetThatARecallMakes)
{
    KitTest::World::Get();
    MixerRig r;
    MixerView& view = r.Open();
    // A frame and an update first, so that the faders are already bound to the old parameter set
    // when the recall replaces it.
    view.OnClock(0.0f);
    RAZ::Detail::UpdateNow(view);
    // The index is kept rather than the channel, because the recall makes new channels while the
    // index still finds the gain in the new set.
    const u32 gain = r.mixer.GetChannel(1)->GetParameterIndex(Mixer::Channel::kGain);
    {
        Zove::Transaction edit(r.rig.network, Strova::MakeView(L"Level"));
        Zove::SetReal(r.mixer.GetParameters(), gain, 0.25f);
    }
    const auto snapshot = Tessaline::Engine::Snapshots::MakeSnapshot(r.group);
    {
        Zove::Transaction edit(r.rig.network, Strova::MakeView(L"Level"));
        // Moves the level away from the 0.25 in the snapshot, so that a fader left on the old set
        // would show 0.9 after the recall.
        Zove::SetReal(r.mixer.GetParameters(), gain, 0.9f);
    }
    {
        Zove::Transaction edit(r.rig.network, Strova::MakeView(L"Recall"));
        Tessaline::Engine::Snapshots::Recall(snapshot, r.group);
    }
    ASSERT_EQ(view.GetInputs().channels.GetSize(), 2u);
    // Settles the engine's side first, so that a failure further down points at the view.
    ASSERT_EQ(Zove::GetReal(r.mixer.GetParameters(), gain), 0.25f) << "the engine recalled the level";
    auto faderShows = [&](float level)
    {
        // What a frame and the update pass after it do.
        view.OnClock(0.0f);
        RAZ::Detail::UpdateNow(view);
        // Fetched after the update, which may have rebuilt the strips or their widgets.
        MixerView::Channel& strip = *view.GetInputs().channels[1];
        EXPECT_EQ(strip.channel.Get(), r.mixer.GetChannel(1)) << "the strip shows the mixer's channel";
        RAZ::Object& widget = strip.gain->GetWidget();
        widget.OnClock(0.0f);
        // Stays null if the widget has no parameter bound, which counts as not following.
        const Tessaline::Engine::ParamRef* bound = nullptr;
        widget.OnGetProperty2(Tessaline::Detail::ParamRefAddress(), &bound);
        if (!bound) return false;
        auto* fader = dynamic_cast<RAZ::Poti*>(&widget);
        // The storage is compared by address, since a fader on the old set could show the right
        // number by chance; the null test on fader has to come before its value is read.
        return &bound->GetStorage() == &r.mixer.GetParameters().GetStorage() && fader && fader->GetValue() == level;
    };
    EXPECT_TRUE(faderShows(0.25f)) << "after the recall";
    {
        Zove::Transaction edit(r.rig.network, Strova::MakeView(L"Macro"));
        // Written to the new set only: a fader that had merely copied the recalled value would
        // stay at 0.25.
        Zove::SetReal(r.mixer.GetParameters(), gain, 0.5f);
    }
    EXPECT_TRUE(faderShows(0.5f)) << "a later move of the level";
}

// "Expand" of the group holding the mixer moves it up while its view stays open: the strips name
// what feeds it where it is now, and the view touches nothing of the group that went.
TEST(MixerView, AfterItsGroupIsExpandedTheStripsNameTheSourcesWhereItIsNow)
{
    using ModelTest::Rig;
    KitTest::World::Get();
    Rig rig;
    Tessaline::Engine::Group& outer = rig.NewGroup(0, 0, 0, 1);
    // Expand works on the interface of the group that receives the contents, so the outer group's
    // is taken.
    Tessaline::iGroup& interface = Tessaline::iStructure::Aquire(rig.network)->AquireInterface(outer);
    Tessaline::Engine::Group& inner = rig.NewGroup(0, 0, 2, 1, &outer);
    EngineTest::Probe& a = rig.Node(outer, "A", "", "s");
    EngineTest::Probe& b = rig.Node(outer, "B", "", "s");
    Mixer& mixer = rig.NewMixer(inner, "Mix", 2);
    Rig::Connect(outer, Rig::Out(a), Rig::In(inner, 0));
    Rig::Connect(outer, Rig::Out(b), Rig::In(inner, 1));
    // Inside the inner group the mixer is fed by that group's inputs, so its direct sources are
    // not A and B until the group is expanded.
    Rig::Connect(inner, Rig::In(inner, 0), Rig::In(mixer, 0));
    Rig::Connect(inner, Rig::In(inner, 1), Rig::In(mixer, 1));
    Rig::Connect(inner, Rig::Out(mixer), Rig::Out(inner));
    Rig::Connect(outer, Rig::Out(inner), Rig::Out(outer));
    Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createMixerView(mixer));
    auto& view = dynamic_cast<MixerView&>(*made);
    auto labels = [&]
    {
        view.OnUpdate();
        std::vector<std::wstring> shown;
        for (const MixerView::Channel* strip : view.GetInputs().channels)
            shown.push_back(W(RAZ::GetText(*strip->label)));
        return shown;
    };
    const std::vector<std::wstring> sources{L"A", L"B"};
    // Besides the count, this call makes the view read its sources once while the mixer is still
    // in the inner group.
    ASSERT_EQ(labels().size(), 2u);

    // The inner group is not to be used after this call; the mixer and the view opened on it stay.
    Tessaline::Expand(interface, inner);
    ASSERT_EQ(mixer.GetParentModule(), &outer);
    // The connection now runs straight from B to the mixer, with no group input between them.
    ASSERT_EQ(Rig::In(mixer, 1).GetSource(), &Rig::Out(b));
    EXPECT_EQ(labels(), sources);
    // Renamed after the move, so the new text can only arrive if the view follows the mixer's
    // present surroundings.
    b.GetStandard().SetLabel(WText(Strova::MakeView(L"Bass")));
    EXPECT_EQ(labels(), (std::vector<std::wstring>{L"A", L"Bass"})) << "and later changes there";
}
} // namespace
} // namespace ModuleViewsTest
