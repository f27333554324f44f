#include "strova/system/files/native_path.h"

#include "strova/core/convert.h"
#include "strova/core/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Strova::System::Detail
{
namespace
{
// Names are bytes: one that is no part of a UTF-8 character (a Latin-1 name from an older
// archive) keeps a code of its own, U+DC80..U+DCFF, a lone low surrogate that decoded text
// never holds, and turns back into that byte. Valid UTF-8 decodes as it always did.
constexpr u32 kByteCodes = 0xDC00;

bool IsByteCode(u32 c) { return c >= kByteCodes + 0x80 && c <= kByteCodes + 0xFF; }
bool IsHighSurrogate(u32 c) { return c >= 0xD800 && c <= 0xDBFF; }

// Calls run(start, count) for each stretch of ordinary text and byte(b) for each byte code;
// after a high surrogate a low one is the second half of a pair, as the text encoder takes it.
template <class Run, class Byte> void SplitByteCodes(ArrayViewOfType<const wchar_t> text, Run run, Byte byte)
{
    u32 start = 0;
    for (u32 i = 0; i < text.size; ++i)
    {
        const u32 c = static_cast<u32>(text[i]);
        if (!IsByteCode(c) || (i > 0 && IsHighSurrogate(static_cast<u32>(text[i - 1])))) continue;
        if (i > start) run(start, i - start);
        byte(static_cast<char>(c - kByteCodes));
        start = i + 1;
    }
    if (text.size > start) run(start, text.size - start);
}

// Room for the longest UTF-8 form up front, so that the stretches never grow it one by one.
void ReserveUtf8(Array<char>& bytes, u32 characters)
{
    if (characters < (1u << 28)) bytes.Reserve(bytes.GetSize() + 4 * characters + 2);
}
} // namespace

bool ToNativePath(ArrayViewOfType<const wchar_t> path, Array<char>& native)
{
    native.Clear();
    for (wchar_t c : path)
        if (c == 0) return false;
    ReserveUtf8(native, path.size);
    SplitByteCodes(
        path, [&](u32 start, u32 count) { EncodeUTF8(path.Sub(start, count), native); },
        [&](char b) { native.Push(b); });
    return true;
}

std::string ToUtf8(ArrayViewOfType<const wchar_t> text)
{
    // Always valid UTF-8: a byte code shows as the replacement character.
    Array<char> bytes;
    static constexpr wchar_t kReplacement[] = {0xFFFD};
    ReserveUtf8(bytes, text.size);
    SplitByteCodes(
        text, [&](u32 start, u32 count) { EncodeUTF8(text.Sub(start, count), bytes); },
        [&](char) { EncodeUTF8(ArrayViewOfType<const wchar_t>(kReplacement, 1), bytes); });
    return std::string(bytes.CStr(), bytes.GetSize());
}

Array<wchar_t> FromNativePath(std::string_view native)
{
    Array<wchar_t> path;
    const u8* data = reinterpret_cast<const u8*>(native.data());
    const u32 n = static_cast<u32>(native.size());
    if (n > Array<wchar_t>::kDefaultCapacity) path.Reserve(n);
    u32 i = 0;
    while (i < n)
    {
        const u32 at = i;
        u32 c = DecodeOneUTF8(data, n, i);
        // A byte of 0x80 or more that came alone is no character of its own.
        if (i == at + 1 && c >= 0x80) c += kByteCodes;
        path.Push(static_cast<wchar_t>(c));
    }
    return path;
}

int SpareDescriptors(int handle)
{
    rlimit limit{};
    if (handle < 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return handle;
    // Opens take the lowest free number: every one below the handle is in use.
    if (static_cast<rlim_t>(handle) + kSpareDescriptors < limit.rlim_cur) return handle;
    close(handle);
    errno = EMFILE;
    return -1;
}

std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return text;
    char buffer[4096];
    ssize_t n;
    while (text.size() < (1u << 20) && (n = read(handle, buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(handle);
    return text;
}
} // namespace Strova::System::Detail
