// A frozen-source record comes with a patch: whatever its bytes, reading it names a module or
// nothing, and what it hands on as the frozen state lies inside the record.
#include "app/interface/structure.h"
#include "app/views/freeze/freeze_dialog.h"
#include "engine/groups/group.h"
#include "strova/file/file_system.h"
#include "strova/file/stream.h"
#include "testing/fuzz_set_up.h"
#include "zove/network.h"

#include <cstdint>
#include <cstdlib>

namespace
{
struct World
{
    Strova::Reference<Strova::File::FileSystem> files = Strova::File::FileSystem::Create(false);
    Strova::Reference<Strova::File::ResourcePool> pool =
        Strova::File::ResourcePool::Create(Strova::ArrayViewOfType<const char>("fuzz"), *files);
    Strova::Reference<Zove::Network, false> network{new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool)};
    Strova::Reference<Tessaline::Engine::Group, false> module{new (*Strova::Detail::kStandardAllocator)
                                                                 Tessaline::Engine::Group(*network, 0, 0, 0, 0, Tessaline::Engine::kVeskClass)};
};
} // namespace

// The world, made once outside any input's time limit.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Testing::Kept<World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    World* world = &Testing::Kept<World>();
    if (size == 0) return 0;
    // The first byte picks the record: the current form or the older one.
    const Strova::Key key = data[0] & 1 ? Tessaline::FreezeDialog::kFrozenSourceLegacy : Tessaline::FreezeDialog::kFrozenSource;
    Strova::File::PropertySet& metadata = world->module->GetMetaData();
    metadata.Reset();
    Tessaline::StoreBytes(metadata, key, Strova::ArrayViewOfType<const Strova::u8>(data + 1, Strova::u32(size - 1)));
    const Strova::Array<Strova::u8>& stored = *Tessaline::QueryBytes(metadata, key);
    const Tessaline::Detail::FrozenSource source = Tessaline::Detail::ReadFrozenSource(*world->module);
    if (source.ok)
    {
        const Strova::u8* begin = stored.GetData();
        const Strova::u8* end = begin + stored.GetSize();
        if (source.state.size && (source.state.data < begin || source.state.data + source.state.size > end)) std::abort();
        if (Tessaline::FreezeDialog::CanRestore(*world->module).GetSize() == 0) std::abort();
    }
    else if (Tessaline::FreezeDialog::CanRestore(*world->module).GetSize() != 0)
        std::abort();
    return 0;
}
