/*
 * Writes a module's state into a memory blob and restores it. The header fields carry no tags, so
 * RestoreBlob must read them in the order StoreSession appends them; the rest is a preset body,
 * handed to the restore step for its version. RestoreSession wraps this so that a failed restore
 * comes back with a reason in error.
 */
#include "zove/session.h"

#include "strova/data/codec.h"
#include "zove/preset.h"

namespace Zove::Detail
{
void StoreSession(const iFileFormat& format, const Strova::File::PropertySet& metadata,
                  Strova::ArrayViewOfType<const wchar_t> path, bool monolith, Strova::u32 editCount,
                  Strova::Data::Encoder& encoder)
{
    // With platform code 1 this is 0x01010002: the version in the low byte, the platform code from
    // bit 16, and 1 in the top byte.
    encoder.Append(Strova::u32(2u | (Strova::u32(kPlatformCode) << 16) | (1u << 24)));
    Strova::Data::Encode(encoder, path);
    encoder.Append(Strova::u8(monolith ? 1 : 0));
    encoder.Append(editCount);
    EncodeBody(format, metadata, encoder);
}

namespace
{
constexpr Strova::ArrayViewOfType<const wchar_t> kNewerFormat(L"Unknown fileformat");
constexpr Strova::ArrayViewOfType<const wchar_t> kDamagedState(L"Damaged or incomplete state");

bool RestoreBlob(Strova::File::FileSystem& fileSystem, iFileFormat& format, Strova::Data::Decoder& decoder,
                 Strova::Array<wchar_t>& path, bool& monolith, Strova::u32& editCount,
                 Strova::File::PropertySet& metadata, Strova::Array<wchar_t>& error)
{
    // The cast keeps the version alone, so the platform code and the top byte have no say in the
    // restore.
    const Strova::u8 version = static_cast<Strova::u8>(decoder.Read<Strova::u32>());
    if (decoder.HasFailed()) return false;
    if (version > 2)
    {
        error = kNewerFormat;
        return false;
    }
    // Version 0 has a 32-bit path length, versions 1 and 2 a 16-bit one.
    const Strova::u32 count = version == 0 ? decoder.Read<Strova::u32>() : decoder.Read<Strova::u16>();
    // Checked before the path is sized, so a damaged length cannot ask for more room than the blob
    // could fill.
    if (!decoder.CanHold(count, 2)) return false;
    const Strova::u8* units = decoder.Take(count * 2);
    // The path went out as UTF-16: a pair is one character again.
    path.SetSize(count);
    // Cuts the path to the characters that came out, fewer than count where pairs were joined.
    path.SetSize(Strova::Data::Detail::ReadText16(units, path.GetData(), count));
    monolith = (decoder.Read<Strova::u8>() & 1) != 0;
    editCount = decoder.Read<Strova::u32>();
    if (decoder.HasFailed()) return false;
    // Has to stay alive through the restore calls below, so that a chunk can open the archive's
    // partitions as files.
    MonolithScope scope(fileSystem, path.GetView(), monolith);
    const Strova::Key own = format.OnGetClassID();
    if (version == 2) return RestoreChunkV2(format, own, true, decoder, metadata, error);
    if (version == 1) return RestoreChunkV1(format, own, true, decoder, metadata, error);
    return RestoreChunkV0(format, own, true, decoder, metadata, error);
}
} // namespace

bool RestoreSession(Strova::File::FileSystem& fileSystem, iFileFormat& format, Strova::Data::Decoder& decoder,
                    Strova::Array<wchar_t>& path, bool& monolith, Strova::u32& editCount,
                    Strova::File::PropertySet& metadata, Strova::Array<wchar_t>& error)
{
    // A reason left from an earlier call would otherwise pass for this one's and keep the default
    // text out.
    error.Clear();
    const bool restored = RestoreBlob(fileSystem, format, decoder, path, monolith, editCount, metadata, error);
    // The module's report quotes the reason: a blob cut short or a chunk that would not decode
    // without a word of its own still says what went wrong.
    if (!restored && error.Empty()) error = kDamagedState;
    return restored;
}
} // namespace Zove::Detail
