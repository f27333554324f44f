// Outside bytes through every format's "DecodeFormat" and through "Restore" into a list of
// values of each kind, as a script would call them, and each tree read written again. The
// readers must stay inside the input.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/file_bindings.h"
#include "strova/vm/library.h"
#include "strova/vm/library/context_link.h"
#include "strova/vm/library/core.h"
#include "strova/vm/unaligned.h"
#include "testing/fuzz_set_up.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Strova;

namespace
{
// Each tree is written with the format that read it. In the Restore list t stands both before and
// after the two arrays, so a string is also read from wherever the arrays left off.
constexpr const char* kProgram =
    "Object Decode(Object o) {\n"
    "  Array@UInt8 b = cast@Array@UInt8(o);\n"
    "  Dynamic a = File::DecodeFormat(File::kStandardPropertySheet, b);\n"
    "  Dynamic s = File::DecodeFormat(File::kStringPropertySheet, b);\n"
    "  Dynamic x = File::DecodeFormat(File::kXML, b);\n"
    "  Dynamic y = File::DecodeFormat(File::kBinary, b);\n"
    "  Dynamic r = File::DecodeFormat(File::kRIFF, b);\n"
    "  Int32 i; Float32 f; Key32 k; UInt8 u; String t; Array@Int32 n; Array@String w;\n"
    "  Data::Restore(b, i, f, k, u, t, n, w, t);\n"
    "  Array@UInt8 e = File::EncodeFormat(File::kStandardPropertySheet, a);\n"
    "  e = File::EncodeFormat(File::kStringPropertySheet, s);\n"
    "  e = File::EncodeFormat(File::kXML, x);\n"
    "  e = File::EncodeFormat(File::kBinary, y);\n"
    "  e = File::EncodeFormat(File::kRIFF, r);\n"
    "  return a;\n"
    "}\n";

// Built once and used for every input, so state in the context carries over from one input to the
// next. A failed step aborts, as without the compiled function no input would reach the readers.
struct World
{
    World()
    {
        path = Testing::ScratchFolder("format-fuzz") + "decode.tsc";
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) std::abort();
        std::fputs(kProgram, out);
        std::fclose(out);
        files = File::FileSystem::Create(true);
        {
            // Attach takes the lock as proof that it is held; the inner scope gives it up before
            // the pool is created.
            File::FileSystem::Lock lock(*files);
            File::CreateStandardLocator()->Attach(lock, false);
        }
        pool = File::ResourcePool::Create("fuzz", *files);
        environment = VM::TBindings::Create();
        VM::BindCore(*environment);
        // The Dynamic type made here is an argument of FileVM::Bind, which fixes the order of the
        // two.
        const VM::Detail::Type* dynamic = DataVM::Bind(*environment);
        FileVM::Bind(*pool, *environment, dynamic);
        // Widens char by char, which is right for a path in ASCII.
        const std::wstring wide(path.begin(), path.end());
        program = VM::Compiler::Create(*pool)->Compile(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())),
                                                       *environment, IDE::Client::GetNull());
        if (!*program) std::abort();
        context = program->CreateContext();
        context->Run();
        // Looks the function up by name hash and signature, so a change to Decode in kProgram must
        // be repeated here.
        function = VM::QueryFunction<Object&, Object&>(*program, Djb2("Decode"), VM::kGlobal);
        if (!function) std::abort();
        bytes = DataVM::GetByteArrayType(*environment);
    }

    // Declared first, so it is set up before the other members and destroyed after them.
    Reference<VM::Library> library = VM::AquireLibrary();
    std::string path;
    Reference<File::FileSystem> files;
    Reference<File::ResourcePool> pool;
    Reference<VM::TBindings> environment;
    Reference<VM::Executable> program;
    Reference<VM::Context> context;
    const VM::Detail::ScriptFunction* function = nullptr;
    VM::Detail::Type* bytes = nullptr;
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
    Object* input = DataVM::CreateByteArray(world.context.Get(), *world.bytes,
                                            ArrayViewOfType<const u8>(data, static_cast<u32>(size)));
    // This reference goes to the stack with the argument and is not released again here.
    input->RetainAtomic();
    Array<u8>& stack = VM::Detail::ValueStackOf(*world.context);
    const u32 base = stack.GetSize();
    stack.SetSizeForOverwrite(base + 8);
    VM::Detail::Store<Object*>(stack.GetData() + base, input);
    // The result is read only if the call succeeded and the stack has room for it above the old
    // base. Taking it off keeps the stack from growing with each input, and releasing it keeps the
    // returned tree from leaking.
    if (world.context->DoCall(*world.function) && stack.GetSize() >= base + 8)
    {
        Object* result = VM::Detail::Load<Object*>(stack.GetData() + stack.GetSize() - 8);
        stack.SetSizeForOverwrite(stack.GetSize() - 8);
        result->ReleaseAtomic();
    }
    return 0;
}
