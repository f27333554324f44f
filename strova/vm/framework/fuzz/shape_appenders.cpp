// Outside bytes read as a list of points by a script and handed to the polygon and path
// appenders (open and closed): they must stay inside the arrays and end.
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/library.h"
#include "strova/system/osx/osx_app.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/compiler/ide_client.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/fuzz/toolkit_world.h"
#include "strova/vm/framework/file_bindings.h"
#include "strova/vm/framework/geometry.h"
#include "strova/vm/framework/value_types.h"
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
// The first 4 bytes are the width and every further 8 a point: 22 bytes give the width, two points
// and 2 bytes left over. The loop ends because each Restore takes its bytes off b. All three calls
// append to the same array, so the later ones start with points already in it.
constexpr const char* kProgram =
    "Object Shapes(Object o) {\n"
    "  Array@UInt8 b = cast@Array@UInt8(o);\n"
    "  Array@RAZ::Point polygon; RAZ::Point q; Float32 width = 1.0f;\n"
    "  Data::Restore(b, width);\n"
    "  while (b.GetSize() > 7) { Data::Restore(b, q); polygon.Push(q); }\n"
    "  Array@RAZ::Point out;\n"
    "  RAZ::AddPolygon(out, polygon); RAZ::AddPath(out, width, 0ub, polygon); RAZ::AddPath(out, width, 1ub, polygon);\n"
    "  return o;\n"
    "}\n";

struct World : FuzzWorld::Toolkit
{
    World()
    {
        const std::string path = Testing::ScratchFolder("shape-fuzz") + "shapes.tsc";
        FILE* out = std::fopen(path.c_str(), "w");
        if (!out) std::abort();
        std::fputs(kProgram, out);
        std::fclose(out);
        environment = VM::TBindings::Create();
        VM::BindCore(*environment);
        // DataVM::Bind is evaluated as an argument, so the Dynamic type exists before FileVM::Bind
        // starts.
        FileVM::Bind(*pool, *environment, DataVM::Bind(*environment));
        // The geometry functions are declared with the value types, which therefore have to be
        // registered first, again by way of the argument.
        GLXVM::BindGeometry(*environment, GLXVM::BindValueTypes(*environment));
        const std::wstring wide(path.begin(), path.end());
        program = VM::Compiler::Create(*pool)->Compile(ArrayViewOfType<const wchar_t>(wide.data(), static_cast<u32>(wide.size())),
                                                       *environment, IDE::Client::GetNull());
        if (!*program) std::abort();
        context = program->CreateContext();
        // The context is run once before any call of Shapes.
        context->Run();
        // The signature must match the script's, one object in and one out; a null answer ends the
        // set-up.
        function = VM::QueryFunction<Object&, Object&>(*program, Djb2("Shapes"), VM::kGlobal);
        if (!function) std::abort();
        bytes = DataVM::GetByteArrayType(*environment);
    }

    // Members are destroyed in reverse order, so the context goes before its program and the
    // program before the bindings.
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
    // A few thousand points keep each input quick.
    const u32 n = static_cast<u32>(size < 4 + 8 * 2048 ? size : 4 + 8 * 2048);
    // At most 4 + 8 * 2048 = 16388 bytes are used, the width and 2048 points. An input of 20000
    // bytes loses its last 3612.
    Object* input = DataVM::CreateByteArray(world.context.Get(), *world.bytes, ArrayViewOfType<const u8>(data, n));
    input->RetainAtomic();
    Array<u8>& stack = VM::Detail::ValueStackOf(*world.context);
    const u32 base = stack.GetSize();
    // Room for one argument, an 8-byte object pointer, at the old top of the stack.
    stack.SetSizeForOverwrite(base + 8);
    VM::Detail::Store<Object*>(stack.GetData() + base, input);
    // Shapes returns its own argument, so the object released here is the input array. After a
    // failed call no result is read from the stack.
    if (world.context->DoCall(*world.function) && stack.GetSize() >= base + 8)
    {
        Object* result = VM::Detail::Load<Object*>(stack.GetData() + stack.GetSize() - 8);
        stack.SetSizeForOverwrite(stack.GetSize() - 8);
        result->ReleaseAtomic();
    }
    return 0;
}
