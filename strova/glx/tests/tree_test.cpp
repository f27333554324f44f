/*
 * Checks the object tree: sibling order, ownership by the child list, dirty marks climbing to the
 * parents, z-ordered children and refused moves. Dirty bits build up as objects are attached and
 * changed, so tests that compare them exactly call Clean first. Changes() is a running counter and
 * is compared with a value taken just before the step. Destruction order is seen through Named
 * objects, which write their names to a shared list.
 */
#include "strova/glx/tests/raz_fixture.h"
#include "testing/captured_channel.h"

#include <functional>
#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;

// The list outlives a single test, so a test has to clear it before the step it wants to observe.
std::vector<std::string>& Gone()
{
    static std::vector<std::string> gone;
    return gone;
}

class Named : public RAZ::Object
{
public:
    explicit Named(std::string n) : name(std::move(n)) {}
    ~Named() override { Gone().push_back(name); }
    std::string name;
};

void Clean(Core::Object& o)
{
    // Writes the bits directly instead of going through the marking calls, and covers the object
    // and its whole branch but not its parents.
    o.dirty = 0;
    for (Core::Object* c = o.firstChild; c; c = c->nextSibling)
        Clean(*c);
}

using TreeTest = RazFixture;

TEST_F(TreeTest, ChildrenKeepCallOrderAndInsertionsLandAtTheEnds)
{
    auto p = Make(), a = Make(), b = Make(), c = Make(), d = Make();
    a->SetParent(*p);
    b->SetParent(*p);
    EXPECT_EQ(p->GetNumChildren(), 2u);
    EXPECT_EQ(p->GetFirstChild(), a.Get());
    EXPECT_EQ(p->GetLastChild(), b.Get());
    EXPECT_EQ(a->GetRetainCount(), 2u) << "the test and the child list";

    c->InsertBefore(*a);
    d->InsertAfter(*b);
    EXPECT_EQ(p->GetFirstChild(), c.Get());
    EXPECT_EQ(p->GetLastChild(), d.Get());
    EXPECT_EQ(p->GetNumChildren(), 4u);
    EXPECT_EQ(c->GetNextSibling(), a.Get());
    EXPECT_EQ(d->GetPreviousSibling(), b.Get());
}

TEST_F(TreeTest, SetParentToTheCurrentParentMovesLastAndMarksMeasureUpTheChain)
{
    auto root = Make(), p = Make(), a = Make(), b = Make();
    p->SetParent(*root);
    a->SetParent(*p);
    b->SetParent(*p);
    Clean(*root);
    const u32 before = a->GetRetainCount();
    // The move takes the object out of the list and puts it back at the end, with no reference
    // gained or lost on the way.
    a->SetParent(*p);
    EXPECT_EQ(p->GetLastChild(), a.Get());
    EXPECT_EQ(p->GetFirstChild(), b.Get());
    EXPECT_EQ(a->GetRetainCount(), before);
    EXPECT_EQ(a->dirty, kDirtyMeasure);
    EXPECT_EQ(p->dirty, kDirtyMeasure | kDirtyChild);
    EXPECT_EQ(root->dirty, kDirtyMeasure | kDirtyChild);
}

