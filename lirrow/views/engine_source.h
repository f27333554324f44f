#pragma once
// The product's modules for the content tool's preparation: a source file opens into the
// module class the product's importers name for its extension (when that class's presets have
// the extension: imported formats are no presets), in a network of its own with an
// event player that plays the module's demonstration pattern. The product installs it behind
// the dispatcher at start-up. Worker thread (the thread that made the module owns its network).
#include "lirrow/views/content_preparation.h"

namespace Tessaline::Lirrow::Preparation
{
// A module for files of the extension, not yet opened; null when no importer of the product
// takes the extension or no library is running.
std::unique_ptr<SourceModule> OpenEngineModule(Strova::ArrayViewOfType<const wchar_t> extension);
} // namespace Tessaline::Lirrow::Preparation
