// Reads outside bytes as a VST 2 program or bank file applied to a module running a recording
// plug-in: sizes, counts and offsets in the file are never trusted.
#include "engine/plugins/tests/plugin_world.h"

#include <cstddef>
#include <cstdint>

using namespace Tessaline::Engine;

namespace
{
Testing::PluginWorld& World()
{
    static Testing::PluginWorld world{[]
                                      {
                                          Testing::FakePluginSpec spec;
                                          spec.id = {0x04, 0x03, 0x02, 0x01};
                                          spec.parameters = 8;
                                          return spec;
                                      }()};
    return world;
}
} // namespace

// The module and its plug-in, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Testing::PluginWorld& world = World();
    Strova::Array<wchar_t> error;
    iVST2::CreateFromPreset(*world.module, world.module->GetOwnAccess(),
                            Strova::ArrayViewOfType<const Strova::u8>(data, Strova::u32(size)), error);
    if (Testing::RecordingProcessor* plugin = Testing::FakePluginFormats::Recording(world.module->GetProcessor()))
        plugin->dispatched.clear();
    return 0;
}
