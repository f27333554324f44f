/*
 * Keeps a list of items and shows one at a time as the selector's content. Each entry is a weak
 * reference paired with a retain made by hand, so adding, removing and clearing must keep the two
 * in step. Selection runs through SetIndex, which drops dead entries, swaps the content at once or
 * by a sliding exchange, and emits an event. With auto size on, the layout measures all living
 * items, not just the one on show.
 */
#include "strova/glx/selector.h"

#include "strova/glx/exchange.h"
#include "strova/glx/layout_passes.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"

#include <algorithm>

namespace Strova::RAZ
{
const ObjectClass Selector::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Selector>::value, "RAZ::Selector",
                                        Key("RAZ::Selector"));
const ObjectClass Selector::CStyle::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Selector::CStyle>::value,
                                                "RAZ::Selector::CStyle", Key("RAZ::Selector::CStyle"));

namespace
{
constexpr Key kSelect{"Select"}, kClearCommand{"Clear"}, kAddItemCommand{"AddItem"};

// Stands for a dead entry and for a selection that fails; callers compare its address through
// IsNull.
RAZ::Object& NullObject() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
bool IsNull(const RAZ::Object& o) { return &o == &NullObject(); }

const Detail::CStyle& ItemStyle(const RAZ::Object& item) { return Detail::CompiledStyle(item.GetStyle()); }

// The largest item plus the selector's padding, within its bounds.
template <bool kMeasure> void MeasureItems(RAZ::Object& object, Strova::Object& layoutData)
{
    // The layout only hands over the base type. OnSetLayout installs this function for selectors
    // alone, which makes the cast valid.
    Selector& selector = static_cast<Selector&>(object);
    Detail::LayoutData& data = static_cast<Detail::LayoutData&>(layoutData);
    Size size = kSmall;
    bool wrap = false;
    for (u32 i = 0; i < selector.items.GetSize(); ++i)
    {
        RAZ::Object& item = selector.GetItem(i);
        if (IsNull(item)) continue;
        Size extent;
        Margin margin;
        if constexpr (kMeasure)
        {
            // Items that are not on show get no layout from the tree, so each is brought up to
            // date before its measured size is read.
            Detail::UpdateNow(item);
            extent = item.layoutData.measured;
            margin = item.layoutData.cstyle->margin;
            wrap = wrap || item.layoutData.wrap != 0;
        }
        else
        {
            // Without measuring, the compiled style's minimum size stands in for the item's
            // extent, and no item is updated.
            const Detail::CStyle& style = ItemStyle(item);
            extent = style.min;
            margin = style.margin;
        }
        // Margins count per item: 100 wide with 5 + 5 and 80 wide with 20 + 20 give 110 and 120,
        // so 120 wins. Padding of 10 + 10 below makes it 140.
        size.width = std::max(size.width, extent.width + margin.left + margin.right);
        size.height = std::max(size.height, extent.height + margin.top + margin.bottom);
    }
    const Detail::CStyle& own = *data.cstyle;
    size.width += own.padding.left + own.padding.right;
    size.height += own.padding.top + own.padding.bottom;
    // The maximum is applied last, so it wins if a style's minimum is larger.
    size.width = std::min(std::max(size.width, own.min.width), own.max.width);
    size.height = std::min(std::max(size.height, own.min.height), own.max.height);
    data.mainTotal = 0.0f;
    data.flexTotal = 0.0f;
    data.measured = size;
    data.wrap = wrap ? 1 : 0;
    // Called last, so the renderer sees the finished size.
    object.renderer->OnAccommodate(object, layoutData);
}

void Attach(RAZ::Object& container, RAZ::Object& content)
{
    content.SetAlignment(kPositioningFloat, kOrientationFit, kOrientationFit);
    content.SetParent(container);
}
} // namespace

Selector::CStyle::CStyle(const Style& style)
{
    m_class = &kObjectType;
    Strova::Object* found = nullptr;
    style.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Key>>(), Key("animate")), found);
    // The value must be the key "true"; a missing entry or any other word leaves the exchange
    // immediate.
    animate = found && static_cast<ObjectOf<Key>*>(found)->GetValue() == Key("true") && Detail::g_canrendertotexture;
}

Selector::Selector()
{
    m_class = &kObjectType;
    // The null style's record gives cstyle a target from the start, so SetIndex can read it before
    // a style is set.
    cstyle = &Detail::RetrieveStyleRecord<CStyle>(*Strova::Detail::NullInstance<Style>::instance);
}

Selector::~Selector()
{
    Clear();
    items.Clear();
}

Strova::Object& Selector::operator()(Key key, Strova::Object& value)
{
    if (key == kSelect)
    {
        // A negative number turns into a huge index and selects nothing: -1 becomes 4294967295,
        // beyond any list size.
        if (value.Is<ObjectOf<int>>()) return SetIndex(static_cast<u32>(static_cast<ObjectOf<int>&>(value).GetValue()));
        if (value.Is<RAZ::Object>())
        {
            const s64 at = Find(static_cast<RAZ::Object&>(value));
            if (at >= 0) SetIndex(static_cast<u32>(at));
            return value;
        }
    }
    else if (key == kClearCommand)
    {
        Clear();
        return value;
    }
    else if (key == kAddItemCommand && value.Is<RAZ::Object>())
    {
        AddItem(static_cast<RAZ::Object&>(value));
        return value;
    }
    return RAZ::Object::operator()(key, value);
}

