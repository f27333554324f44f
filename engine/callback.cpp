/*
 * Keeps two process-wide tables that higher layers replace: the dispatcher behind Callback and the
 * patch library's functions. Until something is installed, Callback answers with an empty array
 * and the library falls back on functions that query the module itself. Each install returns the
 * former value, so a caller can put it back. Nothing here locks, which is why installing belongs
 * to start-up.
 */
#include "engine/callback.h"

#include "zove/module.h"

namespace Tessaline
{
namespace
{
Dispatcher g_dispatcher = nullptr;
} // namespace

Strova::Array<Strova::u8> Callback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8> arguments)
{
    return g_dispatcher ? g_dispatcher(key, arguments) : Strova::Array<Strova::u8>();
}

Dispatcher InstallDispatcher(Dispatcher dispatcher)
{
    Dispatcher old = g_dispatcher;
    g_dispatcher = dispatcher;
    return old;
}

namespace Engine
{
namespace
{
Strova::u64 ChunkHashOf(Zove::Module& module)
{
    // Stays 0 when the module doesn't answer the query.
    Strova::u64 hash = 0;
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::u64>::value, Strova::Key("ChunkHash")), &hash);
    return hash;
}

Strova::ArrayViewOfType<const char> ModuleTypeOf(Zove::Module& module)
{
    Strova::ArrayViewOfType<const char> type;
    module.OnGetProperty2(
        Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value, Strova::Key("ModuleType")),
        &type);
    return type;
}

// The result is never null: stored bytes are decoded first, and the module's own answer is then
// written over them.
Strova::Reference<Strova::Data::Dynamic> MetaDataOf(Zove::Module& module)
{
    Strova::Reference<Strova::Data::Dynamic> metadata;
    Strova::Object* stored = nullptr;
    module.GetMetaData().OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key("metadata")),
                                       stored);
    // The kind is checked before the static_cast, since the query hands back a plain Object.
    if (stored && stored->IsKindOf(Strova::File::ByteArray::kObjectType))
        metadata = Nimbrel::DecodeMetaData(static_cast<Strova::File::ByteArray*>(stored)->GetValue().GetView());
    // Nothing stored or nothing decoded: the query below still needs an object to fill.
    if (metadata.IsNull()) metadata = new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic();
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Strova::Key()),
                          metadata.Get());
    return metadata;
}

Strova::Array<wchar_t> NoPath(Nimbrel::Database&, const Nimbrel::ConstRecord&, Strova::Key) { return {}; }

PatchLibrary g_library = DefaultPatchLibrary();
} // namespace

// The values follow PatchLibrary's field order; the empty braces are nameSpace.
PatchLibrary DefaultPatchLibrary() { return {&ChunkHashOf, &ModuleTypeOf, &MetaDataOf, &NoPath, {}, Strova::Key("content")}; }

const PatchLibrary& GetPatchLibrary() { return g_library; }

PatchLibrary InstallPatchLibrary(const PatchLibrary& library)
{
    PatchLibrary old = g_library;
    g_library = library;
    return old;
}
} // namespace Engine
} // namespace Tessaline
