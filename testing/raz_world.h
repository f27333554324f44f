#pragma once
// The toolkit on the application fakes and the recording renderer, built once per process,
// for fuzz targets and benchmarks: neither the renderer nor the layer tables keep a log of
// their calls.
#include "platform/startup/startup.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/system/osx/osx_app.h"
#include "testing/fake_raz_layer_tables.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"

#include <memory>

namespace Testing::Raz
{
struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Strova::Detail::Retain<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        // Nothing here reads the calls, and its users draw for as long as they run.
        Testing::RecordingRenderer::Keeping() = false;
        tables = std::make_unique<Testing::FakeRazTables>();
        Testing::FakeRazTables::Keeping() = false;
        layers = std::make_unique<Testing::FakeRazLayerTables>();
        Testing::FakeRazLayerTables::Keeping() = false;
        fileSystem = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *fileSystem);
        library = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
        Strova::Detail::Retain<Strova::RAZ::Library>(library);
    }
    static World& Get()
    {
        static World* world = new World();
        return *world;
    }
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    std::unique_ptr<Testing::FakeRazTables> tables;
    std::unique_ptr<Testing::FakeRazLayerTables> layers;
    Strova::Reference<Strova::File::FileSystem> fileSystem;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::RAZ::Library* library = nullptr;
};
} // namespace Testing::Raz
