#pragma once
#include "strova/core/binder.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/core/weak_reference.h"
#include "strova/data/dynamic.h"
#include "strova/core/colour.h"
#include "strova/glx/point.h"
#include "strova/glx/rect.h"
#include "strova/glx/scale.h"
#include "strova/glx/size.h"
#include "strova/system/osx/keys.h"

namespace Strova::RAZ
{
class Object;
class Window;
class Msg;
namespace Detail
{
struct LayerStates;
}

namespace Core
{
class Object;
class Renderer;
struct Matrix;

using MouseOver = u8;
using Return = u8;
using LayoutFunction = void (*)(RAZ::Object& object, Strova::Object& layoutData);

// Option bits (`options`), and the call-site bits of the branch functions' indices.
enum : u8
{
    kOptionAttachNotify = 0x01,
    kOptionClock = 0x02,
    kOptionZIndex = 0x04,
    kOptionAttached = 0x08,
    kOptionMouseOver = 0x10,
    kOptionFocus = 0x20,
    kAttachToWindow = 0x10,
    kDetachUnlink = 0x40,
    kDetachDestroy = 0x80,
};

// Dirty bits (`dirty`); the busy bits of a step sit in the same positions.
enum : u8
{
    kDirtyChild = 0x01,
    kDirtyUpdate = 0x02,
    kDirtyRebuild = 0x04,
    kDirtyMeasure = 0x08,
    kDirtyRealign = 0x10,
    kDirtyRedraw = 0x20,
};

// Clip and drawing bits (`renderFlags`).
enum : u8
{
    kRenderClipX = 0x02,
    kRenderClipY = 0x04,
    kRenderChanged = 0x40,
    kRenderZOrdered = 0x80,
};

using ZIndexSet = Sequence<Core::Object*, Strova::Detail::Null, StandardCompare, false>;

// The drawing strategy of an object; the draw call goes through `draw`, which designates
// OnDraw unless a renderer points it elsewhere.
class Renderer : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    struct Background
    {
        bool set = false;
        Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
    };
    using DrawEntry = void (Renderer::*)(Matrix& matrix, RAZ::Object& object, bool changed);

    Renderer();

    virtual const Background& GetBackgroundColour() const { return background; }
    virtual void OnAccommodate(RAZ::Object&, Strova::Object&) {}
    virtual void OnAlign(RAZ::Object&, Strova::Object&) {}
    virtual void OnDraw(Matrix&, RAZ::Object&, bool) {}
    // The object's own layer states where the renderer keeps them (the tree report reads them).
    virtual const RAZ::Detail::LayerStates* GetLayerStates() const { return nullptr; }

    void Draw(Matrix& matrix, RAZ::Object& object, bool changed) { (this->*draw)(matrix, object, changed); }

    DrawEntry draw = &Renderer::OnDraw;
    Key key;
    // The class's flags as a number, and what the renderer was made for (identity only).
    u32 variant = 0;
    const Strova::Object* madeFor = nullptr;
    Reference<Strova::Object, false> style;
    Background background;
};

namespace Internal
{
void OnAlignNull(RAZ::Object&, Strova::Object&);

template <bool kChild, bool kUpdate> struct ProcessUpdateBinder
{
    static void Call(Core::Object& object);
};
template <bool kChild, bool kUpdate, bool kRebuild, bool kMeasure, bool kRealign, bool kRedraw>
struct ProcessRefreshBinder
{
    static void Call(Core::Object& object);
};
template <bool kNotify, bool kClock, bool kZIndex, bool kAttached, bool kToWindow> struct AttachRecursiveBinder
{
    static void Call(RAZ::Window& window, Core::Object& object);
};
template <bool kNotify, bool kClock, bool kZIndex, bool kAttached, bool kMouseOver, bool kFocus, bool kUnlink,
          bool kDestroy>
struct DetachRecursiveBinder
{
    static Core::Object* Call(Core::Object* parent, Core::Object* object);
};

using UpdateFunction = void (*)(Core::Object&);
using AttachFunction = void (*)(RAZ::Window&, Core::Object&);
using DetachFunction = Core::Object* (*)(Core::Object*, Core::Object*);
} // namespace Internal

// A node of a window's object tree: links, window, geometry, dirty marks, options and the
// renderer. Abstract: every node is a RAZ::Object. Main thread only.
class Object : public Data::Dynamic, public Strova::Detail::WeakReferenceTarget<RAZ::Object>
{
public:
    static constexpr bool kCountsPlainly = true;

    static const Internal::UpdateFunction* st_updatefns;
    static const Internal::UpdateFunction* st_refreshfns;

    Object();
    ~Object() override;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Tree. A new parent inside the object's own branch is refused.
    void SetParent(RAZ::Object& parent);
    void InsertBefore(RAZ::Object& sibling);
    void InsertAfter(RAZ::Object& sibling);
    void Detach();
    void Clear();
    void SendTop();
    void SendBottom();
    RAZ::Window& GetWindow() const { return *window; }
    bool HasWindow() const;
    RAZ::Object& GetParent() const { return *parent; }
    Core::Object* GetFirstChild() const { return firstChild; }
    Core::Object* GetLastChild() const { return lastChild; }
    Core::Object* GetNextSibling() const { return nextSibling; }
    Core::Object* GetPreviousSibling() const { return previousSibling; }
    u32 GetNumChildren() const { return childCount; }
    bool IsLinked() const { return ownerList != nullptr; }

