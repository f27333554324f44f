#include "strova/glx/object.h"

#include <cstring>

#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/transition.h"

namespace Strova::RAZ
{
namespace
{
const Style& NullStyle() { return *Strova::Detail::NullInstance<Style>::instance; }

using DelegateHolder = ObjectOf<RAZ::Object::DelegateTable>;
Address DelegateAddress() { return Address(DelegateHolder::GetTypeIndex(), Key()); }

using StateList = ObjectOf<Sequence<int, Key, StandardCompare, false>>;
using ModifierList = ObjectOf<Sequence<Key, Reference<Detail::CStyle, true>, StandardCompare, false>>;
} // namespace

const ObjectClass RAZ::Object::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<RAZ::Object>::value,
                                           "RAZ::Object", Key("RAZ::Object"));
const ObjectClass Text::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Text>::value, "Text",
                                    Key("Text"));

RAZ::Object* RAZ::Object::st_tokens = nullptr;

RAZ::Object::Object() : style(&NullStyle()), appliedStyle(&NullStyle()), shownStyle(&NullStyle())
{
    m_class = &kObjectType;
    Strova::Detail::Retain<Style>(style);
    RebuildLayout(true);
    tokenNext = st_tokens;
    if (st_tokens) st_tokens->tokenPrevious = this;
    st_tokens = this;
    ++Library::st_num_objects;
}

RAZ::Object::~Object()
{
    Data::Dynamic::Clear();
    --Library::st_num_objects;
    if (tokenPrevious)
        tokenPrevious->tokenNext = tokenNext;
    else
        st_tokens = tokenNext;
    if (tokenNext) tokenNext->tokenPrevious = tokenPrevious;
    Strova::Detail::Release<Style>(style);
}

Strova::Object& RAZ::Object::operator()(Key key, Strova::Object& value)
{
    if (key == Detail::kLayoutModeKey && value.Is<ObjectOf<Key>>())
        layoutSelector = static_cast<ObjectOf<Key>&>(value).GetValue() == Detail::kLayoutModeExact
                             ? &Detail::GetStandardLayoutNonQuantized
                             : &Detail::GetStandardLayout;
    // The behaviours answer the other keys; they come with their own unit.
    return Strova::Detail::gNullObject;
}

void RAZ::Object::EnableMouse(bool takes, bool cutChildren)
{
    mouse = static_cast<u8>((takes ? 1 : 0) | (cutChildren ? 2 : 0) | (mouse & 0xFC));
}

Tuple<bool, bool> RAZ::Object::MouseEnabled() const { return Tuple<bool, bool>((mouse & 1) != 0, (mouse & 2) != 0); }

void RAZ::Object::SetFlow(u8 flow)
{
    layoutData.layoutFlags = static_cast<u8>((layoutData.layoutFlags & 0xF0) | flow);
    RebuildLayout(true);
}

void RAZ::Object::SetAxis(bool y, bool invert, bool center, bool wrap)
{
    SetFlow(static_cast<u8>((y ? 1 : 0) | (invert ? 2 : 0) | (center ? 4 : 0) | (wrap ? 8 : 0)));
}

void RAZ::Object::EnableAutoFit(bool x, bool y, bool)
{
    layoutData.layoutFlags = static_cast<u8>((layoutData.layoutFlags & 0xCF) | (x ? 0x10 : 0) | (y ? 0x20 : 0));
    RebuildLayout(true);
}

void RAZ::Object::SetAlignment(u8 positioning, u8 horizontal, u8 vertical)
{
    layoutData.alignFlags =
        static_cast<u8>((layoutData.alignFlags & 0xC0) | positioning | (horizontal << 2) | (vertical << 4));
    Realign();
}

void RAZ::Object::SetAlignFlags(u8 flags)
{
    layoutData.alignFlags = flags;
    Realign();
}

void RAZ::Object::SetStyle(const Style& newStyle)
{
    if (&newStyle == style) return;
    Strova::Detail::Retain<Style>(&newStyle);
    Strova::Detail::Release<Style>(style);
    style = &newStyle;
    Strova::Object* found = &library->emptyStateList;
    OnQueryObject(Address(StateList::GetTypeIndex(), Key()), found);
    const Style* effective = style;
    for (const auto& state : static_cast<StateList*>(found)->GetValue())
        effective = effective->QueryChildByID(state.value, effective);
    if (effective == appliedStyle) return;
    appliedStyle = effective;
    Detail::Transition::Remove(*this);
    Core::Context access;
    shownStyle = effective;
    OnSetStyle(*effective);
    RebuildLayout(layoutData.affectsParent != 0);
}

