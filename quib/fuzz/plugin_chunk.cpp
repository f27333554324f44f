// Plug-in chunks from a host's project: both versions, read into the instance state.
#include "quib/instance.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    File::PropertySet state;
    Quib::Instance::ReadPluginChunk(state, ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    Array<u8> again;
    Data::Encoder encoder(again);
    state.Encode(encoder);
    return 0;
}
