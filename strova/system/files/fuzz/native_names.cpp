// Names as a file system holds them: any bytes come back from their wide form byte for byte,
// valid UTF-8 decodes as plain text does, and text made for tools is valid UTF-8. Read as wide
// text (four bytes a character), the input's native form is a fixed point of the round trip.
#include "strova/core/convert.h"
#include "strova/system/files/native_path.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace Strova;

namespace
{
bool HasByteCodes(const Array<wchar_t>& text)
{
    for (wchar_t c : text)
        if (c >= 0xDC80 && c <= 0xDCFF) return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Array<wchar_t> wide = System::Detail::FromNativePath(bytes);
    for (wchar_t c : wide)
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xDC80) || (c > 0xDCFF && c <= 0xDFFF)) __builtin_trap();
    Array<char> back;
    const bool named = System::Detail::ToNativePath(wide.GetView(), back);
    if (named != (bytes.find('\0') == std::string_view::npos)) __builtin_trap();
    if (named && std::string_view(back.CStr(), back.GetSize()) != bytes) __builtin_trap();
    if (!HasByteCodes(wide))
    {
        Array<wchar_t> plain;
        DecodeUTF8(ArrayViewOfType<const char>(bytes.data(), static_cast<u32>(bytes.size())), plain);
        if (!(plain == wide.GetView())) __builtin_trap();
    }
    const std::string shown = System::Detail::ToUtf8(wide.GetView());
    if (HasByteCodes(System::Detail::FromNativePath(shown))) __builtin_trap();

    Array<wchar_t> text;
    for (std::size_t i = 0; i + 4 <= size; i += 4)
    {
        std::int32_t c;
        std::memcpy(&c, data + i, 4);
        text.Push(static_cast<wchar_t>(c));
    }
    Array<char> native;
    if (System::Detail::ToNativePath(text.GetView(), native))
    {
        const std::string first(native.CStr(), native.GetSize());
        Array<char> again;
        if (!System::Detail::ToNativePath(System::Detail::FromNativePath(first).GetView(), again)) __builtin_trap();
        if (std::string(again.CStr(), again.GetSize()) != first) __builtin_trap();
    }
    return 0;
}
