/*
 * Rebuilds the visible rows from the engine's groups on update, and turns clicks, keys and drags
 * on them into calls on the owning view and its interface. List::OnUpdate fills shown and the
 * content's children in the same order, and the row indices carried by messages are resolved
 * through that match. The selection is not stored here: it lives in the interface, whose signal
 * makes the list update, and rows read their selected state back from it. Menu items and the
 * delete key run functions from the g_commands table. Callbacks that may fire after the list is
 * gone hold it by weak reference.
 */
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/editor/group_list.h"
#include "app/ui/shell/file_browser.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/recycler.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

namespace OriscaX
{
using SamplerV3::Group;
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::u32;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using List = Editor::GroupView::List;
using Item = List::Item;

// Runtime identity of the style record. The CStyle constructor points m_class at it, and
// Item::OnSetStyle tests Is<CStyle> before it casts.
const Strova::ObjectClass Item::CStyle::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Item::CStyle>::value, "OriscaX::Editor::GroupView::List::Item::CStyle",
                                  Strova::Key("OriscaX::Editor::GroupView::List::Item::CStyle"));
// Filled during static initialisation, so GroupCommands must not depend on globals of other source
// files that need a constructor to have run.
List::Commands List::g_commands = Detail::GroupCommands();

namespace
{
using Detail::Or;

// Reads the modifiers held at the moment of the call, not those stored with a message, so it has
// to be asked while the click is being handled.
bool AddsToSelection()
{
    const Strova::u8 held = Strova::System::GetModifierKeys();
    return (held & (Strova::System::kModifierShift | Strova::System::kModifierCommand)) != 0;
}

// The dragged object's payloads of the two kinds the list takes.
template <class T> const T* Payload(const RAZ::Msg& message, Key key)
{
    // A null result means either that the message is not this kind of drag or that the payload is
    // of another type. Callers therefore try one payload type after the other.
    RAZ::Object* source = RAZ::IsDragDrop(message, key);
    return source ? RAZ::GetDragPayload<T>(*source) : nullptr;
}

// Exact comparison, unit by unit. Rename uses it to leave the label unwritten when the edit ends
// with the same text.
bool Labelled(const Group& group, const WText& text)
{
    const WText current = SamplerV3::GetLabel(group);
    if (current.GetSize() != text.GetSize()) return false;
    for (u32 i = 0; i < text.GetSize(); ++i)
        if (current[i] != text[i]) return false;
    return true;
}
} // namespace

struct List::Private
{
    static bool ClickAddGroup(RAZ::Object&, RAZ::Msg& message, List& list)
    {
        // A right click is left unhandled, so only the other buttons add a group or layer.
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        list.owner.AddListItem();
        return true;
    }

