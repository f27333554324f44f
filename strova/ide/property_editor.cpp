/*
 * Shows a tree of data nodes above the attributes of the focused node, reading both through an
 * adapter for the data's format. SetData binds a root and focuses it; FocusNode moves the
 * listeners to the path from the root down to the node; a notification asks for an update, and
 * OnUpdate brings widgets and rows in line with the data. Widgets don't own data nodes: each
 * refers to its node by a handle whose token lies in the node, so a node's destruction sends the
 * handle back to its fallback.
 */
#include "strova/ide/property_editor.h"

#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/file/property_set.h"
#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/recycler.h"
#include "strova/glx/scenes.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/ide/property_editor_impl.h"
#include "strova/ide/property_editor_value_text.h"
#include "strova/vm/compiler/ide_client.h"

namespace Strova::IDE::Detail
{
namespace
{
using Dynamic = Data::Dynamic;
using Impl = PropertyEditorImpl;
using Node = RAZ::Tree::Node;

u32 DynamicIndex() { return Data::Detail::TypeIndexOf<Dynamic>(); }
Dynamic& NullDynamic() { return *Strova::Detail::NullInstance<Dynamic>::instance; }

// The size test keeps memcmp away from the null pointers that empty views may carry. The match is
// exact, case included.
bool SameName(ArrayViewOfType<const char> a, ArrayViewOfType<const char> b)
{
    return a.size == b.size && (a.size == 0 || std::memcmp(a.data, b.data, a.size) == 0);
}

const RAZ::Style& Child(const RAZ::Style& style, const char* name)
{
    return *RAZ::Detail::ChildStyle(style, Key(std::string_view(name)));
}

Reference<RAZ::Button> MakeButton(const RAZ::Style& style, const wchar_t* text)
{
    Reference<RAZ::Button> button(new (*Strova::Detail::kStandardAllocator)
                                      RAZ::Button(Array<wchar_t>(ArrayViewOfType<const wchar_t>(text, wcslen(text)))));
    button->SetStyle(style);
    RAZ::SetTextClip(*button, 0);
    return button;
}

Reference<RAZ::Object> MakeObject() { return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object()); }

// Along its container's flow a child keeps its own size or shares the free space; across the
// flow it fills the container.
void Fixed(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit); }
void Flexible(RAZ::Object& object) { object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit); }

// Depth-first over the tree widgets.
template <class F> Node* Visit(Node& node, const F& found)
{
    // The node itself is tested before its children, so the first hit in display order wins and
    // the rest of the tree isn't walked.
    if (found(node)) return &node;
    for (Node* child = node.GetFirst(); child; child = child->GetNext())
        if (Node* hit = Visit(*child, found)) return hit;
    return nullptr;
}

// A node that leaves with a fade; it no longer stands for any data.
void Retire(Node& widget)
{
    // The handle goes with its entry and takes its token out of the data node. While the widget
    // fades, NodeOf gives null for it and FindWidget can't return it.
    widget.OnRemoveObject(Address(Data::Detail::TypeIndexOf<Impl::WeakHandle>(), Key()));
    RAZ::Exit(widget, true);
}
} // namespace

// The handle's companion in the target node: the node's destruction reaches the handle.
class Impl::WeakHandle::Token final : public Strova::Object
{
public:
    Token(Dynamic& fallback, WeakHandle& handle) : fallback(&fallback), handle(&handle) {}
    // Runs when the node dies or drops the token. A handle that let go first has set the pointer
    // to null, so nothing is written to it then.
    ~Token() override
    {
        if (handle) handle->m_target = fallback;
    }

    Dynamic* fallback;
    WeakHandle* handle;
};

const ObjectClass PropertyEditor::kObjectType(&RAZ::Split::kObjectType, &RunTimeTypeIndex<PropertyEditor>::value,
                                              "IDE::Detail::PropertyEditor", Key("IDE::Detail::PropertyEditor"));
const ObjectClass Impl::WeakHandle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Impl::WeakHandle>::value,
                                                "IDE::Detail::PropertyEditorImpl::WeakHandle",
                                                Key("IDE::Detail::PropertyEditorImpl::WeakHandle"));

