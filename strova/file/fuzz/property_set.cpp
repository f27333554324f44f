// Binary property sets from outside: whatever decodes must write and read back the same.
#include "strova/data/dynamic.h"
#include "strova/file/property_set.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

// Input that does not decode ends the run quietly; only what decodes has to survive being written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    Reference<Data::Dynamic> target(new (*Detail::kStandardAllocator) Data::Dynamic());
    ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));
    if (!File::ibinary->OnUnpack(bytes, *target, File::ErrorHandler())) return 0;
    Array<u8> packed;
    if (!File::ibinary->OnPack(*target, packed)) __builtin_trap();
    Reference<Data::Dynamic> again(new (*Detail::kStandardAllocator) Data::Dynamic());
    if (!File::ibinary->OnUnpack(packed.GetView(), *again, File::ErrorHandler())) __builtin_trap();
    Array<u8> repacked;
    File::ibinary->OnPack(*again, repacked);
    // The two written forms are compared, not the first with the input, so input that spells the
    // same values in another way is no failure. A value lost or changed by the second reading
    // shows up here.
    if (!(repacked == packed.GetView())) __builtin_trap();
    return 0;
}
