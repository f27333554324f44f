#include "strova/glx/focus.h"

#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/recycler.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

namespace Strova::RAZ::Detail
{
bool IsNull(const RAZ::Object& o) { return &o == Strova::Detail::NullInstance<RAZ::Object>::instance; }

namespace
{

bool WantsFocus(const RAZ::Object& o) { return HoldsTrue(o, kWantsFocusFlag); }

float Cross(const Point& u, const Point& v) { return u.x * v.y - u.y * v.x; }
Point Minus(const Point& a, const Point& b) { return Point(a.x - b.x, a.y - b.y); }
} // namespace

void EnableFocusCycle(RAZ::Object& container)
{
    struct Bridge
    {
        // Stops in depth-first child order; a stop's own branch is not searched.
        static void Collect(RAZ::Object& parent, Array<RAZ::Object*>& stops)
        {
            for (Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
            {
                RAZ::Object& child = static_cast<RAZ::Object&>(*c);
                if (WantsFocus(child))
                    stops.Push(&child);
                else
                    Collect(child, stops);
            }
        }
        static bool OnMsg(RAZ::Object&, Msg& message, const Strova::Detail::WeakReference<RAZ::Object>& weak)
        {
            if (message.key != Keys::kKeyDown) return false;
            if (ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::KeyCode(0)) != System::KeyCode(13))
                return false;
            Array<RAZ::Object*> stops;
            if (!IsNull(*weak)) Collect(*weak, stops);
            const s32 count = static_cast<s32>(stops.GetSize());
            if (count == 0) return true;
            s32 at = -1;
            for (const RAZ::Object* f = &Core::desktop->GetFocus(); !IsNull(*f) && at < 0; f = &f->GetParent())
                for (s32 i = 0; i < count; ++i)
                    if (stops[static_cast<u32>(i)] == f)
                    {
                        at = i;
                        break;
                    }
            s32 next = 0;
            if (at >= 0)
            {
                const s32 step = (System::GetModifierKeys() & System::kModifierShift) ? -1 : 1;
                next = ((at + step) % count + count) % count;
            }
            Core::desktop->SetFocus(*stops[static_cast<u32>(next)]);
            return true;
        }
    };
    Strova::Detail::WeakReference<RAZ::Object> weak(container);
    container.SetDelegate(kCycleFocus, [weak](RAZ::Object& source, Msg& message) { return Bridge::OnMsg(source, message, weak); });
}

const ObjectClass MouseTracker::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<MouseTracker>::value,
                                            "RAZ::Detail::MouseTracker", Key("RAZ::Detail::MouseTracker"));

namespace
{
Address TrackerAddress() { return Address(Data::Detail::TypeIndexOf<MouseTracker>(), Key()); }
} // namespace

MouseTracker::MouseTracker(RAZ::Object& widget, const FnOfType<void(const Point&)>& move, const FnOfType<void()>& end)
    : target(widget), onMove(move), onEnd(end)
{
    m_class = &kObjectType;
    listener = FnOfType<void(float)>([this](float dt) { OnClock(dt); });
    widget.SetDelegate(Keys::kMouseEnter,
                       [this](RAZ::Object&, Msg& message)
                       {
                           if (message.key == Keys::kMouseLeave)
                           {
                               listener.Leave();
                               Reference<MouseTracker> keep(this);
                               FnOfType<void()> end(onEnd);
                               end();
                               return true;
                           }
                           if (message.key != Keys::kMouseEnter) return false;
                           listener.Leave();
                           Core::desktop->ConnectOnClock(listener);
                           return true;
                       });
    if (&Core::desktop->GetMouseOver() == &widget) Core::desktop->ConnectOnClock(listener);
}

MouseTracker::~MouseTracker()
{
    if (!IsNull(*target)) target->ClearDelegate(Keys::kMouseEnter);
    listener.Leave();
}

void MouseTracker::OnClock(float)
{
    if (IsNull(*target)) return;
    Reference<MouseTracker> keep(this);
    FnOfType<void(const Point&)> move(onMove);
    move(GetMousePosition(*target));
}

void BeginMouseTracking(RAZ::Object& widget, const FnOfType<void(const Point&)>& onMove, const FnOfType<void()>& onEnd)
{
    EndMouseTracking(widget);
    Reference<Strova::Object> tracker(new (*Strova::Detail::kStandardAllocator) MouseTracker(widget, onMove, onEnd));
    widget.OnStoreObject(TrackerAddress(), std::move(tracker));
}

void EndMouseTracking(RAZ::Object& widget) { widget.OnRemoveObject(TrackerAddress()); }

bool HasMouseOver(const RAZ::Object& object)
{
    for (const RAZ::Object* o = &Core::desktop->GetMouseOver(); !IsNull(*o); o = &o->GetParent())
        if (o == &object) return true;
    return false;
}

