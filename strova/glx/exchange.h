#pragma once
#include "strova/core/function.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/animation.h"
#include "strova/glx/object.h"

namespace Strova::RAZ
{
// Under this key live the focus-highlight marker, factory, state record and handler. Not the
// hash of a name: the value is the constant.
inline constexpr Key kFocusHighlightKey{797673810u};

using HighlightFactory = FnOfType<Animation&(RAZ::Object&)>;

// Highlights marked objects (SetFlag under the key) that receive the focus by a key press
// inside the object.
void EnableFocusHighlight(RAZ::Object& object);
void DisableFocusHighlight(RAZ::Object& object);
// The factory is looked up on the marked object and its ancestors.
void SetFocusHighlight(RAZ::Object& object, const HighlightFactory& factory);
void ClearFocusHighligt(RAZ::Object& object);

namespace Detail
{
// Holds an object and a weak link to it: a container's current content.
template <bool kRetain> class ObjectRefObject : public Strova::Object
{
public:
    explicit ObjectRefObject(RAZ::Object& o) : object(&o), weak(o) {}
    Reference<RAZ::Object> object;
    Strova::Detail::WeakReference<RAZ::Object> weak;
};
Address ContentAddress();

struct XAxis
{
    static float& Of(Point& p) { return p.x; }
    static float Of(const Size& s) { return s.width; }
};
struct YAxis
{
    static float& Of(Point& p) { return p.y; }
    static float Of(const Size& s) { return s.height; }
};

// Bumped by every exchange; its scenes play on the container under the value with the top
// bit set, apart from the highlight keys below it.
extern u32 g_setcontentid;
inline constexpr u32 kExchangeKeyBit = 0x80000000u;

// Replaces the container's content by the new object at once, while snapshots of both slide
// and cross-fade along the axis; forward moves towards the lower coordinate.
template <class Axis> void Exchange(RAZ::Object& container, RAZ::Object& old, RAZ::Object& fresh, bool forward);
extern template void Exchange<XAxis>(RAZ::Object&, RAZ::Object&, RAZ::Object&, bool);
extern template void Exchange<YAxis>(RAZ::Object&, RAZ::Object&, RAZ::Object&, bool);

// The two objects take each other's places in the tree.
void Swap(RAZ::Object& a, RAZ::Object& b);
} // namespace Detail
} // namespace Strova::RAZ
