#pragma once
// The toolkit on the application fakes and the recording renderer, over a file system that
// serves the embedded items, built once per process: the kit's styles singleton lives to
// the end of the process, so the library under it must too.
#include "platform/startup/startup.h"
#include "quib/kit/graphics.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/system/osx/osx_app.h"
#include "testing/recording_renderer.h"

#include <memory>
#include <string>

namespace KitTest
{
using namespace Strova;

struct World
{
    World()
    {
        Platform::Startup::SelectFakes();
        Strova::Detail::Retain<System::OSX::App>(&System::OSX::App::Acquire());
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        fileSystem = File::FileSystem::Create(false);
        {
            File::FileSystem::Lock lock(*fileSystem);
            File::CreateResourceLocator()->Attach(lock, false);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("kit"), *fileSystem);
        library = &RAZ::AquireLibrary(*pool, RAZ::Core::Configuration());
        Strova::Detail::Retain<RAZ::Library>(library);
    }
    static World& Get()
    {
        static World* world = new World();
        return *world;
    }
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    Reference<File::FileSystem> fileSystem;
    Reference<File::ResourcePool> pool;
    RAZ::Library* library = nullptr;
};

inline Quib::Graphics& Kit()
{
    World::Get();
    return Quib::Graphics::Aquire();
}

inline const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// The style below the root by the names of its path, or null.
inline const RAZ::Style* Path(const RAZ::Style& root, std::initializer_list<const char*> names)
{
    const RAZ::Style* s = &root;
    for (const char* n : names)
        if (!(s = s->QueryChildByID(Key(std::string_view(n)), nullptr))) return nullptr;
    return s;
}

inline std::string Narrow(const Array<wchar_t>& text)
{
    std::string s;
    for (wchar_t c : text)
        if (c) s.push_back(static_cast<char>(c));
    return s;
}

template <class T, class... A> Reference<T> Make(A&&... arguments)
{
    return Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
}
} // namespace KitTest
