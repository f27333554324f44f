/*
 * Turns messages from the editor's widgets into focus changes and edits. OnMessage tells them
 * apart by key: tree messages move the focus or reorder, remove, open and close nodes, list
 * messages edit or remove properties, and clicks and key presses start the remaining commands. The
 * context menu's commands work on the focus at the moment they run, not on the node the menu was
 * opened for. While refreshDepth is not zero, select, deselect, open and close messages are
 * consumed without effect.
 */
#include "strova/core/object_of.h"
#include "strova/glx/focus.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/ide/property_editor_impl.h"
#include "strova/system/osx/keys.h"

namespace Strova::IDE::Detail
{
namespace
{
using Impl = PropertyEditorImpl;
using Dynamic = Data::Dynamic;
using Node = RAZ::Tree::Node;

bool Inside(const RAZ::Object* object, const RAZ::Object& ancestor)
{
    for (const RAZ::Object* o = object; o && !RAZ::Detail::IsNull(*o); o = &o->GetParent())
    {
        if (o == &ancestor) return true;
        // An object that is its own parent ends the walk, which would otherwise never finish.
        if (&o->GetParent() == o) break;
    }
    return false;
}

// The tree node widget the object belongs to, or null.
Node* NodeWidgetOf(RAZ::Object& object, const RAZ::Tree& tree)
{
    for (RAZ::Object* o = &object; o && !RAZ::Detail::IsNull(*o); o = &o->GetParent())
    {
        if (o == &tree) return nullptr;
        // Going upwards, the first node widget met is the innermost one, so a click inside a
        // nested node does not count for its ancestors.
        if (o->Is<Node>()) return static_cast<Node*>(o);
        if (&o->GetParent() == o) break;
    }
    return nullptr;
}

void EmitEditNode(Impl& editor, Dynamic& node)
{
    Reference<Dynamic> arguments(new (*Strova::Detail::kStandardAllocator) Dynamic());
    Data::Detail::Setter<Dynamic>::Store(*arguments, Key("node"), node);
    RAZ::Event::Emit(editor, Key("EditNode"), std::move(*arguments));
}

// A command on whatever has the focus when it runs.
template <class F> void Bind(RAZ::Object& item, Impl& editor, F command)
{
    // Held weakly, so a menu item that outlives the editor does not keep it alive; its command
    // then finds null and does nothing.
    Strova::Detail::WeakReference<RAZ::Object> self(editor);
    RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [self, command]() {
        if (RAZ::Detail::IsNull(*self)) return;
        Impl& owner = static_cast<Impl&>(*self);
        // Retained for the whole command, because a command such as RemoveNode takes the node out
        // of the tree.
        Reference<Dynamic> focus(&owner.GetFocus());
        command(owner, *focus);
    });
}
} // namespace

Reference<RAZ::Menu> Impl::OpenNodeMenu(Node& widget)
{
    Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(*menuStyle);
    // The commands act on the focus, so the clicked widget is selected here for the focus to
    // follow.
    widget.Select(false);
    Bind(menu->AddItem(ArrayViewOfType<const wchar_t>(L"Send Top"), 0), *this,
         [](Impl& e, Dynamic& n) { Move(e, n, false); });
    Bind(menu->AddItem(ArrayViewOfType<const wchar_t>(L"Send Bottom"), 0), *this,
         [](Impl& e, Dynamic& n) { Move(e, n, true); });
    menu->AddSeparator();
    Bind(menu->AddItem(ArrayViewOfType<const wchar_t>(L"Duplicate"), 0), *this, &DuplicateNode);
    Bind(menu->AddItem(ArrayViewOfType<const wchar_t>(L"Copy"), 0), *this, &CopyNode);
    RAZ::Object& paste = menu->AddItem(ArrayViewOfType<const wchar_t>(L"Paste"), 0);
    Bind(paste, *this, &PasteNode);
    RAZ::Enable(paste, HasClipboard());
    menu->AddSeparator();
    Bind(menu->AddItem(ArrayViewOfType<const wchar_t>(L"Remove"), 0), *this, &RemoveNode);
    return menu;
}

