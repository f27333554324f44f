#pragma once
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/vm/library/context_link.h"

#include <utility>

namespace Strova::GLXVM
{
// A RAZ widget class made by a script: tracked by its context, whose end calls its
// OnReleaseData. A UInt8 a script stores under a name is also stored as the boolean of that
// name, so the widget's boolean properties take script values.
template <class T> class WidgetOf : public T
{
public:
    template <class... A> explicit WidgetOf(VM::Context* context, A&&... arguments) : T(std::forward<A>(arguments)...)
    {
        this->SetContextId(VM::Detail::ContextIdOf(context));
        tracking = VM::Detail::GetContextLink().track(context, *this);
    }
    ~WidgetOf() override { VM::Detail::GetContextLink().untrack(tracking); }

    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override
    {
        if (!object.IsNull() && object->template Is<ObjectOf<unsigned char>>())
        {
            const bool value = static_cast<ObjectOf<unsigned char>&>(*object).GetValue() != 0;
            Reference<Strova::Object> flag(new (*Strova::Detail::kStandardAllocator) ObjectOf<bool>(value));
            T::OnStoreObject(Address(ObjectOf<bool>::GetTypeIndex(), address.GetKey()), std::move(flag));
        }
        T::OnStoreObject(address, std::move(object));
    }

    void* tracking = nullptr;
};
} // namespace Strova::GLXVM
