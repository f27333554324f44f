// Reads outside bytes as a group component body (the first byte picks version 1 or 0) and as
// an older group module chunk. Neither may read outside the input; a group read from a body
// writes a body that reads back to the same bytes.
#include "fuzz_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
Strova::Array<Strova::u8> Body(const Tessaline::Engine::Group& group)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    group.GetComponent().Encode(encoder);
    return bytes;
}

Tessaline::Engine::Group& NewGroup(GroupFuzz::World& world)
{
    auto* group = new (GroupFuzz::Heap()) Tessaline::Engine::Group(*world.network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
    group->Attach(world.network->GetRoot().GetOwnAccess());
    return *group;
}
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<GroupFuzz::World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GroupFuzz::World& world = Testing::Once<GroupFuzz::World>();
    if (size < 1) return 0;
    const Strova::u8 mode = data[0] % 3;
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data + 1, static_cast<Strova::u32>(size - 1));
    Tessaline::Engine::Group& group = NewGroup(world);
    if (mode == 2)
    {
        Strova::Data::Decoder decoder(bytes);
        Strova::Array<wchar_t> error;
        group.OnDecodeChunk(1, decoder, false, error);
    }
    else
    {
        Strova::Array<Strova::u8> framed;
        Strova::Data::Encoder encoder(framed);
        encoder.Append(bytes.GetSize());
        encoder.Append(Strova::u16(mode == 0 ? 1 : 0));
        encoder.Append(bytes.GetData(), bytes.GetSize());
        Strova::Data::Decoder decoder(framed.GetView());
        group.GetComponent().Decode(decoder, false);
    }
    const Strova::Array<Strova::u8> first = Body(group);
    Tessaline::Engine::Group& copy = NewGroup(world);
    Strova::Data::Decoder reread(first.GetView());
    copy.GetComponent().Decode(reread, false);
    if (reread.HasFailed() || Body(copy).GetView() != first.GetView()) std::abort();
    group.Detach(world.network->GetRoot().GetOwnAccess());
    copy.Detach(world.network->GetRoot().GetOwnAccess());
    return 0;
}
