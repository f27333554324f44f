#include "strova/file/native.h"

#include "strova/system/files/native_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace Strova::File::Detail
{
namespace
{
bool Native(ArrayViewOfType<const wchar_t> path, Array<char>& native)
{
    return System::Detail::ToNativePath(path, native);
}
} // namespace

bool ReplaceFile(ArrayViewOfType<const wchar_t> from, ArrayViewOfType<const wchar_t> to)
{
    Array<char> source, target;
    if (!Native(from, source) || !Native(to, target)) return false;
    if (std::rename(source.CStr(), target.CStr()) != 0) return false;
    // The new name is only durable once its folder is.
    std::string folder(target.CStr());
    std::size_t stroke = folder.rfind('/');
    folder = stroke == std::string::npos ? "." : (stroke == 0 ? "/" : folder.substr(0, stroke));
    int handle;
    do
        handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle >= 0)
    {
        fsync(handle);
        close(handle);
    }
    return true;
}

bool IsRealFolder(ArrayViewOfType<const wchar_t> path)
{
    Array<char> native;
    struct stat info;
    return Native(path, native) && lstat(native.CStr(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CopyMode(ArrayViewOfType<const wchar_t> source, ArrayViewOfType<const wchar_t> target)
{
    Array<char> from, to;
    struct stat info;
    if (Native(source, from) && Native(target, to) && stat(from.CStr(), &info) == 0)
        chmod(to.CStr(), info.st_mode & 07777);
}

u32 GetProcessID() { return static_cast<u32>(getpid()); }
} // namespace Strova::File::Detail
