/*
 * Implements the placeholder that loads in place of a module whose class is not registered.
 * Decoding keeps the chunk's bytes and version without reading them, and encoding gives both back.
 * An import under another class key first takes over that key, so the module is saved as the class
 * it stands for.
 */
#include "engine/missing_module.h"

#include "strova/core/convert.h"
#include "zove/ext_in.h"
#include "zove/ext_out.h"

#include <cstring>

namespace Tessaline::Engine::Detail
{
const Class kUnknownClass(kVeskClass, L"Unknown", Strova::Key("Unknown"), 0x01000000u, 0x01000000u, Class::WView());

Unknown::Unknown(Zove::Core::Network& network, Strova::Key storedClass)
    : Module(network, kUnknownClass), m_storedClass(storedClass)
{
}

Strova::u32 Unknown::OnEncodeChunk(Strova::Data::Encoder& encoder) const
{
    // Until a chunk is held there is nothing to give back, so the chunk is written as an ordinary
    // module's.
    if (!m_held) return Module::OnEncodeChunk(encoder);
    encoder.Append(m_chunk.GetData(), m_chunk.GetSize());
    return m_version;
}

void Unknown::OnResetComponents()
{
    // A reset drops the held chunk, so the next save uses the ordinary encoding.
    m_held = 0;
    m_chunk.Clear();
    Module::OnResetComponents();
}

bool Unknown::OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool, Strova::Array<wchar_t>&)
{
    // Takes everything left in the decoder; the version is kept too, because OnEncodeChunk must
    // return it with the bytes.
    const Strova::u32 n = decoder.GetRemaining();
    m_chunk = Strova::Array<Strova::u8>(Strova::ArrayViewOfType<const Strova::u8>(decoder.Take(n), n));
    m_version = version;
    m_held = 1;
    return true;
}

bool Unknown::OnImportChunk(Strova::Key key, Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                            Strova::Array<wchar_t>& error)
{
    // OnGetClassID returns this key, so it must be the stored one before the module is saved.
    m_storedClass = key;
    return OnDecodeChunk(version, decoder, session, error);
}

bool Unknown::OnImport(Strova::ArrayViewOfType<const wchar_t> path, Strova::Array<wchar_t>& error)
{
    // Without a recorded reason the open runs as for any module.
    if (!m_importFailure) return Module::OnImport(path, error);
    error = Strova::ToWString(Strova::ArrayViewOfType<const char>(m_importFailure, Strova::u32(std::strlen(m_importFailure))));
    return false;
}

Module* CreateMissing(Zove::Network& network) { return CreateMissing(network, kUnknownClass.classID); }

Module* CreateMissing(Zove::Network& network, Strova::Key storedClass)
{
    return new (*Strova::Detail::kStandardAllocator) Unknown(network, storedClass);
}

// The module types the product makes through the wrappers.
template class ModuleOfType<Zove::ExtIn>;
template class ModuleOfType<Zove::ExtOut>;
template class ModuleOfType<Zove::Module>;
template class ModuleComponent<Zove::ExtIn>;
template class ModuleComponent<Zove::ExtOut>;
template class ModuleComponent<Zove::Module>;
} // namespace Tessaline::Engine::Detail