    // Geometry; unchanged values change nothing.
    void SetRect(const Rect& rect);
    void SetPosition(const Point& point);
    void SetSize(const Size& newSize);
    void SetScale(const Scale& newScale);
    Rect GetRect() const { return Rect(position, size); }

    // Dirty marks.
    void Update();
    // An update marked and not yet begun; one outside a window runs once it is shown.
    bool IsUpdateWaiting() const { return (dirty & ~busy & kDirtyUpdate) != 0; }
    // Update for a notice of a shared signal: outside a window with an update already waiting,
    // each notice would only count another change and draw the whole window again.
    void UpdateFromNotice()
    {
        if (HasWindow() || !IsUpdateWaiting()) Update();
    }
    void Accommodate();
    void Realign();
    void Redraw();
    void RebuildLayout(bool affectsParent);
    void Mark(u8 bit);

    // Options and drawing.
    void EnableOnAttachDetachWindow(bool enable);
    void EnableOnClock(bool enable);
    void EnableClip(bool x, bool y);
    void EnableClip(bool both) { EnableClip(both, both); }
    Tuple<bool, bool> ClipEnabled() const;
    int GetZIndex() const { return zindex; }
    void SetMouseCursor(u8 shape);
    u8 GetMouseCursor() const { return cursor; }
    void SetRenderer(Renderer& newRenderer, s8 z);
    void Focus();
    // Internal drag and drop with this object as the source.
    void StartDrag(u8 dragCursor, u8 noDropCursor);
    void DropDrag();
    void CancelDrag();

    bool OnReleaseData(void* data) override;

    virtual void OnSetLayout(Strova::Object& layoutData, LayoutFunction& accommodateFunction,
                             LayoutFunction& alignFunction) = 0;
    virtual void OnClock(float) {}
    virtual void OnAttachWindow() {}
    virtual void OnDetachWindow() {}
    virtual void OnUpdate() {}
    virtual void OnFocus() {}
    virtual void OnLoseFocus() {}
    virtual Return OnMouseOver(MouseOver, u8) { return 1; }
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual u8 OnMouseClick(u8) { return 0; }
    virtual void OnMouseDrag(const Point&) {}
    virtual void OnMouseRelease() {}
    virtual void OnMouseWheel(const Point&) {}
    virtual bool OnKeyPress(System::KeyCode, bool) { return false; }
    virtual void OnKeyRelease(System::KeyCode) {}
    virtual bool OnCharacter(wchar_t) { return false; }
    virtual bool OnDragOver(RAZ::Object&) { return false; }
    virtual void OnDragEnter(RAZ::Object&) {}
    virtual void OnDragLeave(RAZ::Object&) {}
    virtual void OnDragDrop(RAZ::Object&) {}
    virtual bool OnDropExternal(const Strova::Object&) { return false; }
    virtual bool OnMessage(RAZ::Object& source, Msg& message) = 0;

    // Brings the object up to date: the update pass, then the refresh pass.
    static void BringUpToDate(Core::Object& object)
    {
        const u8 m = static_cast<u8>(~object.busy);
        st_updatefns[object.dirty & m & 0x03](object);
        st_refreshfns[object.dirty & m & 0x3F](object);
    }

    // Links; the owner list is the parent whose child list holds the object.
    Core::Object* ownerList = nullptr;
    Core::Object* previousSibling = nullptr;
    Core::Object* nextSibling = nullptr;
    Core::Object* lastChild = nullptr;
    Core::Object* firstChild = nullptr;
    u32 childCount = 0;

    RAZ::Window* window;
    RAZ::Object* parent;
    u8 options = 0;
    u8 propagation = 0xFF;
    u8 dirty = kDirtyMeasure;
    u8 busy = 0;
    u8 renderFlags = 0;
    u8 cursor = 1;
    s8 zindex = 0;
    Point position;
    Size size;
    Scale scale;
    LayoutFunction accommodate = &Internal::OnAlignNull;
    LayoutFunction align = &Internal::OnAlignNull;
    Renderer* renderer;

    // The link operations behind SetParent and the detach functions.
    void UnlinkFromOwner();
    void LinkLast(Core::Object& newOwner);
    void LinkBefore(Core::Object& sibling);
    void LinkAfter(Core::Object& sibling);
    void MarkParentForMeasure();

private:
    void MoveInto(RAZ::Object& newParent, Core::Object* sibling, bool after);
    bool IsInOwnBranch(const Core::Object& candidate) const;
};

// Marks every leaf of the branch for realign, first child to last, depth first.
void RealignBranch(Core::Object& branch);

// The z-index set of a parent, made when missing.
ZIndexSet& GetZIndexSet(Core::Object& parent);
} // namespace Core
} // namespace Strova::RAZ
