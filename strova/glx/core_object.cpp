/*
 * Keeps the widget tree and carries changes through it: parents and siblings, the window a branch
 * belongs to, and what has to be laid out or drawn again. A setter marks bits in the tree and
 * climbs to the ancestors; the update and refresh passes then follow the kDirtyChild bits down,
 * run the callbacks and clear bits. Attaching, detaching and both passes go through tables of
 * functions indexed by flag bits. The child list holds one reference to each child. Null instances
 * stand in for a missing parent, window or renderer, so code compares with them and not with
 * nullptr.
 */
#include "strova/glx/core_object.h"

#include "strova/glx/desktop.h"
#include "strova/glx/log.h"
#include "strova/glx/object.h"
#include "strova/glx/window.h"

#include <cstring>

namespace Strova::RAZ::Core
{
namespace
{
RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
RAZ::Window& NullWindow() { return *Strova::Detail::NullInstance<RAZ::Window>::instance; }
RAZ::Object& AsWidget(Core::Object& object) { return static_cast<RAZ::Object&>(object); }

// The parent chain takes the bits while it lacks them, each ancestor's mask passing them on.
void Climb(Core::Object* ancestor, u8 mask)
{
    // An ancestor that has all the bits ends the climb, as it passed them on when it got them. A
    // mask emptied by propagation ends it too, since (dirty & 0) equals 0.
    while ((ancestor->dirty & mask) != mask)
    {
        ancestor->dirty |= mask;
        mask &= ancestor->propagation;
        ancestor = ancestor->parent;
    }
}

void CountChange() { desktop->IncrementState(); }

void SetZOrdered(Core::Object& parent, bool ordered)
{
    parent.renderFlags = static_cast<u8>(ordered ? (parent.renderFlags | kRenderZOrdered)
                                                 : (parent.renderFlags & ~kRenderZOrdered));
}

void LeaveZIndexSet(Core::Object& parent, Core::Object& object)
{
    // The set belongs to the parent, so this has to run while the object's old parent is still
    // known. The flag goes only with the last member.
    ZIndexSet& set = GetZIndexSet(parent);
    const s32 at = set.Search(&object);
    if (at >= 0) set.Remove(static_cast<u32>(at));
    SetZOrdered(parent, !set.Empty());
}

void JoinZIndexSet(Core::Object& parent, Core::Object& object)
{
    GetZIndexSet(parent).Retrieve(&object);
    SetZOrdered(parent, true);
}

// The number is the count of bool parameters, and an index has one bit for each: 5 give 32
// variants, 8 give 256.
constexpr auto& kAttachFunctions = Strova::Detail::TBinder<Internal::AttachRecursiveBinder, 5>::kFunctions;
constexpr auto& kDetachFunctions = Strova::Detail::TBinder<Internal::DetachRecursiveBinder, 8>::kFunctions;
constexpr auto& kUpdateFunctions = Strova::Detail::TBinder<Internal::ProcessUpdateBinder, 2>::kFunctions;
constexpr auto& kRefreshFunctions = Strova::Detail::TBinder<Internal::ProcessRefreshBinder, 6>::kFunctions;

void Attach(RAZ::Window& window, Core::Object& object)
{
    // The low four option bits choose the variant together with one for the target: the null
    // window counts as no window, so moving under an unattached parent takes the branch out of its
    // window.
    const u8 index = static_cast<u8>((object.options & 0x0F) | (&window != &NullWindow() ? kAttachToWindow : 0));
    kAttachFunctions[index](window, object);
}

void DetachFrom(Core::Object& parent, Core::Object& object, u8 callSite)
{
    kDetachFunctions[object.options | callSite](&parent, &object);
}

// Steps the detach functions share.
struct Detach
{
    template <bool kClock, bool kNotify> static void Leave(Core::Object*& parent, Core::Object*& object)
    {
        if constexpr (kClock) desktop->RemoveFromClock(*object);
        if constexpr (kNotify)
        {
            // OnDetachWindow may run code that destroys either object. The weak references then
            // give the null object, and since both pointers are taken by reference, the caller
            // goes on with that and not with a freed one.
            Strova::Detail::WeakReference<RAZ::Object> p(AsWidget(*parent)), o(AsWidget(*object));
            object->OnDetachWindow();
            parent = p.Get();
            object = o.Get();
        }
        object->window = &NullWindow();
        object->options &= static_cast<u8>(~kOptionAttached);
    }

