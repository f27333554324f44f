/*
 * Animates the replacement of a container's content, swaps two objects in the tree, and highlights
 * marked objects that gain focus by keyboard. Exchange moves and fades snapshots while the real
 * new content already sits in place, transparent until the end. The highlight works through a
 * delegate whose record holds the last marked object and a key counter; markers and factories are
 * looked up along the parents. Both kinds of animation play under fresh keys and remove themselves
 * from the store when finished.
 */
#include "strova/glx/exchange.h"

#include "strova/core/tuple.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/utilities.h"

#include <cmath>

namespace Strova::RAZ
{
namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;
using StateRecord = ObjectOf<Tuple<Weak, u32>>;
using Factory = ObjectOf<HighlightFactory>;

constexpr Key kFade{""};

template <class T> T* Query(const RAZ::Object& object, Key key)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
    return static_cast<T*>(found);
}

bool IsNull(const RAZ::Object& o) { return &o == Strova::Detail::NullInstance<RAZ::Object>::instance; }

RAZ::Object& Place(RAZ::Object& snapshot, RAZ::Object& container)
{
    // Keeps the upper two align bits and replaces the other six: 0xC5 becomes 0xFE.
    snapshot.SetAlignFlags(static_cast<u8>((snapshot.layoutData.alignFlags & 0xC0) | 0x3E));
    snapshot.SetParent(container);
    return snapshot;
}

// The nearest of the object and its ancestors whose marker is set.
RAZ::Object* Marked(RAZ::Object& object)
{
    // The chain of parents ends in the null object, not a null pointer. A marker holding false
    // does not stop the climb.
    for (RAZ::Object* o = &object; !IsNull(*o); o = &o->GetParent())
        if (const ObjectOf<bool>* marker = Query<ObjectOf<bool>>(*o, kFocusHighlightKey); marker && marker->GetValue())
            return o;
    return nullptr;
}

bool OnFocusMessage(StateRecord& record, RAZ::Object& source, Msg& message)
{
    if (message.key != Key("Focus")) return false;
    Weak& current = Get<0>(record.GetValue());
    RAZ::Object* marked = Marked(source);
    if (!marked)
    {
        // Forgetting the last object lets it be highlighted again when the focus returns.
        current.Reset();
        return false;
    }
    if (current.Get() == marked) return true;
    // Stored before the key test, so an object focused by mouse is not highlighted when a key then
    // moves the focus within it.
    current = *marked;
    // Only a focus change that a key press caused is highlighted.
    if (!InheritsFrom(message, Key("KeyDown"))) return true;
    const Factory* factory = nullptr;
    for (RAZ::Object* o = marked; !factory && !IsNull(*o); o = &o->GetParent())
        factory = Query<Factory>(*o, kFocusHighlightKey);
    if (!factory) return true;
    u32& counter = Get<1>(record.GetValue());
    // Exchange sets this bit in its keys and it is cleared here, so the two cannot collide on one
    // object.
    const Key key(counter & ~Detail::kExchangeKeyBit);
    counter = (counter + 1) & ~Detail::kExchangeKeyBit;
    Animation& highlight = factory->GetValue()(*marked);
    Reference<PlayList> list(new (*Strova::Detail::kStandardAllocator) PlayList());
    list->AddScene(highlight);
    // A finished highlight leaves the store under its own key.
    Weak owner(*marked);
    list->AddScene(CreateCallback(FnOfType<void()>([owner, key]() {
        if (owner.IsAlive()) Stop(*owner.Get(), key);
    })));
    Play(*marked, key, *list);
    return true;
}
} // namespace

u32 Detail::g_setcontentid = 0;

Address Detail::ContentAddress() { return Address(RunTimeTypeIndex<ObjectRefObject<true>>::value, Key()); }

