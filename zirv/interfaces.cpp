#include "zirv/engine_impl.h"

// The drum map shows one element per slice (refreshed with every note map); regions are
// exchanged through the sampler interface.
namespace Zirv
{
Strova::u16 EngineImpl::GetKeyRange() const { return static_cast<Strova::u16>(keyRange[0] | (keyRange[1] << 8)); }

void EngineImpl::SetFocus(Strova::Key group)
{
    if (group == focus) return;
    focus = group;
    focusChanged.Notify(group);
}

Strova::Key EngineImpl::GetFocus() const { return focus; }

Strova::Array<EngineImpl::Element> EngineImpl::GetElements() const { return elements; }

// No region records yet: a slicer offers none and takes none.
void EngineImpl::GetRegions(Regions&) const {}
void EngineImpl::SetRegions(const Regions&) {}
} // namespace Zirv
