#pragma once
// What the fuzz targets over the toolkit share: the platform fakes, a file system that reads
// paths from disk, its pool and the toolkit's library on them.
#include "platform/startup/startup.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/library.h"
#include "strova/system/osx/osx_app.h"
#include "strova/vm/library.h"

namespace FuzzWorld
{
struct Toolkit
{
    Toolkit()
    {
        Platform::Startup::SelectFakes();
        Strova::Detail::Retain<Strova::System::OSX::App>(&Strova::System::OSX::App::Acquire());
        files = Strova::File::FileSystem::Create(true);
        {
            Strova::File::FileSystem::Lock lock(*files);
            Strova::File::CreateStandardLocator()->Attach(lock, false);
        }
        pool = Strova::File::ResourcePool::Create("fuzz", *files);
        toolkit = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
    }

    Strova::Reference<Strova::VM::Library> library = Strova::VM::AquireLibrary();
    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::RAZ::Library> toolkit;
};
} // namespace FuzzWorld
