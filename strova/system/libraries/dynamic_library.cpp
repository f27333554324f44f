/*
 * Loads shared libraries with dlopen, from a file or from a bundle folder, and closes them when
 * the object that holds the handle is destroyed. Both factories turn the path into native form,
 * check that it exists and open the library with local binding; a failure on the way gives an
 * empty reference. For a bundle, ResolveBundlePath picks the executable, and a second load of it
 * can back the bundle object.
 */
#include "strova/system/libraries/dynamic_library.h"

#include "strova/system/libraries/bundle.h"
#include "strova/system/files/native_path.h"
#include "strova/system/null_object.h"

#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace Strova::System
{
namespace Detail
{
// Owns an open handle, which must not be null: Status answers true without looking at it.
class DynamicLibrary : public System::DynamicLibrary
{
public:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    ~DynamicLibrary() override { dlclose(m_handle); }

    bool Status() const override { return true; }
    BundleRef GetBundleRef() override { return nullptr; }
    // The pointer must not be used after this object is gone, as the library may be unloaded then.
    void* GetFunction(const char* name) override { return name ? dlsym(m_handle, name) : nullptr; }

private:
    void* m_handle;
};

class Bundle final : public DynamicLibrary
{
public:
    explicit Bundle(void* handle) : DynamicLibrary(handle) {}
    // Runs before the base destructor, so the bundle's own load is closed first. dlopen counts its
    // loads, so each of the two needs its own dlclose.
    ~Bundle() override
    {
        if (m_bundle.handle) dlclose(m_bundle.handle);
    }

    // Points into this object and is valid only as long as it lives.
    BundleRef GetBundleRef() override { return m_bundle.handle ? &m_bundle : nullptr; }

    // The bundle object is made only for a folder, and holds its own load of the executable.
    void MakeBundleObject(const Array<char>& folder, const Array<char>& executable)
    {
        struct stat info;
        // Returning early leaves the handle null: the library still works, but GetBundleRef
        // answers null.
        if (stat(folder.CStr(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
        m_bundle.handle = dlopen(executable.CStr(), RTLD_LAZY | RTLD_LOCAL);
        if (!m_bundle.handle) return;
        m_bundle.folder = folder;
        m_bundle.executable = executable;
    }

private:
    BundleObject m_bundle;
};

namespace
{
class NullDynamicLibrary final : public System::DynamicLibrary
{
public:
    bool Status() const override { return false; }
    BundleRef GetBundleRef() override { return nullptr; }
    void* GetFunction(const char*) override { return nullptr; }
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY NullHolder<NullDynamicLibrary, System::DynamicLibrary> g_nullDynamicLibrary;

bool Exists(const Array<char>& path)
{
    struct stat info;
    return stat(path.CStr(), &info) == 0;
}

// Local binding only: a global retry would put a plug-in's symbols in front of every
// later library's. A name without a folder is the file that was checked, in the current
// folder: dlopen would look it up on the library path instead.
void* Open(const Array<char>& path)
{
    // ResolveBundlePath gives empty text when it finds nothing, and on Linux dlopen would take an
    // empty name for the main program.
    if (path.Empty()) return nullptr;
    if (std::strchr(path.CStr(), '/')) return dlopen(path.CStr(), RTLD_LAZY | RTLD_LOCAL);
    // For example "plugin.so" is opened as "./plugin.so".
    Array<char> here("./");
    here.Push(path.GetView());
    return dlopen(here.CStr(), RTLD_LAZY | RTLD_LOCAL);
}
} // namespace
} // namespace Detail

Reference<DynamicLibrary> DynamicLibrary::Create(ArrayViewOfType<const wchar_t> path)
{
    Array<char> file;
    if (!Detail::ToNativePath(path, file) || !Detail::Exists(file)) return Reference<DynamicLibrary>();
    void* handle = Detail::Open(file);
    if (!handle) return Reference<DynamicLibrary>();
    return Reference<DynamicLibrary>(new (*Strova::Detail::kStandardAllocator)
                                         Detail::DynamicLibrary(handle));
}

Reference<DynamicLibrary> DynamicLibrary::CreateFromBundle(ArrayViewOfType<const wchar_t> path,
                                                           bool withBundle)
{
    Array<char> folder;
    if (!Detail::ToNativePath(path, folder) || !Detail::Exists(folder)) return Reference<DynamicLibrary>();
    Array<char> executable = ResolveBundlePath(path);
    void* handle = Detail::Open(executable);
    if (!handle) return Reference<DynamicLibrary>();
    if (!withBundle)
        return Reference<DynamicLibrary>(new (*Strova::Detail::kStandardAllocator)
                                             Detail::DynamicLibrary(handle));
    auto* bundle = new (*Strova::Detail::kStandardAllocator) Detail::Bundle(handle);
    bundle->MakeBundleObject(folder, executable);
    return Reference<DynamicLibrary>(bundle);
}
} // namespace Strova::System
