#pragma once
// What the network targets make once: the file system, the pool and the library.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/param.h"

namespace ZoveFuzz
{
struct Base
{
    Base() { Zove::AquireLibrary(*pool); }
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
};
} // namespace ZoveFuzz