TEST_F(TreeTest, ClearDetachesTheLastChildFirst)
{
    auto p = Make();
    for (const char* n : {"one", "two", "three"})
    {
        // The local reference ends with each pass, so the child list is the sole owner and Clear
        // destroys the objects.
        Reference<RAZ::Object> c(new (*Strova::Detail::kStandardAllocator) Named(n));
        c->SetParent(*p);
    }
    Gone().clear();
    p->Clear();
    EXPECT_EQ(Gone(), (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(p->GetNumChildren(), 0u);
    EXPECT_EQ(p->GetFirstChild(), nullptr);
}

TEST_F(TreeTest, MarksClimbAsThePropagationMasksAllow)
{
    auto root = Make(), p = Make(), a = Make();
    p->SetParent(*root);
    a->SetParent(*p);

    a->RebuildLayout(false);
    // RebuildLayout leaves marks of its own, so the cleaning has to come after it.
    Clean(*root);
    a->Accommodate();
    EXPECT_EQ(a->dirty, kDirtyMeasure);
    EXPECT_EQ(p->dirty, kDirtyChild) << "the cleared mask keeps measure on the object";

    Clean(*root);
    a->SetPosition(Point(3, 4));
    EXPECT_EQ(a->dirty, 0u) << "a move redraws the parent, not the object";
    EXPECT_EQ(p->dirty, kDirtyRedraw);
    EXPECT_EQ(root->dirty, kDirtyRedraw | kDirtyChild);

    Clean(*root);
    const u32 count = Changes();
    // The position is the one already set, so only the size differs. That realigns the object and,
    // unlike the move above, marks the object itself.
    a->SetRect(Rect(3, 4, 10, 20));
    EXPECT_EQ(a->dirty, kDirtyRealign);
    EXPECT_EQ(Changes(), count + 1) << "one mark for a new size at the same place";
    a->SetRect(Rect(3, 4, 10, 20));
    EXPECT_EQ(Changes(), count + 1) << "the same rectangle changes nothing";
}

TEST_F(TreeTest, EveryMarkCountsOneChange)
{
    auto p = Make(), a = Make();
    a->SetParent(*p);
    // Each entry sets a value the object does not have yet, since setting an equal one may count
    // nothing. The bits are not cleaned in between, so a mark counts even when its bit is already
    // set.
    const std::vector<std::function<void()>> marks = {
        [&] { a->Update(); },
        [&] { a->Accommodate(); },
        [&] { a->Realign(); },
        [&] { a->Redraw(); },
        [&] { a->RebuildLayout(true); },
        [&] { a->RebuildLayout(false); },
        [&] { a->SetSize(Size(5, 6)); },
        [&] { a->SetScale(Scale(2, 2)); },
        [&] { a->SetPosition(Point(1, 1)); },
        [&] { a->EnableClip(true); },
    };
    for (std::size_t i = 0; i < marks.size(); ++i)
    {
        const u32 count = Changes();
        marks[i]();
        EXPECT_EQ(Changes(), count + 1) << "mark " << i;
    }
}

TEST_F(TreeTest, EnableOnClockOutsideAWindowOnlySetsTheOption)
{
    auto a = Make();
    a->EnableOnClock(true);
    EXPECT_EQ(a->options, kOptionClock);
    // With no window there is nothing to clock the object, so the option is stored and the
    // desktop's set stays empty.
    EXPECT_EQ(GetDesktop().clockSet.GetSize(), 0u);
}

TEST_F(TreeTest, ZIndexedChildrenOrderTheirParents)
{
    // Declared before the objects so that it is destroyed after them; they hold a plain pointer to
    // it.
    Core::Renderer renderer;
    auto p = Make(), q = Make(), a = Make();
    a->SetParent(*p);
    a->SetRenderer(renderer, 3);
    EXPECT_TRUE(p->renderFlags & kRenderZOrdered);
    EXPECT_EQ(a->options & kOptionZIndex, kOptionZIndex);
    a->SetRenderer(renderer, 0);
    // Index 0 means unordered: the last ordered child to leave takes the parent's flag with it.
    EXPECT_FALSE(p->renderFlags & kRenderZOrdered);

    auto b = Make();
    b->SetParent(*p);
    b->SetRenderer(renderer, 2);
    a->SetRenderer(renderer, 3);
    // A move carries the z-index along: the object leaves P's set, enters Q's and keeps its
    // renderer.
    a->SetParent(*q);
    EXPECT_TRUE(p->renderFlags & kRenderZOrdered) << "b keeps P ordered";
    EXPECT_EQ(GetZIndexSet(*p).GetSize(), 1u);
    EXPECT_TRUE(q->renderFlags & kRenderZOrdered);
    EXPECT_GE(GetZIndexSet(*q).Search(a.Get()), 0);
    EXPECT_EQ(a->renderer, &renderer);
    a->Detach();
    b->Detach();
}

TEST_F(TreeTest, ReleasingDataDetachesEveryChildAndDropsTheRenderer)
{
    Core::Renderer renderer;
    auto p = Make(), a = Make(), b = Make();
    a->SetParent(*p);
    b->SetParent(*p);
    p->SetRenderer(renderer, 0);
    EXPECT_FALSE(p->OnReleaseData(nullptr));
    EXPECT_EQ(p->GetNumChildren(), 0u);
    // A detached object's parent is the null object, not a null pointer, so parent chains can be
    // followed without a check.
    EXPECT_EQ(&a->GetParent(), &Null());
    EXPECT_EQ(p->GetSize(), 0u) << "the property store is empty";
    EXPECT_EQ(p->renderer, &lib->nullRenderer);
}

// A move into the object's own branch would leave the branch without a way to the null
// object: it is refused and the tree stays as it was.
TEST_F(TreeTest, AMoveIntoTheOwnBranchIsRefused)
{
    auto root = Make(), a = Make(), child = Make(), grandchild = Make();
    a->SetParent(*root);
    child->SetParent(*a);
    grandchild->SetParent(*child);
    Testing::CapturedChannel captured(RAZ::log);
    // The four refused moves are under a descendant, under itself, before its own child, which
    // would also make it its own parent, and next to itself. Each writes one log message.
    a->SetParent(*grandchild);
    a->SetParent(*a);
    a->InsertBefore(*child);
    a->InsertAfter(*a);
    EXPECT_EQ(captured.Get().size(), 4u);
    EXPECT_EQ(&a->GetParent(), root.Get());
    EXPECT_EQ(root->GetNumChildren(), 1u);
    EXPECT_EQ(&child->GetParent(), a.Get());
    EXPECT_EQ(grandchild->GetNumChildren(), 0u);
}
} // namespace
} // namespace RazTest
