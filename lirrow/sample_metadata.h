#pragma once
#include "dsp/sample.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/data/dynamic.h"

// The tempo and loop of the user's own samples. A folder may hold a ".metadata" side file with
// one entry per file that cannot carry its metadata itself; every sample loaded through the
// resource pool is made by the factory below, and builds its SampleInfo from its entry, else
// from its own metadata, on the first request.
namespace Tessaline::Lirrow
{
inline constexpr Strova::u32 kSideFileMagic = 0xEA56BA15u;
inline constexpr Strova::ArrayViewOfType<const wchar_t> kSideFileName{L".metadata"};
// Side-file entries: file key to the packed metadata.
using SideFileEntries = Strova::Sequence<Strova::u32, Strova::Array<Strova::u8>>;

// The entry key of a file name: djb2 over the name without its extension, ".", then the
// extension with the codes up to 255 in lower case ("Kick.WAV" and "Kick.wav" share one).
Strova::u32 GetSideFileKey(Strova::ArrayViewOfType<const wchar_t> fileName);
// The entries of folder + ".metadata" (the folder ends with its stroke). A missing, short or
// foreign file, or one of another version, has none; an entry running past the end ends them.
void ReadFolderMetaData(Strova::ArrayViewOfType<const wchar_t> folder, SideFileEntries& entries);
// Whether the folder part of a path names a folder on its own, whatever the working folder.
inline bool IsAbsoluteFolder(Strova::ArrayViewOfType<const wchar_t> folder) { return folder.size && folder[0] == L'/'; }
// The unpacked side-file entry of the file at the path; empty when there is none.
Strova::Reference<Strova::Data::Dynamic> GetSampleMetaData(Strova::ArrayViewOfType<const wchar_t> path);

namespace Detail
{
// The resource pool's sample factory: a sample loaded as DSP::Sample loads it, whose SampleInfo
// is built on first request: tempo from the entry's "bpm", else from the sample's beat count,
// else estimated from its length; loop from the entry's "loop", else the sample's own loop.
// Any thread the pool loads on.
DSP::Sample& CreateSample(const DSP::Sample::Token& token, Strova::File::InStream& stream);
} // namespace Detail
} // namespace Tessaline::Lirrow
