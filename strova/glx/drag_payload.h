#pragma once
#include "strova/glx/object.h"

namespace Strova::RAZ
{
namespace Detail
{
// The payload slot of a drag source: the payload's class index and the payload, kept until
// the source's next typed drag or its death.
using DragPayload = ObjectOf<Tuple<Key, Reference<Strova::Object, true>>>;

inline Address DragPayloadAddress() { return Address(Data::Detail::TypeIndexOf<DragPayload>(), Key()); }

template <class A> struct PayloadOf
{
    using Class = std::remove_cvref_t<A>;
    static Class& Get(A& a) { return a; }
};
template <class T> struct PayloadOf<T*>
{
    using Class = T;
    static T& Get(T* a) { return *a; }
};
template <class T, bool kStrong> struct PayloadOf<Reference<T, kStrong>>
{
    using Class = T;
    static T& Get(const Reference<T, kStrong>& a) { return *a; }
};

DragPayload& AquireDragPayload(RAZ::Object& source);
const DragPayload* FindDragPayload(const RAZ::Object& source);
} // namespace Detail

// Puts the payload in the source's slot under its class's index and starts the drag.
template <class A> auto& StartDrag(RAZ::Object& source, A&& payload, u8 dragCursor, u8 noDropCursor)
{
    using Of = Detail::PayloadOf<std::remove_cvref_t<A>>;
    auto& object = Of::Get(payload);
    Reference<Strova::Object, true> held(&object);
    Detail::DragPayload& slot = Detail::AquireDragPayload(source);
    Get<0>(slot.GetValue()) = Key(RunTimeTypeIndex<typename Of::Class>::value);
    Get<1>(slot.GetValue()) = std::move(held);
    source.StartDrag(dragCursor, noDropCursor);
    return object;
}

// Lets go of the source's payload, so that what a drag carried (samples read for it) is not
// held past its end by a source that lives on.
void ReleaseDragPayload(RAZ::Object& source);

// The class index of the source's last typed payload; the zero key before any.
Key GetDragType(const RAZ::Object& source);

// The source's payload when it is of class T and not null.
template <class T> T* GetDragPayload(const RAZ::Object& source)
{
    const Detail::DragPayload* slot = Detail::FindDragPayload(source);
    if (!slot || Get<0>(slot->GetValue()) != Key(RunTimeTypeIndex<T>::value)) return nullptr;
    Strova::Object& payload = *Get<1>(slot->GetValue());
    if (&payload == &Strova::Detail::gNullObject) return nullptr;
    return static_cast<T*>(&payload);
}
} // namespace Strova::RAZ
