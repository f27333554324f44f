/*
 * Checks that an AssignmentManager follows its instance's state and stops reacting to the clock
 * once released.
 */
#include "engine/assignment_manager.h"
#include "quib/tests/library_fixture.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace EngineTest;
using Tessaline::Engine::AssignmentManager;

namespace
{
class ManagerOfAnInstance : public QuibTest::LibraryFixture
{
};
} // namespace

TEST_F(ManagerOfAnInstance, FollowsTheInstanceStateAndTheClock)
{
    // Declared outside the block so that it outlives the instance and the patch that report to it.
    RecordingHost host;
    {
        Strova::Reference<QuibTest::TestInstance> instance(new (Heap()) QuibTest::TestInstance(host));
        Patch patch;
        Probe& root = patch.Add();
        // The network's own root yields no manager; a module added to the patch does.
        EXPECT_TRUE(AssignmentManager::Create(*instance, patch.network->GetRoot().GetOwnAccess(), 128).IsNull());

        Strova::Reference<AssignmentManager, false> manager = AssignmentManager::Create(*instance, root.GetOwnAccess(), 128);
        ASSERT_FALSE(manager.IsNull());
        EXPECT_EQ(manager->GetNumParameter(), 128u);
        const Strova::u32 changes = manager->GetChangeCounter();
        instance->GetState().Reset();
        // Compared with the earlier count, since creation may already have moved it: one reset
        // adds exactly two.
        EXPECT_EQ(manager->GetChangeCounter(), changes + 2);

        // The first tick re-resolves and tells the host; none follows once it is gone.
        EXPECT_EQ(host.changes, 0);
        Tick();
        EXPECT_GE(host.changes, 1);
        manager = nullptr;
        // The count is taken after the release, so the three ticks below must add nothing to it.
        const int seen = host.changes;
        Tick(3);
        EXPECT_EQ(host.changes, seen);
    }
}