u8 RAZ::Object::ApplyStyle()
{
    const Style& source = *shownStyle;
    const Address cache = Style::CacheAddress();
    Strova::Object* cached = nullptr;
    source.OnQueryObject(cache, cached);
    if (!cached)
    {
        Detail::CStyle& compiled = Detail::CStyle::Create(source);
        Reference<Strova::Object> keep(&compiled);
        const_cast<Style&>(source).OnStoreObject(cache, std::move(keep));
        cached = &compiled;
    }
    Strova::Object* modifiers = &library->emptyModifierList;
    OnQueryObject(Address(ModifierList::GetTypeIndex(), Key()), modifiers);
    // The modifiers fold over the cached style in ascending key order.
    const auto& list = static_cast<ModifierList*>(modifiers)->GetValue();
    Reference<Detail::CStyle> current(static_cast<Detail::CStyle*>(cached));
    for (u32 i = 0; i < list.GetSize(); ++i)
        current = &Detail::CStyle::Create(*current, *list.GetValue(i));
    layoutData.cstyle = current;
    const Detail::CStyle& compiled = *layoutData.cstyle;
    SetRenderer(compiled.CreateRenderer(*this), compiled.zindex);
    return static_cast<u8>(compiled.layoutBits | layoutData.layoutFlags);
}

void RAZ::Object::SetDelegate(Key key, const Delegate& function)
{
    Strova::Object* found = nullptr;
    OnQueryObject(DelegateAddress(), found);
    if (!found)
    {
        DelegateHolder* table = new (*Strova::Detail::kStandardAllocator) DelegateHolder();
        Reference<Strova::Object> keep(table);
        OnStoreObject(DelegateAddress(), std::move(keep));
        found = table;
    }
    static_cast<DelegateHolder*>(found)->GetValue().Retrieve(key) = function;
}

void RAZ::Object::ClearDelegate(Key key)
{
    Strova::Object* found = nullptr;
    OnQueryObject(DelegateAddress(), found);
    if (!found) return;
    DelegateTable& table = static_cast<DelegateHolder*>(found)->GetValue();
    for (s32 at = table.Search(key); at >= 0; at = table.Search(key))
        table.Remove(static_cast<u32>(at));
}

const RAZ::Object::Delegate* RAZ::Object::SearchDelegate(Key key) const
{
    Strova::Object* found = nullptr;
    OnQueryObject(DelegateAddress(), found);
    if (!found) return nullptr;
    return static_cast<DelegateHolder*>(found)->GetValue().SearchValue(key);
}

void RAZ::Object::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction,
                              Core::LayoutFunction& alignFunction)
{
    const Detail::LayoutSelector selector = layoutSelector;
    const Detail::LayoutPair pair = selector(ApplyStyle());
    accommodateFunction = pair.accommodate;
    alignFunction = pair.align;
}

Text::Text() : value(*Strova::Detail::kStandardAllocator) { m_class = &kObjectType; value.Reserve(16); }

namespace
{
void Zero(Array<wchar_t>& text)
{
    if (!text.Empty()) std::memset(text.GetData(), 0, sizeof(wchar_t) * text.GetSize());
    text.Clear();
}
} // namespace

Text::~Text()
{
    if (secret) Zero(value);
}

void Text::Wipe() { Zero(value); }

void Text::SetValue(const Array<wchar_t>& text)
{
    const u32 n = text.GetSize();
    if (secret && &text != &value) Wipe();
    value.Clear();
    value.Reserve(n);
    value.SetSize(n);
    std::memcpy(value.GetData(), text.GetData(), sizeof(wchar_t) * n);
}

void Text::SetValue(Array<wchar_t>&& text)
{
    value.Swap(text);
    if (secret) Zero(text);
}

const ObjectClass MultiLineText::kObjectType(&Text::kObjectType, &RunTimeTypeIndex<MultiLineText>::value,
                                             "MultiLineText", Key("MultiLineText"));

MultiLineText::MultiLineText() { m_class = &kObjectType; }

namespace
{
void DropReturns(Array<wchar_t>& value)
{
    u32 kept = 0;
    for (u32 i = 0; i < value.GetSize(); ++i)
        if (value[i] != L'\r') value[kept++] = value[i];
    value.SetSize(kept);
}
} // namespace

void MultiLineText::SetValue(const Array<wchar_t>& text)
{
    Text::SetValue(text);
    DropReturns(value);
}

void MultiLineText::SetValue(Array<wchar_t>&& text)
{
    Text::SetValue(std::move(text));
    DropReturns(value);
}

const ObjectClass Label::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Label>::value, "Label",
                                     Key("Label"));

Label::Label(const ArrayViewOfType<const wchar_t>& value, Text::Clip clip)
{
    m_class = &kObjectType;
    text.clip = clip;
    text.value = Array<wchar_t>(value);
    text.value.Compact();
    StoreText();
}

Label::Label(Array<wchar_t>&& value, Text::Clip clip)
{
    m_class = &kObjectType;
    text.clip = clip;
    text.Text::SetValue(static_cast<const Array<wchar_t>&>(value));
    StoreText();
}

// Whatever the store holds may hold the text too (an editing behaviour): it goes first.
Label::~Label() { Data::Dynamic::Clear(); }

void Label::StoreText()
{
    OnStoreObject(Address(Data::Detail::TypeIndexOf<Text>(), Key()), Reference<Strova::Object>(&text));
}
} // namespace Strova::RAZ
