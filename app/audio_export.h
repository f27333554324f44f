#pragma once
#include "strova/core/array.h"
#include "strova/data/dynamic.h"
#include "strova/file/riff.h"

namespace Tessaline
{
// Appends the sample's loop as a "smpl" chunk (when its length is not 0) and its beats and
// tempo as an "acid" chunk (when the frame count is not 0) to a WAV file between chunks.
// Linking app installs it as the offline renderer's metadata writer. Any thread.
void WriteWavLoopAndTempo(Strova::File::Detail::RIFF_Writer& writer, float rate, Strova::u32 frames,
                          const Strova::Data::Dynamic& metadata);

// Encodes the WAV file to an MP3 file beside it (the extension "mp3") with the LAME program at
// the bit rate in kbit/s. True only when the program exited 0 and left a new, non-empty MP3;
// a program still running after a time-out scaled to the WAV's length is ended, and what a
// failed or ended program wrote is removed. Blocks its
// thread (never the audio thread).
bool ConvertToMP3(const Strova::Array<wchar_t>& lame, const Strova::Array<wchar_t>& wav, Strova::u32 kbps);

namespace Detail
{
// Debian's LAME 3.100 brings an IEEE float WAV to near full scale whatever its level, so
// ConvertToMP3 hands it such a file as this 24-bit copy. False (nothing written) when the WAV
// is no float WAV, does not read or the copy could not be written whole; LAME then takes it
// as it is.
bool WriteIntegerCopy(const Strova::Array<wchar_t>& wav, const Strova::Array<wchar_t>& copy);
} // namespace Detail
} // namespace Tessaline
