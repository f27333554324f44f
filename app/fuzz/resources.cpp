// The "Resources" entry of an instance's state, as a host hands it back.
#include "app/instance_private.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Tessaline::Instance::Resources table =
        Tessaline::Instance::Private::DecodeResources(ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    // Every entry holds at least its own header: a table never claims more than the bytes.
    u64 total = 0;
    for (const auto& entry : table)
        total += 10 + u64(entry.key.GetSize()) * 2 + entry.value->GetValue().GetSize();
    if (total > size) std::abort();
    return 0;
}
