/*
 * Writes the main view's state and the last shown pane with its folder to bytes, and reads both
 * back. The view state is a bare run of fields, so EncodeViewState and DecodeViewState must visit
 * the same parts in the same order; a change to one needs the same change in the other.
 */
#include "app/ui/shell/main_view.h"
#include "strova/data/codec.h"

namespace Tessaline
{
using namespace Strova;

Array<u8> EncodeViewState(const ViewStateParts& parts, const ViewStateFields& fields)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    parts.EncodePrefs(encoder);
    parts.EncodeLirrow(encoder);
    parts.EncodeFolders(encoder);
    parts.EncodeAssignments(encoder);
    encoder.Append(fields.mode);
    encoder.Append(fields.pane);
    // Only holds a place: DecodeViewState skips this byte unread.
    Data::Encode(encoder, false);
    encoder.Append(fields.split);
    return bytes;
}

bool DecodeViewState(Data::Decoder& decoder, ViewStateParts& parts, ViewStateFields& fields)
{
    // The record has neither length nor version: each part reads its own field through the
    // bounded decoder, and the first that runs past the bytes ends the read.
    parts.DecodePrefs(decoder);
    if (decoder.HasFailed()) return false;
    parts.DecodeLirrow(decoder);
    if (decoder.HasFailed()) return false;
    parts.DecodeFolders(decoder);
    if (decoder.HasFailed()) return false;
    parts.DecodeAssignments(decoder);
    if (decoder.HasFailed()) return false;
    // What was read before a failure stays in the parts and in fields; nothing is rolled back.
    const u8* own = decoder.Take(1);
    if (!own) return false;
    fields.mode = own[0];
    if (!(own = decoder.Take(1))) return false;
    fields.pane = own[0];
    if (!decoder.Skip(1)) return false;
    float split = 0.0f;
    if (!decoder.Read(split)) return false;
    fields.split = split;
    // Set only after the last field, so it tells a split that was read from a default.
    fields.splitRead = true;
    return true;
}

Array<u8> EncodeLastPane(u8 pane, ArrayViewOfType<const wchar_t> folder)
{
    Array<u8> bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(pane);
    Data::Encode(encoder, folder);
    return bytes;
}

void DecodeLastPane(ArrayViewOfType<const u8> bytes, u8& pane, Array<wchar_t>& folder)
{
    Data::Decoder decoder(bytes);
    const u8* first = decoder.Take(1);
    if (!first) return;
    pane = first[0];
    Array<wchar_t> read;
    Data::Decode(decoder, read);
    // A damaged folder leaves the caller's folder alone, though pane has already been replaced.
    if (!decoder.HasFailed()) folder = std::move(read);
}
} // namespace Tessaline
