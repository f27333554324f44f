#pragma once
#include "strova/core/array.h"
#include "strova/glx/form.h"
#include "strova/glx/message.h"
#include "strova/glx/viewport.h"

namespace Strova::RAZ
{
// A scrolling tree of accordions: each node's body holds its child nodes. The tree keeps the
// selected nodes in the order they were selected (the last is the current one) and asks its
// owner before every selection, deselection, opening and closing. Main thread only.
class Tree : public ViewPort
{
public:
    class Node : public Accordion
    {
    public:
        static const ObjectClass kObjectType;

        explicit Node(Tree& owner);
        explicit Node(Node& parentNode);
        ~Node() override;

        bool OnMessage(RAZ::Object& source, Msg& message) override;

        Node& AddNode();
        void Clear();
        bool Select(bool add);
        void Deselect();
        bool Selected() const;
        void Open(bool animate, bool reveal);
        void Reveal(bool unused);

        Node* GetFirst() const;
        Node* GetLast() const;
        Node* GetNext() const;
        Node* GetPrev() const;
        Node* GetParent() const { return parent; }
        Tree& GetTree() const { return *tree; }

        Tree* tree;
        Node* parent;
    };

    struct Private
    {
        static Node* FindNext(Node& node);
        static Node* FindPrev(Node& node);
    };

    static const ObjectClass kObjectType;

    Tree();
    ~Tree() override;

    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnSetStyle(const Style& style) override;

    Node& GetRoot() const { return *root; }
    void Clear();
    void SelectNone();
    void SelectFirst();
    void SelectLast();
    void SelectPrev();
    void SelectNext();
    const Array<Node*>& GetSelection() const { return selection; }

    Reference<Node> root;
    const Style* nodeStyle;
    Array<Node*> selection;

private:
    friend class Node;
    void Forget(Node& node);
    // Deselects the listed nodes from the last to the first and empties the list.
    void DeselectAll();
    Node* DeepestLast() const;
    void SelectDeepestLast();
    // Moves the selection from the current node by find, or wraps when there is none.
    void Step(Node* (*find)(Node&), void (Tree::*wrap)());
    void RevealCurrent();
};

inline constexpr Key kNodeKey{"node"}, kAllowKey{"allow"}, kSourceKey{"source"}, kAfterKey{"after"};
using NodeSelectMsg = MsgType<Key("NodeSelect").value, Tree::Node&, kNodeKey.value, bool&, kAllowKey.value>;
using NodeDeselectMsg = MsgType<Key("NodeDeselect").value, Tree::Node&, kNodeKey.value, bool&, kAllowKey.value>;
using NodeOpenMsg = MsgType<Key("NodeOpen").value, Tree::Node&, kNodeKey.value, bool&, kAllowKey.value>;
using NodeCloseMsg = MsgType<Key("NodeClose").value, Tree::Node&, kNodeKey.value, bool&, kAllowKey.value>;
using NodeRequestInsert = MsgType<Key("NodeRequestInsert").value, Tree::Node&, kNodeKey.value, Tree::Node&,
                                  kSourceKey.value, bool, kAfterKey.value>;
using NodeRequestRemove = MsgType<Key("NodeRequestRemove").value, Tree::Node&, kNodeKey.value>;
} // namespace Strova::RAZ
