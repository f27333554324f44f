/*
 * Looks the record up by its type index and returns a plain reference, so the store's own
 * reference is what keeps it alive.
 */
#include "engine/processing_load.h"

#include "strova/core/key.h"
#include "strova/core/allocator.h"
#include "zove/network.h"

namespace Tessaline::Engine
{
ProcessingLoad& AquireProcessingLoad(Zove::Network& network)
{
    const Strova::Address address(Strova::RunTimeTypeIndex<ProcessingLoad>::value, Strova::Key(""));
    Strova::Object* found = nullptr;
    // Stays null when nothing answers; the cast then gives null too.
    network.GetRoot().OnQueryObject(address, found);
    if (auto* record = dynamic_cast<ProcessingLoad*>(found)) return *record;
    auto* record = new (*Strova::Detail::kStandardAllocator) ProcessingLoad();
    network.GetRoot().OnStoreObject(address, Strova::Reference<Strova::Object>(record));
    return *record;
}
} // namespace Tessaline::Engine
