#pragma once
#include "strova/core/array.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/file_system.h"
#include "strova/file/property_set.h"
#include "zove/file_format.h"

namespace Zove::Detail
{
// A module's whole state in memory (undo, snapshots, clipboard, plug-in state): a u32 header
// whose low byte is the version, the file path, the monolith flag, the edit count, then the
// uncompressed body of a preset file.
void StoreSession(const iFileFormat& format, const Strova::File::PropertySet& metadata,
                  Strova::ArrayViewOfType<const wchar_t> path, bool monolith, Strova::u32 editCount,
                  Strova::Data::Encoder& encoder);

// Reads versions 0 to 2 into a module of the blob's class; never reads past the blob.
bool RestoreSession(Strova::File::FileSystem& fileSystem, iFileFormat& format, Strova::Data::Decoder& decoder,
                    Strova::Array<wchar_t>& path, bool& monolith, Strova::u32& editCount,
                    Strova::File::PropertySet& metadata, Strova::Array<wchar_t>& error);
} // namespace Zove::Detail
