// A script folder's description file, as the script views list it: any bytes in "one.txt" list
// nothing or the one script "one" of the category asked for, at "one.c", with entry texts of one
// character a byte. No library lives here, so each input builds its own list.
#include "app/interface/scripts.h"
#include "strova/core/convert.h"
#include "testing/fuzz_set_up.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
using namespace Strova;

void Check(bool condition)
{
    if (!condition) std::abort();
}

bool EndsWith(const Array<wchar_t>& text, const wchar_t* tail)
{
    const u32 n = u32(std::char_traits<wchar_t>::length(tail));
    return text.GetSize() >= n && ArrayViewOfType<const wchar_t>(text.GetData() + text.GetSize() - n, n) == MakeView(tail);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1u << 20) return 0;
    const std::string& folder = Testing::ScratchFolder("script-sheets-fuzz");
    std::ofstream(folder + "one.txt", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const Array<wchar_t> wide = ToWString(MakeView(folder.c_str()));
    for (const char* category : {"event", "parameter"})
    {
        const Reference<Tessaline::ScriptList> list = Tessaline::GetScriptsOfType(wide, Key(std::string_view(category)));
        Check(list->GetValue().GetSize() <= 1);
        for (const Tessaline::ScriptInfo& info : list->GetValue())
        {
            Check(info.name == L"one" && EndsWith(info.path, L"/one.c"));
            for (const auto& entry : info.texts)
            {
                Check(entry.value.GetSize() <= size);
                for (wchar_t c : entry.value)
                    Check(u32(c) <= 0xFF);
            }
        }
    }
    return 0;
}
