#pragma once
#include "strova/vm/compiler/tests/compiler_fixture.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/file_bindings.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace CompilerTesting
{
// What the command writes on its standard output.
inline std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The compiler fixture's environment given the data and file bindings, confined to a content
// folder when Rebind names one.
class BoundFixture : public CompilerFixture
{
protected:
    BoundFixture() { Rebind({}); }

    void Rebind(const std::wstring& content)
    {
        environment = TBindings::Create();
        BindCase();
        const VD::Type* dynamic = Strova::DataVM::Bind(*environment);
        Strova::FileVM::Bind(*pool, *environment, dynamic,
                             ArrayViewOfType<const wchar_t>(content.data(), static_cast<u32>(content.size())));
    }
};

// The bound fixture as a member of another fixture (one over the platform fakes).
struct BoundScripts : BoundFixture
{
    void TestBody() override {}
    using BoundFixture::Outcome;
    using BoundFixture::Write;
};
} // namespace CompilerTesting
