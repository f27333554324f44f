// Reads outside bytes as a processor module chunk of versions 1 to 4 (the first byte picks
// it): no read outside the input, and the processor's chunk then writes and reads back alike.
#include "fuzz_world.h"
#include "testing/fuzz_set_up.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    const Strova::u32 version = 1 + data[0] % 4;
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data + 1, static_cast<Strova::u32>(size - 1));
    Strova::Reference<GroupFuzz::Fx, false> fx(new (GroupFuzz::Heap()) GroupFuzz::Fx(*world.network));
    Strova::Data::Decoder decoder(bytes);
    Strova::Array<wchar_t> error;
    fx->OnDecodeChunk(version, decoder, false, error);

    Strova::Array<Strova::u8> chunk;
    Strova::Data::Encoder encoder(chunk);
    if (fx->OnEncodeChunk(encoder) != 4) std::abort();
    Strova::Reference<GroupFuzz::Fx, false> copy(new (GroupFuzz::Heap()) GroupFuzz::Fx(*world.network));
    Strova::Data::Decoder reread(chunk.GetView());
    copy->OnDecodeChunk(4, reread, false, error);
    Strova::Array<Strova::u8> again;
    Strova::Data::Encoder encoder2(again);
    copy->OnEncodeChunk(encoder2);
    if (reread.HasFailed() || again.GetView() != chunk.GetView()) std::abort();
    return 0;
}
