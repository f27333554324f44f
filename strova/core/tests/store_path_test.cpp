/*
 * Checks that StorePath lists child positions from the node upwards to the root, and what it gives
 * for the root itself and for nodes that do not lie under that root.
 */
#include "strova/core/store_path.h"

#include <gtest/gtest.h>

namespace
{
using namespace Strova;

class Tree : public Node<Tree>
{
};

Tree& AddChild(Tree& parent)
{
    Tree* child = new (*Strova::Detail::kStandardAllocator) Tree();
    parent.GetChildren().Append(*child);
    return *child;
}

TEST(StorePath, ListsPositionsFromTheNodeUp)
{
    Tree root;
    Tree* children[4];
    for (Tree*& child : children)
        child = &AddChild(root);
    AddChild(*children[3]);
    Tree& grandchild = AddChild(*children[3]);

    EXPECT_EQ(StorePath(root, root).GetSize(), 0u);
    Array<u16> direct = StorePath(root, *children[2]);
    ASSERT_EQ(direct.GetSize(), 1u);
    EXPECT_EQ(direct[0], 2);
    // The grandchild is the second child of the fourth child, so its own position 1 comes first
    // and its parent's position 3 follows.
    Array<u16> deep = StorePath(root, grandchild);
    ASSERT_EQ(deep.GetSize(), 2u);
    EXPECT_EQ(deep[0], 1);
    EXPECT_EQ(deep[1], 3);
    // A node outside any tree has no path; one under another root stops at its top.
    Tree alone;
    EXPECT_EQ(StorePath(root, alone).GetSize(), 0u);
    Tree other;
    Tree& stranger = AddChild(other);
    Array<u16> foreign = StorePath(root, stranger);
    ASSERT_EQ(foreign.GetSize(), 1u);
    EXPECT_EQ(foreign[0], 0);
}
} // namespace
