// Reads outside text as a style sheet through the resource pool and compiles every style of
// the tree it gives.
#include "testing/raz_world.h"

#include "strova/glx/style_sheet.h"
#include "strova/vm/compiler/ide_client.h"

#include <string>

using namespace Strova;
using namespace Strova::RAZ;

namespace
{
// Serves the one input under every path as the one file it is, as the program's own locators
// name what they opened: an include of any name meets the sheet that includes it.
class InputLocator final : public File::FileSystem::Locator
{
public:
    InputLocator() : Locator(Key("fuzz")) {}
    bool OnOpen(Array<wchar_t>& path, File::InStream& stream, u64&) const override
    {
        stream = File::ReadMemory(ArrayViewOfType<const u8>(bytes.data, bytes.size));
        path = Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"input.txt", 9));
        return true;
    }
    ArrayViewOfType<const u8> bytes;
};

void CompileAll(const Style& root)
{
    const Style* s = &root;
    while (s)
    {
        Reference<RAZ::Detail::CStyle, false> compiled(&RAZ::Detail::CStyle::Create(*s));
        if (s->firstChild)
        {
            s = s->firstChild;
            continue;
        }
        while (s && s != &root && !s->next) s = s->owner;
        if (!s || s == &root) break;
        s = s->next;
    }
}
InputLocator* Locator()
{
    static InputLocator* locator = []
    {
        auto* l = new (*Strova::Detail::kStandardAllocator) InputLocator();
        Strova::Detail::Retain<InputLocator>(l);
        File::FileSystem::Lock lock(*Testing::Raz::World::Get().fileSystem);
        l->Attach(lock, false);
        return l;
    }();
    return locator;
}
} // namespace

// The toolkit's library and the input's locator, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Locator();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > 1u << 18) return 0;
    Testing::Raz::World& world = Testing::Raz::World::Get();
    InputLocator* locator = Locator();
    locator->bytes = ArrayViewOfType<const u8>(data, static_cast<u32>(size));
    static u32 run = 0;
    const std::wstring path = L"sheet" + std::to_wstring(++run) + L".txt";
    StyleSheet& sheet = RAZ::Detail::RetrieveStyleSheet(
        *world.pool, ArrayViewOfType<const wchar_t>(path.data(), static_cast<u32>(path.size())), 1.5f,
        IDE::Client::GetNull());
    CompileAll(sheet);
    File::FileSystem::Lock lock(*world.fileSystem);
    world.pool->Clear(lock, Data::Detail::TypeIndexOf<StyleSheet>());
    return 0;
}
