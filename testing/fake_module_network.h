#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"

#include <cstring>

namespace Testing
{
// Stands in for what the script module's "Update" touches of the module network until that
// network sits below the script VM: a component's change counter and notify, its module's
// flags, the module's network's flags and change counter.
struct FakeNetwork
{
    static constexpr Strova::u8 kChanged = 2;
    Strova::u8 flags = 0;
    Strova::u32 changeCounter = 0;
};

struct FakeModule
{
    Strova::u8 flags = 0;
    FakeNetwork* network = nullptr;
    int notifications = 0;
};

class FakeComponent : public Strova::Object
{
public:
    explicit FakeComponent(FakeModule& owner) : module(&owner) {}

    void Notify()
    {
        ++changes;
        ++module->notifications;
    }

    FakeModule* module;
    Strova::u32 changes = 0;
};

// The fast entry of the script module component's "Update": pops the component, marks its
// module and network changed, counts the change, notifies and releases the component.
inline void FakeScriptModuleUpdate(Strova::Array<Strova::u8>& stack)
{
    const Strova::u32 top = stack.GetSize() - 8;
    FakeComponent* component;
    std::memcpy(&component, stack.GetData() + top, 8);
    stack.SetSizeForOverwrite(top);
    component->module->flags |= FakeNetwork::kChanged;
    component->module->network->flags |= FakeNetwork::kChanged;
    ++component->module->network->changeCounter;
    component->Notify();
    component->ReleaseAtomic();
}
} // namespace Testing
