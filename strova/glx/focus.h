#pragma once
#include "strova/core/signal.h"
#include "strova/glx/object.h"

namespace Strova::RAZ::Detail
{
// A widget holding true under this flag is a stop of its container's focus cycle.
inline constexpr Key kWantsFocusFlag{"WantsFocus"};
inline constexpr Key kCycleFocus{"CycleFocus"};

// Tab and Shift+Tab inside the container move the focus between its stops, round.
void EnableFocusCycle(RAZ::Object& container);

// Follows the pointer over a widget: while it is inside, onMove gets its position in the
// widget's coordinates on every clock tick; onEnd when it leaves. One per widget.
class MouseTracker : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    MouseTracker(RAZ::Object& widget, const FnOfType<void(const Point&)>& move, const FnOfType<void()>& end);
    ~MouseTracker() override;
    void OnClock(float dt);

    Strova::Detail::WeakReference<RAZ::Object> target;
    SignalListener<float> listener;
    FnOfType<void(const Point&)> onMove;
    FnOfType<void()> onEnd;
};

void BeginMouseTracking(RAZ::Object& widget, const FnOfType<void(const Point&)>& onMove, const FnOfType<void()>& onEnd);
void EndMouseTracking(RAZ::Object& widget);

inline constexpr Key kDiscardOverlayRequest{"DiscardOverlayRequest"};
inline constexpr Key kID{"id"};
inline constexpr u64 kClosingOverlay = 0xFFFFFFFFu;
// Sends the close request for the overlay of the key from one object to another.
bool SendDiscardOverlayRequest(RAZ::Object& from, RAZ::Object& to, Key key);

bool IsNull(const RAZ::Object& object);

// Whether the pointer is over the widget or one of its descendants.
bool HasMouseOver(const RAZ::Object& object);
// The first child, in child order, whose stored rectangle holds p (the widget's coordinates).
RAZ::Object* GetChildAtPoint(RAZ::Object& object, const Point& p, RAZ::Object* fallback);
// Inner points and edges of a triangle wound clockwise on a y-down screen.
bool InsideTriangle(const Point& a, const Point& b, const Point& c, const Point& p);
} // namespace Strova::RAZ::Detail

namespace Strova::RAZ
{
// The keyed overlay covering the widget, found (and raised) or made; it closes on a press
// outside a modal one's content or on Escape when it is not modal.
RAZ::Object& AquireOverlay(RAZ::Object& widget, Key key, bool modal, bool claimDrag);
// Asks the widget's overlay of the key to close; true when it did.
bool DiscardOverlay(RAZ::Object& widget, Key key);
} // namespace Strova::RAZ
