/*
 * Stores one plug-in's fields in a dynamic record, reads them back and streams whole records.
 * Everything passes through GetField and SetField, which handle raw bytes under a key; the
 * integer, text and path accessors convert on top of them. Fill builds a full record, Encode and
 * Decode carry it to and from a byte stream, and MakeInfoString turns it into a display line.
 */
#include "engine/plugins/plugin_record.h"

#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/file/path.h"
#include "strova/file/property_set.h"
#include "strova/file/stream.h"

#include <cstring>

namespace Tessaline::Engine
{
using namespace Strova;

namespace PluginRecord
{
// The result is a view, not a copy: use it before the field is stored again or the record goes
// away.
Bytes GetField(const Data::Dynamic& record, Key key)
{
    Object* found = nullptr;
    record.OnQueryObject(Address(File::ByteArray::GetTypeIndex(), key), found);
    if (!found || !found->Is<File::ByteArray>()) return Bytes();
    return static_cast<File::ByteArray*>(found)->GetValue().GetView();
}

Array<wchar_t> GetText(const Data::Dynamic& record, Key key)
{
    const Bytes bytes = GetField(record, key);
    Array<wchar_t> text;
    DecodeUTF8(ArrayViewOfType<const char>(reinterpret_cast<const char*>(bytes.data), bytes.size), text);
    return text;
}

void SetField(Data::Dynamic& record, Key key, Bytes bytes)
{
    Reference<Object> value(new (*Strova::Detail::kStandardAllocator) File::ByteArray(bytes));
    record.OnStoreObject(Address(File::ByteArray::GetTypeIndex(), key), std::move(value));
}

u32 GetU32(const Data::Dynamic& record, Key key, u32 fallback)
{
    Bytes bytes = GetField(record, key);
    // A field stored with zero bytes also gives the fallback, not 0.
    if (bytes.Empty()) return fallback;
    u32 value = 0;
    // On a little-endian processor the bytes 34 12 read as 0x1234; bytes past the fourth are
    // ignored.
    std::memcpy(&value, bytes.data, bytes.size < 4 ? bytes.size : 4);
    return value;
}

void SetU32(Data::Dynamic& record, Key key, u32 value)
{
    SetField(record, key, Bytes(reinterpret_cast<const u8*>(&value), 4));
}

Array<wchar_t> GetPath(const Data::Dynamic& record)
{
    Array<wchar_t> path;
    Data::Detail::Packer<Array<wchar_t>, true>::Unpack(GetField(record, kPath), path);
    return path;
}

void SetPath(Data::Dynamic& record, WView path)
{
    Array<u8> bytes = Data::Detail::Packer<Array<wchar_t>, true>::Pack(Array<wchar_t>(path));
    SetField(record, kPath, bytes.GetView());
}

u32 GetFormat(const Data::Dynamic& record) { return GetU32(record, kFormat, kFormatNone.value); }

bool HasIdentity(const Data::Dynamic& record, u32 format, Bytes id)
{
    if (GetFormat(record) != format) return false;
    Bytes stored = GetField(record, kPluginID);
    // Sizes are compared first so that memcmp stays within both arrays. Two empty IDs count as
    // equal.
    return stored.size == id.size && (id.size == 0 || std::memcmp(stored.data, id.data, id.size) == 0);
}

void Fill(Data::Dynamic& record, const Fields& fields)
{
    SetU32(record, kFormat, fields.format);
    SetField(record, kPluginID, fields.id);
    SetPath(record, fields.path);
    SetU32(record, kIO, fields.io);
    SetU32(record, kFlags, fields.flags);
    // The bytes are stored as given, without a terminator; GetText decodes them as UTF-8, so the
    // caller has to supply UTF-8.
    SetField(record, kVendor, Bytes(reinterpret_cast<const u8*>(fields.vendor.data), fields.vendor.size));
    SetField(record, kName, Bytes(reinterpret_cast<const u8*>(fields.name.data), fields.name.size));
    SetU32(record, kLoadTime, static_cast<u32>(fields.loadTime));
}

bool Encode(Data::Encoder& encoder, const Data::Dynamic& record) { return File::ibinary->OnStream(encoder, record); }

bool Decode(Data::Decoder& decoder, Data::Dynamic& record)
{
    const u8* before = decoder.GetCursor();
    if (!File::ibinary->OnStream(decoder, record)) return false;
    // A read that consumes nothing counts as a failure. DecodeIndex loops up to a stored count,
    // and a damaged one would otherwise add record after record from the same position.
    if (decoder.GetCursor() == before)
    {
        decoder.Fail();
        return false;
    }
    return true;
}
} // namespace PluginRecord

Array<wchar_t> MakeInfoString(const Data::Dynamic& record)
{
    const Array<wchar_t> path = PluginRecord::GetPath(record);
    Array<wchar_t> line(Get<1>(File::SplitFilename(path.GetView())));
    const u32 io = PluginRecord::GetU32(record, PluginRecord::kIO);
    // Bits 16 to 23 hold the inputs and bits 24 to 31 the outputs: 0x02010000 gives 1 in and 2
    // out.
    const u32 inputs = (io >> 16) & 0xFF, outputs = io >> 24;
    line += ArrayViewOfType<const wchar_t>(L" (");
    // Without inputs the line starts at the outputs, as in "(2 out | VSTi | VST2)".
    if (inputs != 0)
    {
        line += ToWString(inputs).GetView();
        line += ArrayViewOfType<const wchar_t>(L" in / ");
    }
    line += ToWString(outputs).GetView();
    line += ArrayViewOfType<const wchar_t>(L" out");
    line += ArrayViewOfType<const wchar_t>(PluginRecord::GetU32(record, PluginRecord::kFlags) ? L" | VSTi" : L" | FX");
    // Every format but VST3, an absent one included, is shown as VST2.
    line += ArrayViewOfType<const wchar_t>(PluginRecord::GetFormat(record) == kFormatVST3.value ? L" | VST3)"
                                                                                               : L" | VST2)");
    return line;
}
} // namespace Tessaline::Engine