    // The function pointer is copied into the handler when the menu is built; a command missing
    // from the table, or not enabled, gets a greyed item without a handler.
    static void AddCommand(RAZ::Menu& menu, List& list, const wchar_t* text, Command command, bool enabled)
    {
        RAZ::Object& item = menu.AddItem(MakeView(text), 0);
        auto* run = g_commands.run[command];
        if (!run || !enabled)
        {
            RAZ::Enable(item, false);
            return;
        }
        // The menu is a separate object that can outlive the list, so the handler checks that the
        // list is still alive before running the command.
        Strova::Detail::WeakReference<RAZ::Object> self(list);
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                 [self, run]()
                                 {
                                     if (self.IsAlive()) run(static_cast<List&>(*self));
                                 });
    }

    static bool CanPaste(bool settings) { return !g_commands.canPaste || g_commands.canPaste(settings); }

    // The paste items are enabled or disabled once, from the clipboard's state when the menu
    // opens.
    static void OpenRowMenu(List& list)
    {
        Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
        if (menu.IsNull()) return;
        AddCommand(*menu, list, L"Reset Settings", kResetSettings, true);
        AddCommand(*menu, list, L"Copy Settings", kCopySettings, true);
        AddCommand(*menu, list, L"Paste Settings", kPasteSettings, CanPaste(true));
        menu->AddSeparator();
        AddCommand(*menu, list, L"Copy", kCopy, true);
        AddCommand(*menu, list, L"Paste", kPaste, CanPaste(false));
        AddCommand(*menu, list, L"Duplicate", kDuplicate, true);
        menu->AddSeparator();
        AddCommand(*menu, list, L"Remove", kRemove, true);
    }

    static void OpenListMenu(List& list)
    {
        Reference<RAZ::Menu> menu = Tessaline::OpenContextMenu();
        // Only a missing command disables this item; the clipboard is not asked here.
        if (!menu.IsNull()) AddCommand(*menu, list, L"Paste", kPasteNew, true);
    }

    // Edits the label in place on the row. The child walk relies on OnUpdate's order: child 2 of
    // the content shows shown[2], and the add button comes after the last row. An absent index
    // arrives as 0xFFFFFFFF and fails the range check.
    static void Rename(List& list, u32 index)
    {
        if (index >= list.shown.GetSize()) return;
        Group& group = *list.shown[index];
        RAZ::Core::Object* row = list.GetContent().GetFirstChild();
        for (u32 i = 0; row && i < index; ++i)
            row = row->GetNextSibling();
        if (!row || group.zones.Empty()) return;
        auto& item = static_cast<RAZ::Object&>(*row);
        // The row's own text is cleared while the edit is open. Both the commit and the cancel
        // callback update the list, which brings the label back through Item::OnUpdate.
        RAZ::ClearText(item, Key());
        const RAZ::Style& edit =
            *item.GetStyle().QueryChildByID(Key("TextEdit"), Strova::Detail::NullInstance<RAZ::Style>::instance);
        // The list is held weakly and the group strongly: the group stays valid until the edit
        // ends, while a list destroyed in the meantime makes the callbacks do nothing, so the
        // label is not written either.
        Strova::Detail::WeakReference<RAZ::Object> self(list);
        Reference<Group> target(&group);
        RAZ::Detail::BeginTextEdit(
            item, edit, SamplerV3::GetLabel(group).GetView(),
            [self, target](const WText& text)
            {
                if (!self.IsAlive()) return;
                if (!Labelled(*target, text))
                    SamplerV3::SetLabel(*target, text.GetView());
                static_cast<List&>(*self).Update();
            },
            [](const WText&) {},
            [self]()
            {
                if (self.IsAlive()) static_cast<List&>(*self).Update();
            });
    }

    // Drags the whole selection; index only picks the row that acts as the drag's source. With
    // rows 1 and 3 selected and the drag begun on row 3, the payload holds both groups in row
    // order. Returns false when nothing is selected or the row does not exist, and OnMessage then
    // passes the message to the base class.
    static bool StartDrag(List& list, u32 index)
    {
        Reference<GroupList> payload(new (*Strova::Detail::kStandardAllocator) GroupList());
        // -1 marks the group list as the origin, as opposed to a pad's index.
        Strova::Get<0>(payload->GetValue()) = -1;
        for (Group* g : list.GetSelectedRows())
            Strova::Get<1>(payload->GetValue()).Push(Reference<Group, true>(g));
        if (Strova::Get<1>(payload->GetValue()).Empty()) return false;
        RAZ::Core::Object* row = list.GetContent().GetFirstChild();
        for (u32 i = 0; row && i < index; ++i)
            row = row->GetNextSibling();
        if (!row) return false;
        RAZ::StartDrag(static_cast<RAZ::Object&>(*row), payload, 0, 0);
        return true;
    }
};