    static void Children(Core::Object* parent, Core::Object* object)
    {
        for (Core::Object* child = object->lastChild; child;)
        {
            Core::Object* previous = child->previousSibling;
            kDetachFunctions[child->options](parent, child);
            child = previous;
        }
    }
};
} // namespace

const Internal::UpdateFunction* Object::st_updatefns = kUpdateFunctions.data();
const Internal::UpdateFunction* Object::st_refreshfns = kRefreshFunctions.data();

void Internal::OnAlignNull(RAZ::Object&, Strova::Object&) {}

const ObjectClass Renderer::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Renderer>::value,
                                        "RAZ::Core::Renderer", Key("RAZ::Core::Renderer"));

Renderer::Renderer() { m_class = &kObjectType; }

ZIndexSet& GetZIndexSet(Core::Object& parent)
{
    using Holder = ObjectOf<ZIndexSet>;
    const Address address(Holder::GetTypeIndex(), Key());
    Strova::Object* found = nullptr;
    parent.OnQueryObject(address, found);
    // Made on first use, so even a mere lookup leaves an empty set behind.
    if (!found)
    {
        Holder* set = new (*Strova::Detail::kStandardAllocator) Holder();
        Reference<Strova::Object> keep(set);
        parent.OnStoreObject(address, std::move(keep));
        found = set;
    }
    return static_cast<Holder*>(found)->GetValue();
}

Object::Object()
    : window(&NullWindow()), parent(&NullObject()),
      renderer(Strova::Detail::NullInstance<Renderer>::instance)
{
}

Object::~Object()
{
    Core::Object& formerParent = *parent;
    // A branch being destroyed takes no calls: a capture inside it is only let go.
    Core::Window::Processor::DropCapture(*this, false);
    MarkParentForMeasure();
    DetachFrom(formerParent, *this, kDetachUnlink | kDetachDestroy);
    // The weak references fall back to the null object when the target base goes.
    while (Core::Object* child = lastChild)
    {
        // The list's reference is given back here; a child that someone else holds lives on,
        // already without a parent. lastChild is read afresh each time because a release can run
        // other code.
        child->UnlinkFromOwner();
        Strova::Detail::Release<Core::Object>(child);
    }
    // The destroying detach leaves the object's own sibling links alone, so they are mended here,
    // with no release because the object is already on its way out.
    UnlinkFromOwner();
}

bool Object::HasWindow() const { return window != &NullWindow(); }

// Changes links and count but not the reference; whoever calls this has to release or relink. Does
// nothing for an object in no list.
void Object::UnlinkFromOwner()
{
    Core::Object* owner = ownerList;
    if (!owner) return;
    if (previousSibling)
        previousSibling->nextSibling = nextSibling;
    else
        owner->firstChild = nextSibling;
    if (nextSibling)
        nextSibling->previousSibling = previousSibling;
    else
        owner->lastChild = previousSibling;
    ownerList = previousSibling = nextSibling = nullptr;
    --owner->childCount;
}

void Object::LinkLast(Core::Object& newOwner)
{
    ownerList = &newOwner;
    previousSibling = newOwner.lastChild;
    nextSibling = nullptr;
    if (newOwner.lastChild)
        newOwner.lastChild->nextSibling = this;
    else
        newOwner.firstChild = this;
    newOwner.lastChild = this;
    ++newOwner.childCount;
}

void Object::LinkBefore(Core::Object& sibling)
{
    Core::Object& owner = *sibling.ownerList;
    ownerList = &owner;
    previousSibling = sibling.previousSibling;
    nextSibling = &sibling;
    if (sibling.previousSibling)
        sibling.previousSibling->nextSibling = this;
    else
        owner.firstChild = this;
    sibling.previousSibling = this;
    ++owner.childCount;
}

void Object::LinkAfter(Core::Object& sibling)
{
    if (sibling.nextSibling)
    {
        LinkBefore(*sibling.nextSibling);
        return;
    }
    LinkLast(*sibling.ownerList);
}

void Object::MarkParentForMeasure()
{
    Core::Object& p = *parent;
    p.dirty |= kDirtyMeasure;
    // The parent is measured whatever this object's propagation says; from there up the parent's
    // own mask decides about the measure, while kDirtyChild is sent in any case.
    Climb(p.parent, static_cast<u8>((p.propagation & kDirtyMeasure) | kDirtyChild));
    CountChange();
}

