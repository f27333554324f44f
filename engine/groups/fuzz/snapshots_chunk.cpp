// Reads outside bytes as a snapshots body of any version and layout (the first byte picks
// the version: 3, or an older one with its layout word), then applies every snapshot read
// to the group: no read outside the input, and the body writes and reads back alike.
#include "component_body.h"
#include "engine/groups/snapshots.h"
#include "fuzz_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<GroupFuzz::World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GroupFuzz::World& world = Testing::Once<GroupFuzz::World>();
    using Tessaline::Engine::Group;
    using Tessaline::Engine::Snapshots;
    if (size < 1) return 0;
    Strova::Reference<Group, false> group = world.NewGroup();
    group->Attach(world.network->GetRoot().GetOwnAccess());
    auto* snapshots = static_cast<Snapshots*>(group->EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    GroupFuzz::DecodeBody(*snapshots, data[0] & 3, Strova::ArrayViewOfType<const Strova::u8>(data + 1, Strova::u32(size - 1)));
    const auto list = snapshots->Get();
    for (Strova::u32 i = 0; i < list.GetSize() && i < 4; ++i)
    {
        const Snapshots::Snapshot copy = list[i];
        Snapshots::Recall(copy, *group);
        (void)Snapshots::ExtractChunk(copy);
    }

    Strova::Reference<Group, false> other = world.NewGroup();
    auto* again = static_cast<Snapshots*>(other->EnableComponent2(Snapshots::kClassID, Strova::Key("")));
    GroupFuzz::CheckRoundTrip(*snapshots, *again, 3);
    group->Detach(world.network->GetRoot().GetOwnAccess());
    return 0;
}
