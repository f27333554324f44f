/*
 * Keeps the selection of an engine's groups valid and gives access to their components. A signal
 * from the engine leads to Invalidate and Notify; OnValidate decides which objects may be
 * selected, and OnClear falls back to the first group. The free functions turn the selection into
 * typed groups and into one record per group.
 */
#include "app/orisca/selection.h"

#include "strova/core/debug.h"
#include "zove/core_network.h"

namespace SamplerV3
{
Selection::Selection(Engine& engine)
    : Tessaline::Selection<Zove::Module, Strova::Object>(engine),
      m_engineListener(engine.GetMetaData().GetSignal(), [this](u32 kind) { OnUpdateEngine(kind); })
{
}

// The callback captures this, so the listener leaves the signal before the members go.
Selection::~Selection() { m_engineListener.Leave(); }

void Selection::OnUpdateEngine(u32 kind)
{
    // Kind 3 changes no group: the selection stays as it is.
    if (kind == 3) return;
    Invalidate();
    Notify(kAllFlags);
}

bool Selection::SelectAll()
{
    BulkAction batch(*this);
    // The focus is remembered and set again after the loop, so it ends where it was whatever the
    // Select calls do to it.
    Strova::Reference<Strova::Object> focus(GetFocus());
    bool moved = false;
    for (Group* g = GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
        moved |= Select(*g);
    if (!focus.IsNull()) SetFocus(*focus);
    return moved;
}

bool Selection::OnValidate(const Strova::Object& object) const
{
    const auto* group = dynamic_cast<const Group*>(&object);
    // A group of another component, or one about to be deleted, is refused.
    return group && &group->component == &GetSamplerComponent() && !group->IsPendingDeletion();
}

void Selection::OnClear()
{
    if (Group* first = GetSamplerComponent().groups.GetFirst())
    {
        Select(*first);
        return;
    }
    Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning, "SamplerV3::Selection no groups");
}

// Returns the first of the four components that is of the class asked for, so a common base class
// would yield the parameters. Null for no class or a non-group.
Strova::Object* Selection::OnGetComponent(Strova::Object& object, const Strova::ObjectClass* cls)
{
    auto* group = dynamic_cast<Group*>(&object);
    if (!cls || !group) return nullptr;
    Zove::Component* const components[] = {group->parameters.Get(), group->voiceFx.Get(), group->matrix.Get(),
                                           group->settings.Get()};
    for (Zove::Component* c : components)
        if (c && c->IsKindOf(*cls)) return c;
    return nullptr;
}

Strova::Array<Group*> GetSelectedGroups(const Tessaline::AbstractSelection& selection)
{
    Strova::Array<Group*> groups;
    for (const Strova::Reference<Strova::Object>& item : selection.GetSelection())
        if (auto* g = dynamic_cast<Group*>(item.Get())) groups.Push(g);
    return groups;
}

// The records share one name and stay in the returned object, which the caller holds.
Strova::Reference<Records, false> BeginPropertySetTransaction(Selection& selection,
                                                              const Strova::ArrayViewOfType<const wchar_t>& name)
{
    Strova::Reference<Records, false> records(new (Strova::Detail::Heap()) Records());
    for (Group* g : GetSelectedGroups(selection))
        records->GetValue().Push(Strova::Reference<Zove::Component::Record, false>(
            new (Strova::Detail::Heap()) Zove::Component::Record(*g->settings, name)));
    return records;
}
} // namespace SamplerV3
