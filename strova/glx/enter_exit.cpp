/*
 * Brings objects into and out of view with fades, growth along the parent's axis and zooms, and
 * supplies two frames that limit or scale their content. A record in the object's store holds its
 * state, the flags of its last entry and the values a transition starts from. Enter, Exit and
 * their Skip forms pass through Switch, which updates the record and ends a repeated request
 * there. Transitions write one modifier under kEnterExitKey, so a reversal goes on from the
 * current look. A fading exit that keeps the object parks its style through Detail::Hide, and the
 * next entry restores it through Detail::Show.
 */
#include "strova/glx/enter_exit.h"

#include "strova/glx/desktop.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"

namespace Strova::RAZ
{
namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;
using CStyle = Detail::CStyle;

// Hide puts its bounds under kHide itself, so the opacity needs a second key, and Show clears
// both.
constexpr Key kHideOpacity{Detail::kHide.value + 1};
constexpr Key kFrameKey{"id"};

// What an object's transitions start from, and what it had before the first one.
class EnterExitData : public Strova::Object
{
public:
    static const ObjectClass kObjectType;
    EnterExitData() { m_class = &kObjectType; }

    // Mouse and clip settings from the moment the record was made. Transitions change the object's
    // current ones, so the originals are restored from here.
    u8 mouse0 = 1, mouse1 = 0;
    u8 clipX = 0, clipY = 0;
    // 0 until the first switch, 1 for entered, 2 for exited.
    u32 state = 0;
    // An exit with no entry before it runs with this default, a fade and a shrink.
    u8 flags = kEnterFade | kEnterSize;
    float opacity = 0.0f;
    float magnification = 0.0f;
    Size size;

    static Address At() { return Address(RunTimeTypeIndex<EnterExitData>::value, kEnterExitKey); }

    static EnterExitData* Find(const RAZ::Object& object)
    {
        Strova::Object* found = nullptr;
        object.OnQueryObject(At(), found);
        return static_cast<EnterExitData*>(found);
    }

    // On an existing record only the starting values are refreshed: an object caught at opacity
    // 0.4 starts its next transition at 0.4. The mouse and clip bits are read once, at creation,
    // because later the object may carry a transition's temporary ones.
    static EnterExitData& Aquire(RAZ::Object& object, bool entering)
    {
        const CStyle& m = object.SearchMod(kEnterExitKey);
        if (EnterExitData* record = Find(object))
        {
            record->opacity = m.opacity;
            record->size = object.size;
            record->magnification = m.scale;
            return *record;
        }
        auto* record = new (*Strova::Detail::kStandardAllocator) EnterExitData();
        record->mouse0 = object.mouse & 1;
        record->mouse1 = (object.mouse >> 1) & 1;
        record->clipX = (object.renderFlags & Core::kRenderClipX) ? 1 : 0;
        record->clipY = (object.renderFlags & Core::kRenderClipY) ? 1 : 0;
        // A first entry leaves the starting values at their defaults and makes the object
        // transparent at once, so it does not show before its fade.
        if (entering)
        {
            if (m.opacity != 0.0f) SetOpacity(object, kEnterExitKey, 0.0f, CStyle::kRenderFalse);
        }
        else
        {
            record->opacity = m.opacity;
            record->size = object.size;
            record->magnification = m.scale;
        }
        Reference<Strova::Object> keep(record);
        object.OnStoreObject(At(), std::move(keep));
        return *record;
    }
};
const ObjectClass EnterExitData::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<EnterExitData>::value,
                                             "RAZ::EnterExitData", Key("RAZ::EnterExitData"));

// Captured by value in the finish callbacks, which then need not reach the record when they run.
struct Clip
{
    bool x, y;
};

// The parent's flow axis: 1 for y.
u32 AxisOf(const RAZ::Object& object) { return object.GetParent().layoutData.layoutFlags & 1u; }
float On(const Size& s, u32 axis) { return axis ? s.height : s.width; }

