#pragma once
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"

// A plug-in record: one plug-in of a plug-in file, as Scanlet writes it, the registry keeps it
// and its file stores it. Every field is a byte array under (byte-array type, key); integers
// are little-endian.
namespace Tessaline::Engine
{
namespace PluginRecord
{
using Strova::u32;
using Strova::u8;
using Bytes = Strova::ArrayViewOfType<const u8>;
using WView = Strova::ArrayViewOfType<const wchar_t>;

inline constexpr Strova::Key kFormat{"Format"};
inline constexpr Strova::Key kPluginID{"PluginID"};
inline constexpr Strova::Key kPath{"Path"};
inline constexpr Strova::Key kIO{"IO"};
inline constexpr Strova::Key kFlags{"Flags"};
inline constexpr Strova::Key kVendor{"Vendor"};
inline constexpr Strova::Key kName{"Name"};
// Whole milliseconds Scanlet spent on the file; written, never read by the host.
inline constexpr Strova::Key kLoadTime{Strova::u32(0x50239AE7u)};

// The field's bytes; empty when absent.
Bytes GetField(const Strova::Data::Dynamic& record, Strova::Key key);
void SetField(Strova::Data::Dynamic& record, Strova::Key key, Bytes bytes);
// A text field ("Vendor", "Name") as wide text: the records hold UTF-8.
Strova::Array<wchar_t> GetText(const Strova::Data::Dynamic& record, Strova::Key key);
// The field's first four bytes (fewer are padded with zeros); the fallback when absent.
u32 GetU32(const Strova::Data::Dynamic& record, Strova::Key key, u32 fallback = 0);
void SetU32(Strova::Data::Dynamic& record, Strova::Key key, u32 value);
// "Path" as wide text: 16 bits a character, the byte count giving the length.
Strova::Array<wchar_t> GetPath(const Strova::Data::Dynamic& record);
void SetPath(Strova::Data::Dynamic& record, WView path);
// "Format", the key of the empty name when absent.
u32 GetFormat(const Strova::Data::Dynamic& record);
bool HasIdentity(const Strova::Data::Dynamic& record, u32 format, Bytes id);

struct Fields
{
    u32 format = 0;
    Bytes id;
    WView path;
    u32 io = 0;
    u32 flags = 0;
    Strova::ArrayViewOfType<const char> vendor;
    Strova::ArrayViewOfType<const char> name;
    Strova::s32 loadTime = 0;
};
// A record with every field, in the order Scanlet stores them.
void Fill(Strova::Data::Dynamic& record, const Fields& fields);

// Appends the record's stored form; false when it cannot be written.
bool Encode(Strova::Data::Encoder& encoder, const Strova::Data::Dynamic& record);
// Reads one record at the decoder's cursor. False, with the decoder failed, for bytes that are
// no record or that a record would not move past: callers stop reading there.
bool Decode(Strova::Data::Decoder& decoder, Strova::Data::Dynamic& record);
} // namespace PluginRecord

inline constexpr Strova::Key kFormatVST2{"VST2"};
inline constexpr Strova::Key kFormatVST3{"VST3"};
inline constexpr Strova::Key kFormatNone{""};

// The line shown for a record: "Reverb.vst (2 in / 2 out | FX | VST2)".
Strova::Array<wchar_t> MakeInfoString(const Strova::Data::Dynamic& record);
} // namespace Tessaline::Engine