List::List(GroupView& owner_) : owner(owner_), selection(owner_.interface)
{
    GetContent().SetSelectionMode(RAZ::AbstractList::kModeMulti);
    // The callback captures this, so the destructor has to take the listener off the signal.
    selectionListener = [this](u32) { Update(); };
    selection.GetSignal().Append(selectionListener);
    const Graphics& g = owner.editor.graphics;
    SetStyle(Or(g.list));
    addButton.SetStyle(Or(g.listAdd));
    RAZ::SetEventHandler(addButton, RAZ::Keys::kMouseDown,
                         [this](RAZ::Object& source, RAZ::Msg& message)
                         { return Private::ClickAddGroup(source, message, *this); });
}

List::~List()
{
    // The listener leaves first so that no selection change can call into a list being torn down.
    // The add button is a member but also a child of the content, so it is detached before it is
    // destroyed.
    selectionListener.Leave();
    addButton.Detach();
}

// noun is kept as a view, not copied: its text must outlive the list's use of it, as a string
// literal does.
void List::SetFilter(Strova::Object& filterOwner_, Filter filter_, const Strova::ArrayViewOfType<const wchar_t>& noun_)
{
    filterOwner = &filterOwner_;
    filter = filter_;
    noun = noun_;
    Update();
}

Strova::Array<Group*> List::GetSelectedRows() const
{
    Strova::Array<Group*> rows;
    for (const auto& g : shown)
        if (selection.IsSelected(*g)) rows.Push(g.Get());
    return rows;
}

void List::OnUpdate()
{
    // shown and the rows are rebuilt together and must stay in step, since Rename and OnMessage
    // use one index for both. The add button is detached first and attached again after the rows,
    // which keeps it last.
    shown.Clear();
    addButton.Detach();
    RAZ::List& content = GetContent();
    {
        RAZ::Detail::Recycler<Item> rows(content);
        for (Group* g = owner.interface.GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
        {
            // Until a filter and its owner are set, no group is listed and only the add button
            // appears.
            if (!filter || !filterOwner || !filter(*filterOwner, *g)) continue;
            shown.Push(Reference<Group>(g));
            // The group's address serves as the row's ID, so a group that stays listed keeps its
            // row across updates.
            Item& row = rows.CreateByID(Strova::u64(reinterpret_cast<std::uintptr_t>(g)), *this, *g);
            row.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
            row.SetParent(content);
        }
    }
    WText text(MakeView(L"Add "));
    text.Push(noun);
    RAZ::SetText(addButton, text);
    addButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    addButton.SetParent(content);
}

bool List::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kListSelect)
    {
        const u32 index = RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu);
        // Only a selecting message for a valid row is taken over; it goes to the interface, whose
        // signal then refreshes the rows. Deselection and bad indices fall to the base class.
        if (index < shown.GetSize() && RAZ::ReadArgument<bool>(message, RAZ::Keys::kState, false))
        {
            owner.interface.SelectGroup(*shown[index], AddsToSelection());
            return true;
        }
        return ViewPort::OnMessage(source, message);
    }
    if (message.key == RAZ::kListLoad)
    {
        Private::Rename(*this, RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu));
        return true;
    }
    if (const Strova::u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            Private::OpenListMenu(*this);
            return true;
        }
        return ViewPort::OnMessage(source, message);
    }
    // A drag that could not start is not consumed and reaches the base class at the end.
    if (message.key == RAZ::kListDrag &&
        Private::StartDrag(*this, RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0xFFFFFFFFu)))
        return true;
    if (message.key == RAZ::kListDeleteKey)
    {
        if (auto* remove = g_commands.run[kRemove]) remove(*this);
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        if (Payload<SampleList>(message, RAZ::Keys::kDragOver)) return true;
        if (const GroupList* groups = Payload<GroupList>(message, RAZ::Keys::kDragOver))
        {
            // Refuses the drag if even one dragged group is already listed. Dragging layers A and
            // B over a pad that shows B returns false.
            for (const auto& g : Strova::Get<1>(groups->GetValue()))
                for (const auto& s : shown)
                    if (s.Get() == g.Get()) return false;
            return true;
        }
        return ViewPort::OnMessage(source, message);
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        if (const SampleList* samples = Payload<SampleList>(message, RAZ::Keys::kDragDrop))
            owner.DropOnList(*samples);
        else if (const GroupList* groups = Payload<GroupList>(message, RAZ::Keys::kDragDrop))
            owner.DropOnList(*groups);
        return true;
    }
    return ViewPort::OnMessage(source, message);
}

