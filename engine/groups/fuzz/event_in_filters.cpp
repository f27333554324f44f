// Reads outside bytes as the root's stored input-port records: no read outside the input,
// no more records than the bytes hold, channels 0 to 16, and the records write and read back
// alike.
#include "engine/groups/root.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Tessaline::Engine::Root;
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data, static_cast<Strova::u32>(size));
    const Strova::Array<Root::InputPort> ports = Root::DecodePorts(bytes);
    if (ports.GetSize() > size / 3) std::abort();
    for (const Root::InputPort& port : ports)
        if (port.channel > 16) std::abort();
    const Strova::Array<Strova::u8> stored = Root::EncodePorts(ports);
    const Strova::Array<Root::InputPort> again = Root::DecodePorts(stored.GetView());
    if (again.GetSize() != ports.GetSize()) std::abort();
    for (Strova::u32 i = 0; i < ports.GetSize(); ++i)
        if (again[i].port != ports[i].port || again[i].channel != ports[i].channel) std::abort();
    return 0;
}
