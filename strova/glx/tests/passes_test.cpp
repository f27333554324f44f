/*
 * Checks which steps a pass over a small tree runs after an object in it is marked. A test marks
 * the leaf, brings the root up to date and then looks at the desktop's counters, the log of the
 * fake tables, or the dirty and changed bits. The counters, the log and the layout hook are shared
 * by all tests, so the fixture resets them and a test that makes two passes clears what the first
 * one left.
 */
#include "strova/glx/tests/raz_fixture.h"

#include <array>

namespace RazTest
{
namespace
{
using namespace Strova::RAZ::Core;
using Counts = std::array<u32, 4>; // update, set-layout, measure, align

// The order here must match the one given at Counts, as the expected values in the tests are
// written by position.
Counts Counters()
{
    return {Desktop::st_onupdatecount, Desktop::st_onsetlayoutcount, Desktop::st_onaccommodatecount,
            Desktop::st_onaligncount};
}
void ZeroCounters()
{
    Desktop::st_onupdatecount = Desktop::st_onsetlayoutcount = 0;
    Desktop::st_onaccommodatecount = Desktop::st_onaligncount = 0;
}

class Counting : public RAZ::Object
{
public:
    void OnUpdate() override
    {
        // Counted before the hook runs, so a nested call made from inside the hook would show in
        // the number too.
        ++updates;
        if (onUpdate) onUpdate();
    }
    int updates = 0;
    std::function<void()> onUpdate;
};

struct PassTest : RazFixture
{
    // root > mid > leaf, all brought up to date and their changed bits cleared.
    void SetUp() override
    {
        RazFixture::SetUp();
        root = new (*Strova::Detail::kStandardAllocator) Counting();
        mid = new (*Strova::Detail::kStandardAllocator) Counting();
        leaf = new (*Strova::Detail::kStandardAllocator) Counting();
        mid->SetParent(*root);
        leaf->SetParent(*mid);
        // New objects come with work of their own to do. This pass uses it up, so that the counts
        // in a test belong to the test's own mark.
        Core::Object::BringUpToDate(*root);
        for (Core::Object* o : {(Core::Object*)root.Get(), (Core::Object*)mid.Get(), (Core::Object*)leaf.Get()})
            o->renderFlags = 0;
        ZeroCounters();
        Testing::FakeRazTables::Log().clear();
    }
    void TearDown() override
    {
        // The hook may hold a pointer to this test, so it is emptied before the objects go.
        Testing::FakeRazTables::OnLayout() = {};
        leaf = nullptr;
        mid = nullptr;
        root = nullptr;
        RazFixture::TearDown();
    }
    Reference<Counting> root, mid, leaf;
};

// One way of marking the leaf and what the pass must then do. There is no field for the middle
// object, because its changed bit is expected in every case.
struct PassCase
{
    const char* name;
    std::function<void(PassTest&)> mark;
    Counts counts;
    bool leafChanged;
    bool rootChanged;
};

TEST_F(PassTest, EachMarkRunsExactlyItsSteps)
{
    // The cases run on one tree and their order matters: a rebuild without the parent stops the
    // leaf's later measures from reaching its ancestors, and the rebuild with the parent turns
    // that on again. "leaf measure" expects 3 measures and would get 1 if it came straight after
    // the former.
    const PassCase cases[] = {
        {"redraw", [](PassTest& t) { t.leaf->Redraw(); }, {0, 0, 0, 0}, true, true},
        {"update", [](PassTest& t) { t.leaf->Update(); }, {1, 0, 0, 0}, false, true},
        {"rebuild without the parent", [](PassTest& t) { t.leaf->RebuildLayout(false); }, {0, 1, 1, 1}, true, true},
        // The measure reaches both ancestors, which measure and align too.
        {"rebuild with the parent", [](PassTest& t) { t.leaf->RebuildLayout(true); }, {0, 1, 3, 3}, true, true},
        {"leaf measure", [](PassTest& t) { t.leaf->Accommodate(); }, {0, 0, 3, 3}, true, true},
        {"realign", [](PassTest& t) { t.leaf->Realign(); }, {0, 0, 0, 3}, true, true},
    };
    for (const PassCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZeroCounters();
        root->renderFlags = mid->renderFlags = leaf->renderFlags = 0;
        c.mark(*this);
        Core::Object::BringUpToDate(*root);
        EXPECT_EQ(Counters(), c.counts);
        // The three are joined with "or", so the result is 0 only if no object has a bit left.
        EXPECT_EQ(leaf->dirty | mid->dirty | root->dirty, 0u);
        EXPECT_EQ((leaf->renderFlags & kRenderChanged) != 0, c.leafChanged);
        EXPECT_EQ((root->renderFlags & kRenderChanged) != 0, c.rootChanged);
        EXPECT_EQ(mid->renderFlags & kRenderChanged, kRenderChanged);
    }
}

TEST_F(PassTest, TheRebuildStepsRunInOrderOnTheMarkedObjectOnly)
{
    leaf->RebuildLayout(false);
    Core::Object::BringUpToDate(*root);
    const auto& log = Testing::FakeRazTables::Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].table, "renderer");
    EXPECT_EQ(log[1].table, "accommodate");
    EXPECT_EQ(log[2].table, "align");
    // The ancestors are passed through on the way down but must not be laid out themselves.
    for (const auto& call : log)
        EXPECT_EQ(call.object, leaf.Get());
    EXPECT_EQ(log[1].index, 0x30u) << "the new widget's layout byte";
    EXPECT_EQ(leaf->updates, 0);
}

