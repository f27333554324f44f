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
// a program still running after a time-out scaled to the WAV's length is ended. Blocks its
// thread (never the audio thread).
bool ConvertToMP3(const Strova::Array<wchar_t>& lame, const Strova::Array<wchar_t>& wav, Strova::u32 kbps);
} // namespace Tessaline