const PropertyEditor::Interface& PropertyEditor::kXML = kXMLInterface;
const PropertyEditor::Interface& PropertyEditor::kPropertySheet = kPropertySheetInterface;
const PropertyEditor::Interface& PropertyEditor::kBinary = kBinaryInterface;

// The size comes from kNumTypes: one entry too many doesn't compile, but one too few only leaves a
// default entry at the end. Add a name here along with a new type.
const Impl::TypeName Impl::kTypeNames[Interface::kNumTypes] = {
    {"U8", L"UInt8"},   {"U16", L"UInt16"}, {"U32", L"UInt32"}, {"U64", L"UInt64"},
    {"F32", L"Float32"}, {"Bin", L"Binary"}, {"K32", L"Key32"},  {"CStr", L"CString"},
};

// Reads the desktop's pool, so the desktop must exist before an editor is made.
Reference<RAZ::StyleSheet, false> AquireStylesheet()
{
    return Reference<RAZ::StyleSheet, false>(&RAZ::Detail::RetrieveStyleSheet(
        RAZ::Core::desktop->pool, ArrayViewOfType<const wchar_t>(L"strova-styles.txt"), 1.0f, Client::GetNull()));
}

PropertyEditor::PropertyEditor() : m_stylesheet(AquireStylesheet()) { m_class = &kObjectType; }
PropertyEditor::~PropertyEditor() = default;

Reference<PropertyEditor> PropertyEditor::Create(bool nodeEditing, bool propertyEditing)
{
    return Reference<PropertyEditor>(new (*Strova::Detail::kStandardAllocator) Impl(nodeEditing, propertyEditing));
}

// Handles.

Impl::WeakHandle::WeakHandle(Key key, Dynamic& fallback) : m_key(key), m_fallback(&fallback), m_target(&fallback)
{
    // No token is stored yet. Until Set is called the handle simply points at the fallback.
    m_class = &kObjectType;
}

Impl::WeakHandle::~WeakHandle()
{
    Strova::Object* token = nullptr;
    m_target->OnQueryObject(Address(Data::Detail::TypeIndexOf<Token>(), m_key), token);
    // Another handle with the same key may have put its own token in this node since; only a token
    // that names this handle is removed.
    if (token && static_cast<Token*>(token)->handle == this)
    {
        // Cleared before the removal, as the token's destructor would otherwise write to a handle
        // that is being destroyed.
        static_cast<Token*>(token)->handle = nullptr;
        m_target->OnRemoveObject(Address(Data::Detail::TypeIndexOf<Token>(), m_key));
    }
}

void Impl::WeakHandle::Set(Dynamic& fallback, Dynamic& target)
{
    // Taken over even when the target stays the same, so a change of adapter can still bring a new
    // fallback.
    m_fallback = &fallback;
    if (&target == m_target) return;
    // The key is part of the address, so handles with different keys can have tokens in one node.
    // Right after SetData the root node carries those of both "Root" and "Focus".
    const Address address(Data::Detail::TypeIndexOf<Token>(), m_key);
    Strova::Object* old = nullptr;
    m_target->OnQueryObject(address, old);
    if (old && static_cast<Token*>(old)->handle == this)
    {
        // Cutting the link first keeps the old token's destructor from resetting the target to the
        // fallback while the handle moves.
        static_cast<Token*>(old)->handle = nullptr;
        m_target->OnRemoveObject(address);
    }
    m_target = &target;
    Reference<Strova::Object> token(new (*Strova::Detail::kStandardAllocator) Token(fallback, *this));
    target.OnStoreObject(address, std::move(token));
    // A node that keeps nothing (the null node) let the token go: the handle stays on it.
    m_target = &target;
}

// Rows.

Impl::Attribute::Attribute(Impl& owner)
    : editor(&owner), key(new (*Strova::Detail::kStandardAllocator) RAZ::Label(Array<wchar_t>(), 0)),
      value(new (*Strova::Detail::kStandardAllocator) RAZ::Label(Array<wchar_t>(), 1))
{
    EnableMouse(false, false);
    EnableAutoFit(false, true, true);
    Fixed(*key);
    key->SetParent(*this);
    Flexible(*value);
    value->EnableAutoFit(false, true, true);
    value->SetParent(*this);
}