bool Object::IsInOwnBranch(const Core::Object& candidate) const
{
    // The walk ends at the null object, which a root has for its parent. Without this test a move
    // could close the parent chain into a ring, and walks up it might not end.
    const Core::Object* null = &NullObject();
    for (const Core::Object* o = &candidate;; o = o->parent)
    {
        if (o == this) return true;
        if (o == null) return false;
    }
}

void Object::MoveInto(RAZ::Object& newParent, Core::Object* sibling, bool after)
{
    if (IsInOwnBranch(newParent))
    {
        Log(Debug::kLogWarning, "RAZ::Core::Object: refused to move an object into its own branch");
        return;
    }
    if (newParent.window != window) Core::Window::Processor::DropCapture(*this, true);
    const u8 savedPropagation = propagation;
    // For the time of the move each mark climbs with the full mask, so the old and the new parents
    // are measured even if this object normally keeps its layout to itself.
    propagation = 0xFF;
    // Marks the old chain, so it stands before parent changes; the second Mark below reaches the
    // new chain.
    Mark(kDirtyMeasure);
    if (options & kOptionZIndex) LeaveZIndexSet(*parent, *this);
    parent = &newParent;
    // The new list's reference is taken before the old one is released, or a child held by its
    // parent alone would be destroyed in between.
    Strova::Detail::Retain<Core::Object>(this);
    if (ownerList)
    {
        UnlinkFromOwner();
        Strova::Detail::Release<Core::Object>(this);
    }
    if (!sibling)
        LinkLast(newParent);
    else if (after)
        LinkAfter(*sibling);
    else
        LinkBefore(*sibling);
    Mark(kDirtyMeasure);
    // After the linking, so that OnAttachWindow finds the object in its new place; this also joins
    // the new parent's z-index set.
    Attach(*newParent.window, *this);
    propagation = savedPropagation;
}

void Object::SetParent(RAZ::Object& newParent) { MoveInto(newParent, nullptr, false); }

void Object::InsertBefore(RAZ::Object& sibling)
{
    if (&sibling == static_cast<Core::Object*>(this) || !sibling.ownerList)
    {
        Log(Debug::kLogWarning, "RAZ::Core::Object: InsertBefore needs another object that has a parent");
        return;
    }
    MoveInto(*sibling.parent, &sibling, false);
}

void Object::InsertAfter(RAZ::Object& sibling)
{
    if (&sibling == static_cast<Core::Object*>(this) || !sibling.ownerList)
    {
        Log(Debug::kLogWarning, "RAZ::Core::Object: InsertAfter needs another object that has a parent");
        return;
    }
    MoveInto(*sibling.parent, &sibling, true);
}

void Object::Detach()
{
    Core::Window::Processor::DropCapture(*this, true);
    Core::Object& p = *parent;
    MarkParentForMeasure();
    // Drops the list's reference and may destroy this object, so nothing after it may touch a
    // member.
    DetachFrom(p, *this, kDetachUnlink);
}

void Object::Clear()
{
    for (Core::Object* child = lastChild; child;)
    {
        Core::Object* previous = child->previousSibling;
        child->Detach();
        child = previous;
    }
}

void Object::SendTop()
{
    if (!nextSibling) return;
    Core::Object& owner = *ownerList;
    UnlinkFromOwner();
    LinkLast(owner);
    Mark(kDirtyRealign);
}

void Object::SendBottom()
{
    if (!previousSibling) return;
    Core::Object& owner = *ownerList;
    UnlinkFromOwner();
    LinkBefore(*owner.firstChild);
    Mark(kDirtyRealign);
}

namespace
{
// Compares bytes, so a NaN equals the same NaN and does not mark again at each call, while 0.0 and
// -0.0 count as a change.
template <class T> bool SameBits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
} // namespace

void Object::SetRect(const Rect& rect)
{
    if (SameBits(rect.origin, position) && SameBits(rect.size, size)) return;
    position = rect.origin;
    size = rect.size;
    Mark(kDirtyRealign);
}

void Object::SetPosition(const Point& point)
{
    if (SameBits(point, position)) return;
    position = point;
    parent->Mark(kDirtyRedraw);
}

