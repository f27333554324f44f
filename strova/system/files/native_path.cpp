#include "strova/system/files/native_path.h"

#include "strova/core/convert.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Strova::System::Detail
{
bool ToNativePath(ArrayViewOfType<const wchar_t> path, Array<char>& native)
{
    native.Clear();
    for (wchar_t c : path)
        if (c == 0) return false;
    EncodeUTF8(path, native);
    return true;
}

std::string ToUtf8(ArrayViewOfType<const wchar_t> text)
{
    Array<char> bytes;
    EncodeUTF8(text, bytes);
    return std::string(bytes.CStr(), bytes.GetSize());
}

Array<wchar_t> FromNativePath(std::string_view native)
{
    Array<wchar_t> path;
    DecodeUTF8(native, path);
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