void Impl::Attribute::OnSetStyle(const RAZ::Style& style)
{
    key->SetStyle(Child(style, "key"));
    value->SetStyle(Child(style, "value"));
}

using RowRecord = ObjectOf<Tuple<Impl::Type, Array<char>>>;

// Keeps the attribute's type and name with the row, so that code that has only the row can tell
// which attribute it stands for.
void Impl::Attribute::Store(Type type, const Array<char>& name)
{
    Reference<Strova::Object> record(new (*Strova::Detail::kStandardAllocator) RowRecord(Tuple<Type, Array<char>>(type, name)));
    OnStoreObject(Address(RowRecord::GetTypeIndex(), Key()), std::move(record));
}

// The view points into the row's record and is good only until the row is stored again or
// destroyed. A row without a record gives an empty view.
ArrayViewOfType<const char> Impl::Attribute::GetKey(const RAZ::Object& row)
{
    Strova::Object* found = nullptr;
    row.OnQueryObject(Address(RowRecord::GetTypeIndex(), Key()), found);
    return found ? static_cast<RowRecord*>(found)->GetValue().Get<1>().GetView() : ArrayViewOfType<const char>();
}

// A row without a record counts as kCStr, so check GetKey as well where that matters.
Impl::Type Impl::Attribute::GetType(const RAZ::Object& row)
{
    Strova::Object* found = nullptr;
    row.OnQueryObject(Address(RowRecord::GetTypeIndex(), Key()), found);
    return found ? static_cast<RowRecord*>(found)->GetValue().Get<0>() : Interface::kCStr;
}

// Construction.

Impl::PropertyEditorImpl(bool nodes, bool properties)
    : nodeEditing(nodes), propertyEditing(properties), m_adapter(&gNullInterface),
      m_root(new (*Strova::Detail::kStandardAllocator) WeakHandle(Key("Root"), NullDynamic())),
      m_focus(new (*Strova::Detail::kStandardAllocator) WeakHandle(Key("Focus"), NullDynamic())),
      toolbarFiller(MakeObject()), propertyFiller(MakeObject()), toolbar(MakeObject()),
      tree(new (*Strova::Detail::kStandardAllocator) RAZ::Tree()), propertyBar(MakeObject()),
      values(new (*Strova::Detail::kStandardAllocator) RAZ::ScrollerType<RAZ::List>()), pane(MakeObject())
{
    // The styles picked out below belong to this sheet, which m_stylesheet holds for the editor's
    // lifetime.
    const RAZ::Style& sheet = *m_stylesheet;
    editorStyle = &Child(sheet, "PropertyEditor");
    barStyle = &Child(*editorStyle, "Bar");
    nodesStyle = &Child(*editorStyle, "Nodes");
    valuesStyle = &Child(*editorStyle, "Values");
    rowStyle = RAZ::Detail::ChildStyle(*valuesStyle, Key("item"));
    buttonStyle = &Child(*barStyle, "Button");
    menuStyle = &Child(sheet, "Menu");

    SetStyle(*editorStyle);
    toolbar->SetStyle(*barStyle);
    propertyBar->SetStyle(*barStyle);
    tree->SetStyle(*nodesStyle);
    values->SetStyle(*valuesStyle);
    rootButton = MakeButton(*buttonStyle, L"Root");
    addNodeButton = MakeButton(*buttonStyle, L"Add Node");
    addChildButton = MakeButton(*buttonStyle, L"Add Child");
    removeNodeButton = MakeButton(*buttonStyle, L"Remove");
    addButton = MakeButton(*buttonStyle, L"Add");
    removeButton = MakeButton(*buttonStyle, L"Remove");
    RAZ::SetFlag(*tree, RAZ::Detail::kWantsFocusFlag, true);
    RAZ::SetFlag(*values, RAZ::Detail::kWantsFocusFlag, true);
    RAZ::Detail::EnableFocusCycle(*this);
    values->GetContent().SetSelectionMode(RAZ::AbstractList::kModeMulti);

    Fixed(*rootButton);
    rootButton->SetParent(*toolbar);
    Flexible(*toolbarFiller);
    toolbarFiller->SetParent(*toolbar);
    // The filler takes the free width, which moves these buttons to the far end of the bar, away
    // from "Root". Without node editing the buttons still exist but have no parent, so they don't
    // show.
    if (nodeEditing)
    {
        for (RAZ::Button* button : {addNodeButton.Get(), addChildButton.Get(), removeNodeButton.Get()})
        {
            Fixed(*button);
            button->SetParent(*toolbar);
        }
    }
    // As in the toolbar, the filler comes first to push the two buttons to the far end.
    if (propertyEditing)
    {
        Flexible(*propertyFiller);
        propertyFiller->SetParent(*propertyBar);
        Fixed(*addButton);
        addButton->SetParent(*propertyBar);
        Fixed(*removeButton);
        removeButton->SetParent(*propertyBar);
    }
    pane->SetAxis(true, false, false, false);
    RAZ::SetFlag(*pane, Key("resize-y"), true);
    Fixed(*propertyBar);
    propertyBar->SetParent(*pane);
    Flexible(*values);
    values->SetParent(*pane);

    // Top to bottom: the toolbar, the tree, the attribute pane of the split's size.
    SetAxis(true, false, false, false);
    // The starting size of the attribute pane; Decode replaces it when the saved state holds one.
    SetSplitSize(*pane, 192.0f);
    Fixed(*toolbar);
    toolbar->SetParent(*this);
    Flexible(*tree);
    tree->SetParent(*this);
    Fixed(*pane);
    pane->SetParent(*this);
}

