// Text from outside as lines and as relative paths. Both line readers split it alike into
// lines without their ends; a relative path that StaysInside accepts never climbs above the
// folder it is joined to.
#include "strova/file/path.h"

#include <cstddef>
#include <cstdint>

using namespace Strova;

namespace
{
void CheckLines(ArrayViewOfType<const u8> bytes)
{
    File::InStream stream = File::ReadMemory(bytes);
    Data::Decoder decoder(bytes);
    while (stream.remaining)
    {
        Array<char> line = File::ReadLine(stream);
        File::CView same = File::ReadLine(decoder);
        if (!(line.GetView() == same)) __builtin_trap();
        for (char c : line)
            if (c == '\n' || c == '\r') __builtin_trap();
    }
    if (decoder.GetRemaining() != 0) __builtin_trap();
}

// Whether some prefix of the path, taken part by part, lies above where it starts.
bool Leaves(File::WView path)
{
    if (path.size && path.data[0] == L'/') return true;
    long depth = 0;
    u32 start = 0;
    for (u32 i = 0; i <= path.size; ++i)
    {
        if (i < path.size && path.data[i] != L'/') continue;
        const File::WView part(path.data + start, i - start);
        if (part == File::kParent)
            --depth;
        else if (part.size && !(part == File::kDot))
            ++depth;
        if (depth < 0) return true;
        start = i + 1;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 16) return 0;
    CheckLines({data, static_cast<u32>(size)});
    Array<wchar_t> relative;
    for (std::size_t i = 0; i < size; ++i)
        relative.Push(static_cast<wchar_t>(data[i]));
    if (File::StaysInside(relative.GetView()))
    {
        if (Leaves(relative.GetView())) __builtin_trap();
        const File::WView base(L"/srv/content/");
        Array<wchar_t> joined = File::ResolveRelativePath(base, relative.GetView());
        if (joined.GetSize() < base.size || !(File::WView(joined.GetData(), base.size) == base)) __builtin_trap();
    }
    return 0;
}