RAZ::Object* GetChildAtPoint(RAZ::Object& object, const Point& p, RAZ::Object* fallback)
{
    if (p.x < 0 || p.x >= object.size.width || p.y < 0 || p.y >= object.size.height) return fallback;
    for (Core::Object* c = object.GetFirstChild(); c; c = c->GetNextSibling())
        if (c->position.x <= p.x && p.x < c->position.x + c->size.width && c->position.y <= p.y &&
            p.y < c->position.y + c->size.height)
            return static_cast<RAZ::Object*>(c);
    return fallback;
}

bool InsideTriangle(const Point& a, const Point& b, const Point& c, const Point& p)
{
    return Cross(Minus(b, a), Minus(p, a)) >= 0 && Cross(Minus(c, b), Minus(p, b)) >= 0 &&
           Cross(Minus(a, c), Minus(p, c)) >= 0;
}
} // namespace Strova::RAZ::Detail

namespace Strova::RAZ
{
namespace
{
class Overlay : public RAZ::Object
{
public:
    bool OnMessage(RAZ::Object& source, Msg& message) override
    {
        const Key own(static_cast<u32>(id));
        if (message.key == Keys::kDragOver) return IsDragDrop(message, Keys::kDragOver) ? claimDrag : false;
        if (message.key == Keys::kMouseDown)
        {
            if (modal)
            {
                // Taking the press here would hide it from the handler its owner set on us (the
                // scan overlay's right-button menu), which is only asked after OnMessage.
                if (const Delegate* handler = SearchDelegate(Keys::kMouseDown))
                {
                    Reference<RAZ::Object> keep(this);
                    (*handler)(source, message);
                }
                return true;
            }
            // The exit may release the last hold on us while we still answer.
            Reference<RAZ::Object> keep(this);
            Strova::Detail::WeakReference<RAZ::Object> below(GetParent());
            Detail::SendDiscardOverlayRequest(*this, *this, own);
            // An exit without animation has detached us already: the press goes on from the
            // widget below ourselves.
            if (&GetParent() == Strova::Detail::NullInstance<RAZ::Object>::instance && !Detail::IsNull(*below))
                return !Detail::IsNull(below->Emit(message));
            return false;
        }
        if (message.key == Keys::kKeyDown)
        {
            const System::KeyCode code = ReadArgument<System::KeyCode>(message, Keys::kKeycode, System::KeyCode(0));
            if (code == 0) return false;
            if (code == System::KeyCode(15) && !modal)
            {
                Detail::SendDiscardOverlayRequest(*this, *this, own);
                return true;
            }
            return modal;
        }
        if (message.key == Detail::kDiscardOverlayRequest)
        {
            if (ReadArgument<Key>(message, Detail::kID, Key()) != own || id == Detail::kClosingOverlay) return false;
            Core::Context access;
            // A later AquireOverlay of the key makes a new one while this one leaves.
            id = Detail::kClosingOverlay;
            EnableMouse(false, false);
            Exit(*this, true);
            return true;
        }
        return false;
    }
    bool modal = false;
    bool claimDrag = false;
};
// Only an overlay counts: any widget may carry the key's value as its id.
Overlay* FindOverlay(RAZ::Object& widget, Key key)
{
    for (Core::Object* c = widget.GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto* overlay = dynamic_cast<Overlay*>(c);
        if (overlay && overlay->id == static_cast<u64>(key.value)) return overlay;
    }
    return nullptr;
}
} // namespace

namespace Detail
{
bool SendDiscardOverlayRequest(RAZ::Object& from, RAZ::Object& to, Key key)
{
    return Event::Send(from, to, kDiscardOverlayRequest, std::move(*Data::MakeDynamic(kID, key)));
}
} // namespace Detail

RAZ::Object& AquireOverlay(RAZ::Object& widget, Key key, bool modal, bool claimDrag)
{
    if (Overlay* found = FindOverlay(widget, key))
    {
        Overlay& overlay = *found;
        overlay.SendTop();
        overlay.modal = modal;
        overlay.claimDrag = claimDrag;
        return overlay;
    }
    Reference<Overlay> overlay(new (*Strova::Detail::kStandardAllocator) Overlay());
    overlay->SetAlignment(1, 3, 3);
    overlay->SetParent(widget);
    overlay->modal = modal;
    overlay->claimDrag = claimDrag;
    overlay->id = key.value;
    // Never drawn through an offscreen cache.
    overlay->SetMod(Key(0xFFFFFFFFu), Detail::CStyle::Create(library->nullCStyle, 1.0f, 1.0f, Detail::CStyle::kRenderFalse));
    Enter(*overlay, 1);
    // No drag-over highlight on an overlay: the null scene and false.
    overlay->OnStoreObject(SceneAddress(Keys::kDragOver), Reference<Strova::Object>(&library->nullScene));
    Data::Detail::Setter<const bool>::Store(*overlay, Keys::kDragOver, false);
    return *overlay;
}

bool DiscardOverlay(RAZ::Object& widget, Key key)
{
    Overlay* overlay = FindOverlay(widget, key);
    return overlay && Detail::SendDiscardOverlayRequest(widget, *overlay, key);
}
} // namespace Strova::RAZ