Impl::~PropertyEditorImpl()
{
    // Releasing a handle below runs its destructor, which takes its token out of the node it
    // points at. The listeners then go from the last to the first, so no index still to come
    // shifts.
    RAZ::Core::Object::Clear();
    m_focus = nullptr;
    m_root = nullptr;
    for (u32 i = m_listeners.GetSize(); i-- > 0;)
        m_listeners.Remove(i);
}

// Binding and focus.

void Impl::Clear() { SetData(gNullInterface, NullDynamic()); }

void Impl::SetData(const Interface& adapter, Dynamic& root)
{
    // The same root is left as it is, even when the adapter given is another one. To bind it anew,
    // call Clear first.
    if (&root == &m_root->Get()) return;
    // A counted root lives as long as it is bound.
    if (root.IsOnHeap())
    {
        // Stored on the editor in a fixed slot, so the next counted root takes this one's place. A
        // root off the heap isn't held; if it dies, its token sends the handles back to their
        // fallback.
        Reference<Strova::Object> keep(&root);
        OnStoreObject(Address(DynamicIndex(), Key()), std::move(keep));
    }
    // The hold keeps the adapter alive for as long as m_adapter points at it; the two must change
    // together.
    m_adapterHold = Reference<Strova::Object>(const_cast<Interface*>(&adapter));
    m_adapter = &adapter;
    adapter.Prepare(root);
    m_root->Set(adapter.GetNull(), root);
    ModificationScope scope(*this);
    // Opened before it is focused, so that the root's children show from the start.
    Open(root);
    FocusNode(root);
    Associate(tree->GetRoot(), root);
}

// Lists the ancestors from the nearest up to the root, as each level adds itself once the search
// below it has succeeded. For root > A > B, asking for B gives A, then root. The list is empty for
// the root itself and for a node that isn't under it.
Array<Data::Dynamic*> Impl::GetParents(Dynamic& node)
{
    Array<Dynamic*> out;
    struct R
    {
        static bool Call(Impl& editor, Dynamic& at, Dynamic& wanted, Array<Dynamic*>& out, u32 depth)
        {
            // Bounds the recursion. The root is searched at depth 0, and nodes below depth 256
            // aren't searched for children.
            if (depth > 256) return false;
            for (const Reference<Dynamic>& child : editor.GetAdapter().GetChildren(at))
            {
                if (child.Get() == &wanted || Call(editor, *child, wanted, out, depth + 1))
                {
                    out.Push(&at);
                    return true;
                }
            }
            return false;
        }
    };
    Dynamic& root = m_root->Get();
    if (&node != &root) R::Call(*this, root, node, out, 0);
    return out;
}

