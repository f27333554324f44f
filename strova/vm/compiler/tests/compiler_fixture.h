#pragma once
#include "strova/core/convert.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/context.h"
#include "strova/vm/library.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/core.h"
#include "strova/vm/string.h"
#include "testing/fake_ide_client.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace CompilerTesting
{
using namespace Strova;
namespace VD = Strova::VM::Detail;
using namespace Strova::VM;

// What the scripts under test hand to "Emit", one line per call.
inline std::vector<std::string>& Emitted()
{
    static std::vector<std::string> lines;
    return lines;
}

inline void EmitInt32(s32 value) { Emitted().push_back(std::to_string(value)); }
inline void EmitUInt8(u8 value) { Emitted().push_back(std::to_string(value) + "ub"); }
inline void EmitFloat32(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%gf", static_cast<double>(value));
    Emitted().push_back(text);
}
inline void EmitKey32(Key key) { Emitted().push_back("key " + std::to_string(key.value)); }
inline void EmitString(String& text)
{
    Array<char> bytes;
    EncodeUTF8(text.GetText().GetView(), bytes);
    Emitted().push_back("\"" + std::string(bytes.GetData(), bytes.GetSize()) + "\"");
}

// An environment with the core library and "Emit", a pool over a temporary folder, a compiler
// and a recording development-environment client.
class CompilerFixture : public ::testing::Test
{
protected:
    CompilerFixture()
    {
        BindCase();
        File::FileSystem::Lock lock(*files);
        File::CreateStandardLocator()->Attach(lock, false);
        Emitted().clear();
    }

    void BindCase()
    {
        BindCore(*environment);
        VD::Bindings& b = *environment;
        VD::BindFast<&EmitInt32>(b, "Emit");
        VD::BindFast<&EmitUInt8>(b, "Emit");
        VD::BindFast<&EmitFloat32>(b, "Emit");
        VD::BindFast<&EmitKey32>(b, "Emit");
        VD::BindFast<&EmitString>(b, "Emit");
    }

    void Write(const std::string& name, const std::string& text) { folder.Write(name, text); }
    Array<wchar_t> PathOf(const std::string& name) const { return folder.Wide(name); }

    Reference<Executable> Compile(const std::string& name)
    {
        return compiler->Compile(PathOf(name).GetView(), *environment, *client);
    }
    // The pool keeps what it read: each program is read by a fresh pool and compiler.
    Reference<Executable> CompileText(const std::string& text, const std::string& name = "main.tsc")
    {
        Write(name, text);
        Fresh();
        return Compile(name);
    }
    void Fresh()
    {
        pool = File::ResourcePool::Create("scripts", *files);
        compiler = Compiler::Create(*pool);
    }

    // The error the client reads back for the file, as "stage line: message", or empty.
    std::string ErrorOf(const std::string& name)
    {
        const VD::ErrorRecord* found = client->GetError(PathOf(name).GetView());
        if (!found) return std::string();
        const VD::ErrorTuple& error = found->GetValue();
        return std::string(error.Get<2>().GetData(), error.Get<2>().GetSize()) + " " + std::to_string(error.Get<1>()) +
               ": " + std::string(error.Get<3>().GetData(), error.Get<3>().GetSize());
    }

    // What a run emits; an abort adds "runtime error: " and its text.
    std::vector<std::string> Run(Executable& executable)
    {
        Emitted().clear();
        Reference<Context> context = executable.CreateContext();
        context->Run();
        std::vector<std::string> lines = Emitted();
        if (const Error* error = context->GetError())
            lines.push_back("runtime error: " + std::string(error->message.GetData(), error->message.GetSize()));
        return lines;
    }

    // Compiles and runs a program, or gives its compile error.
    std::vector<std::string> Outcome(const std::string& text)
    {
        Reference<Executable> executable = CompileText(text);
        if (!*executable) return {ErrorOf("main.tsc")};
        return Run(*executable);
    }

    const ExecutableImpl& Impl(const Reference<Executable>& executable)
    {
        return static_cast<const ExecutableImpl&>(*executable);
    }

    // The opcodes of the linked global code.
    std::vector<VD::Opcode> GlobalOpcodes(const Reference<Executable>& executable)
    {
        std::vector<VD::Opcode> ops;
        for (const VD::Instruction& instruction : Impl(executable).globalCode)
            ops.push_back(instruction.GetOpcode());
        return ops;
    }

    Reference<Library> library = AquireLibrary();
    Reference<TBindings> environment = TBindings::Create();
    Reference<File::FileSystem> files = File::FileSystem::Create(true);
    Reference<File::ResourcePool> pool = File::ResourcePool::Create("scripts", *files);
    Reference<Compiler> compiler = Compiler::Create(*pool);
    Reference<Testing::FakeIdeClient> client{new (*Strova::Detail::kStandardAllocator) Testing::FakeIdeClient()};
    Testing::TempFolder folder;
};
} // namespace CompilerTesting