// Clipping along the axis while the size changes, unless the flags say not to.
void ClipForSize(RAZ::Object& object, const EnterExitData& record, u32 axis)
{
    // A size change clips its own axis. With kEnterNoClip that axis keeps the object's own
    // setting, as the other axis does in either case. Growing along y with clipX 0 and no such
    // flag gives EnableClip(false, true).
    const bool along = (record.flags & kEnterNoClip) == 0 || (axis ? record.clipY : record.clipX);
    object.EnableClip(axis ? record.clipX != 0 : along, axis ? along : record.clipY != 0);
}

// The finish callbacks hold their object weakly; once it is gone they do nothing.
template <class F> Animation& Finish(RAZ::Object& object, F&& body)
{
    Weak weak(object);
    return CreateCallback(FnOfType<void()>([weak, body]() {
        if (weak.IsAlive()) body(*weak.Get());
    }));
}

void ClearMouse(RAZ::Object& object) { object.EnableMouse(false, false); }

Style* ParkedStyle(const RAZ::Object& object)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(Data::Detail::TypeIndexOf<Style>(), Detail::kHide), found);
    return static_cast<Style*>(found);
}

// The record once the object is switched to entered (or exited) with its running transition
// stopped; null when it already was.
EnterExitData* Switch(RAZ::Object& object, bool entering, const u8* flags)
{
    // Taken before Stop below, so the opacity, size and scale that a running transition has
    // reached become the next starting values.
    EnterExitData& record = EnterExitData::Aquire(object, entering);
    // Kept even when the object has already entered, so a repeated Enter still decides how the
    // next exit looks.
    if (flags) record.flags = *flags;
    const u32 state = entering ? 1u : 2u;
    if (record.state == state) return nullptr;
    record.state = state;
    Stop(object, kEnterExitKey);
    return &record;
}

// The list first plays the multi, whose scenes run together, and then the finish callback that
// Enter or Exit appends.
struct Scenes
{
    Scenes() : list(new (*Strova::Detail::kStandardAllocator) PlayList()), multi(new (*Strova::Detail::kStandardAllocator) Multi())
    {
        list->AddScene(*multi);
    }
    Reference<PlayList> list;
    Reference<Multi> multi;
};

// Wraps the standard layout of its style in its own measuring and aligning (Self's Measure and
// Place).
template <class Self> class Frame : public RAZ::Object
{
public:
    void OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction, Core::LayoutFunction& alignFunction) override
    {
        // The style's own pair is kept for Self to call, because the functions handed out below
        // take its place.
        const Detail::LayoutPair pair = Detail::GetStandardLayout(ApplyStyle());
        standardAccommodate = pair.accommodate;
        standardAlign = pair.align;
        accommodateFunction = &Self::Measure;
        alignFunction = &Self::Place;
    }

    Core::LayoutFunction standardAccommodate = &Core::Internal::OnAlignNull;
    Core::LayoutFunction standardAlign = &Core::Internal::OnAlignNull;
};

// Limits its content to its own inner extent along an axis (flag bit 1) and pins it inside its
// padding (flag bit 0).
class ClipFrame : public Frame<ClipFrame>
{
    friend class Frame<ClipFrame>;

public:
    // Only the two low bits are kept, since Measure adds bits 2 and 3 to them.
    explicit ClipFrame(u8 flagBits) : flags(flagBits & 3) {}
    ~ClipFrame() override
    {
        // Children can outlive the frame, and its limit must not stay on them.
        for (Core::Object* c = GetFirstChild(); c; c = c->GetNextSibling())
            ClearBounds(static_cast<RAZ::Object&>(*c), kFrameKey);
    }