TEST_F(PassTest, WithPropagationClearedTheParentOnlyDescends)
{
    leaf->RebuildLayout(false);
    Core::Object::BringUpToDate(*root);
    ZeroCounters();
    Testing::FakeRazTables::Log().clear();
    leaf->Accommodate();
    // Compared as a whole and not by one bit: the parent may know that something below it needs
    // work, but must have no measure or align of its own.
    EXPECT_EQ(mid->dirty, kDirtyChild);
    Core::Object::BringUpToDate(*root);
    // One measure and one align, where a leaf that still reaches its ancestors causes three of
    // each.
    EXPECT_EQ(Counters(), (Counts{0, 0, 1, 1}));
    for (const auto& call : Testing::FakeRazTables::Log())
        EXPECT_EQ(call.object, leaf.Get());
}

TEST_F(PassTest, AnUpdateMadeByTheObjectsOwnLayoutIsDropped)
{
    leaf->Accommodate();
    Testing::FakeRazTables::OnLayout() = [this](RAZ::Object& o)
    {
        // The hook is called for any object being laid out, so it picks out the leaf, which then
        // marks itself in the middle of its own layout.
        if (&o == leaf.Get()) o.Update();
    };
    Core::Object::BringUpToDate(*root);
    Testing::FakeRazTables::OnLayout() = {};
    EXPECT_EQ(leaf->dirty, 0u);
    // A second pass without the hook: had the mark survived anywhere in the tree, OnUpdate would
    // run now.
    Core::Object::BringUpToDate(*root);
    EXPECT_EQ(leaf->updates, 0);
}

// An OnUpdate that brings an ancestor up to date must not run again inside itself: the
// children's index leaves out their busy bits.
TEST_F(PassTest, AnUpdateThatRefreshesItsAncestorDoesNotRunAgainInsideItself)
{
    int depth = 0, deepest = 0;
    leaf->onUpdate = [&]
    {
        ++depth;
        deepest = std::max(deepest, depth);
        // Marks the root so that the inner pass has real work to do, which is the one update
        // expected of the root.
        root->Update();
        Core::Object::BringUpToDate(*root);
        --depth;
    };
    leaf->Update();
    Core::Object::BringUpToDate(*root);
    // The leaf is still in its OnUpdate when the inner pass comes by. If that pass entered it
    // again, the depth would reach 2 and the hook would go on calling itself.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(leaf->updates, 1);
    EXPECT_EQ(root->updates, 1);
}
} // namespace
} // namespace RazTest
