#include "strova/core/list.h"
#include "strova/core/reference.h"
#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

using namespace Strova;

namespace
{
using Owning = ListPolicy<true, true>;
using Plain = ListPolicy<false, true>;

// Appends its name to a shared log when it dies.
template <class Policy> struct Element : Item<Element<Policy>, Policy>
{
    Element(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~Element() override { m_log.push_back(m_name); }
    std::vector<std::string>& m_log;
    std::string m_name;
};
using Owned = Element<Owning>;
using Loose = Element<Plain>;

template <class L> std::string Order(const L& list)
{
    std::string order;
    for (const auto& item : list)
        order += item.m_name;
    // The backward links must tell the same story.
    std::string back;
    for (auto* item = list.GetLast(); item; item = item->GetPrev())
        back.insert(back.begin(), item->m_name.begin(), item->m_name.end());
    EXPECT_EQ(order, back);
    return order;
}

struct OwningList : ::testing::Test
{
    Owned& Make(const char* name) { return *new (heap) Owned(log, name); }
    void Fill(List<Owned, Owning>& list, const char* names)
    {
        for (const char* n = names; *n; ++n)
            list.Append(Make(std::string(1, *n).c_str()));
    }
    Owned& At(List<Owned, Owning>& list, u32 index)
    {
        Owned* item = list.GetFirst();
        while (index--)
            item = item->GetNext();
        return *item;
    }

    Testing::CountingAllocator heap;
    std::vector<std::string> log;
};

struct Tree : Node<Tree>
{
    Tree(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~Tree() override { m_log.push_back(m_name); }
    std::vector<std::string>& m_log;
    std::string m_name;
};
} // namespace

TEST_F(OwningList, SetIndexMovesWithinTheList)
{
    struct Case
    {
        u32 from, to;
        const char* order;
    } cases[] = {{2, 0, "cabd"}, {0, 3, "bcda"}, {1, 9, "acdb"},
                 {1, 1, "abcd"}, {3, 1, "adbc"}, {0, 0, "abcd"}};
    for (const Case& c : cases)
    {
        List<Owned, Owning> list;
        Fill(list, "abcd");
        Owned& moved = At(list, c.from);
        moved.SetIndex(c.to);
        EXPECT_EQ(Order(list), c.order) << c.from << " to " << c.to;
        EXPECT_EQ(list.GetCount(), 4u);
        EXPECT_EQ(moved.GetRetainCount(), 1u);
    }
    EXPECT_EQ(log.size(), 24u);

    List<Owned, Owning> single;
    Fill(single, "x");
    single.GetFirst()->SetIndex(5);
    EXPECT_EQ(Order(single), "x");
    Owned& loose = Make("y");
    Reference<Owned> hold(loose);
    loose.SetIndex(0);
    EXPECT_EQ(loose.GetList(), nullptr);
}

TEST_F(OwningList, AppendMovesBetweenListsAndToTheEnd)
{
    List<Owned, Owning> a, b;
    Fill(a, "abc");
    Owned* head = a.GetFirst();
    ASSERT_NE(head, nullptr);
    Owned& first = *head;
    b.Append(first);
    EXPECT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(Order(a), "bc");
    EXPECT_EQ(first.GetList(), &b);
    EXPECT_EQ(first.GetRetainCount(), 1u);

    Owned* second = a.GetFirst();
    ASSERT_NE(second, nullptr);
    Owned& b_item = *second;
    a.Append(b_item);
    EXPECT_EQ(Order(a), "cb");
    EXPECT_EQ(a.GetCount(), 2u);
    EXPECT_EQ(b_item.GetRetainCount(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(OwningList, PrependMovesToTheFrontAndKeepsOneHold)
{
    List<Owned, Owning> a, b;
    Fill(a, "abc");
    Owned& last = *a.GetLast();
    a.Prepend(last);
    EXPECT_EQ(Order(a), "cab");
    EXPECT_EQ(last.GetRetainCount(), 1u);
    b.Prepend(last);
    b.Prepend(*a.GetLast());
    EXPECT_EQ(Order(a), "a");
    EXPECT_EQ(Order(b), "bc");
    EXPECT_EQ(b.GetCount(), 2u);
    EXPECT_EQ(last.GetRetainCount(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(OwningList, DestroyingAListReleasesLastFirst)
{
    Reference<Owned> kept;
    {
        List<Owned, Owning> list;
        Fill(list, "abcd");
        kept = &At(list, 1);
        EXPECT_EQ(kept->GetRetainCount(), 2u);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"d", "c", "a"}));
    EXPECT_EQ(kept->GetList(), nullptr);
    EXPECT_EQ(kept->GetPrev(), nullptr);
    EXPECT_EQ(kept->GetNext(), nullptr);
    EXPECT_EQ(kept->GetRetainCount(), 1u);
}

TEST(List, NonRetainingListLeavesItemsAliveAndDyingItemsUnlink)
{
    std::vector<std::string> log;
    Loose a(log, "a"), c(log, "c");
    {
        List<Loose, Plain> list;
        list.Append(a);
        {
            Loose b(log, "b");
            list.Append(b);
            list.Append(c);
            EXPECT_EQ(Order(list), "abc");
        }
        EXPECT_EQ(Order(list), "ac");
        EXPECT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(a.GetNext(), &c);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    EXPECT_EQ(a.GetList(), nullptr);
    EXPECT_EQ(c.GetPrev(), nullptr);

    // A list that keeps only its last pointer.
    struct Bare : Item<Bare, ListPolicy<false, false>>
    {
    };
    Bare x, y, z;
    List<Bare, ListPolicy<false, false>> bare;
    bare.Append(x);
    bare.Append(y);
    bare.Append(z);
    y.Leave();
    EXPECT_EQ(bare.GetLast(), &z);
    EXPECT_EQ(z.GetPrev(), &x);
    z.Leave();
    EXPECT_EQ(bare.GetLast(), &x);
    static_assert(sizeof(bare) == sizeof(void*));
}

TEST(Node, DestroyingANodeReleasesItsSubtreeAndLeavesItsParent)
{
    Testing::CountingAllocator heap;
    std::vector<std::string> log;
    auto make = [&](const char* name, Tree* parent)
    {
        Tree* t = new (heap) Tree(log, name);
        if (parent) parent->Append(*t);
        return t;
    };
    Reference<Tree> root(make("root", nullptr));
    Tree* a = make("a", root.Get());
    make("a1", a);
    make("a2", a);
    Tree* b = make("b", root.Get());
    Reference<Tree> survivor(make("b1", b));
    make("c", root.Get());

    b->Leave(); // the parent held the only reference
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    EXPECT_EQ(root->GetCount(), 2u);
    EXPECT_EQ(survivor->GetList(), nullptr);

    log.clear();
    root = nullptr;
    // Each body runs before its children go.
    EXPECT_EQ(log, (std::vector<std::string>{"root", "c", "a", "a2", "a1"}));
    EXPECT_EQ(heap.GetLive(), 1u);
}

TEST(Node, BranchIteratorWalksDescendantsInPreOrder)
{
    std::vector<std::string> log;
    Tree root(log, "root"), a(log, "a"), a1(log, "a1"), a2(log, "a2"), b(log, "b"), b1(log, "b1"),
        b1x(log, "b1x");
    // Stack objects are never freed by a release.
    root.Append(a);
    a.Append(a1);
    a.Append(a2);
    root.Append(b);
    b.Append(b1);
    b1.Append(b1x);
    std::string visited;
    for (NodeBranchIterator<Tree> it(root); it; ++it)
        visited += it->m_name + " ";
    EXPECT_EQ(visited, "a a1 a2 b b1 b1x ");

    NodeBranchIterator<Tree> leaf(b1x);
    EXPECT_TRUE(leaf.IsDone());

    // A chain deeper than the initial stack: one entry per level, grown once.
    std::list<Tree> chain;
    Tree top(log, "top");
    Tree* parent = &top;
    for (int i = 0; i < 10; ++i)
    {
        parent->Append(chain.emplace_back(log, std::to_string(i)));
        parent = &chain.back();
    }
    std::vector<u32> depths;
    visited.clear();
    NodeBranchIterator<Tree> deep(top);
    EXPECT_EQ(deep.GetStackCapacity(), 8u);
    for (; deep; ++deep)
    {
        visited += deep->m_name;
        depths.push_back(deep.GetDepth());
    }
    EXPECT_EQ(visited, "0123456789");
    EXPECT_EQ(depths, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(deep.GetStackCapacity(), 22u);
}
