#pragma once
// The pieces of turning a product's source files into library items that stand on their own:
// how long a preview runs, its WAV file rendered block by block, an item's name and type, and
// the private folder one preparation works in. Worker thread.
#include "strova/core/array.h"
#include "strova/core/function.h"

namespace Tessaline::Lirrow::Preparation
{
inline constexpr Strova::u32 kBlockFrames = 512;
inline constexpr Strova::u32 kPreviewRate = 44100;

// Frames of a pattern of the ticks at the tempo (beats per second), at 384 ticks a beat.
Strova::u32 PreviewFrames(Strova::u32 ticks, float beatsPerSecond);
// Renders the frames in blocks of at most 512 (the function fills a block's two channels)
// into a 2-channel 44,100 Hz file of 32-bit floats; false when the file was not written.
bool WritePreview(Strova::ArrayViewOfType<const wchar_t> path, Strova::u32 frames,
                  const Strova::FnOfType<void(float* left, float* right, Strova::u32 count)>& render);
// The item's name (the file name without its last extension) and type (that extension), as UTF-8.
void SplitItemName(Strova::ArrayViewOfType<const wchar_t> path, Strova::Array<char>& name, Strova::Array<char>& type);

// A new folder of its own for one run, removed with what it holds when the run ends, so
// that no file of the user's shares a name with the run's work copies.
class WorkFolder
{
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Ends in "/"; empty when no folder could be made.
    const Strova::Array<wchar_t>& GetPath() const { return m_path; }

private:
    Strova::Array<wchar_t> m_path;
};
} // namespace Tessaline::Lirrow::Preparation
