#pragma once
// The pieces of turning a product's source files into library items that stand on their own:
// how long a preview runs, its WAV file rendered block by block, an item's name and type, and
// the private folder one preparation works in. Worker thread.
#include "strova/core/array.h"
#include "strova/core/function.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

// One source file in a module of the class that opens it: what a preparation asks of it.
class SourceModule
{
public:
    virtual ~SourceModule() = default;
    virtual bool Open(Strova::ArrayViewOfType<const wchar_t> path) = 0;
    // Ticks of its demonstration pattern; 0 when it has none.
    virtual Strova::u32 GetPreviewTicks() = 0;
    virtual float GetBeatsPerSecond() { return 2.0f; }
    virtual void Render(float* left, float* right, Strova::u32 count) = 0;
    // The sample files it refers to, in the order of its resources.
    virtual Strova::Array<Strova::Array<wchar_t>> GetSamples() = 0;
    // Points it at other files: (old path, new path).
    virtual void Relocate(const std::vector<std::pair<Strova::Array<wchar_t>, Strova::Array<wchar_t>>>& moves) = 0;
    virtual bool Save(Strova::ArrayViewOfType<const wchar_t> path, Strova::u32 productID) = 0;
    virtual Strova::u64 GetChunkHash() = 0;
};
// The module for a file's extension; null when no class opens it.
using OpenModuleFn = std::function<std::unique_ptr<SourceModule>(Strova::ArrayViewOfType<const wchar_t> extension)>;

// The dispatcher's question for the modules of an extension: the network's address, then the
// extension as encoded wide text.
Strova::Array<Strova::u8> OpenPresetArguments(Strova::u64 network, Strova::ArrayViewOfType<const wchar_t> extension);
// Asks the product's dispatcher, and, as it answers no extension, then the installed module
// source; null when neither opens the extension.
std::unique_ptr<SourceModule> OpenThroughDispatcher(Strova::ArrayViewOfType<const wchar_t> extension);
// The source of modules behind the dispatcher; the product installs its engine modules at
// start-up. Returns the source it replaces; an empty one opens nothing.
OpenModuleFn InstallModuleSource(OpenModuleFn source);

// The folder path (ending in "/") and the name.
Strova::Array<wchar_t> Joined(const Strova::Array<wchar_t>& folder, Strova::ArrayViewOfType<const wchar_t> name);
// The MP3 encoding's bytes at 128 kbit/s, the WAV and MP3 files removed; empty, the WAV
// kept, when the encoder failed.
Strova::Array<Strova::u8> EncodeAway(const Strova::Array<wchar_t>& encoder, const Strova::Array<wchar_t>& wav);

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
