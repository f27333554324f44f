#pragma once
// What the freeze tests share: the one sample library the renders are read back through.
#include "dsp/sample.h"
#include "quib/kit/tests/kit_world.h"

namespace FreezeTest
{
// Over the kit's pool and kept to the end of the program: it outlives every module that holds
// one of its samples.
inline void SampleLibrary()
{
    static Strova::Reference<Strova::Object> library = DSP::AquireLibrary(*KitTest::World::Get().pool, &DSP::Sample::Create);
}
} // namespace FreezeTest
