/*
 * Tests the group view and its list: pad labels and their hashes, the encoded state word, drops in
 * group and pad mode, the pad filter, renaming and the enable button. The rig replaces the pad
 * page with a fake that logs its calls and makes layers as plain groups, so pad mode can be
 * checked by the log and by the groups that appear. Changes to the selection or the groups reach
 * the rows only after the view and the list have updated, so tests refresh before they read rows.
 */
#include "app/orisca/editor/group_list.h"
#include "app/orisca/editor/tests/editor_fixture.h"
#include "orisca/group_edit.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/text_edit.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "testing/fake_pad_view.h"

#include <gtest/gtest.h>

namespace OriscaEditorTest
{
namespace
{
using GroupView = Editor::GroupView;
using Strova::u64;
using FakePads = Testing::FakePadView<GroupView::PadView, GroupView, Group, Zove::Transaction, GroupView::SampleList,
                                      RAZ::Object>;

// The editor with the fake pad page installed for its construction.
struct PadRig : EditorRig
{
    // The maker must be in place before the editor is built and is restored right after, so that
    // the fake page stays confined to this rig.
    PadRig()
    {
        const OriscaX::PadViewMaker installed = OriscaX::g_createpadview;
        OriscaX::g_createpadview = [](GroupView& owner, Tessaline::HintFile&)
        {
            auto* pads = new (Strova::Detail::Heap()) FakePads(owner);
            // The pad number is ignored: a layer is just a new group, added inside the caller's
            // transaction so that it belongs to the same undo step. The lambda refers to the view
            // and can only be called while the view lives.
            pads->createLayer = [&owner](Zove::Transaction& step, unsigned) -> Group& { return owner.interface.AddGroup(step); };
            return Reference<GroupView::PadView, false>(pads);
        };
        Make();
        OriscaX::g_createpadview = installed;
        view = editor->groupView.Get();
        // Unchecked cast, valid because the maker above built the page.
        pads = static_cast<FakePads*>(view->padView.Get());
    }
    // The first call also creates the scratch group, so a test has to take its group count after
    // asking for samples.
    Reference<GroupView::SampleList> Samples(u32 count)
    {
        Reference<GroupView::SampleList> list(new (Strova::Detail::Heap()) GroupView::SampleList());
        for (u32 i = 0; i < count; ++i)
        {
            Zone& holder = rig.NewZone(*scratch());
            list->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(holder.sample.Get()), 0, 0xFFFFFFFFu});
        }
        return list;
    }
    // A group outside the test's view of things, only to make samples.
    Group* scratch()
    {
        // Made on first use, so tests that need no samples have no extra group in the list.
        if (!scratchGroup) scratchGroup = &rig.NewGroup(L"scratch");
        return scratchGroup;
    }
    // The word is two bytes, low byte first: 05 00 reads as 0x0005. Any other length gives 0xFFFF,
    // which matches none of the expected words.
    u16 EncodedWord() const
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        view->Encode(encoder);
        return bytes.GetSize() == 2 ? u16(bytes[0] | bytes[1] << 8) : 0xFFFF;
    }
    // Splits the word low byte first, the order EncodedWord reads.
    void DecodeWord(u16 word, bool restoreAudition)
    {
        const u8 bytes[2] = {u8(word), u8(word >> 8)};
        Strova::Data::Decoder decoder(bytes, 2);
        view->Decode(decoder, restoreAudition);
    }

    // The view's and then the list's pending rebuilds, now.
    void Refresh()
    {
        view->OnUpdate();
        view->list->OnUpdate();
    }

    // Borrowed from the editor, as is the page below.
    GroupView* view;
    FakePads* pads;
    Group* scratchGroup = nullptr;
};
} // namespace

