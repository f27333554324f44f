/*
 * Keeps a widget's states and style modifiers in lists stored on the widget, and turns the states
 * into the style it shows. SetState and ClearState edit the priority-ordered list, request a frame
 * and call ApplyState, which starts at the widget's base style and descends through the states.
 * The result goes straight to ShowStyle or into a transition from the style applied before.
 * Modifiers take a separate path: they are found by key, and changing one only rebuilds the
 * layout.
 */
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/library.h"
#include "strova/glx/object.h"
#include "strova/glx/transition.h"

#include <cmath>

namespace Strova::RAZ
{

namespace
{
using StateSequence = Sequence<int, Key, StandardCompare, false>;
using StateList = ObjectOf<StateSequence>;
using ModifierSequence = Sequence<Key, Reference<Detail::CStyle, true>, StandardCompare, false>;
using ModifierList = ObjectOf<ModifierSequence>;

Address StateAddress() { return Address(StateList::GetTypeIndex(), Key()); }
Address ModifierAddress() { return Address(ModifierList::GetTypeIndex(), Key()); }

template <class Holder> Holder* Find(const RAZ::Object& object, Address address)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(address, found);
    return static_cast<Holder*>(found);
}

// Only the setters come through here; clearing and reading use Find, so they never create an empty
// list on a widget.
template <class Holder> Holder& AquireHolder(RAZ::Object& object, Address address)
{
    if (Holder* found = Find<Holder>(object, address)) return *found;
    auto* made = new (*Strova::Detail::kStandardAllocator) Holder();
    Reference<Strova::Object> keep(made);
    object.OnStoreObject(address, std::move(keep));
    return *made;
}

// A linear search, because the list is sorted by priority and not by state key.
s32 FindState(const StateSequence& list, Key key)
{
    for (u32 i = 0; i < list.GetSize(); ++i)
        if (list.GetValue(i) == key) return static_cast<s32>(i);
    return -1;
}

} // namespace

const Detail::CStyle& Detail::CompiledStyle(const Style& style)
{
    Strova::Object* cached = nullptr;
    style.OnQueryObject(Style::CacheAddress(), cached);
    if (cached) return *static_cast<Detail::CStyle*>(cached);
    Detail::CStyle& compiled = Detail::CStyle::Create(style);
    Reference<Strova::Object> keep(&compiled);
    const_cast<Style&>(style).OnStoreObject(Style::CacheAddress(), std::move(keep));
    return compiled;
}


void RAZ::Object::SetState(Key key, int priority)
{
    // The null object stands for every missing widget: it keeps no states.
    if (this == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
    StateSequence& list = AquireHolder<StateList>(*this, StateAddress()).GetValue();
    // Setting a state again changes nothing, not even its priority; clear it first to move it.
    if (FindState(list, key) >= 0) return;
    // Before the entries of equal priority: the state set last is looked up first.
    list.Insert(priority, key);
    // A renderer may draw from the states themselves: the next frame draws.
    Core::desktop->IncrementState();
    ApplyState();
}

void RAZ::Object::ClearState(Key key)
{
    StateList* holder = Find<StateList>(*this, StateAddress());
    if (!holder) return;
    const s32 at = FindState(holder->GetValue(), key);
    if (at < 0) return;
    holder->GetValue().Remove(static_cast<u32>(at));
    Core::desktop->IncrementState();
    ApplyState();
}

bool RAZ::Object::CheckState(Key key) const
{
    const StateList* holder = Find<StateList>(*this, StateAddress());
    return holder && FindState(holder->GetValue(), key) >= 0;
}

void RAZ::Object::Activate(bool active)
{
    // The stored state is the inverse of the argument: an active widget is one without kDisabled.
    if (active)
        ClearState(kDisabled);
    else
        SetState(kDisabled, -1);
}

void RAZ::Object::Select(bool selected)
{
    if (selected)
        SetState(kSelected, 3000);
    else
        ClearState(kSelected);
}

void RAZ::Object::ApplyState()
{
    const Style* derived = style;
    // Each state is looked up from the style found so far, which is also the fallback. With states
    // A and B as sibling blocks, the first lookup gives A; A has no child B, asks its owner and
    // gets B. If there is no B, A stays.
    if (const StateList* holder = Find<StateList>(*this, StateAddress()))
        for (const auto& state : holder->GetValue())
            derived = derived->QueryChildByID(state.value, derived);
    if (derived == appliedStyle) return;
    // Taken before appliedStyle is overwritten, since the transition starts from it.
    const Style& previous = *appliedStyle;
    appliedStyle = derived;
    // The time comes from the style being entered, not from the one being left.
    const float seconds = AnimationScope::st_enabled ? Detail::CompiledStyle(*derived).transition : 0.0f;
    // A time that is not a positive finite number would never end: apply at once.
    if (!(seconds > 0.0f) || !std::isfinite(seconds))
    {
        // Ends a transition left from an earlier change, so that it cannot go on over the style
        // shown next.
        Detail::Transition::Remove(*this);
        ShowStyle(*derived);
        return;
    }
    Detail::Transition::Create(*this, previous, *derived, seconds);
}

void RAZ::Object::ShowStyle(const Style& shown)
{
    shownStyle = &shown;
    OnSetStyle(shown);
    RebuildLayout(true);
}

void RAZ::Object::SetMod(Key key, Detail::CStyle& modifier)
{
    if (this == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
    // One modifier per key: a second call with the same key replaces the first.
    AquireHolder<ModifierList>(*this, ModifierAddress()).GetValue().Retrieve(key) = &modifier;
    RebuildLayout(true);
}

void RAZ::Object::ClearMod(Key key)
{
    ModifierList* holder = Find<ModifierList>(*this, ModifierAddress());
    if (!holder) return;
    const s32 at = holder->GetValue().Search(key);
    if (at < 0) return;
    holder->GetValue().Remove(static_cast<u32>(at));
    RebuildLayout(true);
}

const Detail::CStyle& RAZ::Object::SearchMod(Key key) const
{
    const ModifierList* holder = Find<ModifierList>(*this, ModifierAddress());
    const Reference<Detail::CStyle, true>* found = holder ? holder->GetValue().SearchValue(key) : nullptr;
    // Callers always get a usable reference; a key without a modifier gives the library's shared
    // null style.
    return found ? **found : library->nullCStyle;
}
} // namespace Strova::RAZ
