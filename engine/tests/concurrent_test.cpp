/*
 * Runs a host thread that sets and reads parameter 3 without pause while the main thread assigns,
 * unassigns and publishes tables 300 times. The values read are not compared with anything; what
 * matters is that the reader never touches a table already freed, which would show as a crash or
 * in a memory or thread checker.
 */
#include "engine/assignment_manager.h"
#include "support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace EngineTest;
using Tessaline::Engine::AssignmentManager;
using Tessaline::Engine::ParamAddress;
using Source = AssignmentManager::Source;
using Strova::u32;
using Strova::u8;

TEST(AssignmentsConcurrent, HostReadsWhileTablesArePublished)
{
    Patch patch;
    Probe& root = patch.Add();
    auto* set = new (Heap()) Zove::Param::Component(root.GetOwnAccess(), "ParameterSet");
    auto* storage = new (Heap()) Zove::Param::Allocation(1);
    storage->AddParam(root.GetOwnAccess(), 1, "Level",
                      new (Heap()) Zove::Param::Properties(Zove::Param::WText(L"Level"), 0.0f, 1.0f, 0.0f, 0.0f,
                                                           Zove::kAsReal, 0));
    set->Populate(root.GetOwnAccess(), *storage);
    Strova::File::PropertySet state;
    RecordingHost host;
    Strova::Reference<AssignmentManager, false> manager(new (Heap()) AssignmentManager(host, state, root, 128));
    auto address = ParamAddress::Create(root, *set, 0);

    // Atomic because one thread writes it while the other polls it.
    std::atomic<bool> done{false};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                manager->SetParameterFromHost(3, 0.5f);
                (void)manager->GetParameterValue(3);
            }
        });
    // Every step publishes a new tables object and frees the one before.
    for (int i = 0; i < 300; ++i)
    {
        // Odd steps assign and even ones unassign, so the reader meets index 3 both with and
        // without a parameter behind it.
        if (i % 2)
            manager->Assign(Source(u8(3)), *address);
        else
            manager->Unassign(Source(u8(3)));
        manager->OnClock();
    }
    // Must come before join, which would otherwise wait forever on the reader's loop.
    done = true;
    reader.join();
    EXPECT_LE(manager->GetAssignments(AssignmentManager::kHost).GetSize(), 1u);
}