TEST(OriscaGroupView, PadIdentifiersAndLayerNames)
{
    // djb2 over the UTF-32 units, in 64 bits, computed here apart from the table.
    auto hash = [](const std::wstring& text)
    {
        // Unsigned arithmetic wraps modulo 2^64, which is part of the hash.
        u64 h = 5381;
        for (wchar_t c : text)
            h = h * 33 + u64(Strova::s64(Strova::s32(c)));
        return h;
    };
    EXPECT_EQ(GroupView::kPadIDs[0], hash(L"Pad 01 / 01"));
    EXPECT_EQ(GroupView::kPadIDs[15], hash(L"Pad 16 / 01"));
    // A pad's labels differ only in the last two digits. From 01 to 99 the tens digit rises by 9
    // and the ones digit by 8, so the hash rises by 9 * 33 + 8 = 305 and the window spans 306
    // values.
    EXPECT_EQ(hash(L"Pad 01 / 99") - GroupView::kPadIDs[0], GroupView::kPadWindow - 1) << "the window's last label";
    // Both arguments count from zero while the label counts from one.
    EXPECT_EQ(W(GroupView::PadView::MakePadName(2, 1)), L"Pad 03 / 02");
    EXPECT_EQ(W(GroupView::PadView::MakePadName(15, 98)), L"Pad 16 / 99");
}

TEST(OriscaGroupView, StateWord)
{
    PadRig t;
    struct Case
    {
        bool pads, audition;
        // Bit 0 is the pad mode and bit 2 the audition toggle, so both on give 1 + 4 = 5.
        u16 word;
    } cases[] = {{true, true, 0x0005}, {false, true, 0x0004}, {true, false, 0x0001}, {false, false, 0x0000}};
    for (const Case& c : cases)
    {
        t.view->EnablePads(c.pads);
        t.pads->EnableAudition(c.audition);
        EXPECT_EQ(t.EncodedWord(), c.word);
    }
    // Not restoring: the audition toggle stays as it is.
    t.view->EnablePads(false);
    t.pads->EnableAudition(true);
    // The word has the pad bit set and the audition bit clear. Pad mode is taken from it either
    // way, while the clear audition bit counts only when restoring is asked for.
    t.DecodeWord(0x0001, false);
    EXPECT_TRUE(t.view->PadsEnabled());
    EXPECT_TRUE(t.pads->AuditionEnabled());
    t.DecodeWord(0x0001, true);
    EXPECT_FALSE(t.pads->AuditionEnabled());
}

TEST(OriscaGroupView, SamplesDroppedOnTheListInGroupModeMakeOneGroup)
{
    PadRig t;
    t.view->EnablePads(false);
    auto samples = t.Samples(3);
    const u32 before = t.Component().groups.GetCount();
    t.view->DropOnList(*samples);
    ASSERT_EQ(t.Component().groups.GetCount(), before + 1);
    Group& made = *t.Component().groups.GetLast();
    ASSERT_EQ(made.zones.GetCount(), 3u);
    for (const Zone& z : made.zones)
    {
        // The low byte is the lowest key and the next byte the width in keys, so 0x8000 is key 0
        // with width 128. The mask leaves out the upper half.
        EXPECT_EQ(OriscaX::GetKeyVelRange(z) & 0xFFFF, 0x8000u) << "keys 0..127";
        EXPECT_EQ(OriscaX::GetRootKey(z), 60);
    }
    EXPECT_EQ(NewestStep(*t.rig.network), L"Add Group");
}

TEST(OriscaGroupView, SamplesDroppedInPadModeBecomeLayersOnThePadKey)
{
    PadRig t;
    t.view->EnablePads(true);
    OriscaX::SetPadRootKey(*t.rig.engine, 36);
    t.pads->pad = 2;
    auto samples = t.Samples(2);
    const u32 before = t.Component().groups.GetCount();
    t.view->DropOnList(*samples);
    EXPECT_EQ(t.Component().groups.GetCount(), before + 2);
    // Each sample gets a layer of its own, unlike the single group of a drop in group mode.
    EXPECT_EQ(t.pads->calls, (std::vector<std::string>{"CreateLayer 2", "CreateLayer 2"}));
    const Zone& z = *t.Component().groups.GetLast()->zones.GetFirst();
    // Width 1 in the second byte and key 38 in the first make 0x0126.
    EXPECT_EQ(OriscaX::GetKeyVelRange(z) & 0xFFFF, 0x0100u | 38u) << "one key: root 36 + pad 2";
    EXPECT_EQ(OriscaX::GetRootKey(z), 38);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Add Layer");
}

