// Compiles outside bytes as a script. Every file the script includes has the same bytes, so
// includes, nesting and every parser meet the input; the compile must end (in an executable or
// a published error) without a crash. Nothing is run: the input may loop for ever.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/file/stream.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/environment.h"
#include "strova/vm/library.h"
#include "strova/vm/library/core.h"
#include "testing/fuzz_set_up.h"

using namespace Strova;

namespace
{
class InputLocator final : public File::FileSystem::Locator
{
public:
    InputLocator() : Locator(Key("Input")) {}
    bool OnOpen(Array<wchar_t>&, File::InStream& stream, u64& fileTime) const override
    {
        stream = File::ReadMemory(ArrayViewOfType<const u8>(data, size));
        fileTime = 1;
        return true;
    }

    const u8* data = nullptr;
    u32 size = 0;
};
} // namespace

namespace
{
// The script library and the core bindings, made once.
struct Rig
{
    Reference<VM::Library> library = VM::AquireLibrary();
    Reference<VM::TBindings> environment = []
    {
        Reference<VM::TBindings> made = VM::TBindings::Create();
        VM::BindCore(*made);
        return made;
    }();
};
} // namespace

// Outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Once<Rig>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    Rig& rig = Testing::Once<Rig>();
    auto& environment = rig.environment;
    Reference<File::FileSystem> files = File::FileSystem::Create(false);
    Reference<InputLocator> locator(new (*Strova::Detail::kStandardAllocator) InputLocator());
    locator->data = data;
    locator->size = static_cast<u32>(size);
    {
        File::FileSystem::Lock lock(*files);
        locator->Attach(lock, false);
    }
    Reference<File::ResourcePool> pool = File::ResourcePool::Create("fuzz", *files);
    Reference<VM::Compiler> compiler = VM::Compiler::Create(*pool);
    Reference<VM::Executable> executable =
        compiler->Compile(ArrayViewOfType<const wchar_t>(L"/scripts/main.tsc"), *environment, IDE::Client::GetNull());
    (void)executable;
    return 0;
}
