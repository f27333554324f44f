#include "strova/glx/zone.h"

#include "strova/glx/utilities.h"

namespace Strova::RAZ
{
const ObjectClass Zone::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Zone>::value, "RAZ::Zone",
                                    Key("RAZ::Zone"));

namespace
{
constexpr Key kSizeKey{"RAZ::Zone"};
constexpr Size kLargest{1e9f, 1e9f};
} // namespace

Zone::Zone()
{
    m_class = &kObjectType;
    SetAlignment(kPositioningAbsolute, kOrientationFit, kOrientationFit);
    SetBounds(*this, kSizeKey, Size(1.0f, 1.0f), kLargest);
}

void Zone::OnStoreObject(Address address, Reference<Strova::Object>&& object)
{
    static constexpr Key kNames[5] = {Key("move-x"), Key("move-y"), Key("resize-x"), Key("resize-y"), Key("bounds")};
    if (object.Get() && object->Is<ObjectOf<bool>>())
        for (u8 i = 0; i < 5; ++i)
            if (address.GetKey() == kNames[i])
                SetFlag(static_cast<u8>(1u << i), static_cast<ObjectOf<bool>&>(*object).GetValue());
    RAZ::Object::OnStoreObject(address, std::move(object));
}

void Zone::EnableMove(bool x, bool y)
{
    SetFlag(kMoveX, x);
    SetFlag(kMoveY, y);
}

void Zone::EnableResize(bool x, bool y)
{
    SetFlag(kResizeX, x);
    SetFlag(kResizeY, y);
}

void Zone::SetRect(const Rect& rect)
{
    if (!(rect.origin == position))
    {
        Core::Object::SetPosition(rect.origin);
        GetParent().Redraw();
    }
    SetSize(rect.size);
}

void Zone::SetSize(const Size& size)
{
    const Tuple<Size, Size> bounds = GetBounds(*this, kSizeKey);
    if (bounds.Get<0>() == size && bounds.Get<1>() == kLargest) return;
    SetBounds(*this, kSizeKey, size, kLargest);
}

Size Zone::GetSize() const { return GetBounds(*this, kSizeKey).Get<0>(); }
} // namespace Strova::RAZ
