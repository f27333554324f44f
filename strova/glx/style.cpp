/*
 * Implements the tree of style blocks: each node holds values and a doubly linked list of
 * children, with one reference held for each child. Stored objects pass through OnStoreObject,
 * which separates child blocks, resources and inheritance from plain values. Lookups climb the
 * other way: a state block falls back to its owner, and FindResource walks the owners and then the
 * includes of the top sheet. Owner links are plain pointers, so a child must be unlinked when its
 * parent lets go of it.
 */
#include "strova/glx/style.h"

#include "strova/glx/cstyle.h"
#include "strova/glx/image_set.h"
#include "strova/glx/resources.h"
#include "strova/glx/style_sheet.h"

namespace Strova::RAZ
{
const ObjectClass Style::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Style>::value, "RAZ::Style",
                                     Key("RAZ::Style"));
const ObjectClass StyleSheet::kObjectType(&Style::kObjectType, &RunTimeTypeIndex<StyleSheet>::value, "StyleSheet",
                                          Key("StyleSheet"));

namespace Detail
{
// Entry 0 is the type index for fonts, entry 1 for the other resources. Zero means not set, which
// is why OnStoreObject tests for it before comparing.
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
    // Unlink moves lastChild back by one, which is what ends the loop. It comes before the release
    // because a child that someone else still holds must not keep a pointer to this owner.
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

// Leaves the reference count alone: the list's reference passes to the caller, who must release
// it. Without an owner it does nothing.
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
    // Retained first, because the old list may hold the only other reference and the release below
    // would then destroy the child. For a moved child the two cancel out, and the new list ends up
    // with one reference.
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

// The order of the cases matters: child styles and resource blocks are taken by type before the
// key is looked at, so either may be named "inherit". An "inherit" value of a type not handled
// here is stored like any other value.
void Style::OnStoreObject(Address address, Reference<Strova::Object>&& value)
{
    if (address.GetTypeIndex() == Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Style>::value) &&
        value.GetObject()->Is<Style>())
    {
        Style& child = *static_cast<Style*>(value.GetObject());
        // A block read again keeps its place, so later blocks still see it as an earlier sibling.
        if (child.owner != this) AppendChild(child);
        child.key = address.GetKey();
        return;
    }
    const u32 type = address.GetTypeIndex();
    if (type == Data::Detail::TypeIndexOf<Detail::PreCompiledResource>() &&
        value.GetObject()->Is<Detail::PreCompiledResource>())
    {
        StoreResource(address.GetKey(), *static_cast<Detail::PreCompiledResource*>(value.GetObject()));
        return;
    }
    if (address.GetKey() == Key("inherit"))
    {
        if (type == ObjectOf<Key>::GetTypeIndex())
        {
            const Key only = static_cast<const ObjectOf<Key>*>(value.GetObject())->GetValue();
            Detail::Inherit(*this, ArrayViewOfType<const Key>(&only, 1));
            return;
        }
        if (type == ObjectOf<Array<Key>>::GetTypeIndex())
        {
            const Array<Key>& path = static_cast<const ObjectOf<Array<Key>>*>(value.GetObject())->GetValue();
            if (path.GetSize()) Detail::Inherit(*this, path.GetView());
            return;
        }
        // A quoted path is not a path.
        if (type == ObjectOf<Array<char>>::GetTypeIndex()) return;
    }
    // FindResource skips styles without this flag, so a resource stored without setting it would
    // not be found.
    if (type != 0 && (type == Detail::kResourceRTTIDs[0] || type == Detail::kResourceRTTIDs[1])) holdsResources = 1;
    Data::Dynamic::OnStoreObject(address, std::move(value));
}

