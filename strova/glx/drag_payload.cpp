/*
 * Keeps one payload slot per drag source in the source's own store, made on first need and later
 * emptied rather than removed.
 */
#include "strova/glx/drag_payload.h"

namespace Strova::RAZ
{
namespace Detail
{
// Returns the stored slot, or stores a new one with a zero key and the null object, so later calls
// find the same one.
DragPayload& AquireDragPayload(RAZ::Object& source)
{
    Strova::Object* found = nullptr;
    source.OnQueryObject(DragPayloadAddress(), found);
    if (found) return *static_cast<DragPayload*>(found);
    DragPayload* slot = new (*Strova::Detail::kStandardAllocator)
        DragPayload(Tuple<Key, Reference<Strova::Object, true>>(Key(), Reference<Strova::Object, true>(&Strova::Detail::gNullObject)));
    Reference<Strova::Object> stored(slot);
    source.OnStoreObject(DragPayloadAddress(), std::move(stored));
    return *slot;
}

const DragPayload* FindDragPayload(const RAZ::Object& source)
{
    Strova::Object* found = nullptr;
    source.OnQueryObject(DragPayloadAddress(), found);
    return static_cast<const DragPayload*>(found);
}
} // namespace Detail

void ReleaseDragPayload(RAZ::Object& source)
{
    if (!Detail::FindDragPayload(source)) return;
    Detail::DragPayload& slot = Detail::AquireDragPayload(source);
    // The key goes with the reference, so GetDragType stops reporting the class of a payload
    // already let go.
    Get<0>(slot.GetValue()) = kZeroKey;
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(&Strova::Detail::gNullObject);
}

Key GetDragType(const RAZ::Object& source)
{
    const Detail::DragPayload* slot = Detail::FindDragPayload(source);
    return slot ? Get<0>(slot->GetValue()) : kZeroKey;
}
} // namespace Strova::RAZ
