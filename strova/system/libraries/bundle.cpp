#include "strova/system/libraries/bundle.h"

#include "strova/system/files/directory.h"
#include "strova/system/files/native_path.h"

#include <sys/stat.h>

namespace Strova::System
{
namespace
{
#if defined(__x86_64__)
constexpr const char kLinuxFolder[] = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char kLinuxFolder[] = "aarch64-linux";
#elif defined(__i386__)
constexpr const char kLinuxFolder[] = "i386-linux";
#else
#error "no plug-in folder name for this architecture"
#endif

bool Exists(const Array<char>& path)
{
    struct stat info;
    return stat(path.CStr(), &info) == 0;
}

Array<char> Join(const Array<char>& base, ArrayViewOfType<const char> name)
{
    Array<char> path(base);
    path.Push(name);
    return path;
}

ArrayViewOfType<const char> WithoutExtension(ArrayViewOfType<const char> name)
{
    for (u32 i = name.size; i-- > 0;)
        if (name[i] == '.') return name.Sub(0, i);
    return name;
}

Array<char> MakeOsxPath(ArrayViewOfType<const char> name) { return Array<char>(WithoutExtension(name)); }

Array<char> MakeMeldaProductionsPath(ArrayViewOfType<const char> name)
{
    Array<char> file(WithoutExtension(name));
    file.Push(".bin");
    return file;
}

Array<char> MakeIzotopePath(ArrayViewOfType<const char>) { return Array<char>("PluginHooksVST"); }

// The first entry of the folder that is not itself a folder, in the order the file
// system lists them; empty when there is none.
Array<char> MakeFallbackPath(ArrayViewOfType<const wchar_t> folder)
{
    Reference<Directory> listing = Directory::Create(folder, true);
    bool isFolder = false;
    Array<wchar_t> entry;
    while (listing->GetNext(isFolder, entry))
    {
        if (!isFolder)
        {
            // The bytes the listing gave, a name that is not UTF-8 included.
            Array<char> name;
            Detail::ToNativePath(entry, name);
            return name;
        }
    }
    return Array<char>();
}
} // namespace

Array<char> ResolveBundlePath(ArrayViewOfType<const wchar_t> bundle)
{
    while (bundle.size > 1 && bundle[bundle.size - 1] == L'/')
        --bundle.size;
    Array<char> path;
    if (!Detail::ToNativePath(bundle, path)) return Array<char>();

    u32 slash = path.GetSize();
    while (slash > 0 && path[slash - 1] != '/')
        --slash;
    Array<char> name(path.GetView().Sub(slash, path.GetSize() - slash));

    // A bundle built for several systems keeps each one's binary in its own folder; the
    // Linux one is the only one this loader can open.
    Array<char> native(path);
    native.Push("/Contents/");
    native.Push(kLinuxFolder);
    native.Push("/");
    native.Push(WithoutExtension(name));
    native.Push(".so");
    if (Exists(native)) return native;

    Array<char> base(path);
    base.Push("/Contents/MacOS/");
    for (Array<char> (*rule)(ArrayViewOfType<const char>) :
         {&MakeOsxPath, &MakeMeldaProductionsPath, &MakeIzotopePath})
    {
        Array<char> candidate = Join(base, rule(name));
        if (Exists(candidate)) return candidate;
    }

    Array<wchar_t> folder(bundle);
    folder.Push(L"/Contents/MacOS/");
    // An empty name leaves base itself: a folder, which no loader opens.
    Array<char> candidate = Join(base, MakeFallbackPath(folder));
    if (Exists(candidate)) return candidate;
    return Array<char>();
}
} // namespace Strova::System
