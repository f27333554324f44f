// Outside bytes as a layout file beside a script: the reader must end with a tree (or an
// empty root) and a recorded error, whatever the bytes.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/system/osx/osx_app.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/fuzz/toolkit_world.h"
#include "strova/vm/framework/layout.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "testing/fuzz_set_up.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Strova;

namespace
{
// The pool comes from the base class, which is constructed before this constructor's body runs.
struct World : FuzzWorld::Toolkit
{
    World()
    {
        folder = Testing::ScratchFolder("layout-fuzz");
        // Takes off the closing slash, because the paths below add their own.
        folder.pop_back();
        // The script's content hardly matters: it gives a context whose program lies in the folder
        // where the layout file is written. The 9 is the length of the text with its line break.
        Write("main.tsc", "Int32 x;\n", 9);
        environment = VM::TBindings::Create();
        VM::BindCore(*environment);
        const std::string path = folder + "/main.tsc";
        const std::wstring wide(path.begin(), path.end());
        program = VM::Compiler::Create(*pool)->Compile(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())),
                                                       *environment, IDE::Client::GetNull());
        if (!*program) std::abort();
        context = program->CreateContext();
    }
    // Mode "wb" empties an existing file, so nothing of a longer earlier input remains; a size of
    // 0 leaves an empty file.
    void Write(const char* name, const void* data, size_t size) const
    {
        FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
        if (!out) std::abort();
        if (size) std::fwrite(data, 1, size, out);
        std::fclose(out);
    }

    std::string folder;
    Reference<VM::TBindings> environment;
    Reference<VM::Executable> program;
    Reference<VM::Context> context;
};
} // namespace

// The one-time set-up, outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    World& world = Testing::Once<World>();
    // Every input overwrites the same file. Longer ones are cut: of 70000 bytes the first 65536
    // are written.
    world.Write("fuzz.layout", data, size < 65536 ? size : 65536);
    const Array<wchar_t> name(ArrayViewOfType<const wchar_t>(L"fuzz.layout"));
    Reference<RAZ::Object> root = GLXVM::CreateLayout(*world.context, name);
    // The tree is taken apart before the reference goes, as the context lives on into the next
    // input.
    root->Clear();
    return 0;
}
