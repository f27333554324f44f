#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

namespace Zove::Detail
{
// How preset files and session blobs reach a module: its class, its chunk and its importers.
class iFileFormat
{
public:
    virtual Strova::Key OnGetClassID() const = 0;
    virtual Strova::Array<wchar_t> OnGetFileExtension() const = 0;
    // Writes the module chunk and returns its version.
    virtual Strova::u32 OnEncodeChunk(Strova::Data::Encoder& encoder) const = 0;
    virtual void OnResetComponents() = 0;
    // session is false for files and true for session blobs.
    virtual bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& chunk, bool session,
                               Strova::Array<wchar_t>& error) = 0;
    // A chunk another class stored (a legacy or foreign class key).
    virtual bool OnImportChunk(Strova::Key classKey, Strova::u32 version, Strova::Data::Decoder& chunk,
                               bool session, Strova::Array<wchar_t>& error) = 0;
    // A file that is not a preset file of this format.
    virtual bool OnImport(Strova::ArrayViewOfType<const wchar_t> path, Strova::Array<wchar_t>& error) = 0;

protected:
    ~iFileFormat() = default;
};
} // namespace Zove::Detail