    // b0 pins, b1 limits, b2 picks y as the limited axis, b3 visits every child.
    template <bool kPin, bool kLimit, bool kAxisY, bool kAll> struct AlignBinder
    {
        static void Call(ClipFrame& frame, Strova::Object& data)
        {
            if constexpr (kLimit)
            {
                const Margin& pad = frame.layoutData.cstyle->padding;
                // With height 100 and padding of 10 above and below, a child may be at most 80
                // high. The other axis gets 1e9, in effect no limit.
                const float inner = kAxisY ? frame.size.height - pad.top - pad.bottom : frame.size.width - pad.left - pad.right;
                const Size maximum = kAxisY ? Size(1e9f, inner) : Size(inner, 1e9f);
                Visit<kAll>(frame, [&](RAZ::Object& child) { SetBounds(child, kFrameKey, kSmall, maximum); });
                frame.standardAlign(frame, data);
            }
            frame.standardAlign(frame, data);
            if constexpr (kPin)
            {
                const Margin& pad = frame.layoutData.cstyle->padding;
                Visit<kAll>(frame, [&](RAZ::Object& child) {
                    Detail::UpdateNow(child);
                    const Margin& margin = child.layoutData.cstyle->margin;
                    // Content larger than the frame can be aligned to start outside it, and this
                    // holds its start in view. With padding 8 and margin 4, a child at -20 moves
                    // to 12 and one at 30 stays.
                    child.SetPosition(Point(std::max(child.position.x, pad.left + margin.left),
                                            std::max(child.position.y, pad.top + margin.top)));
                });
            }
        }
    };

    u8 flags;
    // Index of the AlignBinder function, set by Measure and read by Place, so it is as fresh as
    // the last measuring.
    u8 variant = 0;

private:
    // The short form touches just the first child. Measure picks the loop for every count but one,
    // and with no children it does nothing.
    template <bool kAll, class F> static void Visit(ClipFrame& frame, F&& f)
    {
        if constexpr (kAll)
        {
            for (Core::Object* c = frame.GetLastChild(); c; c = c->GetPreviousSibling())
                f(static_cast<RAZ::Object&>(*c));
        }
        else if (Core::Object* only = frame.GetFirstChild())
            f(static_cast<RAZ::Object&>(*only));
    }
    static void Measure(RAZ::Object& object, Strova::Object& data)
    {
        auto& frame = static_cast<ClipFrame&>(object);
        frame.standardAccommodate(frame, data);
        // Flags 3, a y axis and one child give 3 | 4 | 0 = 7; a second child makes it 15.
        frame.variant = static_cast<u8>(frame.flags | ((frame.layoutData.layoutFlags & 1u) << 2) |
                                        (frame.GetNumChildren() != 1 ? 8u : 0u));
    }
    static void Place(RAZ::Object& object, Strova::Object& data)
    {
        auto& frame = static_cast<ClipFrame&>(object);
        Strova::Detail::TBinder<AlignBinder, 4>::kFunctions[frame.variant & 15](frame, data);
    }

};

// Scales the last child down to the frame's extent on its flow axis.
class ZoomFit : public Frame<ZoomFit>
{
    friend class Frame<ZoomFit>;

public:
    ~ZoomFit() override
    {
        if (RAZ::Object* c = Live()) c->ClearMod(kFrameKey);
    }

private:
    // The child last measured, or null once it has died or is being cleared, so no modifier is
    // changed on it then.
    RAZ::Object* Live() const
    {
        return content.IsAlive() && (content->GetState() & Data::Dynamic::kClearing) == 0 ? content.Get() : nullptr;
    }
    static void Measure(RAZ::Object& object, Strova::Object& data)
    {
        auto& frame = static_cast<ZoomFit&>(object);
        // The old scale comes off before measuring, so the content reports its full extent and a
        // child that is no longer last does not stay scaled.
        if (RAZ::Object* c = frame.Live()) c->ClearMod(kFrameKey);
        if (Core::Object* last = frame.GetLastChild())
        {
            frame.content = static_cast<RAZ::Object&>(*last);
            Detail::UpdateNow(*frame.content);
            frame.layoutData.measured = frame.content->layoutData.measured;
        }
        else
            frame.layoutData.measured = Size(0.0f, 0.0f);
        frame.renderer->OnAccommodate(frame, data);
        frame.layoutData.wrap = 1;
    }
    static void Place(RAZ::Object& object, Strova::Object& data)
    {
        auto& frame = static_cast<ZoomFit&>(object);
        if (RAZ::Object* c = frame.Live())
        {
            const u32 axis = frame.layoutData.layoutFlags & 1u;
            c->ClearMod(kFrameKey);
            Detail::UpdateNow(*c);
            const float available = On(frame.size, axis);
            // A frame without extent leaves its content unscaled instead of shrinking it to the
            // floor value.
            if (available != 0.0f)
            {
                // An extent of 300 for content of 400 gives 0.75; content of 200 gives 1.5 and
                // gets no modifier. The floor of 1/1024 keeps the scale above zero.
                const float scale = std::max(available / On(c->layoutData.measured, axis), 1.0f / 1024.0f);
                // Only ever down.
                if (scale < 0.9999f) SetMagnification(*c, kFrameKey, scale, CStyle::kRenderAuto);
            }
        }
        frame.standardAlign(frame, data);
    }

