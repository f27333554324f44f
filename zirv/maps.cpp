#include "zirv/engine_impl.h"

namespace Zirv
{
Sampler::Map* EngineImpl::OnCreateMap()
{
    Sampler::ComponentImpl& c = GetComponent();
    SliceMap fresh = BuildSliceMap(*this);
    std::swap(fresh, sliceMap);
    sliceMapStamp = Stamp(*this);
    auto* map = new (*Strova::Detail::kStandardAllocator) Sampler::ComponentImpl::NullMap(c);
    return map;
}
} // namespace Zirv