void Object::SetSize(const Size& newSize)
{
    if (SameBits(newSize, size)) return;
    size = newSize;
    Mark(kDirtyRealign);
}

void Object::SetScale(const Scale& newScale)
{
    if (SameBits(newScale, scale)) return;
    scale = newScale;
    Mark(kDirtyRealign);
}

void Object::Mark(u8 bit)
{
    dirty |= bit;
    // Propagation filters what the parent takes, but kDirtyChild is added after it: with
    // kDirtyMeasure masked out, the parent still learns that a child needs a visit.
    Climb(parent, static_cast<u8>((propagation & bit) | kDirtyChild));
    CountChange();
}

void Object::Update()
{
    dirty |= kDirtyUpdate;
    Climb(parent, kDirtyChild);
    CountChange();
}

void Object::Accommodate() { Mark(kDirtyMeasure); }
void Object::Realign() { Mark(kDirtyRealign); }
void Object::Redraw() { Mark(kDirtyRedraw); }

void Object::RebuildLayout(bool affectsParent)
{
    constexpr u8 kLayoutBits = kDirtyRebuild | kDirtyMeasure | kDirtyRealign;
    // The choice outlasts this call: later marks for rebuild, measure and realign follow it too.
    propagation = static_cast<u8>(affectsParent ? (propagation | kLayoutBits) : (propagation & ~kLayoutBits));
    dirty |= kDirtyRebuild;
    Climb(parent, static_cast<u8>(kDirtyChild | (affectsParent ? kDirtyMeasure : 0)));
    CountChange();
}

void Object::EnableOnAttachDetachWindow(bool enable)
{
    options = static_cast<u8>(enable ? (options | kOptionAttachNotify) : (options & ~kOptionAttachNotify));
}

void Object::EnableOnClock(bool enable)
{
    // Only attached objects are put on the clock. For others the option is just noted, and
    // attaching to a window adds them.
    if (options & kOptionAttached)
    {
        if (enable)
            desktop->AddToClock(*this);
        else
            desktop->RemoveFromClock(*this);
    }
    options = static_cast<u8>(enable ? (options | kOptionClock) : (options & ~kOptionClock));
}

void Object::EnableClip(bool x, bool y)
{
    renderFlags = static_cast<u8>((renderFlags & ~(kRenderClipX | kRenderClipY)) | (x ? kRenderClipX : 0) |
                                  (y ? kRenderClipY : 0));
    Mark(kDirtyRedraw);
}

Tuple<bool, bool> Object::ClipEnabled() const
{
    return Tuple<bool, bool>((renderFlags & kRenderClipX) != 0, (renderFlags & kRenderClipY) != 0);
}

void Object::SetMouseCursor(u8 shape)
{
    cursor = shape;
    desktop->pointerMoved = 1;
}

void Object::SetRenderer(Renderer& newRenderer, s8 z)
{
    Reference<Strova::Object> stored(&newRenderer);
    OnStoreObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Renderer>::value), Key()),
                  std::move(stored));
    // Another renderer is another picture, though nothing was marked.
    if (renderer != &newRenderer) CountChange();
    renderer = &newRenderer;
    if (z == zindex) return;
    ZIndexSet& set = GetZIndexSet(*parent);
    zindex = z;
    options = static_cast<u8>(z ? (options | kOptionZIndex) : (options & ~kOptionZIndex));
    if (z)
    {
        set.Retrieve(this);
        SetZOrdered(*parent, true);
    }
    else
    {
        const s32 at = set.Search(this);
        if (at >= 0) set.Remove(static_cast<u32>(at));
        SetZOrdered(*parent, !set.Empty());
    }
}

void Object::Focus() { desktop->SetFocus(AsWidget(*this)); }

bool Object::OnReleaseData(void* data)
{
    while (Core::Object* child = firstChild)
    {
        Strova::Detail::Retain<Core::Object>(child);
        u8& released = child->ReleaseState();
        // The counter is 1 while OnReleaseData runs, so a nested release sees it and does not call
        // again. Afterwards it stays 1 if the call returned true and goes back to 0 otherwise.
        if (released++ == 0) released = child->OnReleaseData(data) ? 1 : 0;
        child->Detach();
        Strova::Detail::Release<Core::Object>(child);
    }
    Data::Dynamic::Clear();
    // Clear may have let go of the stored renderer, so the pointer goes back to the null instance.
    renderer = Strova::Detail::NullInstance<Renderer>::instance;
    return data != nullptr;
}

