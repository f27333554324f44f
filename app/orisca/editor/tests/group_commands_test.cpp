/*
 * Runs the group list's commands through their dispatch table and checks what they leave in the
 * component, the clipboard, the selection and the undo history. The rig builds an editor in group
 * mode, and its helpers make groups, select them and flush pending updates before a command runs.
 * Commands act on the current selection, so the order in a test is make, select, run. What a copy
 * puts on the clipboard stays there for the later pastes of the same test, and the number and name
 * of the undo steps show that each edit is one step.
 */
#include "app/orisca/editor/group_list.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "orisca/group_edit.h"
#include "testing/fake_pad_view.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace OriscaEditorTest
{
namespace
{
using GroupView = Editor::GroupView;
using List = GroupView::List;
using FakePads = Testing::FakePadView<GroupView::PadView, GroupView, Group, Zove::Transaction, GroupView::SampleList,
                                      RAZ::Object>;

// The editor in group mode over the groups the test makes, with the fake pad page.
struct CommandRig : EditorRig
{
    // The page maker is a global used while the editor is built, so it is swapped before the
    // editor is made and put back right after; otherwise later editors in the process would get
    // the fake page too.
    CommandRig()
    {
        const OriscaX::PadViewMaker installed = OriscaX::g_createpadview;
        OriscaX::g_createpadview = [](GroupView& owner, Tessaline::HintFile&)
        { return Reference<GroupView::PadView, false>(new (Strova::Detail::Heap()) FakePads(owner)); };
        // This is the base's Make. The using declaration further down keeps it visible beside the
        // overload that takes specs, which would otherwise hide it.
        Make();
        OriscaX::g_createpadview = installed;
        view = editor->groupView.Get();
        // The cast is unchecked; it holds because the maker installed above built this page.
        pads = static_cast<FakePads*>(view->padView.Get());
        view->EnablePads(false);
    }
    // Groups with the given zone counts, labelled when a label is given.
    std::vector<Group*> Make(std::vector<std::pair<const wchar_t*, int>> specs)
    {
        // The result keeps the order of the specs, so tests can address a group by its index. A
        // null label leaves the group without one of its own.
        std::vector<Group*> made;
        for (auto [label, zones] : specs)
        {
            Group& g = rig.NewGroup(label);
            for (int i = 0; i < zones; ++i)
                rig.NewZone(g);
            made.push_back(&g);
        }
        return made;
    }
    using EditorRig::Make;
    // The first group replaces the old selection and the rest extend it. An empty list leaves the
    // selection as it was.
    void Select(const std::vector<Group*>& groups)
    {
        bool add = false;
        for (Group* g : groups)
        {
            editor->interface.SelectGroup(*g, add);
            add = true;
        }
        Run(List::kCommandCount); // brings the rows up to date
    }
    // kCommandCount is one past the last command and serves as "no command": the updates still
    // run, but the table is not indexed with it.
    void Run(List::Command command)
    {
        view->OnUpdate();
        view->list->OnUpdate();
        if (command != List::kCommandCount) List::g_commands.run[command](*view->list);
    }
    std::vector<std::wstring> Labels(const std::vector<Group*>& groups) const
    {
        std::vector<std::wstring> out;
        for (Group* g : groups)
            out.push_back(W(SamplerV3::GetLabel(*g)));
        return out;
    }
    // Counts are read through the live pointers, so the same vector of groups can be checked again
    // after a paste or an undo.
    static std::vector<u32> ZoneCounts(const std::vector<Group*>& groups)
    {
        std::vector<u32> out;
        for (Group* g : groups)
            out.push_back(g->zones.GetCount());
        return out;
    }
    // Copies the bytes out, so that two views compare by content and not by address. An empty view
    // gives an empty vector.
    static std::vector<u8> Bytes(Strova::ArrayViewOfType<const u8> view) { return {view.data, view.data + view.size}; }

    // Both pointers are borrowed from the editor and are valid only as long as it keeps the view
    // and its page.
    GroupView* view;
    FakePads* pads;
};

// True asks for a settings record on the clipboard, false for whole groups.
bool CanPaste(bool settings) { return List::g_commands.canPaste(settings); }
} // namespace

TEST(OriscaGroupCommands, CopyThenPasteDealsTheRecordsRoundRobinAsOneStep)
{
    CommandRig t;
    auto sources = t.Make({{L"Kick", 1}, {L"Snare", 2}});
    // The first target has zones to lose and the fourth has a label to keep; the others are blank.
    auto targets = t.Make({{nullptr, 3}, {nullptr, 0}, {nullptr, 0}, {L"Mine", 0}, {nullptr, 0}});
    t.Select(sources);
    // Taken before the copy, so the final count of steps + 1 also shows that neither copying nor
    // selecting adds a step.
    const u32 steps = Steps(*t.rig.network);
    t.Run(List::kCopy);
    EXPECT_EQ(Steps(*t.rig.network), steps) << "copying makes no step";
    EXPECT_TRUE(CanPaste(false));
    EXPECT_FALSE(CanPaste(true)) << "one key at a time";

    // The clipboard is the groups' records back to back, readable by another instrument.
    Strova::Array<u8> expected;
    // Only what Copy writes goes into the expected bytes, so a count or header on the clipboard
    // would fail the comparison.
    Strova::Data::Encoder encoder(expected);
    for (Group* g : sources)
        OriscaX::Copy(*g, encoder);
    EXPECT_EQ(CommandRig::Bytes(Quib::GetClipboard(GroupView::kClipboardTypeGroups)), CommandRig::Bytes(expected.GetView()));
    EXPECT_EQ(Quib::GetClipboard(GroupView::kClipboardTypeGroupSettings).size, 0u);

    t.Select(targets);
    t.Run(List::kPaste);
    // Target i takes record i % 2. Kick has one zone and Snare two, which gives 1, 2, 1, 2, 1; the
    // first target's three zones are replaced, not added to.
    EXPECT_EQ(CommandRig::ZoneCounts(targets), (std::vector<u32>{1, 2, 1, 2, 1}));
    EXPECT_EQ(t.Labels(targets), (std::vector<std::wstring>{L"Kick", L"Snare", L"Kick", L"Mine", L"Kick"}))
        << "a label of its own stays";
    EXPECT_EQ(Groups(t.editor->interface), (std::vector<const Group*>(targets.begin(), targets.end())));
    EXPECT_EQ(NewestStep(*t.rig.network), L"Paste Group");
    EXPECT_EQ(Steps(*t.rig.network), steps + 1);
    // A single undo has to restore all five targets, zones and labels alike.
    t.rig.network->Undo();
    EXPECT_EQ(CommandRig::ZoneCounts(targets), (std::vector<u32>{3, 0, 0, 0, 0}));
    EXPECT_EQ(t.Labels(targets)[3], L"Mine");
}

TEST(OriscaGroupCommands, SettingsCopyTheFirstSelectedGroupAndPasteOnlyAsSettings)
{
    CommandRig t;
    auto groups = t.Make({{L"First", 1}, {L"Second", 1}, {L"Third", 1}});
    auto targets = t.Make({{nullptr, 2}, {L"Own", 0}});
    // Only the first group's sustain is flipped. The other two sources and both targets keep the
    // value of a new group, so the pasted value tells which source was copied, and the undo at the
    // end has a difference to bring back.
    groups[0]->EnableSustain(!groups[0]->SustainEnabled());
    const bool sustain = groups[0]->SustainEnabled();
    t.Select(groups);
    t.Run(List::kCopySettings);
    EXPECT_EQ(CommandRig::Bytes(Quib::GetClipboard(GroupView::kClipboardTypeGroupSettings)),
              CommandRig::Bytes(groups[0]->Copy().GetView()))
        << "the first selected row alone";
    EXPECT_TRUE(CanPaste(true));
    EXPECT_FALSE(CanPaste(false));

    // The list's paste reads only whole groups: nothing happens.
    const u32 count = t.Component().groups.GetCount();
    const u32 steps = Steps(*t.rig.network);
    t.Run(List::kPasteNew);
    EXPECT_EQ(t.Component().groups.GetCount(), count);
    EXPECT_EQ(Steps(*t.rig.network), steps);

    t.Select(targets);
    t.Run(List::kPasteSettings);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Paste Group Settings");
    // One settings record serves every selected target.
    for (Group* g : targets)
        EXPECT_EQ(g->SustainEnabled(), sustain);
    EXPECT_EQ(t.Labels(targets), (std::vector<std::wstring>{L"First", L"Own"}));
    EXPECT_EQ(CommandRig::ZoneCounts(targets), (std::vector<u32>{2, 0})) << "settings leave the zones";
    t.rig.network->Undo();
    EXPECT_NE(targets[0]->SustainEnabled(), sustain);
}

TEST(OriscaGroupCommands, PasteAsNewGroupsLabelsByMode)
{
    CommandRig t;
    auto sources = t.Make({{L"Kick", 1}, {nullptr, 2}});
    t.Select(sources);
    t.Run(List::kCopy);
    const u32 count = t.Component().groups.GetCount();
    t.Run(List::kPasteNew);
    ASSERT_EQ(t.Component().groups.GetCount(), count + 2);
    // New groups are appended in clipboard order, so the last two are the copies of Kick and of
    // the unlabelled group.
    Group& labelled = *t.Component().groups.GetLast()->GetPrev();
    Group& plain = *t.Component().groups.GetLast();
    EXPECT_EQ(W(SamplerV3::GetLabel(labelled)), L"Kick 01");
    // Reads the label as stored, since a pasted copy of an unlabelled group must not gain a label
    // of its own.
    EXPECT_TRUE(OriscaX::Detail::StoredLabel(plain).Empty()) << "the default numbered label";
    EXPECT_EQ(plain.zones.GetCount(), 2u);
    EXPECT_EQ(Groups(t.editor->interface), (std::vector<const Group*>{&labelled, &plain}));
    EXPECT_EQ(NewestStep(*t.rig.network), L"Paste Group");

    // Pad mode with no pad selected: pad 1 first, then each new group a layer of it.
    t.view->EnablePads(true);
    t.pads->pad = -1;
    // Drops the calls logged so far, so that the comparison sees the paste alone.
    t.pads->calls.clear();
    // The clipboard still holds the two groups copied above, hence two layers.
    t.view->PasteGroups(nullptr);
    EXPECT_EQ(t.pads->calls, (std::vector<std::string>{"SetSelectedPad 0", "ReassignLayer 0", "ReassignLayer 0"}));
}

TEST(OriscaGroupCommands, RemoveSelectsTheFirstRemainingRowAndKeepsTheLastGroup)
{
    CommandRig t;
    std::vector<Group*> rows;
    for (Group& g : t.Component().groups)
        rows.push_back(&g);
    // The component may already hold groups, so the rows are filled up to five instead of assuming
    // an empty start.
    while (rows.size() < 5)
        rows.push_back(t.Make({{nullptr, 1}})[0]);
    ASSERT_EQ(rows.size(), 5u) << "the fixture starts with at most five groups";
    t.Select({rows[1], rows[3]});
    t.Run(List::kRemove);
    std::vector<Group*> left;
    for (Group& g : t.Component().groups)
        left.push_back(&g);
    EXPECT_EQ(left, (std::vector<Group*>{rows[0], rows[2], rows[4]}));
    EXPECT_EQ(Groups(t.editor->interface), (std::vector<const Group*>{rows[0]}));
    EXPECT_EQ(NewestStep(*t.rig.network), L"Remove Group");
    // Both groups went in one step, so one undo brings back all five.
    t.rig.network->Undo();
    EXPECT_EQ(t.Component().groups.GetCount(), 5u);

    // All of them: the first row's group is removed last, when it is the only one, so it stays emptied.
    rows.clear();
    for (Group& g : t.Component().groups)
        rows.push_back(&g);
    // Gives the first group a zone for certain, so that the zero count at the end proves it was
    // emptied.
    t.rig.NewZone(*rows[0]);
    t.Select(rows);
    t.Run(List::kRemove);
    ASSERT_EQ(t.Component().groups.GetCount(), 1u);
    EXPECT_EQ(t.Component().groups.GetFirst(), rows[0]);
    EXPECT_EQ(rows[0]->zones.GetCount(), 0u);
}

TEST(OriscaGroupCommands, ResetKeepsZonesAndLabelAndDuplicateSelectsTheCopies)
{
    CommandRig t;
    auto groups = t.Make({{L"Kick", 2}, {nullptr, 1}, {L"Hat", 1}});
    // An untouched group supplies the default. All three are then set to the opposite, so a reset
    // shows as a change back.
    const bool fresh = groups[1]->SustainEnabled();
    for (Group* g : groups)
        g->EnableSustain(!fresh);
    t.Select({groups[0], groups[1]});
    t.Run(List::kResetSettings);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Reset Settings");
    EXPECT_EQ(groups[0]->SustainEnabled(), fresh);
    EXPECT_EQ(groups[1]->SustainEnabled(), fresh);
    EXPECT_NE(groups[2]->SustainEnabled(), fresh) << "not selected";
    EXPECT_EQ(CommandRig::ZoneCounts(groups), (std::vector<u32>{2, 1, 1}));
    EXPECT_EQ(W(SamplerV3::GetLabel(*groups[0])), L"Kick");

    const u32 count = t.Component().groups.GetCount();
    t.Select(groups);
    t.Run(List::kDuplicate);
    ASSERT_EQ(t.Component().groups.GetCount(), count + 3);
    std::vector<const Group*> copies;
    // Walks back from the last group and inserts at the front, so copies ends up in component
    // order and copies[0] is Kick's copy. The count asserted above guarantees three groups to walk
    // over.
    for (const Group* g = t.Component().groups.GetLast(); copies.size() < 3; g = g->GetPrev())
        copies.insert(copies.begin(), g);
    std::vector<const Group*> selected = Groups(t.editor->interface);
    // Sorting by address compares the two as sets. The copies are sorted in a second vector
    // because the checks below still need their component order.
    std::sort(selected.begin(), selected.end());
    std::vector<const Group*> sorted = copies;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(selected, sorted) << "exactly the copies";
    EXPECT_EQ(t.editor->interface.GetFocusGroup(), copies[0]);
    EXPECT_EQ(W(SamplerV3::GetLabel(*copies[0])), L"Kick 01");
    EXPECT_EQ(copies[0]->zones.GetCount(), 2u);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Duplicate Group");
    t.rig.network->Undo();
    EXPECT_EQ(t.Component().groups.GetCount(), count);
}
} // namespace OriscaEditorTest