TEST(OriscaGroupView, PadFilterByKeyOrByLabel)
{
    PadRig t;
    t.view->EnablePads(true);
    t.pads->pad = 2;
    // Pad 2 counts from zero, so with the root at 36 it plays key 38.
    OriscaX::SetPadRootKey(*t.rig.engine, 36);
    Group& onKey = t.rig.NewGroup();
    t.rig.NewZone(onKey, 38, 1, 38);
    Group& labelled = t.rig.NewGroup(L"Pad 03 / 02");
    t.rig.NewZone(labelled, 80, 4);
    Group& other = t.rig.NewGroup(L"Pad 04 / 01");
    // Keys 38 and 39: the zone covers the pad's key but is not confined to it.
    t.rig.NewZone(other, 38, 2);
    EXPECT_TRUE(GroupView::FilterPad(*t.view, onKey));
    EXPECT_TRUE(GroupView::FilterPad(*t.view, labelled)) << "the label counts even with zones elsewhere";
    EXPECT_FALSE(GroupView::FilterPad(*t.view, other)) << "width 2 is not the pad's key; the label is another pad's";
}

TEST(OriscaGroupView, AddingWithoutASelectedPadTakesPadOne)
{
    PadRig t;
    t.view->EnablePads(true);
    t.pads->pad = -1;
    // The filter and the button's text are brought up to date by the pending updates, so these
    // must run before the checks.
    t.Refresh();
    EXPECT_EQ(t.view->list->filter, &GroupView::FilterNone<false>) << "only the add row";
    EXPECT_EQ(W(RAZ::GetText(t.view->list->addButton)), L"Add Layer");
    t.view->AddListItem();
    // The order matters: the pad is selected first, so that the layer has a pad to go to.
    EXPECT_EQ(t.pads->calls, (std::vector<std::string>{"SetSelectedPad 0", "CreateLayer 0"}));
}

TEST(OriscaGroupView, GroupDropsCopyWithOptionAndOtherwiseDoNothingInGroupMode)
{
    PadRig t;
    t.view->EnablePads(false);
    Group& a = t.rig.NewGroup(L"Snare");
    t.rig.NewZone(a);
    Reference<GroupView::GroupList> dragged(new (Strova::Detail::Heap()) GroupView::GroupList());
    Strova::Get<0>(dragged->GetValue()) = -1;
    Strova::Get<1>(dragged->GetValue()).Push(Reference<Group, true>(&a));
    // Serves both drops, since the first one must leave the count unchanged.
    const u32 before = t.Component().groups.GetCount();
    t.view->DropOnList(*dragged);
    EXPECT_EQ(t.Component().groups.GetCount(), before) << "a move within the list changes nothing";
    {
        // The modifiers belong to the application object, not to the rig, so they are cleared
        // straight after the drop; otherwise later drops would see Option as held.
        Strova::System::OSX::App::Acquire().m_modifiers = Strova::System::kModifierOption;
        t.view->DropOnList(*dragged);
        Strova::System::OSX::App::Acquire().m_modifiers = 0;
    }
    ASSERT_EQ(t.Component().groups.GetCount(), before + 1);
    Group& copy = *t.Component().groups.GetLast();
    EXPECT_EQ(copy.zones.GetCount(), 1u);
    EXPECT_EQ(Groups(t.editor->interface), (std::vector<const Group*>{&copy})) << "the copy is selected";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Copy Groups");
}

