// Reads outside bytes as the registry file's two partitions: neither reader may read past the
// partition, and what was read writes back and reads again the same.
#include "engine/plugins/registry_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Tessaline::Engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Strova::ArrayViewOfType<const Strova::u8> bytes(data, Strova::u32(size));
    PluginRegistry::Records records;
    PluginRegistryImpl::DecodeIndex(bytes, records);
    PluginRegistry::Records again;
    PluginRegistryImpl::DecodeIndex(PluginRegistryImpl::EncodeIndex(records).GetView(), again);
    if (again.GetSize() != records.GetSize()) std::abort();

    Paths failed;
    PluginRegistryImpl::DecodeFailed(bytes, failed);
    Paths back;
    PluginRegistryImpl::DecodeFailed(PluginRegistryImpl::EncodeFailed(failed).GetView(), back);
    if (back.GetSize() != failed.GetSize()) std::abort();
    return 0;
}
