#pragma once
// The application fakes of the library fixture with the toolkit over them, so that menus can be
// made and filled without a window.
#include "quib/tests/library_fixture.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"

namespace ModulesTest
{
class MenuToolkit : public QuibTest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        files = Strova::File::FileSystem::Create(false);
        pool = Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("menus"), *files);
        toolkit = &Strova::RAZ::AquireLibrary(*pool, Strova::RAZ::Core::Configuration());
    }
    void TearDown() override
    {
        toolkit = Strova::Reference<Strova::RAZ::Library>();
        pool = Strova::Reference<Strova::File::ResourcePool>();
        files = Strova::Reference<Strova::File::FileSystem>();
        LibraryFixture::TearDown();
    }

    Strova::Reference<Strova::File::FileSystem> files;
    Strova::Reference<Strova::File::ResourcePool> pool;
    Strova::Reference<Strova::RAZ::Library> toolkit;
};
} // namespace ModulesTest