void Selector::OnSetStyle(const Style& newStyle) { cstyle = &Detail::RetrieveStyleRecord<CStyle>(newStyle); }

void Selector::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction, Core::LayoutFunction& alignFunction)
{
    const u8 bits = ApplyStyle();
    alignFunction = Detail::GetStandardLayout(bits).align;
    // Bit 0 switches auto size on and bit 1 picks measuring. Bit 1 alone has no effect, so the
    // value 2 still uses the standard function. Alignment is standard in both cases.
    if (autoSize & 1)
        accommodateFunction = (autoSize & 2) ? &MeasureItems<true> : &MeasureItems<false>;
    else
        accommodateFunction = Detail::GetStandardLayout(bits).accommodate;
}

RAZ::Object& Selector::AddItem(RAZ::Object& item)
{
    // This retain keeps the item alive, as the entry itself is weak; RemoveItem and Clear give it
    // back. There is no check for duplicates: an item added twice has two entries and two retains.
    Strova::Detail::Retain<RAZ::Object>(&item);
    items.Push(Strova::Detail::WeakReference<RAZ::Object>(item));
    Accommodate();
    return item;
}

void Selector::RemoveItem(u32 at)
{
    if (at >= items.GetSize()) return;
    Reference<RAZ::Object> keep;
    if (RAZ::Object* item = items[at].Get(); !IsNull(*item))
    {
        // Held until the entry is gone, so a detach that frees it happens last.
        keep = item;
        Strova::Detail::Release<RAZ::Object>(item);
        if (item->IsLinked()) item->Detach();
    }
    items.Remove(at);
    // Keeps the index on the same item when an earlier entry goes: 3 becomes 2 after entry 1 is
    // removed. With 0 selected and entry 0 removed, it wraps to 0xFFFFFFFF, the value for no
    // selection.
    if (index != 0xFFFFFFFFu && index >= at) index -= 1;
    Accommodate();
}

void Selector::Clear()
{
    index = 0xFFFFFFFFu;
    Core::Object::Clear();
    // One release for each living entry balances AddItem. A dead entry has no object left to
    // release.
    for (u32 i = items.GetSize(); i-- > 0;)
        if (RAZ::Object* item = items[i].Get(); !IsNull(*item)) Strova::Detail::Release<RAZ::Object>(item);
    items.Clear();
    Accommodate();
}

RAZ::Object& Selector::Show(RAZ::Object& item)
{
    const s64 at = Find(item);
    return at < 0 ? NullObject() : SetIndex(static_cast<u32>(at));
}

RAZ::Object& Selector::SetIndex(u32 wanted)
{
    // A dead entry shifts the ones after it, so the index counts living items.
    DropDead();
    if (wanted >= items.GetSize()) return NullObject();
    RAZ::Object& item = *items[wanted].Get();
    // Selecting the current item again changes nothing and emits no event.
    if (wanted == index) return item;
    const u32 old = index;
    // Set before the swap and the event, so a handler that asks for the index already gets the new
    // one.
    index = wanted;
    // Keeps the item alive through the swap and the event, even if a handler removes it from the
    // list.
    Reference<RAZ::Object> keep(&item);
    if (cstyle->animate)
        Detail::SetContent(*this, item, old < wanted);
    else
    {
        Core::Object::Clear();
        Attach(*this, item);
    }
    Data::Dynamic arguments;
    Data::Detail::Setter<const u32>::Store(arguments, Keys::kIndex, wanted);
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kItem), Reference<Strova::Object>(&item));
    Event::Emit(*this, kSelect, std::move(arguments));
    return item;
}

void Selector::EnableAutoSize(bool enable, bool measure)
{
    autoSize = static_cast<u8>((enable ? 1 : 0) | (measure ? 2 : 0));
    // The measuring function is chosen in OnSetLayout, so a new setting needs the layout rebuilt.
    RebuildLayout(true);
}

s64 Selector::Find(const RAZ::Object& item) const
{
    // Compares addresses and returns the first match. The signed 64-bit result leaves room for -1
    // beside each 32-bit index.
    for (u32 i = 0; i < items.GetSize(); ++i)
        if (items[i].Get() == &item) return i;
    return -1;
}

void Selector::DropDead()
{
    // Runs from the end, so a removal only shifts entries that were already checked.
    for (u32 i = items.GetSize(); i-- > 0;)
    {
        if (!IsNull(*items[i].Get())) continue;
        items.Remove(i);
        if (index != 0xFFFFFFFFu && index >= i) index -= 1;
    }
}

void Detail::SetContent(RAZ::Object& container, RAZ::Object& content, bool forward)
{
    Strova::Object* found = nullptr;
    container.OnQueryObject(ContentAddress(), found);
    // The stored record is what tells a first content from a change: without it there is nothing
    // to slide out.
    if (found)
    {
        RAZ::Object& current = *static_cast<ObjectRefObject<true>*>(found)->object;
        if (container.layoutData.layoutFlags & kFlowY)
            Exchange<YAxis>(container, current, content, forward);
        else
            Exchange<XAxis>(container, current, content, forward);
        return;
    }
    content.Accommodate();
    Attach(container, content);
    // Stored once the content is attached; from then on a call finds it and takes the exchange
    // path.
    Reference<Strova::Object> record(new (*Strova::Detail::kStandardAllocator) ObjectRefObject<true>(content));
    container.OnStoreObject(ContentAddress(), std::move(record));
}
} // namespace Strova::RAZ
