// The selection of an older-sampler engine's groups: never empty while a group exists, stale on
// engine notices, the focus kept by SelectAll, and a group's components by class.
#include "app/sampler/tests/panel_fixture.h"
#include "testing/captured_channel.h"
#include "zove/core_network.h"

namespace SamplerPanelTest
{
namespace
{
using Selection = PanelFixture;

TEST_F(Selection, ClearingSelectsTheFirstGroupAndAnEngineWithoutGroupsStaysEmptyTillOneComes)
{
    MakeGroups(3);
    Sampler::Group& third = GroupAt(2);
    selection->Select(third);
    selection->Deselect(third);
    ASSERT_EQ(selection->GetSize(), 1u) << "deselecting the only group";
    EXPECT_EQ(selection->GetFocus(), &GroupAt(0));
    selection->Select(third);
    selection->SelectNone();
    EXPECT_EQ(selection->GetFocus(), &GroupAt(0));

    // The capture starts before the groups are cleared, so the message from the first notice is
    // counted.
    Testing::CapturedChannel log(Zove::Core::GetLog());
    Sampler::ClearGroups(*engine);
    Zove::Module::Notify(*engine, 1);
    EXPECT_EQ(selection->GetSize(), 0u) << "the cleared groups drop out and none is left to take over";
    EXPECT_EQ(selection->GetFocus(), nullptr);
    EXPECT_EQ(log.Count("Sampler::Selection no groups"), 1);
    // The selection is still empty here, so this notice goes through the same check again but must
    // not log a second time.
    Zove::Module::Notify(*engine, 1);
    EXPECT_EQ(log.Count("Sampler::Selection no groups"), 1) << "said once, not at every notice while empty";

    // Groups that come later (a loop opened, an undo or a redo): the first is taken.
    Sampler::Group::Create(*engine);
    // With two new groups, a size of 1 and a focus on GroupAt(0) show that the first is taken and
    // not the latest or both.
    Sampler::Group::Create(*engine);
    Zove::Module::Notify(*engine, 1);
    EXPECT_EQ(selection->GetFocus(), &GroupAt(0));
    EXPECT_EQ(selection->GetSize(), 1u);
}

TEST_F(Selection, EveryEngineNoticeButCode3RevalidatesAndNotifiesAtOnce)
{
    MakeGroups(2);
    std::vector<u32> flags;
    Tessaline::AbstractSelection::Listener listener(selection->GetSignal(), [&](u32 f) { flags.push_back(f); });
    selection->SetFocus(GroupAt(1));
    // Setting the focus may notify the listener too, so the record is emptied before the engine's
    // notices are tried.
    flags.clear();
    Zove::Module::Notify(*engine, 3);
    EXPECT_TRUE(flags.empty());
    Zove::Module::Notify(*engine, 7);
    // Exactly one notification, with all 32 bits set, so a listener that tests for any flag reacts
    // to it.
    EXPECT_EQ(flags, std::vector<u32>{0xFFFFFFFFu});

    // A group leaving the engine: it goes at the next query, the first group takes over.
    {
        // The transaction closes with this scope, so the removal is finished before the notice
        // goes out. Group 1 had the focus, which is why the focus must move to group 0.
        Zove::Transaction step(*engine, MakeView(L"Remove"));
        GroupAt(1).Discard(true);
    }
    Zove::Module::Notify(*engine, 1);
    EXPECT_EQ(selection->GetFocus(), &GroupAt(0));
}

TEST_F(Selection, SelectAllTakesEveryGroupInOneNotificationAndKeepsTheFocus)
{
    MakeGroups(4);
    selection->SetFocus(GroupAt(2));
    int notices = 0;
    // Connected after SetFocus, so only what SelectAll sends is counted: one notice for the three
    // groups it adds, not three.
    Tessaline::AbstractSelection::Listener listener(selection->GetSignal(), [&](u32) { ++notices; });
    EXPECT_TRUE(selection->SelectAll());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(selection->GetSize(), 4u);
    EXPECT_EQ(selection->GetFocus(), &GroupAt(2));
    EXPECT_FALSE(selection->SelectAll()) << "nothing new to select";
}

TEST_F(Selection, AComponentIsFoundByItsClassOrAnAncestor)
{
    MakeGroups(1);
    Sampler::Group& g = GroupAt(0);
    // Each row asks for a class and names the component expected back. A component matches if its
    // class is the one asked for or derives from it, and the first match wins, so asking for a
    // shared ancestor gives the parameters.
    const struct
    {
        const ObjectClass* record;
        Strova::Object* expected;
    } cases[] = {
        {&Zove::Param::Component::kObjectType, g.parameters.Get()},
        {&Zove::VoiceFX::Component::kObjectType, g.voiceFx.Get()},
        {&Zove::Matrix::Component::kObjectType, g.matrix.Get()},
        {&Zove::PropertySet::kObjectType, g.properties.Get()}, // found though parameters come first
        {&Zove::Component::kObjectType, g.parameters.Get()},   // an ancestor of all four: the first
        {&Strova::Object::kObjectType, g.parameters.Get()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selection->GetComponent(g, c.record), c.expected) << c.record->name;
}

TEST_F(Selection, APropertySetTransactionIsOneStepOverEverySelectedGroup)
{
    MakeGroups(3);
    selection->Select(GroupAt(0));
    selection->Select(GroupAt(2));
    const int before = Steps();
    {
        Reference<Sampler::PropertySetTransaction, false> edit = Sampler::BeginPropertySetTransaction(*selection, MakeView(L"Rename"));
        // One record for each selected group, here groups 0 and 2. Group 1 is not selected and
        // takes no part.
        EXPECT_EQ(edit->records.GetSize(), 2u);
        GroupAt(0).properties->SetIntegral<s32>(Key("x"), 1);
        GroupAt(2).properties->SetIntegral<s32>(Key("x"), 2);
    }
    // Counted after the scope above has ended, because the transaction lives as long as the
    // reference edit.
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Rename");
    network->Undo();
    // The property did not exist before the step, so after the undo the query falls back to the
    // default of 0 passed in.
    EXPECT_EQ(GroupAt(2).properties->GetIntegral(Key("x"), 0), 0u);
}
} // namespace
} // namespace SamplerPanelTest
