#pragma once
#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/vm/framework/raz_namespace.h"

namespace CompilerTesting
{
// Scripts on an environment given the whole namespace "RAZ"; a context can be kept running
// past its main code so what it made stays live.
struct RazBoundScripts : BoundScripts
{
    RazBoundScripts()
    {
        try
        {
            Strova::GLXVM::Bind(*environment);
        }
        catch (const VM::Error& e)
        {
            ADD_FAILURE() << "bind: " << std::string(e.message.GetData(), e.message.GetSize());
            throw;
        }
    }

    // Runs the program and keeps its context; the lines it emitted so far, or its compile error.
    std::vector<std::string> Start(const std::string& text)
    {
        Reference<Executable> executable = CompileText(text);
        if (!*executable) return {ErrorOf("main.tsc")};
        Emitted().clear();
        context = executable->CreateContext();
        context->Run();
        std::vector<std::string> lines = Since();
        if (const Error* error = context->GetError())
            lines.push_back("runtime error: " + std::string(error->message.GetData(), error->message.GetSize()));
        return lines;
    }
    // What was emitted since the last look.
    static std::vector<std::string> Since()
    {
        std::vector<std::string> lines = Emitted();
        Emitted().clear();
        return lines;
    }

    Reference<Context> context;
};
} // namespace CompilerTesting
