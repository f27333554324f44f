#include "tools.h"
#include "testing/source_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace DspTest
{
std::vector<float> ReadFloats(const std::string& path)
{
    std::vector<unsigned char> bytes = Testing::ReadWholeFile(path);
    std::vector<float> values(bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::string SourceDir()
{
    const char* dir = std::getenv("TESSALINE_SOURCE_DIR");
    return dir ? dir : Testing::SourceDir();
}
Strova::Array<wchar_t> WidePath(const std::string& path)
{
    Strova::Array<wchar_t> wide;
    for (char c : path)
        wide.Push(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

Strova::Reference<DSP::Sample> LoadFile(const std::string& path)
{
    DSP::Sample::Token token;
    token.path = WidePath(path);
    token.resolvedPath = token.path;
    Strova::Reference<Strova::System::File> file =
        Strova::System::File::CreateRead(token.path.GetView(), false);
    EXPECT_TRUE(file->Status()) << path;
    const Strova::u64 size = file->GetSize();
    Strova::File::InStream stream(std::move(file), size);
    return Strova::Reference<DSP::Sample>(&DSP::Sample::Create(token, stream));
}
} // namespace DspTest
