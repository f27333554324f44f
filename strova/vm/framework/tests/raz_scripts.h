#pragma once
// The script language's headers before GoogleTest's, whose FAIL macro would hide the VM's.
#include "strova/vm/framework/tests/bound_fixture.h"

#include "strova/file/file_system.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/vm/framework/object_bindings.h"
#include "strova/vm/framework/script_library.h"
#include "strova/vm/framework/style_bindings.h"
#include "strova/vm/framework/value_types.h"

#include <memory>

namespace CompilerTesting
{
// The library, the value types, styles and RAZ objects on the environment; the namespace space.
inline u32 BindRazObjects(VM::TBindings& environment)
{
    Strova::GLXVM::Library::Bind(environment);
    const u32 space = Strova::GLXVM::BindValueTypes(environment);
    Strova::GLXVM::BindStyle(environment, space);
    Strova::GLXVM::BindObject(environment, space);
    return space;
}

// Scripts (a BoundScripts) over the platform fakes and the toolkit's library on the recording
// renderer.
template <class Scripts> class RazScripts : public RazTest::RazFixture
{
protected:
    void SetUp() override
    {
        RazFixture::SetUp();
        scripts = std::make_unique<Scripts>();
    }
    void TearDown() override
    {
        scripts.reset();
        {
            Strova::File::FileSystem::Lock lock(*fileSystem);
            pool->Flush(lock);
        }
        RazFixture::TearDown();
    }
    // The desktop's pool reads paths from disk as they are.
    void ReadFilesFromDisk()
    {
        Strova::File::FileSystem::Lock lock(*fileSystem);
        Strova::File::CreateStandardLocator()->Attach(lock, false);
    }
    std::vector<std::string> Outcome(const std::string& text) { return scripts->Outcome(text); }

    std::unique_ptr<Scripts> scripts;
};
} // namespace CompilerTesting