void RealignBranch(Core::Object& branch)
{
    if (!branch.firstChild)
    {
        branch.Realign();
        return;
    }
    for (Core::Object* child = branch.firstChild; child; child = child->nextSibling)
        RealignBranch(*child);
}

template <bool kChild, bool kUpdate> void Internal::ProcessUpdateBinder<kChild, kUpdate>::Call(Core::Object& object)
{
    // Each child's index leaves out its busy bits, as every other entry to the pass does.
    auto visit = [&object]
    {
        // A child whose OnUpdate is running has kDirtyUpdate in busy, so the index picks a variant
        // that does not call it a second time.
        for (Core::Object* child = object.firstChild; child; child = child->nextSibling)
            kUpdateFunctions[child->dirty & static_cast<u8>(~child->busy) & 0x03](*child);
    };
    if constexpr (!kUpdate)
    {
        if constexpr (kChild) visit();
    }
    else
    {
        object.busy |= kDirtyUpdate;
        object.OnUpdate();
        ++Desktop::st_onupdatecount;
        // dirty is read again because OnUpdate may have marked a child after this variant was
        // chosen.
        if (kChild || (object.dirty & kDirtyChild)) visit();
        object.busy &= static_cast<u8>(~kDirtyUpdate);
        // Only the update bit goes, and with it an Update() the callback made on its own object.
        // kDirtyChild stays for the refresh pass.
        object.dirty &= static_cast<u8>(~kDirtyUpdate);
    }
}

template <bool kChild, bool kUpdate, bool kRebuild, bool kMeasure, bool kRealign, bool kRedraw>
void Internal::ProcessRefreshBinder<kChild, kUpdate, kRebuild, kMeasure, kRealign, kRedraw>::Call(
    Core::Object& object)
{
    RAZ::Object& widget = AsWidget(object);
    Strova::Object& data = widget.layoutData;
    // A rebuild always brings a measure and a measure a realign, even if only the first bit was
    // set.
    constexpr bool kMeasureStep = kMeasure || kRebuild;
    constexpr bool kAlignStep = kRealign || kMeasureStep;
    if constexpr (kRebuild)
    {
        object.busy |= kDirtyRebuild;
        // Reset first, so a layout that sets neither function does not run those of the one
        // before.
        object.accommodate = &OnAlignNull;
        object.align = &OnAlignNull;
        widget.OnSetLayout(data, object.accommodate, object.align);
        ++Desktop::st_onsetlayoutcount;
        // busy shows the step in progress: it moves from rebuild to measure here, then to realign,
        // and is cleared after the align.
        object.busy = static_cast<u8>((object.busy & ~0x0C) | kDirtyMeasure);
    }
    if constexpr (kMeasureStep)
    {
        if constexpr (!kRebuild) object.busy |= kDirtyMeasure;
        // The renderer goes first in this step and the next, so the layout's function can build on
        // what it set or replace it.
        object.renderer->OnAccommodate(widget, data);
        object.accommodate(widget, data);
        ++Desktop::st_onaccommodatecount;
        object.busy = static_cast<u8>((object.busy & ~0x18) | kDirtyRealign);
    }
    if constexpr (kAlignStep)
    {
        if constexpr (!kMeasureStep) object.busy |= kDirtyRealign;
        object.renderer->OnAlign(widget, data);
        object.align(widget, data);
        ++Desktop::st_onaligncount;
        object.busy &= static_cast<u8>(~kDirtyRealign);
    }
    bool visited = false;
    // Parents are aligned before their children. The steps above may have marked children anew,
    // hence the second test; a redraw alone runs no step and needs none.
    if (kChild || ((kUpdate || kRebuild || kMeasure || kRealign) && (object.dirty & kDirtyChild)))
    {
        visited = true;
        for (Core::Object* child = object.firstChild; child; child = child->nextSibling)
            Core::Object::BringUpToDate(*child);
    }
    if (kChild || kRebuild || kMeasure || kRealign || kRedraw || visited) object.renderFlags |= kRenderChanged;
    // Last, so the bits that marks made during the children's visit sent up to this object go as
    // well.
    object.dirty = 0;
}

