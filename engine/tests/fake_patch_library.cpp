/*
 * Swaps in a patch library table whose paths come from a static map, and puts the former table
 * back on destruction.
 */
#include "engine/tests/fake_patch_library.h"

#include <cstring>

namespace Testing
{
namespace
{
Strova::Array<wchar_t> PathOf(Nimbrel::Database&, const Nimbrel::ConstRecord& record, Strova::Key)
{
    Strova::u32 id = 0;
    // An invalid record counts as id 0, so it still shows up in asked.
    if (record.IsValid()) std::memcpy(&id, record.GetData(), 4);
    ++FakePatchLibrary::asked[id];
    auto found = FakePatchLibrary::paths.find(id);
    if (found == FakePatchLibrary::paths.end()) return {};
    return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(found->second.data(), Strova::u32(found->second.size())));
}
} // namespace

FakePatchLibrary::FakePatchLibrary(const char* domain)
{
    // Starting from the default table leaves every entry other than the two set below as it was.
    Tessaline::Engine::PatchLibrary library = Tessaline::Engine::DefaultPatchLibrary();
    library.nameSpace = Strova::ArrayViewOfType<const char>(domain, Strova::u32(std::strlen(domain)));
    library.makeCloudPath = &PathOf;
    m_previous = Tessaline::Engine::InstallPatchLibrary(library);
    paths.clear();
    asked.clear();
}

FakePatchLibrary::~FakePatchLibrary() { Tessaline::Engine::InstallPatchLibrary(m_previous); }
} // namespace Testing
