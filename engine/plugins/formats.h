#pragma once

namespace Tessaline::Engine
{
// Registers the VST2 ("so") and VST3 (".vst3") adapters with the processor factory.
// Thread: main thread, at start-up, before the first plug-in module opens a file.
void RegisterPluginFormats();
} // namespace Tessaline::Engine