// Forward, both snapshots move towards lower coordinates: the old one leaves by the small offset,
// the new one arrives from the larger distance d.
template <class Axis>
void Detail::Exchange(RAZ::Object& container, RAZ::Object& old, RAZ::Object& fresh, bool forward)
{
    // Detaching the old content could otherwise drop its last reference while it is still in use
    // here.
    Reference<RAZ::Object> keepOld(&old), keepFresh(&fresh);
    UpdateNow(container);
    // An extent of 300 gives d = 150, offset 19 and duration 0.195; from 384 up they stay at 192,
    // 24 and 0.25. The speed is the same for every size.
    const float d = std::nearbyint(std::min(Axis::Of(container.size) * 0.5f, 192.0f));
    const float offset = std::nearbyint(d * 0.125f);
    const float duration = d / 768.0f;

    RAZ::Object& oldShot = Place(CreateSnapshot(old, false), container);
    oldShot.SetRect(old.GetRect());
    Point oldTarget = old.position;
    Axis::Of(oldTarget) += forward ? -offset : offset;
    Reference<Multi> multi(new (*Strova::Detail::kStandardAllocator) Multi());
    multi->AddScene(CreateMove(oldShot, duration, oldTarget, kEaseOut));
    multi->AddScene(CreateFade(oldShot, kFade, 1.0f, 0.0f, duration, kLinear));
    // A record can outlive the content's stay here; elsewhere it is left where it is.
    if (&old.GetParent() == &container) old.Detach();

    fresh.SetAlignFlags(static_cast<u8>((fresh.layoutData.alignFlags & 0xC0) | 0x3D));
    fresh.SetParent(container);
    // The new content must be laid out before its snapshot and its final position are taken.
    UpdateNow(container);
    container.Realign();
    UpdateNow(container);

    RAZ::Object& freshShot = Place(CreateSnapshot(fresh, false), container);
    // Comes after the snapshot, so that the snapshot is taken of visible content.
    SetOpacity(fresh, kFade, 0.0f, CStyle::kRenderFalse);
    Point start = fresh.position;
    Axis::Of(start) += forward ? d : -d;
    freshShot.SetPosition(start);
    multi->AddScene(CreateMove(freshShot, duration, fresh.position, kEaseOut));
    multi->AddScene(CreateFade(freshShot, kFade, 0.0f, 1.0f, duration, kEaseIn));

    // A new key for each exchange lets an earlier one run on and detach its own snapshots.
    g_setcontentid += 1;
    const Key key(g_setcontentid | kExchangeKeyBit);
    Reference<PlayList> list(new (*Strova::Detail::kStandardAllocator) PlayList());
    list->AddScene(*multi);
    Weak so(oldShot), sn(freshShot), n(fresh), c(container);
    list->AddScene(CreateCallback(FnOfType<void()>([so, sn, n, c, key]() {
        if (n.IsAlive()) ClearOpacity(*n.Get(), kFade);
        if (so.IsAlive()) so->Detach();
        if (sn.IsAlive()) sn->Detach();
        // The finished exchange leaves the container's store.
        if (c.IsAlive()) Stop(*c.Get(), key);
    })));

    Reference<Strova::Object> record(new (*Strova::Detail::kStandardAllocator) ObjectRefObject<true>(fresh));
    container.OnStoreObject(ContentAddress(), std::move(record));
    Play(container, key, *list);
}

// The template's body is in this source file, so the two axes used elsewhere are instantiated
// here.
template void Detail::Exchange<Detail::XAxis>(RAZ::Object&, RAZ::Object&, RAZ::Object&, bool);
template void Detail::Exchange<Detail::YAxis>(RAZ::Object&, RAZ::Object&, RAZ::Object&, bool);

void Detail::Swap(RAZ::Object& a, RAZ::Object& b)
{
    Reference<RAZ::Object> keepA(&a), keepB(&b);
    // A stand-in holds a's place while a moves to b's.
    Reference<RAZ::Object> stand(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    // From a x b the steps give S a x b, then S x a b, then b S x a, and at last b x a. Neighbours
    // work the same way.
    stand->InsertBefore(a);
    a.InsertBefore(b);
    b.InsertBefore(*stand);
    stand->Detach();
}

void EnableFocusHighlight(RAZ::Object& object)
{
    StateRecord* record = Query<StateRecord>(object, kFocusHighlightKey);
    if (!record)
    {
        record = new (*Strova::Detail::kStandardAllocator) StateRecord(Tuple<Weak, u32>(Weak(), 0u));
        Reference<Strova::Object> keep(record);
        object.OnStoreObject(Address(StateRecord::GetTypeIndex(), kFocusHighlightKey), std::move(keep));
    }
    // The delegate shares ownership of the record, so it stays valid even after the store lets go
    // of it.
    Reference<StateRecord> bound(record);
    object.SetDelegate(kFocusHighlightKey,
                       [bound](RAZ::Object& source, Msg& message) { return OnFocusMessage(*bound, source, message); });
}

void DisableFocusHighlight(RAZ::Object& object)
{
    // Markers and factories stay, so enabling again needs only this call's counterpart.
    object.ClearDelegate(kFocusHighlightKey);
    object.OnRemoveObject(Address(StateRecord::GetTypeIndex(), kFocusHighlightKey));
}

// Serves the object and those marked descendants that have no nearer factory.
void SetFocusHighlight(RAZ::Object& object, const HighlightFactory& factory)
{
    Reference<Strova::Object> stored(new (*Strova::Detail::kStandardAllocator) Factory(factory));
    object.OnStoreObject(Address(Factory::GetTypeIndex(), kFocusHighlightKey), std::move(stored));
}

// Marked objects that used this factory fall back to the next one up the parents, or get no
// highlight.
void ClearFocusHighligt(RAZ::Object& object)
{
    object.OnRemoveObject(Address(Factory::GetTypeIndex(), kFocusHighlightKey));
}
} // namespace Strova::RAZ
