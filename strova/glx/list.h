#pragma once
#include "strova/core/array.h"
#include "strova/core/sequence.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/exchange.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"

namespace Strova::RAZ
{
// The list vocabulary. The delete request is known by its value.
inline constexpr Key kListLoad{"ListLoad"}, kListDrag{"ListDrag"}, kListReorder{"ListReorder"};
inline constexpr Key kListDeleteKey{0x75D3BDB8u};
inline constexpr Key kFromKey{"from"}, kToKey{"to"};

// The selection behaviour shared by the item lists: modes, clicks with Shift and Command,
// release and double-click activation, the drag start, keys, and the requests through which
// the owner grants every change. Subclasses supply the item operations. Main thread only.
class AbstractList : public Object
{
public:
    static const ObjectClass kObjectType;

    enum Mode : u8
    {
        kModeSingle = 0,
        kModeMulti = 1,
        kModeToggle = 2,
    };
    // Selected indexes, ascending.
    using Selection = Sequence<u32, Strova::Detail::Null, StandardCompare, true>;

    struct Private;

    AbstractList();

    Strova::Object& operator()(Key key, Strova::Object& value) override;
    bool OnMessage(RAZ::Object& source, Msg& message) override;

    virtual u32 OnGetSize() = 0;
    virtual u32 OnGetIndex(RAZ::Object& item) = 0;
    virtual bool OnIsSelected(u32 index) const = 0;
    virtual void OnGetSelection(Selection& out) const = 0;
    virtual void OnSelect(u32 index) = 0;
    virtual void OnDeselect(u32 index) = 0;
    virtual void OnReveal(u32 index) = 0;

    void SetSelectionMode(Mode mode);
    void SelectAll();
    void SelectNone();
    // Each change is asked of the owner first; true when it was granted.
    bool Select(u32 index);
    void Deselect(u32 index);
    bool SelectNext(bool extend);
    bool SelectPrev(bool extend);

    // Set in selectFlags while one action (Command+A, a Shift range) asks for many items at
    // once: an owner that acts on a single pick (an audition) leaves those requests alone.
    // The range's own target is asked for without it.
    static constexpr u8 kSelectingMany = 0x20;

    u8 mode = kModeSingle;
    u8 keepMask = 0x00;
    u8 selectFlags = 0x80;
};

// The lowest selected index, or 0xFFFFFFFF when nothing is selected.
u32 GetFocus(const AbstractList& list);

// A list whose items are its children in child order; a selected item carries the state
// "selected". The single selected item can be dragged to a new place, the owner deciding.
class List : public AbstractList
{
public:
    static const ObjectClass kObjectType;
    static constexpr Key kReorderState{"reorder"};
    static constexpr int kReorderPriority = 0;

    // Places the items while a drag reorders them; the list owns it as a property.
    class ReorderContainer : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        virtual void OnMouseDrag(const Point& delta) = 0;
        virtual void OnClock(float dt) = 0;
    };
    template <class Axis> class AxisReorderContainer;

    List();
    ~List() override;

    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;
    void OnUpdate() override {}
    bool OnMessage(RAZ::Object& source, Msg& message) override;

    u32 OnGetSize() override;
    u32 OnGetIndex(RAZ::Object& item) override;
    bool OnIsSelected(u32 index) const override;
    void OnGetSelection(Selection& out) const override;
    void OnSelect(u32 index) override;
    void OnDeselect(u32 index) override;
    void OnReveal(u32 index) override;

    ReorderContainer* GetReorderContainer() const { return reorder; }

    ReorderContainer* reorder = nullptr;
};

// Over one axis (Detail::XAxis or Detail::YAxis): the dragged item slides to the place under
// the pointer the owner grants, the others make room; at the end the start order comes back
// and the owner is told where the item went.
template <class Axis> class List::AxisReorderContainer : public List::ReorderContainer
{
public:
    static constexpr bool kY = std::is_same_v<Axis, Detail::YAxis>;
    // log2(0.01): a hundredth of the way is left after 0.35 s.
    static constexpr float st_logfloor = -6.643856f;

    struct Entry
    {
        Reference<RAZ::Object> object;
        float offset = 0.0f;
    };
    struct Slot
    {
        RAZ::Object* object = nullptr;
        float offset = 0.0f;
    };

    AxisReorderContainer(List& list, u32 index);
    ~AxisReorderContainer() override;

    void OnMouseDrag(const Point& delta) override;
    void OnClock(float dt) override;

    // The fraction of the way left after a frame of dt seconds.
    static float Factor(float dt);

    Strova::Detail::WeakReference<RAZ::Object> list;
    Strova::Detail::WeakReference<RAZ::Object> viewport;
    u32 from;
    u32 to;
    Array<Entry> items;
    Array<Slot> slots;
    u8 savedCursor;
    // The list's near padding along the axis at the start.
    float padding = 0.0f;
    // The stage-1 request, reused for every pointer move.
    Reference<Event, false> request;

private:
    bool Ask(u32 candidate);
    void Stack();
};

extern template class List::AxisReorderContainer<Detail::XAxis>;
extern template class List::AxisReorderContainer<Detail::YAxis>;

namespace Detail
{
// Scrolls the list's viewport, when the list is its content, to bring the span [position,
// position + length] along the axis (false x, true y) into view.
void RevealListItem(AbstractList& list, bool y, float position, float length);
// The list's flow axis: true when its items run along y.
inline bool ListAxis(const RAZ::Object& list) { return (list.layoutData.layoutFlags & 1) != 0; }
} // namespace Detail
} // namespace Strova::RAZ
