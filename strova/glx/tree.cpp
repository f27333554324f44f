/*
 * Runs a scrolling tree of accordion nodes: selection, keyboard control, scrolling to the current
 * node and teardown. Accordion messages reach Node::OnMessage and keys reach Tree::OnMessage; both
 * lead to Node::Select and the accordion's open and close, with a message to the owner that can
 * refuse the change. The selection is a list of plain pointers whose last entry is the current
 * node, so a node takes itself out when it is destroyed. Handlers may delete nodes during any
 * message, which is why the code holds a Reference across them and reads lists and links again
 * afterwards.
 */
#include "strova/glx/tree.h"

#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/system/osx/keys.h"

#include <algorithm>

namespace Strova::RAZ
{
const ObjectClass Tree::kObjectType(&ViewPort::kObjectType, &RunTimeTypeIndex<Tree>::value, "RAZ::Tree",
                                    Key("RAZ::Tree"));
const ObjectClass Tree::Node::kObjectType(&Accordion::kObjectType, &RunTimeTypeIndex<Tree::Node>::value,
                                          "RAZ::Tree::Node", Key("RAZ::Tree::Node"));

namespace
{
using Node = Tree::Node;
constexpr Key kAccordionOpen{"AccordionOpen"}, kAccordionClose{"AccordionClose"};
constexpr int kSelectedPriority = 3000;
// Modifier bits outside these three are masked off, so a key held with only those still counts as
// unmodified.
constexpr u8 kCommandModifiers = System::kModifierShift | System::kModifierOption | System::kModifierCommand;

// Gives null for a child that is not a node, so a walk over siblings ends there.
Node* AsNode(Core::Object* object)
{
    if (!object) return nullptr;
    RAZ::Object& o = static_cast<RAZ::Object&>(*object);
    return o.Is<Node>() ? static_cast<Node*>(&o) : nullptr;
}

// An object counts as inside itself. The parent chain ends at the shared null instance, not at a
// null pointer.
bool Inside(const RAZ::Object& object, const RAZ::Object& ancestor)
{
    for (const RAZ::Object* o = &object; o != Strova::Detail::NullInstance<RAZ::Object>::instance; o = &o->GetParent())
        if (o == &ancestor) return true;
    return false;
}

// Emits for the listed nodes from the last to the first, reading the list again after each
// emit: handlers may deselect or delete nodes, and a deleted node has left the list.
// Nodes that outlive their tree (held elsewhere) stop speaking to it.
void Orphan(Node& node)
{
    // With no tree, the destructor skips Forget, and Select, Deselect and Reveal return early.
    node.tree = nullptr;
    for (Node* child = node.GetFirst(); child; child = child->GetNext()) Orphan(*child);
}

// The index drops on each round even if the step removes nothing, so a refusal cannot loop
// forever. Clamping covers larger removals: if the step on index 4 leaves three entries, the next
// one is index 2.
template <class F> void WalkBackwards(Array<Node*>& list, F&& step)
{
    for (u32 i = list.GetSize(); i > 0;)
    {
        i = std::min(i, list.GetSize());
        if (i == 0) break;
        step(*list[--i]);
    }
}
} // namespace

// Only the root is made this way. Its null parent is what ends the climb in FindNext and keeps the
// root out of FindPrev.
Node::Node(Tree& owner) : Accordion(false), tree(&owner), parent(nullptr) { m_class = &kObjectType; }

Node::Node(Node& parentNode) : Accordion(false), tree(parentNode.tree), parent(&parentNode)
{
    m_class = &kObjectType;
    SetAlignment(kPositioningInline, kOrientationNear, kOrientationFit);
    SetParent(*parentNode.body);
    // The style is taken once, at creation. A parent that has lost its tree has none to give.
    if (tree) SetStyle(*tree->nodeStyle);
}

Node::~Node()
{
    // The selection does not own its nodes, so a destroyed node would leave a dangling pointer
    // there.
    if (tree) tree->Forget(*this);
}

Node& Node::AddNode() { return *new (*Strova::Detail::kStandardAllocator) Node(*this); }

void Node::Clear() { body->Core::Object::Clear(); }

bool Node::Selected() const { return header->CheckState(RAZ::Object::kSelected); }

// Returns whether the node ends up selected. With add false the others are deselected first; a
// node already selected returns at once and leaves the others as they are.
bool Node::Select(bool add)
{
    if (Selected()) return true;
    if (!tree) return false;
    // The handler may delete this node or clear its tree pointer, so the node is held and the tree
    // is kept in a local.
    Reference<RAZ::Object> keep(this);
    Tree& owner = *tree;
    bool allow = true;
    NodeSelectMsg::Emit(owner, *this, allow);
    if (!allow) return false;
    // The handler may have selected this node itself. Taking it out first prevents a double entry,
    // spares it from DeselectAll and lets the push make it the current one.
    owner.Forget(*this);
    if (!add) owner.DeselectAll();
    header->SetState(RAZ::Object::kSelected, kSelectedPriority);
    owner.selection.Push(this);
    return true;
}

void Node::Deselect()
{
    if (!Selected() || !tree) return;
    Reference<RAZ::Object> keep(this);
    bool allow = true;
    NodeDeselectMsg::Emit(*tree, *this, allow);
    if (!allow) return;
    header->ClearState(RAZ::Object::kSelected);
    tree->Forget(*this);
}

void Node::Open(bool animate, bool reveal)
{
    Reference<RAZ::Object> keep(this);
    // Must come before opening, because OnMessage turns down the opening of a node that is not
    // selected.
    Select(false);
    Accordion::Open(animate, reveal);
}

bool Node::OnMessage(RAZ::Object& source, Msg& message)
{
    // Messages from nested nodes pass through here too; only the node's own open and close are
    // judged.
    if (&source != this) return Accordion::OnMessage(source, message);
    const bool opening = message.key == kAccordionOpen;
    if (!opening && message.key != kAccordionClose) return Accordion::OnMessage(source, message);
    // The first click on an unselected node only selects it: the open or close is refused, and a
    // second click carries it out.
    if (!Selected() || !tree)
    {
        AllowEvent(message, false);
        Select(false);
        return true;
    }
    // Starts as true, so an owner that does not answer permits the change.
    bool allow = true;
    if (opening)
        NodeOpenMsg::Emit(*tree, *this, allow);
    else
        NodeCloseMsg::Emit(*tree, *this, allow);
    AllowEvent(message, allow);
    return true;
}

void Node::Reveal(bool)
{
    if (!tree) return;
    Tree& owner = *tree;
    const float top = Detail::PositionIn(*this, *owner.root->body).y;
    // Brings the layout up to date first, since the measured heights below may be stale after an
    // opening.
    Detail::UpdateNow(*this);
    const float h = layoutData.measured.height;
    Detail::UpdateNow(*header);
    const float m = header->layoutData.measured.height;
    const ViewPort::View& view = owner.GetView();
    const float offset = view.GetOffset().y, extent = view.GetViewRange().height, total = view.GetMaxRange().height;
    float target = offset;
    if (!(top > offset && top + h < offset + extent))
    {
        // Leaves a header's height m as margin. With offset 100, extent 200 and m 20, a node at 60
        // scrolls to 40. One at 350 with height 80 scrolls to 350 + 20 - 200 + 80 = 250, so its
        // end at 430 sits 20 above the view's end at 450. A node taller than extent - m gets its
        // top at the top of the view.
        target = top <= offset ? top - m : top + m - extent + std::min(extent - m, h);
        target = std::min(std::max(0.0f, target), total - extent);
    }
    ViewPort::kScrollTo[1](owner, target);
}

Node* Node::GetFirst() const { return AsNode(body->GetFirstChild()); }
Node* Node::GetLast() const { return AsNode(body->GetLastChild()); }
Node* Node::GetNext() const { return AsNode(GetNextSibling()); }
Node* Node::GetPrev() const { return AsNode(GetPreviousSibling()); }

// Walks in display order: into an open node's first child, else to the next sibling, else to the
// nearest ancestor's next sibling. Returns null after the last node, and callers wrap on that.
Node* Tree::Private::FindNext(Node& node)
{
    if (node.IsOpen())
        if (Node* first = node.GetFirst()) return first;
    for (Node* n = &node; n->parent; n = n->parent)
        if (Node* next = n->GetNext()) return next;
    return nullptr;
}

Node* Tree::Private::FindPrev(Node& node)
{
    if (Node* previous = node.GetPrev()) return previous;
    // A first child leads to its parent. For a first top-level node the parent is the root, which
    // has no parent itself, so the result is null and the root is not offered.
    return node.parent && node.parent->parent ? node.parent : nullptr;
}

Tree::Tree() : ViewPort(false, false, true), nodeStyle(Strova::Detail::NullInstance<Style>::instance)
{
    m_class = &kObjectType;
    root = new (*Strova::Detail::kStandardAllocator) Node(*this);
    // Selected before it is opened, for the same reason as in Node::Open. The root therefore
    // begins as the current node, and the key handling has to test for it.
    root->Select(false);
    root->Accordion::Open(false, true);
    // Only the body becomes the content, so the root's header is not part of the view.
    SetContent(*root->body);
}

Tree::~Tree()
{
    SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
    selection.Clear();
    // Must run before the children are cleared: nodes held elsewhere survive, and their
    // destructors would otherwise call into a tree that is gone.
    Orphan(*root);
    root->body->Core::Object::Clear();
    root = nullptr;
    selection.Clear();
}

void Tree::Forget(Node& node)
{
    for (u32 i = selection.GetSize(); i-- > 0;)
        if (selection[i] == &node) selection.Remove(i);
}

void Tree::DeselectAll()
{
    WalkBackwards(selection, [](Node& n) { n.Deselect(); });
    selection.Clear();
}

void Tree::Clear()
{
    // Asked before clearing, because the focused node may no longer exist afterwards. The focus
    // then moves to the tree, so keys still arrive.
    const bool focused = Inside(Core::desktop->GetFocus(), *this);
    root->body->Core::Object::Clear();
    if (focused) Core::desktop->SetFocus(*this);
}

void Tree::SelectNone() { DeselectAll(); }

// Goes down through last children whether or not they are open, and gives null for a tree without
// nodes.
Node* Tree::DeepestLast() const
{
    Node* node = root->GetLast();
    while (node)
    {
        Node* last = node->GetLast();
        if (!last) break;
        node = last;
    }
    return node;
}

void Tree::SelectDeepestLast()
{
    if (Node* last = DeepestLast()) last->Select(false);
}

void Tree::SelectFirst()
{
    DeselectAll();
    for (Node* candidate = root->GetFirst(); candidate;)
    {
        Reference<RAZ::Object> keep(candidate);
        // Stops at the first node that accepts. A node its handler has unlinked has no neighbours
        // to go on from, so the walk ends there too; the Reference keeps it alive for that test.
        if (candidate->Select(false) || !candidate->IsLinked()) return;
        candidate = Private::FindNext(*candidate);
    }
}

void Tree::SelectLast()
{
    DeselectAll();
    SelectDeepestLast();
}

void Tree::SelectNext()
{
    if (selection.Empty())
        SelectFirst();
    else
        Step(&Private::FindNext, &Tree::SelectFirst);
    RevealCurrent();
}

void Tree::SelectPrev()
{
    if (selection.Empty())
    {
        selection.Clear();
        SelectDeepestLast();
    }
    else
        Step(&Private::FindPrev, &Tree::SelectLast);
    RevealCurrent();
}

// Needs a non-empty selection. The next node is found before DeselectAll, which empties the list
// it starts from.
void Tree::Step(Node* (*find)(Node&), void (Tree::*wrap)())
{
    Node* candidate = find(*selection.GetLast());
    if (!candidate)
    {
        (this->*wrap)();
        return;
    }
    Reference<RAZ::Object> keep(candidate);
    DeselectAll();
    // A refused candidate hands on to the next one; past the end the selection wraps.
    while (candidate->IsLinked() && !candidate->Select(false))
    {
        candidate = find(*candidate);
        if (!candidate)
        {
            (this->*wrap)();
            return;
        }
        // Replaced only after find has used the old candidate, which this Reference kept alive
        // until now.
        keep = candidate;
    }
}

void Tree::RevealCurrent()
{
    if (!selection.Empty()) selection.GetLast()->Reveal(false);
}

void Tree::OnSetStyle(const Style& style)
{
    ViewPort::OnSetStyle(style);
    // Nodes created from now on take this style; existing ones are not restyled here.
    nodeStyle = Detail::ChildStyle(style, Key("item"));
}

bool Tree::OnMessage(RAZ::Object& source, Msg& message)
{
    const System::KeyCode code = IsKey(message, Keys::kKeyDown);
    if (code == 0) return ViewPort::OnMessage(source, message);
    const u8 modifiers = ReadArgument<Flags<u8>>(message, Keys::kModifiers, Flags<u8>()).value & kCommandModifiers;
    Node* current = selection.Empty() ? nullptr : selection.GetLast();
    // The handlers called below may delete the current node while it is still in use.
    Reference<RAZ::Object> keep(current);
    if (modifiers == 0)
    {
        switch (code)
        {
        case System::kKeyReturn:
            // The root's body is the whole content: closing it would empty the view.
            if (current && current != root.Get())
            {
                if (current->IsOpen())
                    current->Close(true);
                else
                    current->Accordion::Open(true, true);
            }
            return true;
        case System::kKeyBackspace:
        case System::kKeyDelete:
            // Removes nothing itself but asks the owner once for each selected node. A handler may
            // delete the node straight away, which WalkBackwards allows for.
            WalkBackwards(selection, [this](Node& n) { NodeRequestRemove::Emit(*this, n); });
            return true;
        case System::kKeyUp: SelectPrev(); return true;
        case System::kKeyDown: SelectNext(); return true;
        case System::kKeyLeft:
            if (!current || current == root.Get()) return true;
            if (current->IsOpen())
                current->Close(true);
            else
            {
                Node* parent = current->parent;
                // Deselecting runs handlers that may delete the parent or detach it from the tree,
                // hence the Reference here and the tree test below.
                Reference<RAZ::Object> keepParent(parent);
                DeselectAll();
                if (parent && parent != root.Get() && parent->tree) parent->Select(false);
            }
            return true;
        case System::kKeyRight:
            if (current)
            {
                current->Select(false);
                current->Accordion::Open(true, true);
            }
            return true;
        default: break;
        }
    }
    else if (modifiers == System::kModifierOption && (code == System::kKeyUp || code == System::kKeyDown))
    {
        const bool after = code == System::kKeyDown;
        // Moves nothing itself. With A above B, Option and Down on A asks the owner with node A,
        // source B and after true. At the end of the siblings nothing is sent, yet the key still
        // counts as handled.
        if (Node* sibling = current ? (after ? current->GetNext() : current->GetPrev()) : nullptr)
            NodeRequestInsert::Emit(*this, *current, *sibling, after);
        return true;
    }
    return ViewPort::OnMessage(source, message);
}
} // namespace Strova::RAZ
