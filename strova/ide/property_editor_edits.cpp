/*
 * Edits the document tree through the editor's adapter and puts earlier states back. An edit opens
 * a Transaction, which encodes the whole tree at its start and again at its end, and appends both
 * states as one record; undo and redo decode one of them into the root. Children are rearranged by
 * fetching the list, changing it and handing it back through SetChildren. Insert, AddChild and
 * Copy open no Transaction and leave that to their caller.
 */
#include "strova/core/object_of.h"
#include "strova/file/property_set.h"
#include "strova/glx/enter_exit.h"
#include "strova/ide/property_editor_impl.h"

namespace Strova::IDE::Detail
{
namespace
{
using Dynamic = Data::Dynamic;
using Impl = PropertyEditorImpl;
using Bytes = ObjectOf<Array<u8>>;

// Where n is among the children; the count when it is not.
u32 IndexOf(const Impl::Children& children, const Dynamic& n)
{
    for (u32 i = 0; i < children.GetSize(); ++i)
        if (children[i].Get() == &n) return i;
    return children.GetSize();
}

// A child is attached by AddChild before it is filled; one the adapter cannot make is skipped with
// its subtree.
void Copy(Impl& editor, Dynamic& source, Dynamic& copy, u32 depth)
{
    const Impl::Interface& adapter = editor.GetAdapter();
    for (const Impl::Interface::Attribute& a : adapter.GetAttributes(source))
        adapter.SetAttribute(copy, a.Get<0>(), a.Get<1>().GetView(), a.Get<2>().GetView());
    // Bounds the recursion. The node first passed in has depth 0; one at depth 256 still gets
    // children, one at 257 only its attributes.
    if (depth > 256) return;
    for (const Reference<Dynamic>& child : adapter.GetChildren(source))
        if (Dynamic* made = Impl::AddChild(editor, copy)) Copy(editor, *child, *made, depth + 1);
}

// The size goes first so that Restore can step over a state it does not want. States of 10 and 12
// bytes give 10, ten bytes, 12, twelve bytes.
void WriteState(Array<u8>& record, const Array<u8>& state)
{
    Data::Encoder encoder(record);
    encoder.Append(state.GetSize());
    encoder.Append(state.GetData(), state.GetSize());
}

// The first length-prefixed block of the record, or the second.
void Restore(Impl& editor, Data::Decoder& record, bool second)
{
    if (second) record.Skip(record.Read<u32>());
    const u32 size = record.Read<u32>();
    const u8* bytes = record.Take(size);
    if (record.HasFailed()) return;
    Data::Decoder state(bytes, size);
    Dynamic& root = editor.GetData();
    editor.GetAdapter().Decode(root, state);
    // A root that is no property set tells nobody it changed.
    editor.Update();
}
} // namespace

Impl::ModificationScope::ModificationScope(Impl& owner)
    : editor(owner), adapter(owner.GetAdapter()), root(&owner.GetData())
{
}

Impl::ModificationScope::~ModificationScope()
{
    root = nullptr;
    editor.Update();
}

// Must be opened before the first change, or that change is in both states and an undo cannot take
// it back.
Impl::Transaction::Transaction(Impl& editor) : scope(editor)
{
    Data::Encoder encoder(before);
    scope.adapter.Encode(*scope.root, encoder);
}

// Runs on early returns too. As a member, scope is destroyed after this body, so the record is
// appended before Update is called.
Impl::Transaction::~Transaction()
{
    Data::Encoder encoder(after);
    scope.adapter.Encode(*scope.root, encoder);
    Array<u8> record;
    WriteState(record, before);
    WriteState(record, after);
    scope.editor.Append(std::move(record));
}

void Impl::OnUndo(Data::Decoder& record) { Restore(*this, record, false); }
void Impl::OnRedo(Data::Decoder& record) { Restore(*this, record, true); }

Data::Dynamic* Impl::GetNext(Impl& editor, Dynamic& node)
{
    Dynamic* parent = editor.GetParent(node);
    if (!parent) return nullptr;
    const Children children = editor.GetAdapter().GetChildren(*parent);
    const u32 at = IndexOf(children, node);
    return at + 1 < children.GetSize() ? children[at + 1].Get() : nullptr;
}

Data::Dynamic* Impl::GetPrev(Impl& editor, Dynamic& node)
{
    Dynamic* parent = editor.GetParent(node);
    if (!parent) return nullptr;
    const Children children = editor.GetAdapter().GetChildren(*parent);
    const u32 at = IndexOf(children, node);
    // The first test keeps the u32 subtraction from wrapping for the first child; the second turns
    // away a node that was not found.
    return at > 0 && at < children.GetSize() ? children[at - 1].Get() : nullptr;
}

void Impl::Insert(Impl& editor, Dynamic& node, Dynamic& target, bool after)
{
    Dynamic* parent = editor.GetParent(node);
    if (!parent) return;
    Children children = editor.GetAdapter().GetChildren(*parent);
    const u32 at = IndexOf(children, node);
    if (at == children.GetSize()) return;
    Reference<Dynamic> moved(children[at]);
    children.Remove(at);
    // Searched after the removal, so the index already allows for the gap. Moving A after C in A B
    // C D leaves B C D, finds C at 1 and inserts at 2: B C A D. A target equal to the node is no
    // longer found, and nothing changes.
    const u32 j = IndexOf(children, target);
    if (j == children.GetSize()) return;
    children.Insert(after ? j + 1 : j, std::move(moved));
    editor.GetAdapter().SetChildren(*parent, std::move(children));
}

void Impl::RemoveNode(Impl& editor, Dynamic& node)
{
    if (!editor.nodeEditing) return;
    Dynamic* parent = editor.GetParent(node);
    if (!parent) return;
    // Declared before the transaction, so both nodes outlive its end, even once SetChildren has
    // dropped the removed one.
    Reference<Dynamic> keepParent(parent), keep(&node);
    Transaction transaction(editor);
    // The focus moves while the node is still among its siblings, since its neighbours could not
    // be found afterwards. An only child passes it to the parent.
    Dynamic* next = GetNext(editor, node);
    if (!next) next = GetPrev(editor, node);
    editor.FocusNode(next ? *next : *parent);
    Children children = editor.GetAdapter().GetChildren(*parent);
    const u32 at = IndexOf(children, node);
    if (at < children.GetSize()) children.Remove(at);
    editor.GetAdapter().SetChildren(*parent, std::move(children));
}

void Impl::Move(Impl& editor, Dynamic& node, bool bottom)
{
    if (!editor.nodeEditing || !editor.GetParent(node)) return;
    Transaction transaction(editor);
    Dynamic* end = nullptr;
    for (Dynamic* step = bottom ? GetNext(editor, node) : GetPrev(editor, node); step;
         step = bottom ? GetNext(editor, *step) : GetPrev(editor, *step))
        end = step;
    // Sending B to the bottom of A B C D walks to C, then D, and gives A C D B. A node already at
    // that end leaves end null and the order unchanged.
    if (end) Insert(editor, node, *end, bottom);
}

Data::Dynamic* Impl::AddChild(Impl& editor, Dynamic& parent)
{
    Dynamic* made = editor.GetAdapter().CreateNode();
    if (!made) return nullptr;
    Reference<Dynamic> keep(made);
    Children children = editor.GetAdapter().GetChildren(parent);
    children.Push(keep);
    editor.GetAdapter().SetChildren(parent, std::move(children));
    return made;
}

void Impl::DuplicateNode(Impl& editor, Dynamic& node)
{
    Transaction transaction(editor);
    Dynamic* parent = editor.GetParent(node);
    if (!parent) return;
    Dynamic* copy = AddChild(editor, *parent);
    if (!copy) return;
    Reference<Dynamic> keep(copy);
    Insert(editor, *copy, node, true);
    // The copy is a sibling of the node, not below it, so the walk over the source does not meet
    // the nodes being made.
    Copy(editor, node, *copy, 0);
}

void Impl::CopyNode(Impl& editor, Dynamic& node)
{
    if (!node.Is<File::PropertySet>()) return;
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    static_cast<File::PropertySet&>(node).Encode(encoder);
    Data::Detail::Setter<Array<u8>>::Store(editor, kCopyKey, bytes);
}

bool Impl::HasClipboard() const
{
    Strova::Object* found = nullptr;
    OnQueryObject(Address(Bytes::GetTypeIndex(), kCopyKey), found);
    return found != nullptr;
}

void Impl::PasteNode(Impl& editor, Dynamic& node)
{
    Strova::Object* found = nullptr;
    editor.OnQueryObject(Address(Bytes::GetTypeIndex(), kCopyKey), found);
    if (!found || !node.Is<File::PropertySet>()) return;
    const Array<u8> bytes = static_cast<Bytes*>(found)->GetValue();
    if (bytes.Empty()) return;
    // A step of its own, so that an undo takes back the paste and nothing before it.
    Transaction transaction(editor);
    Data::Decoder decoder(bytes.GetView());
    static_cast<File::PropertySet&>(node).Decode(decoder);
    // Called inside the transaction, so anything it changes in the tree belongs to the state a
    // redo brings back.
    editor.GetAdapter().Prepare(editor.GetData());
}

void Impl::RemoveSelectedProperties(Impl& editor)
{
    if (!editor.propertyEditing) return;
    Transaction transaction(editor);
    RAZ::List& list = editor.values->GetContent();
    RAZ::AbstractList::Selection selection;
    list.OnGetSelection(selection);
    // The selection's indexes refer to the rows as they stand now; this array keeps them matched
    // while rows leave the list.
    Array<RAZ::Object*> rows;
    for (RAZ::Core::Object* c = list.GetFirstChild(); c; c = c->GetNextSibling())
        rows.Push(static_cast<RAZ::Object*>(c));
    for (u32 i = selection.GetSize(); i-- > 0;)
    {
        const u32 index = selection.GetKey(i);
        if (index >= rows.GetSize()) continue;
        RAZ::Object& row = *rows[index];
        Reference<RAZ::Object> keep(&row);
        editor.GetAdapter().RemoveAttribute(editor.GetFocus(), Attribute::GetType(row), Attribute::GetKey(row));
        RAZ::SkipEnter(row, 3);
        RAZ::Exit(row, true);
    }
}
} // namespace Strova::IDE::Detail
