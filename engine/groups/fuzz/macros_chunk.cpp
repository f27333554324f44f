// Reads outside bytes as a macros body of versions 0 to 3 (the first byte picks it) on a
// group: no read outside the input, and the body writes and reads back alike.
#include "component_body.h"
#include "engine/groups/macros.h"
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
    using Tessaline::Engine::Macros;
    if (size < 1) return 0;
    Strova::Reference<Group, false> group = world.NewGroup();
    auto* macros = static_cast<Macros*>(group->EnableComponent2(Group::kMacros, Strova::Key("")));
    GroupFuzz::DecodeBody(*macros, data[0] & 3, Strova::ArrayViewOfType<const Strova::u8>(data + 1, Strova::u32(size - 1)));
    if (macros->GetNumPage() == 0 || macros->GetNumPage() > Macros::kMaxPages) __builtin_trap();
    macros->OnClock();

    Strova::Reference<Group, false> other = world.NewGroup();
    auto* copy = static_cast<Macros*>(other->EnableComponent2(Group::kMacros, Strova::Key("")));
    GroupFuzz::CheckRoundTrip(*macros, *copy, 2);
    return 0;
}