bool Impl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Reference<RAZ::Object> keep(this);
    const Key key = message.key;
    if (key == RAZ::NodeSelectMsg::kMessageKey && message.Is<RAZ::NodeSelectMsg>())
    {
        Dynamic* node = NodeOf(static_cast<RAZ::NodeSelectMsg&>(message).Arg1());
        if (refreshDepth == 0 && node) FocusNode(*node);
        return true;
    }
    if (key == RAZ::NodeDeselectMsg::kMessageKey && message.Is<RAZ::NodeDeselectMsg>())
    {
        Dynamic* node = NodeOf(static_cast<RAZ::NodeDeselectMsg&>(message).Arg1());
        // Only the node that still has the focus gives it back to the root. If B was focused
        // before the message that A was deselected arrives, B keeps the focus.
        if (refreshDepth == 0 && node && node == &GetFocus()) FocusNode(GetData());
        return true;
    }
    if (key == RAZ::NodeRequestInsert::kMessageKey && message.Is<RAZ::NodeRequestInsert>())
    {
        auto& request = static_cast<RAZ::NodeRequestInsert&>(message);
        Transaction transaction(*this);
        Dynamic* node = NodeOf(request.Arg1());
        Dynamic* target = NodeOf(request.Arg2());
        // Insert opens no transaction of its own, hence the one above. It looks for the target
        // among the node's siblings only, so a target under another parent changes nothing.
        if (node && target) Insert(*this, *node, *target, request.Arg3());
        return true;
    }
    if (key == RAZ::NodeRequestRemove::kMessageKey && message.Is<RAZ::NodeRequestRemove>())
    {
        if (Dynamic* node = NodeOf(static_cast<RAZ::NodeRequestRemove&>(message).Arg1())) RemoveNode(*this, *node);
        return true;
    }
    if (key == RAZ::NodeOpenMsg::kMessageKey && message.Is<RAZ::NodeOpenMsg>())
    {
        auto& open = static_cast<RAZ::NodeOpenMsg&>(message);
        Dynamic* node = refreshDepth == 0 ? NodeOf(open.Arg1()) : nullptr;
        if (node && !GetAdapter().GetChildren(*node).Empty())
        {
            // Reached only for a node that has children and outside a refresh; otherwise the
            // message is consumed without being allowed.
            RAZ::AllowEvent(message, true);
            Open(*node);
            EmitEditNode(*this, *node);
            RefreshBranch(*node, open.Arg1());
        }
        return true;
    }
    if (key == RAZ::NodeCloseMsg::kMessageKey && message.Is<RAZ::NodeCloseMsg>())
    {
        Dynamic* node = refreshDepth == 0 ? NodeOf(static_cast<RAZ::NodeCloseMsg&>(message).Arg1()) : nullptr;
        if (node)
        {
            Close(*node);
            EmitEditNode(*this, *node);
        }
        return true;
    }
    if (key == RAZ::kListLoad)
    {
        if (propertyEditing) BeginEditProperty(*this, RAZ::GetEventIndex(message, RAZ::kListLoad));
        return true;
    }
    // Rows are selected freely: removing and editing read the selection.
    if (key == RAZ::Keys::kListSelect) return true;
    if (key == RAZ::kListDeleteKey)
    {
        RemoveSelectedProperties(*this);
        return true;
    }
    if (const u8 click = RAZ::IsClick(message))
    {
        // The click is a set of bits, so a value of 3 also comes here. It is consumed even when no
        // node lies under it, and the buttons below do not see it.
        if (click & 2)
        {
            if (Node* widget = Inside(&source, *tree) ? NodeWidgetOf(source, *tree) : nullptr)
                if (NodeOf(*widget)) OpenNodeMenu(*widget);
            return true;
        }
        Reference<Dynamic> focus(&GetFocus());
        if (&source == rootButton.Get())
            FocusNode(GetData());
        else if (&source == addNodeButton.Get())
        {
            // The new node becomes a sibling of the focus. The root has no parent, so with the
            // root focused only addChildButton starts an add.
            if (Dynamic* parent = GetParent(*focus)) BeginAddNode(*this, *parent);
        }
        else if (&source == addChildButton.Get())
            BeginAddNode(*this, *focus);
        else if (&source == removeNodeButton.Get())
            RemoveNode(*this, *focus);
        else if (&source == addButton.Get())
            BeginAddProperty(*this);
        else if (&source == removeButton.Get())
            RemoveSelectedProperties(*this);
        return true;
    }
    const System::KeyCode code = RAZ::IsKey(message, RAZ::Keys::kKeyDown);
    if (code == System::kKeyPlus)
    {
        if (Inside(&source, *propertyBar) || Inside(&source, *values))
            BeginAddProperty(*this);
        else if (Dynamic* parent = GetParent(GetFocus()))
            BeginAddNode(*this, *parent);
        // Although false is returned, the key code in the message is overwritten first, so a
        // handler that reads it afterwards finds kKeyNone and does not act on the plus again.
        Data::Detail::Setter<System::KeyCode>::Store(message, RAZ::Keys::kKeycode, System::kKeyNone);
        return false;
    }
    // kCtrl is a bit number, not a mask, hence the shift before the test.
    const bool control = (System::GetModifierKeys() >> RAZ::kCtrl) & 1;
    if (code == System::kKeyZ && control)
    {
        Undo();
        return true;
    }
    // Counting A as 0, letter 24 is Y; this relies on letter key codes that follow one another in
    // alphabetical order.
    if (code == System::kKeyA + 24 && control)
    {
        Redo();
        return true;
    }
    return false;
}
} // namespace Strova::IDE::Detail
