#pragma once
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"

namespace Quib
{
using namespace Strova;

// The older binary form of a property set's byte-array entries: u16 count, then per entry
// u32 key, (with wide keys) 4 bytes of padding, u32 length and the bytes.

// Replaces the set's content; the listeners hear "reset" first and "restored" at the end.
// A stream cut short keeps the entries read before the cut.
void ImportLegacyRegistry(File::PropertySet& set, Data::Decoder& decoder, bool wideKeys);
// The source's byte-array entries in key order, but for those under the left-out keys; past
// 65535 entries the rest is left out.
void ExportLegacyRegistry(const Data::Dynamic& source, Data::Encoder& encoder, bool wideKeys,
                          ArrayViewOfType<const u32> leftOut = {});
} // namespace Quib
