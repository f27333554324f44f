#pragma once
// The toolkit on the application fakes and the recording renderer, over a file system that
// serves the embedded items, kept from one test to the next: made by the first test that asks
// for it, it lives until a test that builds an application object of its own
// (Testing::AppFixture) ends it, with the styles made over its library, and the next test that
// asks makes it again.
#include "platform/startup/startup.h"
#include "quib/kit/graphics.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/system/osx/osx_app.h"
#include "testing/recording_renderer.h"
#include "testing/shared_world.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace KitTest
{
using namespace Strova;

struct World
{
    World()
    {
        // A test that built its application object on fakes keeps them: the object reads them.
        ownFakes = !System::OSX::App::IsAwake() || !Platform::Startup::GetFakes();
        if (ownFakes) Platform::Startup::SelectFakes();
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
        Testing::g_sharedWorldEnd = &World::End;
    }
    ~World()
    {
        // The styles compiled for this library go before it: they hold its fonts and null objects.
        for (auto end = Ends().rbegin(); end != Ends().rend(); ++end)
            (*end)();
        Quib::Graphics::Release();
        if (library->GetRetainCount() != 1)
        {
            // What still holds it would reach a library that is gone.
            std::fprintf(stderr, "kit_world.h: something made over the test world still holds its library\n");
            std::abort();
        }
        Strova::Detail::Release<RAZ::Library>(library);
        pool = nullptr;
        fileSystem = nullptr;
        renderers.reset();
        Strova::Detail::Release<System::OSX::App>(&System::OSX::App::Acquire());
        // The next test starts on the backends a test starts on.
        std::string error;
        if (ownFakes) Platform::Startup::SelectBackends(Platform::Startup::Backends::kHeadless, error);
    }
    static World& Get()
    {
        if (!Current()) Current() = new World();
        return *Current();
    }
    static void End()
    {
        delete Current();
        Current() = nullptr;
    }
    // Upper layers' singletons made over the world's library, which must end before it; each
    // ends only what is awake. Registered once per program, from a static initialiser.
    static bool EndWithWorld(void (*end)())
    {
        Ends().push_back(end);
        return true;
    }
    static World*& Current()
    {
        static World* world = nullptr;
        return world;
    }
    static std::vector<void (*)()>& Ends()
    {
        static auto* ends = new std::vector<void (*)()>;
        return *ends;
    }
    bool ownFakes = false;
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    Reference<File::FileSystem> fileSystem;
    Reference<File::ResourcePool> pool;
    RAZ::Library* library = nullptr;
};

// Registers a singleton of an upper layer made over the world's library: unless a test holds
// it, it ends with the world.
template <class T> bool EndsWithWorld()
{
    return World::EndWithWorld(
        []
        {
            if (T::IsAwake()) Reference<T> last(&T::Acquire());
        });
}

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
