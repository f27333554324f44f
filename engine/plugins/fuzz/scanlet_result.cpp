// Reads outside bytes as a Scanlet result file, as the scanner does: records one after
// another until the bytes end or one fails or stalls; each read record gives its display line.
#include "engine/plugins/plugin_record.h"
#include "engine/plugins/registry_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Tessaline::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data, Strova::u32(size));
    PluginRegistryImpl::Scanner::HoldsRecord(bytes);
    Strova::Data::Decoder decoder(bytes);
    Strova::u32 count = 0;
    while (!decoder.IsAtEnd())
    {
        Strova::Data::Dynamic record;
        if (!PluginRecord::Decode(decoder, record)) break;
        MakeInfoString(record);
        if (++count > size) std::abort(); // every record moves the reader on
    }
    return 0;
}
