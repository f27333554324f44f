#pragma once
#include "strova/core/object_of.h"
#include "strova/core/types.h"
#include "strova/data/dynamic.h"
#include "strova/file/stream.h"

namespace DSP::Detail
{
// De-interleaves frames of one sample format into the sample's channels.
using LoadFn = void (*)(const Strova::u8* source, float* const* channels, Strova::u32 frames,
                        Strova::u32 count);

// Indexed [bytes per sample - 1][channels], 1 to 4 bytes and 0 to 8 channels; 1-byte
// samples and 0 channels give silence.
extern const LoadFn kLoadFns[4][9];
extern const LoadFn kLoadBigEndianFns[4][9];
// The loads use this in place of kLoadFns[3][2]: the same results, eight frames at a time where
// the instruction set allows.
LoadFn StereoFloatLoad();
// The same results for channels longer than kStreamedChannelBytes together, written with stores
// that bypass the cache: so long a sample would not stay in it, and such a store does not read
// each line of fresh memory before writing it.
LoadFn StreamingStereoFloatLoad();
inline constexpr Strova::u64 kStreamedChannelBytes = Strova::u64(8) << 20;

// Tests set this to a count of bytes: mapped float loads then convert the frames within it (one
// at least) where they lie and read the rest in blocks, as they do after the first slice of a
// short file the kernel holds in small pages. 0: the loads decide.
extern Strova::u32 g_readAfter;

// A chunk body left where it lies in a file, which the readers convert in place from the mapped
// file or block by block instead of holding it whole. The file must outlive the chunk list.
struct FileRegion
{
    Strova::System::File* file = nullptr;
    Strova::u64 offset = 0;
    Strova::u32 size = 0;
};
using FileChunk = Strova::ObjectOf<FileRegion>;

// Lists the chunks of the RIFF or FORM file in the stream, as kRIFF unpacks them: the sample data
// ("data", "SSND") as FileChunk entries, the chunks the readers parse read into byte arrays (their
// first 64 bytes, the markers whole), every other chunk left unread; the form type under "type".
// False when the stream holds no chunk file.
bool ListChunks(Strova::File::InStream& input, Strova::Data::Dynamic& chunks);

// The sample format a "fmt " chunk body of 16 bytes or more names (1 integer, 3 float, ...):
// extensible files name it in the first two bytes of their sub-format; 0 when theirs is cut short.
Strova::u16 FormatCode(Strova::ArrayViewOfType<const Strova::u8> fmt);
} // namespace DSP::Detail
