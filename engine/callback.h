#pragma once
#include "engine/global_notification.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "nimbrel/metadata.h"
#include "strova/data/dynamic.h"

namespace Zove
{
class Module;
}

namespace Tessaline
{
// The product dispatcher: a keyed question with argument bytes and an answer in bytes. The
// product installs its answers at start-up; until then every question gets an empty answer.
using Dispatcher = Strova::Array<Strova::u8> (*)(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);

Strova::Array<Strova::u8> Callback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments);
// Returns the dispatcher it replaces. Start-up (or a test) only.
Dispatcher InstallDispatcher(Dispatcher dispatcher);


namespace Engine
{
inline constexpr Strova::Key kCreateComponent{"CreateComponent"};
inline constexpr Strova::u32 kHostParameterCount = 128;

// What the module layer asks of the online patch library, which lies above it and installs
// these at start-up. The defaults answer from the module's own queries; without the library
// there is no namespace and no content path.
struct PatchLibrary
{
    Strova::u64 (*getChunkHash)(Zove::Module& module);
    Strova::ArrayViewOfType<const char> (*getModuleType)(Zove::Module& module);
    // The "metadata" bytes of the module's property set, decoded, then filled in by its
    // answer to the property-object query.
    Strova::Reference<Strova::Data::Dynamic> (*getMetaData)(Zove::Module& module);
    // The local path of a record's content file for a column.
    Strova::Array<wchar_t> (*makeCloudPath)(Nimbrel::Database& database, const Nimbrel::ConstRecord& record, Strova::Key column);
    // The library's domain name in the record database.
    Strova::ArrayViewOfType<const char> nameSpace;
    Strova::Key content{"content"};
};
const PatchLibrary& GetPatchLibrary();
// Returns the table it replaces. Start-up (or a test) only.
PatchLibrary InstallPatchLibrary(const PatchLibrary& library);
PatchLibrary DefaultPatchLibrary();
} // namespace Engine
} // namespace Tessaline