Data::Dynamic* Impl::GetParent(Dynamic& node)
{
    // The nearest ancestor comes first, so index 0 is the direct parent.
    Array<Dynamic*> parents = GetParents(node);
    return parents.Empty() ? nullptr : parents[0];
}

// Returns false, with no event and no update, when the node has the focus already.
bool Impl::FocusNode(Dynamic& node)
{
    if (&node == &m_focus->Get()) return false;
    // The old listeners belong to the previous path. The new set is one for each ancestor and one
    // for the node: three for B in root > A > B. A change on any level of the path is then heard.
    for (u32 i = m_listeners.GetSize(); i-- > 0;)
        m_listeners.Remove(i);
    const Interface::Callback callback = [this](Interface::Notification n) { OnNotification(n); };
    for (Dynamic* ancestor : GetParents(node))
    {
        m_listeners.Push(m_adapter->CreateListener(*ancestor, callback));
        // Closed ancestors get no child widgets made for them, so the whole path is opened to let
        // the node appear.
        Open(*ancestor);
    }
    m_listeners.Push(m_adapter->CreateListener(node, callback));
    // The handle moves before Update and before the event, so whoever reacts to either finds the
    // new focus in place.
    m_focus->Set(m_adapter->GetNull(), node);
    Update();
    Reference<Dynamic> arguments(new (*Strova::Detail::kStandardAllocator) Dynamic());
    Data::Detail::Setter<Dynamic>::Store(*arguments, Key("node"), node);
    RAZ::Event::Emit(*this, Key("SelectNode"), std::move(*arguments));
    return true;
}

bool Impl::SetFocus(Dynamic& node)
{
    if (!FocusNode(node)) return true;
    {
        // Widgets below ancestors that were only just opened don't exist until the update has run,
        // and FindWidget would miss them. The scope ends before the widget is revealed.
        RAZ::Core::Context access;
        RAZ::Detail::UpdateNow(*this);
    }
    if (Node* widget = FindWidget(node)) widget->Reveal(false);
    return true;
}

void Impl::OnNotification(Interface::Notification notification)
{
    // Everything but kEncoding leads to an update, which compares the widgets with the data
    // afresh; the callback needn't know what changed.
    if (notification != Interface::kEncoding) Update();
}

// The open mark lives in the data node, not in the widget, so it survives when the widgets are
// rebuilt. A node without a mark is closed.
void Impl::Open(Dynamic& node) { Data::Detail::Setter<bool>::Store(node, kOpenKey, true); }

void Impl::Close(Dynamic& node) { Data::RemoveObject<ObjectOf<bool>>(node, kOpenKey); }

bool Impl::IsOpen(const Dynamic& node)
{
    Strova::Object* found = nullptr;
    node.OnQueryObject(Address(ObjectOf<bool>::GetTypeIndex(), kOpenKey), found);
    return found && static_cast<ObjectOf<bool>*>(found)->GetValue();
}

// Tree widgets.

void Impl::Associate(RAZ::Object& widget, Dynamic& node)
{
    // These handles share the empty key, so a node has room for one widget's token. Giving the
    // node to another widget drops the earlier token and sends the earlier handle to its fallback.
    Reference<WeakHandle> handle(new (*Strova::Detail::kStandardAllocator) WeakHandle(Key(), m_adapter->GetNull()));
    Reference<Strova::Object> stored(handle.Get());
    widget.OnStoreObject(Address(Data::Detail::TypeIndexOf<WeakHandle>(), Key()), std::move(stored));
    handle->Set(m_adapter->GetNull(), node);
}

Data::Dynamic* Impl::NodeOf(const RAZ::Object& widget) const
{
    Strova::Object* found = nullptr;
    widget.OnQueryObject(Address(Data::Detail::TypeIndexOf<WeakHandle>(), Key()), found);
    if (!found) return nullptr;
    WeakHandle& handle = *static_cast<WeakHandle*>(found);
    // Null means that the widget was never tied to a node, was retired, or that its node has been
    // destroyed.
    return handle.FellBack() ? nullptr : &handle.Get();
}