TEST(OriscaGroupList, RenameKeepsAnUnchangedLabelAndRefusesGroupsWithoutZones)
{
    PadRig t;
    t.view->EnablePads(false);
    Group& named = t.rig.NewGroup(L"Kick");
    t.rig.NewZone(named);
    t.rig.NewGroup(L"Empty");
    GroupView::List& list = *t.view->list;
    t.Refresh();
    // Makes sure the last shown row is the empty group, because the event below addresses it by
    // that index.
    ASSERT_EQ(W(SamplerV3::GetLabel(*list.shown[list.shown.GetSize() - 1])), L"Empty");
    const std::wstring step = NewestStep(*t.rig.network);
    const u32 rows = list.GetContent().GetNumChildren();
    // The empty group's row: nothing opens over it.
    RAZ::Event::Emit(list.GetContent(), RAZ::kListLoad, [&] {
        Strova::Data::Dynamic a;
        Strova::Data::Detail::Setter<const u32>::Store(a, RAZ::Keys::kIndex, list.shown.GetSize() - 1);
        return a;
    }());
    EXPECT_EQ(list.GetContent().GetNumChildren(), rows);
    EXPECT_EQ(W(SamplerV3::GetLabel(named)), L"Kick");
    EXPECT_EQ(NewestStep(*t.rig.network), step) << "no step";

    // The named group's row opens an editor over it; committing the same label makes no step.
    u32 index = 0;
    // Finds the row's position in the shown list; the group was refreshed into it above, so the
    // search ends.
    while (list.shown[index].Get() != &named)
        ++index;
    Strova::Data::Dynamic load;
    Strova::Data::Detail::Setter<const u32>::Store(load, RAZ::Keys::kIndex, index);
    RAZ::Event::Emit(list.GetContent(), RAZ::kListLoad, std::move(load));
    // The content's children follow the order of the shown groups, so stepping over index siblings
    // reaches the same row.
    RAZ::Core::Object* row = list.GetContent().GetFirstChild();
    for (u32 i = 0; i < index; ++i)
        row = row->GetNextSibling();
    // The editor is added as the row's last child. The cast gives null when the last child is
    // something else, that is, when no editor opened.
    auto* field = dynamic_cast<RAZ::TextEdit*>(static_cast<RAZ::Object*>(row)->GetLastChild());
    ASSERT_NE(field, nullptr) << "the rename editor lies over the row";
    EXPECT_TRUE(RAZ::GetText(*static_cast<RAZ::Object*>(row)).Empty()) << "the old label hides under it";
    RAZ::KeyDownMsg enter(Strova::System::kKeyReturn, false, Strova::Flags<u8>());
    field->GetContent().Emit(enter);
    // Compares the pointer only, since the editor may be gone once the edit has ended.
    EXPECT_NE(static_cast<RAZ::Object*>(row)->GetLastChild(), field) << "the edit ended";
    EXPECT_EQ(W(SamplerV3::GetLabel(named)), L"Kick");
    EXPECT_EQ(NewestStep(*t.rig.network), step) << "an unchanged label makes no step";

    // A new label (typing replaces the selected text) is one step.
    Strova::Data::Dynamic again;
    Strova::Data::Detail::Setter<const u32>::Store(again, RAZ::Keys::kIndex, index);
    RAZ::Event::Emit(list.GetContent(), RAZ::kListLoad, std::move(again));
    // Looked up again because the second event opens a new editor; the row itself is still the
    // same object.
    field = dynamic_cast<RAZ::TextEdit*>(static_cast<RAZ::Object*>(row)->GetLastChild());
    ASSERT_NE(field, nullptr);
    // The editor opens with the old label selected, so one character replaces all of Kick; without
    // that selection the label would hold more than X.
    field->GetContent().OnCharacter(L'X');
    field->GetContent().Emit(enter);
    EXPECT_EQ(W(SamplerV3::GetLabel(named)), L"X");
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Label");
}

TEST(OriscaGroupList, RightClickOnEnableSolosOrEnablesAll)
{
    PadRig t;
    t.view->EnablePads(false);
    Group& a = t.rig.NewGroup(L"A");
    Group& b = t.rig.NewGroup(L"B");
    t.rig.NewZone(a);
    t.rig.NewZone(b);
    // Starts with A on and B off, so soloing B has to change both.
    OriscaX::Enable(b, false);
    GroupView::List& list = *t.view->list;
    t.Refresh();
    // Searches anew on each call, since a refresh may rebuild the rows. Children that are not
    // group rows are skipped, and a missing row throws, which fails the test instead of using a
    // null pointer.
    auto rowOf = [&](const Group& g) -> GroupView::List::Item&
    {
        for (RAZ::Core::Object* o = list.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
            if (auto* row = dynamic_cast<GroupView::List::Item*>(o); row && row->group.Get() == &g)
            {
                row->OnUpdate(); // the frame's update pass
                return *row;
            }
        throw std::runtime_error("no row");
    };
    Press(rowOf(b).enableButton, true);
    EXPECT_TRUE(OriscaX::Enabled(b));
    EXPECT_FALSE(OriscaX::Enabled(a)) << "the others switch off";
    EXPECT_EQ(NewestStep(*t.rig.network), L"Solo Group");
    // B is enabled by now, so the same press takes the other branch and switches every group on.
    t.Refresh();
    Press(rowOf(b).enableButton, true);
    EXPECT_TRUE(OriscaX::Enabled(a) && OriscaX::Enabled(b)) << "on an enabled group every group switches on";
}
} // namespace OriscaEditorTest