// The button is parented before the style is set, and the final Update fills in label, enabled
// state and selection.
Item::Item(List& list_, Group& group_) : list(list_), group(&group_)
{
    enableButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    enableButton.SetParent(*this);
    SetStyle(Or(list.owner.editor.graphics.listItem));
    Update();
}

Item::~Item() { enableButton.Detach(); }

// Looks up the "enable" child once per style and stores the result on the style itself, so further
// rows with that style find it ready. The const_cast is needed because the style arrives const
// although it holds this cache.
void Item::OnSetStyle(const RAZ::Style& style)
{
    const Strova::Address address(Strova::Data::Detail::TypeIndexOf<CStyle>(), Key("CStyle"));
    Strova::Object* found = nullptr;
    style.OnQueryObject(address, found);
    if (!found || !found->Is<CStyle>())
    {
        const RAZ::Style& enable = *style.QueryChildByID(Key("enable"), Strova::Detail::NullInstance<RAZ::Style>::instance);
        Reference<Strova::Object> made(new (*Strova::Detail::kStandardAllocator) CStyle(enable));
        // The raw pointer is taken before made is moved into the style, because made can no longer
        // be used to reach the record afterwards.
        found = made.Get();
        const_cast<RAZ::Style&>(style).OnStoreObject(address, std::move(made));
        enableButton.SetStyle(*static_cast<CStyle*>(found)->enable);
        return;
    }
    enableButton.SetStyle(*static_cast<CStyle*>(found)->enable);
}

void Item::OnUpdate()
{
    RAZ::SetText(*this, SamplerV3::GetLabel(*group));
    RAZ::Select(enableButton, Enabled(*group));
    RAZ::Select(*this, list.selection.IsSelected(*group));
}

bool Item::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const Strova::u8 click = RAZ::IsClick(message);
    if (click && &source == &enableButton)
    {
        if (click & 2)
        {
            // One transaction spans the loop over all groups, so the change forms a single step.
            Zove::Transaction step(list.owner.interface.GetEngine(), MakeView(L"Solo Group"));
            const bool shownOn = enableButton.CheckState(RAZ::Object::kSelected);
            for (Group* g = list.owner.interface.GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
                Enable(*g, shownOn);
            // Runs after the loop so that this group ends up enabled whatever the loop wrote to
            // it.
            Enable(*group, true);
        }
        else
            Enable(*group, !enableButton.CheckState(RAZ::Object::kSelected));
        return true;
    }
    if (click & 2)
    {
        Private::OpenRowMenu(list);
        // Adds to the selection when the row is already part of it, otherwise replaces it. With A
        // and B selected, this click on B keeps both, while on C it leaves only C.
        list.owner.interface.SelectGroup(*group, list.selection.IsSelected(*group));
        RAZ::EnableCapture(message, false, false);
        return true;
    }
    // Other clicks on the row are not consumed; selection reaches the list as a kListSelect
    // message instead.
    if (click) return false;
    // Rows accept samples only; a group drag over a row gets false here.
    if (message.key == RAZ::Keys::kDragOver) return Payload<SampleList>(message, RAZ::Keys::kDragOver) != nullptr;
    if (message.key == RAZ::Keys::kDragDrop)
    {
        if (const SampleList* samples = Payload<SampleList>(message, RAZ::Keys::kDragDrop))
            list.owner.DropOnListItem(*group, *samples);
        return true;
    }
    return false;
}
} // namespace OriscaX
