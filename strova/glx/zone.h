#pragma once
#include "strova/glx/object.h"
#include "strova/glx/rect.h"

namespace Strova::RAZ
{
// A rectangle the user moves and resizes inside its parent. Its size lives in a style
// modifier, so that the layout places it like any other object. Main thread only.
class Zone : public Object
{
public:
    static const ObjectClass kObjectType;
    // Zone flag bits.
    static constexpr u8 kMoveX = 1, kMoveY = 2, kResizeX = 4, kResizeY = 8, kBounds = 16;

    Zone();

    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override;
    // Picks the edge, corner or body under the pointer and its cursor.
    Core::Return OnMouseOver(Core::MouseOver kind, u8 flags) override;
    // A press on a part starts a drag of the rectangle; each move reshapes it within the bounds.
    u8 OnMouseClick(u8 flags) override;
    void OnMouseDrag(const Point& delta) override;
    void OnMouseRelease() override;

    void SetMouseCursor(u8 cursor) { moveCursor = cursor; }
    void EnableBounds(bool enable) { SetFlag(kBounds, enable); }
    void EnableMove(bool x, bool y);
    void EnableResize(bool x, bool y);
    // The position (marking the parent for redraw when it changes) and the size modifier.
    void SetRect(const Rect& rect);
    void SetSize(const Size& size);
    Size GetSize() const;

    float edgeWidth = 8.0f;
    u8 zoneFlags = kBounds;
    u8 moveCursor = 1;
    u8 hoverCursor = 1;
    // The grabbed part, as an alignment: 4 the body, 9 none.
    u8 part = 4;

    struct Private;

private:
    void SetFlag(u8 bit, bool on) { zoneFlags = static_cast<u8>(on ? (zoneFlags | bit) : (zoneFlags & ~bit)); }
};
} // namespace Strova::RAZ