// The block itself is not kept, only what it converts to. An unknown kind, a converter that is not
// set or a null result stores nothing.
void Style::StoreResource(Key name, Detail::PreCompiledResource& block)
{
    Reference<Strova::Object, false> made;
    u32 type = Detail::kResourceRTTIDs[1];
    if (block.kind == Key("Bitmap"))
    {
        // The null set and no entry read alike; storing nothing keeps the style free of it.
        Reference<Detail::ImageSet> set = Detail::CreateImageSet(block);
        if (set.Get() != Strova::Detail::NullInstance<Detail::ImageSet>::instance)
            made = Reference<Strova::Object, false>(set.Get());
    }
    else
    {
        const Detail::ResourceConverters& c = Detail::g_resourceconverters;
        Detail::ResourceConverters::Convert convert = nullptr;
        if (block.kind == Key("Font"))
        {
            convert = c.font;
            type = Detail::kResourceRTTIDs[0];
        }
        else if (block.kind == Key("VectorSet"))
            convert = c.vectorSet;
        if (convert) made = convert(*this, name, block);
    }
    if (made.IsNull()) return;
    // Goes back through OnStoreObject so that holdsResources is set along with the entry.
    OnStoreObject(Address(type, name), Reference<Strova::Object>(made.GetObject()));
}

Style* Style::Clone() const
{
    // The copy must be a SubStyle for a state, or it would lose the fallback to its owner.
    Style* copy = state ? static_cast<Style*>(new (*Strova::Detail::kStandardAllocator) SubStyle(scale, key))
                        : new (*Strova::Detail::kStandardAllocator) Style(scale, key);
    Refill(*copy);
    return copy;
}

void Style::Refill(Style& target) const
{
    const Key cache("CStyle");
    // The compiled form belongs to the style it was made from, so the target does not receive it.
    // Other value objects are shared, not copied.
    for (const auto& entry : GetEntries())
        if (!(entry.key.GetKey() == cache)) target.OnStoreObject(entry.key, Reference<Strova::Object>(entry.value.GetObject()));
    // Children are paired by position, not by key. With three children here and two in the target,
    // the first two are refilled in place and the third is cloned and appended.
    Style* existing = target.firstChild;
    for (const Style* c = firstChild; c; c = c->next)
    {
        if (existing)
        {
            c->Refill(*existing);
            existing = existing->next;
            continue;
        }
        Reference<Style, false> clone(c->Clone());
        target.AppendChild(*clone);
    }
}

const Style& Style::GetRoot() const
{
    const Style* s = this;
    while (s->owner) s = s->owner;
    return *s;
}

// Looks at direct children only; among equal keys the first one wins.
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
    // A separate variable, so that whatever the caller left in `object` is not taken for a hit.
    // When nothing is found, `object` stays as it was.
    Strova::Object* found = nullptr;
    Style::OnQueryObject(address, found);
    if (found)
    {
        object = found;
        return;
    }
    // A state's compiled forms are its own, whoever compiled them: its owner's would hide
    // what the state changes.
    if (owner && address.GetKey() != Key("CStyle")) owner->OnQueryObject(address, object);
}

const Style* SubStyle::QueryChildByID(Key childKey, const Style* fallback) const
{
    for (const Style* c = firstChild; c; c = c->next)
        if (c->key == childKey) return c;
    // A state asked for its own key answers with itself, after its children but before its owner's
    // other blocks.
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

namespace Detail
{
namespace
{
// An object of the wrong kind under the address does not end the search; the next owner is tried.
const Strova::Object* FindResourceIn(const Style* style, Address address, const ObjectClass& kind)
{
    for (; style; style = style->GetOwner())
    {
        if (!style->holdsResources) continue;
        Strova::Object* found = nullptr;
        style->OnQueryObject(address, found);
        if (found && found->IsKindOf(kind)) return found;
    }
    return nullptr;
}
} // namespace

const Strova::Object* FindResource(const Style& style, Address address, const ObjectClass& kind)
{
    if (const Strova::Object* found = FindResourceIn(&style, address, kind)) return found;
    const Style* top = &style;
    while (top->GetOwner())
        top = top->GetOwner();
    // Only a sheet has includes, so a free-standing style ends here with null.
    if (!top->IsKindOf(StyleSheet::kObjectType)) return nullptr;
    const auto& includes = static_cast<const StyleSheet*>(top)->includes;
    // Counts down without wrapping: two includes are visited as 1, then 0, and an empty list not
    // at all. The later include wins, and includes of an include are not searched.
    for (u32 i = includes.GetSize(); i-- > 0;)
        if (const Strova::Object* found = FindResourceIn(includes[i].Get(), address, kind)) return found;
    return nullptr;
}
} // namespace Detail
} // namespace Strova::RAZ
