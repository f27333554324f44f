#include "app/sampler/selection.h"
#include "sampler/component.h"
#include "strova/core/debug.h"
#include "zove/core_network.h"

namespace Sampler
{
using Strova::Object;
using Strova::ObjectClass;
using Strova::u32;

Selection::Selection(Engine& engine) : Tessaline::Selection<Zove::Module, Object>(engine), m_engine(&engine)
{
    m_engineListener = Strova::SignalListener<u32>::template FnOfType<void(u32)>([this](u32 code) { OnUpdateEngine(code); });
    m_engineListener.Connect(engine.GetMetaData().GetSignal());
}

// The listener leaves the engine's signal before the base releases the groups.
Selection::~Selection() = default;

void Selection::OnUpdateEngine(u32 code)
{
    // Code 3 is the module's own recompile notice: the groups did not change.
    if (code == 3) return;
    Invalidate();
    // Groups that come while it is empty (a loop opened, an undo or a redo) give it the first.
    if (m_empty)
    {
        if (GetSize())
            m_empty = false;
        else if (Group* first = FirstStaying())
        {
            m_empty = false;
            Select(*first);
        }
    }
    Notify(0xFFFFFFFFu);
}

bool Selection::SelectAll()
{
    BulkAction batch(*this);
    Object* focus = GetFocus();
    bool changed = false;
    for (Group& group : m_engine->GetComponent().groups)
    {
        const bool was = IsSelected(group);
        Select(group);
        changed = changed || !was;
    }
    if (focus) SetFocus(*focus);
    return changed;
}

bool Selection::OnValidate(const Object& object) const
{
    const Group& group = static_cast<const Group&>(object);
    return &group.component == &m_engine->GetComponent() && !group.IsPendingDeletion();
}

// A group on its way out cannot be selected; the first that stays takes over.
Group* Selection::FirstStaying() const
{
    for (Group* group = m_engine->GetComponent().groups.GetFirst(); group; group = group->GetNext())
        if (!group->IsPendingDeletion()) return group;
    return nullptr;
}

void Selection::OnClear()
{
    if (Group* first = FirstStaying())
    {
        Select(*first);
        return;
    }
    m_empty = true;
    Strova::Debug::Print(Zove::Core::GetLog(), "Sampler::Selection no groups");
}

Object* Selection::OnGetComponent(Object& item, const ObjectClass* componentClass)
{
    Group& group = static_cast<Group&>(item);
    Object* const components[4] = {group.parameters.Get(), group.voiceFx.Get(), group.matrix.Get(), group.properties.Get()};
    for (Object* component : components)
        if (component && componentClass && component->IsKindOf(*componentClass)) return component;
    return nullptr;
}

Strova::Reference<PropertySetTransaction, false> BeginPropertySetTransaction(Selection& selection,
                                                                            Strova::ArrayViewOfType<const wchar_t> label)
{
    Strova::Reference<PropertySetTransaction, false> result(new (*Strova::Detail::kStandardAllocator) PropertySetTransaction());
    for (const Strova::Reference<Object>& item : selection.GetSelection())
    {
        Group& group = static_cast<Group&>(*item.Get());
        result->records.Push(Strova::Reference<Zove::Component::Record, false>(
            new (*Strova::Detail::kStandardAllocator) Zove::Component::Record(*group.properties, label)));
    }
    return result;
}
} // namespace Sampler
