/*
 * Turns the platform's list of mounted volumes into an object that hands out one volume per call.
 * The list is taken whole on construction, so GetNext only moves a position through it; a static
 * empty listing serves as the null object.
 */
#include "strova/system/files/volumes.h"

#include "platform/volumes/volumes.h"
#include "strova/system/files/native_path.h"
#include "strova/system/null_object.h"

#include <vector>

namespace Strova::System
{
namespace
{
class OsxVolumes final : public Volumes
{
public:
    OsxVolumes() : m_volumes(Platform::Volumes::List(Platform::Volumes::GetEnvironment())) {}

    bool GetNext(bool& flag, Array<wchar_t>& path, Array<wchar_t>& name) override
    {
        if (m_position >= m_volumes.size()) return false;
        const Platform::Volumes::Volume& volume = m_volumes[m_position++];
        flag = false;
        path = Detail::FromNativePath(volume.mountPoint);
        // Pushed without a check for a slash already there, which is how the root "/" becomes
        // "//".
        path.Push(L'/');
        name = Detail::FromNativePath(volume.name);
        return true;
    }

private:
    std::vector<Platform::Volumes::Volume> m_volumes;
    std::size_t m_position = 0;
};

class NullVolumes final : public Volumes
{
public:
    bool GetNext(bool&, Array<wchar_t>&, Array<wchar_t>&) override { return false; }
    // Nothing to free: the null object is static and did not come from Create's allocator.
    void OnDelete() const override {}
};

STROVA_SYSTEM_NULL_PRIORITY Detail::NullHolder<NullVolumes, Volumes> g_nullVolumes;
} // namespace

Reference<Volumes> Volumes::Create()
{
    return Reference<Volumes>(new (*Strova::Detail::kStandardAllocator) OsxVolumes());
}
} // namespace Strova::System