    Weak content;
};
} // namespace

void Enter(RAZ::Object& object, u8 flags)
{
    EnterExitData* switched = Switch(object, true, &flags);
    if (!switched) return;
    EnterExitData& record = *switched;
    Scenes s;
    // An object hidden by an earlier exit needs its real style back before it is measured below.
    Detail::Show(object);
    object.EnableMouse(record.mouse0 != 0, record.mouse1 != 0);
    // The last transition's modifier would distort the measured extent that the growth aims for.
    object.ClearMod(kEnterExitKey);
    // The fade lasts as long as the opacity still missing: from 0 it takes 0.25, from 0.4 it takes
    // 0.25 * 0.6 = 0.15.
    if (flags & kEnterFade)
        s.multi->AddScene(CreateFade(object, kEnterExitKey, record.opacity, 1.0f, 0.25f * (1.0f - record.opacity), kEaseInModerate));
    if (flags & kEnterSize)
    {
        const u32 axis = AxisOf(object);
        Detail::UpdateNow(object);
        s.multi->AddScene(CreateResize(object, kEnterExitKey, On(record.size, axis), On(object.layoutData.measured, axis), 0.5f));
        const Clip saved{record.clipX != 0, record.clipY != 0};
        // From here on layout alone sets the extent again, under the object's own clipping.
        s.list->AddScene(Finish(object, [saved](RAZ::Object& o) {
            o.EnableClip(saved.x, saved.y);
            o.ClearMod(kEnterExitKey);
            o.ClearState(kEnterExitKey);
        }));
        ClipForSize(object, record, axis);
    }
    else
    {
        if (flags & kEnterZoom) s.multi->AddScene(CreateZoom(object, kEnterExitKey, record.magnification, 1.0f, 0.5f));
        s.list->AddScene(Finish(object, [](RAZ::Object& o) {
            o.ClearMod(kEnterExitKey);
            o.ClearState(kEnterExitKey);
        }));
    }
    Play(object, kEnterExitKey, *s.list);
    object.SetState(kEnterExitKey, 0);
}

void Exit(RAZ::Object& object, bool detach)
{
    EnterExitData* switched = Switch(object, false, nullptr);
    if (!switched) return;
    EnterExitData& record = *switched;
    Scenes s;
    Detail::UpdateNow(object);
    const u8 flags = record.flags;
    // The mirror of the entry's fade: from opacity 0.4 it takes 0.25 * 0.4 = 0.1.
    if (flags & kEnterFade)
        s.multi->AddScene(CreateFade(object, kEnterExitKey, record.opacity, 0.0f, 0.25f * record.opacity, kLinear));
    if (flags & kEnterSize)
    {
        const u32 axis = AxisOf(object);
        // Starts at the recorded extent, which for an interrupted entry is the partly grown one.
        s.multi->AddScene(CreateResize(object, kEnterExitKey, On(record.size, axis), 0.0f, 0.5f));
        ClipForSize(object, record, axis);
    }
    else if (flags & kEnterZoom)
        s.multi->AddScene(CreateZoom(object, kEnterExitKey, object.SearchMod(kEnterExitKey).scale, 0.0f, 0.5f));
    const Clip saved{record.clipX != 0, record.clipY != 0};
    if (detach)
        s.list->AddScene(Finish(object, [saved](RAZ::Object& o) {
            o.EnableClip(saved.x, saved.y);
            ClearMouse(o);
            o.ClearState(kEnterExitKey);
            // Detaching comes last, so the callback does not touch the object after it has left
            // its parent.
            o.Detach();
        }));
    else if (flags & kEnterFade)
        s.list->AddScene(Finish(object, [saved](RAZ::Object& o) {
            o.EnableClip(saved.x, saved.y);
            ClearMouse(o);
            // Hide keeps the object invisible and sizeless under keys of its own, apart from the
            // transition's modifier.
            Detail::Hide(o);
            o.ClearState(kEnterExitKey);
        }));
    else
        s.list->AddScene(Finish(object, [](RAZ::Object& o) { ClearMouse(o); }));
    object.SetState(kEnterExitKey, 0);
    Play(object, kEnterExitKey, *s.list);
}

