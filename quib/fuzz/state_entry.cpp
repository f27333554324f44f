// The last-session entry of the settings file: the state and the device setup after it.
#include "quib/instance.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    File::PropertySet state;
    Quib::Instance::DeviceSetup setup;
    Quib::Instance::ReadStateEntry(state, ArrayViewOfType<const u8>(data, static_cast<u32>(size)), setup);
    u64 sum = setup.device.GetSize();
    for (const auto& names : setup.enabled)
        for (const Array<wchar_t>& name : names)
            sum += name.GetSize();
    return sum == 1 ? 1 : 0;
}
