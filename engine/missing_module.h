#pragma once
#include "engine/module.h"
#include "zove/network.h"

namespace Tessaline::Engine::Detail
{
// The record of the placeholder for a module whose class this program does not have.
extern const Class kUnknownClass;

// Stands in for a module of a class that is not registered, so that whatever names that class
// still loads. It keeps the class key it stands for and the stored chunk byte for byte, and
// saves both back unchanged, so the module is whole again where its class exists. Main thread.
class Unknown : public Module
{
public:
    explicit Unknown(Zove::Core::Network& network, Strova::Key storedClass = kUnknownClass.classID);

    Strova::Key GetStoredClass() const { return m_storedClass; }
    bool HoldsChunk() const { return m_held != 0; }

    Strova::Key OnGetClassID() const override { return m_storedClass; }
    Strova::u32 OnEncodeChunk(Strova::Data::Encoder& encoder) const override;
    void OnResetComponents() override;
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;
    // A chunk stored under another class key: that is the class it stands for.
    bool OnImportChunk(Strova::Key key, Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;
    // Standing in for a file that was there but could not be read (a sample its reader
    // refused): opening it through the placeholder fails with the reader's reason, which lives
    // as long as the program, rather than as a file of no known format.
    void SetImportFailure(const char* reason) { m_importFailure = reason; }
    bool OnImport(Strova::ArrayViewOfType<const wchar_t> path, Strova::Array<wchar_t>& error) override;

private:
    Strova::Key m_storedClass;
    const char* m_importFailure = nullptr;
    Strova::u32 m_version = 0;
    Strova::Array<Strova::u8> m_chunk;
    Strova::u8 m_held = 0;
};

// The creator the class registries use for an identifier they do not know. A caller that
// knows the identifier passes it, so that saving writes it back.
Module* CreateMissing(Zove::Network& network);
Module* CreateMissing(Zove::Network& network, Strova::Key storedClass);

// A concrete module class over a module type, whose preset files have no extension.
template <class T> class ModuleOfType : public T
{
public:
    using T::T;
    Strova::Array<wchar_t> OnGetFileExtension() const override { return Strova::Array<wchar_t>(); }
};

template <class T> class ModuleComponent : public ModuleOfType<T>
{
public:
    using ModuleOfType<T>::ModuleOfType;
};
} // namespace Tessaline::Engine::Detail
