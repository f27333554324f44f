// The stored user properties and the identity lists from outside: what decodes must pack and
// decode back to the same bytes.
#include "app/ui/modules/user_properties_store.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;
namespace Store = Tessaline::UserPropertiesStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20) return 0;
    const ArrayViewOfType<const u8> bytes(data, static_cast<u32>(size));

    const Store::Entries entries = Store::Unpack(bytes);
    const Array<u8> packed = Store::Pack(entries);
    const Array<u8> repacked = Store::Pack(Store::Unpack(packed.GetView()));
    if (!(repacked == packed.GetView())) __builtin_trap();

    const Array<Tessaline::PluginID> ids = Store::UnpackIDs(bytes);
    if (ids.GetSize() != size / 8) __builtin_trap();
    const Array<u8> idBytes = Store::PackIDs(ids.GetView());
    if (!(idBytes == ArrayViewOfType<const u8>(data, static_cast<u32>(size / 8 * 8)))) __builtin_trap();
    return 0;
}