// Jumps to the look Enter ends with. The clipping is set here because a stopped size transition
// may have left its own in force.
void SkipEnter(RAZ::Object& object, u8 flags)
{
    EnterExitData* switched = Switch(object, true, &flags);
    if (!switched) return;
    EnterExitData& record = *switched;
    object.ClearMod(kEnterExitKey);
    object.EnableClip(record.clipX != 0, record.clipY != 0);
    Detail::Show(object);
}

// Sets at once what Exit works towards: opacity 0, then the smallest bounds or scale 0 as the
// recorded flags ask. After that the object is detached, parked, or just closed to the mouse.
void SkipExit(RAZ::Object& object, bool detach)
{
    EnterExitData* switched = Switch(object, false, nullptr);
    if (!switched) return;
    EnterExitData& record = *switched;
    object.EnableClip(record.clipX != 0, record.clipY != 0);
    SetOpacity(object, kEnterExitKey, 0.0f, CStyle::kRenderFalse);
    if (record.flags & kEnterSize)
        SetBounds(object, kEnterExitKey, kSmall, kSmall);
    else if (record.flags & kEnterZoom)
    {
        const CStyle& m = object.SearchMod(kEnterExitKey);
        if (m.scale != 0.0f) object.SetMod(kEnterExitKey, CStyle::Create(m, 0.0f, 1.0f, CStyle::kRenderAuto));
    }
    if (detach)
        object.Detach();
    else if (record.flags & kEnterFade)
        Detail::Hide(object);
    else
        ClearMouse(object);
}

// True from the start of an entry, while its transition still runs. Without a record both this and
// HasExited are false.
bool HasEntered(const RAZ::Object& object)
{
    const EnterExitData* record = EnterExitData::Find(object);
    return record && record->state == 1;
}

bool HasExited(const RAZ::Object& object)
{
    const EnterExitData* record = EnterExitData::Find(object);
    return record && record->state == 2;
}

RAZ::Object& CreateClipFrame(u8 flags) { return *new (*Strova::Detail::kStandardAllocator) ClipFrame(flags); }

RAZ::Object& CreateZoomFrame() { return *new (*Strova::Detail::kStandardAllocator) ZoomFit(); }

namespace Detail
{
void Hide(RAZ::Object& object)
{
    // A second pass would park the null style over the real one, and Show could not bring that
    // back.
    if (ParkedStyle(object)) return;
    Reference<Strova::Object> parked(const_cast<Style*>(&object.GetStyle()));
    object.OnStoreObject(Address(Data::Detail::TypeIndexOf<Style>(), kHide), std::move(parked));
    SetOpacity(object, kHideOpacity, 0.0f, CStyle::kRenderFalse);
    SetBounds(object, kHide, kSmall, kSmall);
    object.SetStyle(*Strova::Detail::NullInstance<Style>::instance);
}

void Show(RAZ::Object& object)
{
    Style* parked = ParkedStyle(object);
    if (!parked) return;
    // Holds the style while the store gives up its reference at the end.
    Reference<Strova::Object> keep(parked);
    object.ClearMod(kHideOpacity);
    object.ClearMod(kHide);
    if (parked != Strova::Detail::NullInstance<Style>::instance) object.SetStyle(*parked);
    // Hide returns early while this entry exists, so it must go before the object can be hidden
    // again.
    object.OnRemoveObject(Address(Data::Detail::TypeIndexOf<Style>(), kHide));
}
} // namespace Detail
} // namespace Strova::RAZ