template <bool kNotify, bool kClock, bool kZIndex, bool kAttached, bool kToWindow>
void Internal::AttachRecursiveBinder<kNotify, kClock, kZIndex, kAttached, kToWindow>::Call(RAZ::Window& window,
                                                                                          Core::Object& object)
{
    object.window = &window;
    if constexpr (kZIndex) JoinZIndexSet(*object.parent, object);
    // The window field has already changed, so OnDetachWindow finds the null window, unlike in
    // Detach::Leave. An object going from one window straight to another gets neither callback.
    if constexpr (kAttached && !kToWindow)
    {
        if constexpr (kNotify) object.OnDetachWindow();
        object.options &= static_cast<u8>(~kOptionAttached);
        if constexpr (kClock) desktop->RemoveFromClock(object);
    }
    if constexpr (kToWindow && !kAttached)
    {
        object.options |= kOptionAttached;
        if constexpr (kNotify) object.OnAttachWindow();
        if constexpr (kClock) desktop->AddToClock(object);
    }
    for (Core::Object* child = object.firstChild; child;)
    {
        Core::Object* next = child->nextSibling;
        // Held over the call, whose callbacks could release the child's last other reference; the
        // local struct lets go at the end of the pass, after an exception too.
        Strova::Detail::Retain<Core::Object>(child);
        struct Release
        {
            Core::Object* o;
            ~Release() { Strova::Detail::Release<Core::Object>(o); }
        } release{child};
        kAttachFunctions[(child->options & 0x0F) | (kToWindow ? kAttachToWindow : 0)](window, *child);
        child = next;
    }
}

template <bool kNotify, bool kClock, bool kZIndex, bool kAttached, bool kMouseOver, bool kFocus, bool kUnlink,
          bool kDestroy>
Core::Object*
Internal::DetachRecursiveBinder<kNotify, kClock, kZIndex, kAttached, kMouseOver, kFocus, kUnlink, kDestroy>::Call(
    Core::Object* parent, Core::Object* object)
{
    // With neither flag the object leaves the window but keeps its parent and place, as the
    // children of a detached branch do.
    if constexpr (!kUnlink && !kDestroy)
    {
        if constexpr (!kAttached)
            return parent;
        else
        {
            Detach::Leave<kClock, kNotify>(parent, object);
            Detach::Children(parent, object);
            return parent;
        }
    }
    else if constexpr (!kDestroy)
    {
        if constexpr (kZIndex) LeaveZIndexSet(*parent, *object);
        if constexpr (kAttached) Detach::Leave<kClock, kNotify>(parent, object);
        object->parent = &NullObject();
        if constexpr (kAttached) Detach::Children(parent, object);
        if (object->ownerList)
        {
            object->UnlinkFromOwner();
            // May destroy the object, so it is the last use of it.
            Strova::Detail::Release<Core::Object>(object);
        }
        return parent;
    }
    else
    {
        if constexpr (kZIndex && kUnlink) LeaveZIndexSet(*parent, *object);
        if constexpr (kAttached && kClock) desktop->RemoveFromClock(*object);
        if constexpr (kFocus)
        {
            // Emptied first, so SetFocus does not find the dying object as the one that loses the
            // focus.
            desktop->focus = NullObject();
            if constexpr (kAttached)
            {
                Strova::Detail::WeakReference<RAZ::Object> p(AsWidget(*parent)), o(AsWidget(*object));
                desktop->SetFocus(object->window->GetContent());
                parent = p.Get();
                object = o.Get();
            }
        }
        if constexpr (kMouseOver)
        {
            Strova::Detail::WeakReference<RAZ::Object> p(AsWidget(*parent)), o(AsWidget(*object));
            desktop->mouseOver = NullObject();
            Core::Window::EndMouseCapture();
            Core::Window::Processor::RefreshCursor();
            parent = p.Get();
            object = o.Get();
        }
        if constexpr (kUnlink) object->parent = &NullObject();
        for (Core::Object* child = object->lastChild; child;)
        {
            Core::Object* previous = child->previousSibling;
            // The children lose their parent here but stay in the list; the destructor's loop
            // unlinks and releases them.
            child->parent = &NullObject();
            if constexpr (kAttached) kDetachFunctions[child->options](parent, child);
            child = previous;
        }
        return parent;
    }
}
} // namespace Strova::RAZ::Core
