#include "strova/glx/style.h"

#include "strova/glx/cstyle.h"
#include "strova/glx/resources.h"

namespace Strova::RAZ
{
const ObjectClass Style::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Style>::value, "RAZ::Style",
                                     Key("RAZ::Style"));
const ObjectClass StyleSheet::kObjectType(&Style::kObjectType, &RunTimeTypeIndex<StyleSheet>::value, "StyleSheet",
                                          Key("StyleSheet"));

namespace Detail
{
u32 kResourceRTTIDs[2] = {0, 0};
}

Style::Style(float uiScale, Key styleKey) : scale(uiScale), key(styleKey) { m_class = &kObjectType; }

Style::~Style()
{
    stateKeys.Clear();
    ReleaseChildren();
    Unlink();
}

void Style::ReleaseChildren()
{
    while (Style* child = lastChild)
    {
        child->Unlink();
        Strova::Detail::Release<Style>(child);
    }
}

Address Style::CacheAddress()
{
    return Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Detail::CStyle>::value), Key("CStyle"));
}

void Style::Unlink()
{
    Style* list = owner;
    if (!list) return;
    if (previous)
        previous->next = next;
    else
        list->firstChild = next;
    if (next)
        next->previous = previous;
    else
        list->lastChild = previous;
    owner = previous = next = nullptr;
    --list->childCount;
}

void Style::AppendChild(Style& child)
{
    Strova::Detail::Retain<Style>(&child);
    if (child.owner)
    {
        child.Unlink();
        Strova::Detail::Release<Style>(&child);
    }
    child.owner = this;
    child.previous = lastChild;
    if (lastChild)
        lastChild->next = &child;
    else
        firstChild = &child;
    lastChild = &child;
    ++childCount;
}

void Style::OnStoreObject(Address address, Reference<Strova::Object>&& value)
{
    if (address.GetTypeIndex() == Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Style>::value) &&
        value.GetObject()->Is<Style>())
    {
        Style& child = *static_cast<Style*>(value.GetObject());
        AppendChild(child);
        child.key = address.GetKey();
        return;
    }
    const u32 type = address.GetTypeIndex();
    if (type != 0 && (type == Detail::kResourceRTTIDs[0] || type == Detail::kResourceRTTIDs[1])) holdsResources = 1;
    Data::Dynamic::OnStoreObject(address, std::move(value));
}

const Style* Style::QueryChildByID(Key childKey, const Style* fallback) const
{
    for (const Style* c = firstChild; c; c = c->next)
        if (c->key == childKey) return c;
    return fallback;
}

Style* Style::CreateState(float uiScale, Key stateKey)
{
    return new (*Strova::Detail::kStandardAllocator) SubStyle(uiScale, stateKey);
}

SubStyle::SubStyle(float uiScale, Key stateKey) : Style(uiScale, stateKey) { state = 1; }

void SubStyle::OnQueryObject(Address address, Strova::Object*& object) const
{
    Strova::Object* found = nullptr;
    Style::OnQueryObject(address, found);
    if (found)
    {
        object = found;
        return;
    }
    // A state's compiled style is its own.
    if (owner && !(address == CacheAddress())) owner->OnQueryObject(address, object);
}

const Style* SubStyle::QueryChildByID(Key childKey, const Style* fallback) const
{
    for (const Style* c = firstChild; c; c = c->next)
        if (c->key == childKey) return c;
    if (key == childKey) return this;
    return owner ? owner->QueryChildByID(childKey, fallback) : fallback;
}

StyleSheet::StyleSheet(float uiScale) : Style(uiScale, Key())
{
    m_class = &kObjectType;
    path.Reserve(16);
}

StyleSheet::~StyleSheet()
{
    while (includes.GetSize()) includes.Remove(includes.GetSize() - 1);
}
} // namespace Strova::RAZ