// Null when the node has no widget, as for one in a branch that hasn't been opened yet.
RAZ::Tree::Node* Impl::FindWidget(Dynamic& node)
{
    return Visit(tree->GetRoot(), [&](Node& widget) { return NodeOf(widget) == &node; });
}

void Impl::SetCaptions(Node& widget, Dynamic& node)
{
    Array<char> type, id;
    bool haveType = false, haveId = false;
    for (const Interface::Attribute& a : m_adapter->GetAttributes(node))
    {
        // Only string attributes serve as captions. The bytes are taken with their stored size, so
        // they need no terminator.
        if (a.Get<0>() != Interface::kCStr) continue;
        const Array<u8>& v = a.Get<2>();
        const ArrayViewOfType<const char> text(reinterpret_cast<const char*>(v.GetData()), v.GetSize());
        // The first match counts and later ones with the same name are passed over. A missing name
        // leaves the text empty, which also wipes a caption from an earlier refresh.
        if (!haveType && SameName(a.Get<1>().GetView(), kType))
        {
            type = text;
            haveType = true;
        }
        else if (!haveId && SameName(a.Get<1>().GetView(), kID))
        {
            id = text;
            haveId = true;
        }
    }
    RAZ::SetText(*widget.header, PropertyEditorText::Widen(type.GetView()), kTypeLabelID);
    RAZ::SetText(*widget.header, PropertyEditorText::Widen(id.GetView()));
}

void Impl::RefreshBranch(Dynamic& node, Node& widget)
{
    // Stays above zero while the selection is dropped and set again, so code that reads it can
    // tell these changes from the developer's own.
    ++refreshDepth;
    tree->SelectNone();
    RefreshNode(m_adapter->GetChildren(node), widget);
    Dynamic& focus = m_focus->Get();
    // Looked up only after the refresh, since the focused node's widget may have been replaced by
    // then.
    if (Node* selected = Visit(tree->GetRoot(), [&](Node& w) { return NodeOf(w) == &focus; })) selected->Select(false);
    --refreshDepth;
}

// Walks children and widgets side by side and keeps what still matches. With widgets A, B and
// children A, B, C, only C is added; with children A alone, B fades out; with children A, X, B,
// the mismatch at X rebuilds the whole level.
void Impl::RefreshNode(const Children& children, Node& widget)
{
    Node* sub = widget.GetFirst();
    for (u32 i = 0; i < children.GetSize(); ++i)
    {
        Dynamic& child = *children[i];
        // Children past the last widget are appended; the widgets before them stay.
        if (!sub)
        {
            AppendNodes(children, i, widget);
            return;
        }
        // A widget whose node was destroyed gives null here, so it counts as a mismatch too.
        if (NodeOf(*sub) != &child)
        {
            PopulateNode(children, widget);
            return;
        }
        SetCaptions(*sub, child);
        const Children grandchildren = m_adapter->GetChildren(child);
        if (!grandchildren.Empty())
        {
            sub->header->ClearState(kLeafState);
            if (IsOpen(child))
            {
                // The children are brought up to date before the node opens. A closed child is
                // left alone, and its widgets catch up when it is opened.
                RefreshNode(grandchildren, *sub);
                sub->Open(RAZ::AnimationScope::st_enabled, false);
            }
            else
            {
                sub->Close(false);
            }
        }
        else
        {
            sub->header->SetState(kLeafState, 0);
            if (sub->IsOpen())
            {
                for (Node* gone = sub->GetFirst(); gone;)
                {
                    // Read before the widget retires, because leaving may unlink it from its
                    // siblings.
                    Node* next = gone->GetNext();
                    Retire(*gone);
                    gone = next;
                }
                sub->Close(true);
            }
            // Drops the open mark as well, so a node that gets children again later starts closed.
            Close(child);
        }
        sub = sub->GetNext();
    }
    // Widgets past the last child have no data left to show and fade out.
    while (sub)
    {
        Node* next = sub->GetNext();
        Retire(*sub);
        sub = next;
    }
}

void Impl::PopulateNode(const Children& children, Node& widget)
{
    // Clears the whole level, including widgets that would still have matched; their new versions
    // find their open state in the data nodes.
    widget.Clear();
    AppendNodes(children, 0, widget);
}

