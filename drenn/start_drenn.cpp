#include "drenn/start_drenn.h"

#include "drenn/drenn.h"

#include <atomic>
#include <mutex>

namespace Tessaline::Engine
{
namespace
{
std::atomic<Strova::Data::Dynamic*> g_registry{nullptr};

Strova::Object& MakeLibrary(void*) { return *Drenn::AquireLibrary(); }
} // namespace

namespace Detail
{
void SetGlobalRegistry(Strova::Data::Dynamic* registry) { g_registry.store(registry, std::memory_order_release); }

Strova::Data::Dynamic& GetGlobalRegistry()
{
    if (Strova::Data::Dynamic* registry = g_registry.load(std::memory_order_acquire)) return *registry;
    // Kept for the life of the process, like the registry it stands in for.
    static Strova::Data::Dynamic* const fallback = []
    {
        auto* registry = new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic();
        registry->RetainAtomic();
        return registry;
    }();
    return *fallback;
}
} // namespace Detail

Strova::Object& StartDrenn()
{
    const Strova::Address address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Strova::Object>::value),
                                  Strova::Key("Drenn"));
    // The first start may come from two threads at once (a deck made on content preparation's
    // worker beside the main thread's engines): one finds the library, the other makes it.
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    return Detail::GetGlobalRegistry().Aquire(address, &MakeLibrary, nullptr);
}
} // namespace Tessaline::Engine
