#pragma once
// A network for the plug-in host's fuzz targets and benchmarks, which have no test fixture:
// the stand-in plug-in formats, and with a description a module running that plug-in from a
// file of its own in a temporary folder that goes with the world. Its users link engine.
#include "engine/plugins/plugin.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "engine/plugins/tests/fake_plugin_processor.h"
#include "testing/temp_folder.h"
#include "zove/network.h"

#include <optional>
#include <string>

namespace Testing
{
struct PluginWorld
{
    explicit PluginWorld(const std::optional<FakePluginSpec>& running = std::nullopt);

    // First, so that it goes last: after the module that runs the file in it.
    std::optional<TempFolder> folder;
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Zove::Network, false> network;
    FakePluginFormats formats;
    std::string path;
    // Attached to the root; it runs the described plug-in.
    Tessaline::Engine::Plugin* module = nullptr;
};
} // namespace Testing