void Impl::AppendNodes(const Children& children, u32 from, Node& widget)
{
    for (u32 i = from; i < children.GetSize(); ++i)
    {
        Dynamic& child = *children[i];
        // The adapter's null node stands for no data and gets no widget.
        if (&child == &m_adapter->GetNull()) continue;
        Node& sub = widget.AddNode();
        ++madeNodeWidgets;
        RAZ::SkipEnter(sub, 3);
        Associate(sub, child);
        SetCaptions(sub, child);
        const Children grandchildren = m_adapter->GetChildren(child);
        if (!grandchildren.Empty())
        {
            if (IsOpen(child))
            {
                // The new widget has no children, so this call goes straight to AppendNodes for
                // the next level. Open branches are built to their full depth this way, while
                // closed ones get no widgets yet.
                RefreshNode(grandchildren, sub);
                sub.Open(false, false);
            }
        }
        else
        {
            sub.header->SetState(kLeafState, 0);
        }
    }
}

void Impl::RebuildRows()
{
    RAZ::List& list = values->GetContent();
    // Hands out the existing row when an identity comes up again, so a row survives a mere change
    // of its value.
    RAZ::Detail::Recycler<Attribute> rows(list);
    for (const Interface::Attribute& a : m_adapter->GetAttributes(m_focus->Get()))
    {
        const Array<char>& name = a.Get<1>();
        // The type fills the upper 32 bits and the name's hash the lower ones: type 2 with hash 5
        // gives 0x200000005. An attribute that changes its type thus gets a new row, even under
        // the same name.
        const u64 identity = (static_cast<u64>(a.Get<0>()) << 32) | Djb2(std::string_view(name.GetData(), name.GetSize()));
        Attribute& row = rows.CreateByID(identity, *this);
        row.SetStyle(*rowStyle);
        row.Store(a.Get<0>(), name);
        RAZ::SetText(*row.key, PropertyEditorText::Widen(name.GetView()));
        RAZ::SetText(*row.value,
                     PropertyEditorText::Widen(PropertyEditorText::ValueToString(a.Get<0>(), a.Get<2>().GetView(), false).GetView()));
        row.SetParent(list);
    }
}

void Impl::OnUpdate()
{
    Dynamic& root = m_root->Get();
    // A focused node that was destroyed or taken out from under the root has no parents, and the
    // focus goes back to the root. This comes first because both the tree's selection and the rows
    // follow the focus.
    if (&m_focus->Get() != &root && GetParents(m_focus->Get()).Empty()) FocusNode(root);
    RefreshBranch(root, tree->GetRoot());
    RebuildRows();
    tree->Accommodate();
}

// Saved state.

void Impl::Encode(Data::Encoder& encoder) const
{
    Reference<File::PropertySet> state(new (*Strova::Detail::kStandardAllocator) File::PropertySet(*File::ibinary));
    const float split = GetSplitSize(*pane);
    // The float's four bytes are stored as they lie in memory and copied back the same way, so the
    // size returns bit for bit.
    Array<u8> bytes(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&split), 4));
    Reference<Strova::Object> entry(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<u8>>(std::move(bytes)));
    state->OnStoreObject(Address(ObjectOf<Array<u8>>::GetTypeIndex(), kSplitKey), std::move(entry));
    state->Encode(encoder);
}

void Impl::Decode(Data::Decoder& decoder)
{
    Reference<File::PropertySet> state(new (*Strova::Detail::kStandardAllocator) File::PropertySet(*File::ibinary));
    state->Decode(decoder);
    Strova::Object* found = nullptr;
    state->OnQueryObject(Address(ObjectOf<Array<u8>>::GetTypeIndex(), kSplitKey), found);
    // Without an entry the pane keeps its present size.
    if (!found) return;
    const Array<u8>& bytes = static_cast<ObjectOf<Array<u8>>*>(found)->GetValue();
    // A shorter entry holds no size.
    if (bytes.GetSize() < 4) return;
    float split;
    // Copied instead of cast, since the bytes needn't be aligned for a float. Bytes after the
    // fourth are ignored.
    std::memcpy(&split, bytes.GetData(), 4);
    SetSplitSize(*pane, split);
}
} // namespace Strova::IDE::Detail
