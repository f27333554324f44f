#include "scanlet/variants.h"

#include <cstring>

namespace Tessaline
{
const Engine::Class kDummyClass(0, Strova::ArrayViewOfType<const wchar_t>(L"Scanlet"), Strova::Key("Group"), 0, 0,
                                Strova::ArrayViewOfType<const wchar_t>(L"", 0), Engine::Class::kStandard);

Strova::Array<Strova::u8> ScanletCallback(Strova::Key key, Strova::ArrayViewOfType<const Strova::u8>)
{
    Strova::Array<Strova::u8> answer;
    if (key.value != 1) return answer;
    const Engine::Class* address = &kDummyClass;
    answer.SetSize(sizeof address);
    std::memcpy(answer.GetData(), &address, sizeof address);
    return answer;
}

Engine::PatchLibrary ScanletPatchLibrary()
{
    Engine::PatchLibrary library = Engine::DefaultPatchLibrary();
    library.getChunkHash = [](Zove::Module&) -> Strova::u64 { return 0; };
    library.getModuleType = [](Zove::Module&) { return Strova::ArrayViewOfType<const char>(); };
    library.getMetaData = [](Zove::Module&)
    { return Strova::Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic()); };
    return library;
}

namespace
{
// Installed before main, ahead of anything that asks.
const bool g_installed = []
{
    InstallDispatcher(&ScanletCallback);
    Engine::InstallPatchLibrary(ScanletPatchLibrary());
    return true;
}();
} // namespace
} // namespace Tessaline
