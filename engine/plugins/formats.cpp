/*
 * Runs each format's own registration; a further format needs its call here.
 */
#include "engine/plugins/formats.h"

#include "engine/plugins/vst2.h"
#include "engine/plugins/vst3.h"

namespace Tessaline::Engine
{
void RegisterPluginFormats()
{
    VST2::RegisterFormat();
    VST3::Processor::RegisterFormat();
}
} // namespace Tessaline::Engine
