// A folder's .hidden file as any program may have written it: every name listed is one whole
// line, none is empty, and together with their line ends they make up the text.
#include "strova/system/files/directory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (const std::string& name : Strova::System::Detail::ParseHiddenNames(text))
    {
        if (name.empty() || name.find('\n') != std::string::npos) __builtin_trap();
        while (at < text.size() && text[at] == '\n')
            ++at;
        if (text.substr(at, name.size()) != name) __builtin_trap();
        at += name.size();
        if (at < text.size() && text[at] != '\n') __builtin_trap();
    }
    while (at < text.size() && text[at] == '\n')
        ++at;
    if (at != text.size()) __builtin_trap();
    return 0;
}
