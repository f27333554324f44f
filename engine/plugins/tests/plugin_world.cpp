#include "engine/plugins/tests/plugin_world.h"

#include "zove/tests/legacy_fakes.h"

#include <cstdlib>
#include <fstream>

namespace Testing
{
PluginWorld::PluginWorld(const std::optional<FakePluginSpec>& running)
    : files(Strova::File::FileSystem::Create(false)),
      pool(Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("plugins"), *files))
{
    InstallLegacyFakes();
    network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
    Zove::AquireLibrary(*pool);
    // Without a description the world is only the network: folder stays empty and module stays
    // null.
    if (!running) return;
    folder.emplace("plugin-world");
    path = folder->Path() + "/Plugin.so";
    // The text is no real plug-in. The file only has to be there; Describe ties its path to the
    // behaviour.
    std::ofstream(path) << "plug-in";
    formats.Describe(path, *running);
    module = Tessaline::Engine::Plugin::Create(*network);
    module->Attach(network->GetRoot().GetOwnAccess());
    const std::wstring wide(path.begin(), path.end());
    module->Open(Strova::ArrayViewOfType<const wchar_t>(wide.c_str(), Strova::u32(wide.size())),
                 Strova::Key(running->format),
                 Strova::ArrayViewOfType<const Strova::u8>(running->id.data(), Strova::u32(running->id.size())));
    // A status of 0 means the plug-in is not running. There is no test fixture to report that, so
    // the process stops here.
    if (module->GetProcessor().GetStatus() == 0) std::abort();
}
} // namespace Testing
