#pragma once
#include "sampler_v3/component.h"
#include "strova/file/file_system.h"

// The instrument as an SFZ file that other samplers play: what SFZ carries and the engine's
// reader reads back, with every zone's sample copied into a folder "samples" beside the file.
namespace OriscaX
{
// Writes the component's groups and zones to the path (replacing the file only once it is
// whole) and copies the samples, opened through the file system the samples load through.
// Samples of one name from different folders get numbered names, as does a sample whose name a
// different file already has in the samples folder (another instrument exported there). False
// when the file, the folder or a copy could not be written.
bool ExportSFZ(const SamplerV3::Component& component, Strova::File::FileSystem& files,
               Strova::ArrayViewOfType<const wchar_t> path);
} // namespace OriscaX
