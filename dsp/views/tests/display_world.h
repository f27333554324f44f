#pragma once
// The toolkit on the recording renderer with its real layout passes and renderers, and the
// sample library, for the fuzz target and the benchmark (built once per process).
#include "dsp/sample.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/renderers.h"
#include "testing/raz_world.h"

namespace DspViewsTest
{
// The sample library, held by the caller.
inline Strova::Reference<Strova::Object> StartDisplayWorld()
{
    Testing::Raz::World& world = Testing::Raz::World::Get();
    Strova::RAZ::Detail::InstallLayoutPasses();
    Strova::RAZ::Detail::InstallRenderers();
    return DSP::AquireLibrary(*world.pool, nullptr);
}
} // namespace DspViewsTest
