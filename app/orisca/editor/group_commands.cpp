// The group list's menu commands and the group view's paste, over the application clipboard:
// one group's settings under one key, whole group records back to back under the other.
#include "app/orisca/editor/group_list.h"
#include "orisca/group_edit.h"
#include "quib/library.h"

namespace OriscaX
{
using SamplerV3::Group;
using Strova::MakeView;
using Strova::Reference;
using Strova::u32;
using WText = Strova::Array<wchar_t>;
using GroupView = Editor::GroupView;
using List = GroupView::List;

namespace
{
// An empty label writes nothing, so the group then keeps whatever label the reset or paste left on
// it.
void KeepLabel(Group& group, const WText& label)
{
    if (!label.Empty()) SamplerV3::SetLabel(group, label.GetView());
}

// Resets every selected group inside one transaction. Each label is read before Reset and written
// back after it, so the order of the three calls in the loop matters.
void ResetGroupSettings(List& list)
{
    const Strova::Array<Group*> rows = list.GetSelectedRows();
    Zove::Transaction step(list.owner.interface.GetEngine(), MakeView(L"Reset Settings"));
    for (Group* group : rows)
    {
        const WText label = Detail::StoredLabel(*group);
        group->Reset();
        KeepLabel(*group, label);
    }
}

// Settings come from the first selected row alone, while whole groups are written for every
// selected row. The clipboard entry is set before the selection is looked at, so an empty
// selection still reaches SetClipboard.
template <bool kSettings> void CopyGroups(List& list)
{
    const Strova::Array<Group*> rows = list.GetSelectedRows();
    Strova::Array<Strova::u8>& bytes = Quib::SetClipboard(kSettings ? GroupView::kClipboardTypeGroupSettings
                                                                    : GroupView::kClipboardTypeGroups);
    if constexpr (kSettings)
    {
        if (!rows.Empty()) bytes.Push(rows[0]->Copy().GetView());
    }
    else
    {
        // The records carry no count or separator here; the paste finds the last one by running
        // its decoder to the end of the bytes.
        Strova::Data::Encoder encoder(bytes);
        for (Group* group : rows)
            Copy(*group, encoder);
    }
}

// What is pasted is the clipboard's key alone, so both menu entries end here.
void PasteGroups(List& list)
{
    GroupView::GroupRefs targets;
    for (Group* group : list.GetSelectedRows())
        targets.Push(Reference<Group, true>(group));
    // A null pointer would mean "make new groups", and even an empty list would let PasteGroups
    // select a pad first, so nothing is called without a target.
    if (!targets.Empty()) list.owner.PasteGroups(&targets);
}

void PasteNewGroups(List& list) { list.owner.PasteGroups(nullptr); }

void DuplicateGroups(List& list)
{
    Interface& interface = list.owner.interface;
    const Strova::Array<Group*> rows = list.GetSelectedRows();
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Duplicate Group"));
    // Declared after the transaction, so it is destroyed first and the batch ends while the step
    // is still open.
    Tessaline::AbstractSelection::BulkAction batch(interface);
    Strova::Array<Group*> copies;
    for (Group* group : rows)
        copies.Push(&Duplicate(*group));
    if (copies.Empty()) return;
    // Adding moves the focus to the added group, so the first copy is added again last.
    interface.SelectGroup(*copies[0], false);
    for (Group* copy : copies)
        interface.SelectGroup(*copy, true);
    interface.SelectGroup(*copies[0], true);
}

// Records each row with its selected flag before discarding anything, so the later loops don't
// depend on a list or selection that changes meanwhile. The first surviving row becomes the
// selection: with rows 0 to 3 and 0 and 1 selected, 1 then 0 are discarded and row 2 is selected.
// If no row survives, nothing is selected here.
void RemoveSelection(List& list)
{
    Interface& interface = list.owner.interface;
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Remove Group"));
    struct Row
    {
        Reference<Group> group;
        bool selected;
    };
    Strova::Array<Row> rows;
    for (const Reference<Group>& group : list.shown)
        rows.Push(Row{group, list.selection.IsSelected(*group)});
    Strova::Array<Reference<Group>> kept;
    // The test runs before the decrement, so the unsigned index is safe at zero: three rows give
    // 2, 1, 0, and no rows give no pass.
    for (u32 i = rows.GetSize(); i-- > 0;)
        if (rows[i].selected) interface.Discard(step, *rows[i].group);
    for (const Row& row : rows)
        if (!row.selected) kept.Push(row.group);
    if (!kept.Empty()) interface.SelectGroup(*kept[0], false);
}

bool CanPaste(bool settings)
{
    return Quib::GetClipboard(settings ? GroupView::kClipboardTypeGroupSettings : GroupView::kClipboardTypeGroups).size !=
           0;
}
} // namespace

// The commands have internal linkage, so other units reach them through this table of pointers.
List::Commands Detail::GroupCommands()
{
    List::Commands commands;
    commands.run[List::kResetSettings] = &ResetGroupSettings;
    commands.run[List::kCopySettings] = &CopyGroups<true>;
    commands.run[List::kPasteSettings] = &PasteGroups;
    commands.run[List::kCopy] = &CopyGroups<false>;
    commands.run[List::kPaste] = &PasteGroups;
    commands.run[List::kDuplicate] = &DuplicateGroups;
    commands.run[List::kRemove] = &RemoveSelection;
    commands.run[List::kPasteNew] = &PasteNewGroups;
    commands.canPaste = &CanPaste;
    return commands;
}

// With targets it overwrites those groups; with null it creates one group per clipboard record.
// The pad selection is settled before the clipboard is read, so it can change even when there is
// nothing to paste.
void GroupView::PasteGroups(GroupRefs* targets)
{
    Tessaline::AbstractSelection::BulkAction batch(interface);
    const bool pads = PadsEnabled();
    u32 pad = 0;
    if (!padView.IsNull())
    {
        const int selected = padView->GetSelectedPad();
        // A negative result means no pad is selected; pad 0 is then selected and matches the
        // initial value of pad.
        if (selected < 0)
        {
            padView->SetSelectedPad(0);
            padView->Update();
        }
        else
            pad = u32(selected);
    }
    const bool layers = pads && !padView.IsNull();
    if (targets)
    {
        const auto settings = Quib::GetClipboard(kClipboardTypeGroupSettings);
        // Settings win when the clipboard holds both kinds.
        const bool fromSettings = settings.size != 0;
        const auto source = fromSettings ? settings : Quib::GetClipboard(kClipboardTypeGroups);
        if (source.size == 0) return;
        Zove::Transaction step(interface.GetEngine(),
                               MakeView(fromSettings ? L"Paste Group Settings" : L"Paste Group"));
        Strova::Data::Decoder reader(source.data, source.size);
        // False for the first group, so it replaces the selection; the later ones join it.
        bool add = false;
        for (const auto& target : *targets)
        {
            const WText label = Detail::StoredLabel(*target);
            if (fromSettings)
            {
                // Settings are not read as a stream: every target receives the whole source.
                target->Paste(source);
                reader = Strova::Data::Decoder(source.data + source.size, u32(0));
            }
            else
            {
                Paste(*target, reader);
                if (layers) padView->ReassignLayer(*target, pad);
            }
            KeepLabel(*target, label);
            interface.SelectGroup(*target, add);
            add = true;
            // Records repeat when there are more targets than records: two records over five
            // targets go 1, 2, 1, 2, 1. With fewer targets, the remaining records are not used.
            if (reader.IsAtEnd()) reader = Strova::Data::Decoder(source.data, source.size);
        }
        return;
    }
    const auto groups = Quib::GetClipboard(kClipboardTypeGroups);
    if (groups.size == 0) return;
    Zove::Transaction step(interface.GetEngine(), MakeView(L"Paste Group"));
    SamplerV3::Component& component = interface.GetSamplerComponent();
    Strova::Data::Decoder reader(groups.data, groups.size);
    bool add = false;
    while (!reader.IsAtEnd())
    {
        Group& group = Group::Create(component);
        const u32 before = u32(reader.GetRemaining());
        Paste(group, reader);
        if (layers)
            padView->ReassignLayer(group, pad);
        else if (const WText label = Detail::StoredLabel(group); !label.Empty())
        {
            // The label is held in a local, so it outlives the clear, and the new group no longer
            // carries it when IncrementGroupLabel is given the component.
            SamplerV3::ClearLabel(group);
            SamplerV3::SetLabel(group, IncrementGroupLabel(component, label).GetView());
        }
        interface.SelectGroup(group, add);
        add = true;
        // A cut-short record consumes nothing; stop rather than loop on it.
        if (u32(reader.GetRemaining()) == before) break;
    }
}
} // namespace OriscaX
