/*
 * Links each group's selection, focus list and track tree to the group's property store, and keeps
 * one iStructure per network that hands out one iGroup per group. Store notifications arrive in
 * OnGroupNotification, which clears, restores or saves the focus state by code and otherwise marks
 * the selection for rechecking. Tracks hang in reference-counted containers with plain pointers
 * back to their owners, so both destructors must cut those pointers. Edits run inside a
 * Transaction, which folds their changes into one selection signal.
 */
#include "app/interface/structure.h"

#include "app/interface/structure_private.h"
#include "strova/file/stream.h"
#include "strova/core/scope.h"
#include "zove/network.h"

#include <algorithm>
#include <cstring>

namespace Tessaline
{
using Strova::u32;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
Strova::Address BytesAddress(Strova::Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::File::ByteArray>(), key);
}

// The caller must have checked that four bytes exist from this offset; the copy avoids an
// unaligned read and uses the machine's byte order.
u32 ReadWord(const Strova::Array<u8>& bytes, u32 at)
{
    u32 value = 0;
    std::memcpy(&value, bytes.GetData() + at, 4);
    return value;
}
} // namespace

Strova::Address StructureAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<iStructure>(), Strova::Key(""));
}

// The kind is checked before the cast. The result points into the stored object and no reference
// is taken here, so do not keep it across a write to the same key.
const Strova::Array<u8>* QueryBytes(const Strova::Data::Dynamic& store, Strova::Key key)
{
    Strova::Object* found = nullptr;
    store.OnQueryObject(BytesAddress(key), found);
    if (!found || !found->IsKindOf(Strova::File::ByteArray::kObjectType)) return nullptr;
    return &static_cast<Strova::File::ByteArray*>(found)->GetValue();
}

void StoreBytes(Strova::Data::Dynamic& store, Strova::Key key, Strova::ArrayViewOfType<const u8> bytes)
{
    Strova::Reference<Strova::Object> value(new (Heap()) Strova::File::ByteArray(Strova::Array<u8>(bytes)));
    store.OnStoreObject(BytesAddress(key), std::move(value));
}

// Tracks ----------------------------------------------------------------------------------

iTrack::Container::~Container()
{
    // A track that is still referenced elsewhere would otherwise follow a dangling pointer in
    // GetParent.
    for (auto& track : tracks)
        if (track->m_container == this) track->m_container = nullptr;
}

void iTrack::Container::Append(iTrack& track)
{
    // Remove may drop the last reference, so this one keeps the track alive. Appending to its
    // current container moves it to the end: a, b, c becomes b, c, a.
    Strova::Reference<iTrack> hold(&track);
    if (track.m_container) track.m_container->Remove(track);
    tracks.push_back(hold);
    track.m_container = this;
}

void iTrack::Container::Remove(iTrack& track)
{
    for (auto it = tracks.begin(); it != tracks.end(); ++it)
        if (it->Get() == &track)
        {
            // Must precede the erase, which can destroy the track.
            track.m_container = nullptr;
            tracks.erase(it);
            return;
        }
}

iTrack::iTrack(iGroup& group, Engine::Module* module)
    : m_group(&group), m_module(module), m_uid(module ? module->GetUID() : 0),
      m_branches(new (Heap()) Container(*this)), m_merged(new (Heap()) Container(*this))
{
}

iTrack::~iTrack()
{
    // The containers are reference-counted and can outlive this track; a null owner makes
    // GetParent return null for tracks still in them.
    m_branches->owner = nullptr;
    m_merged->owner = nullptr;
}

void iTrack::Private::MoveToEnd(iTrack& track)
{
    Container* container = track.m_container;
    if (!container || container->tracks.back().Get() == &track) return;
    container->Append(track);
}

// The container's order decides, not the list's: children 5, 7, 9 with focus list 9, 7 give 7. A
// listed child without an entry in the group's track map is passed over.
iTrack* iTrack::Private::FollowFocusList(const iTrack& track, const Container& container)
{
    const iGroup& group = *track.m_group;
    for (const auto& child : container.tracks)
    {
        if (!child->m_module || !iGroup::Private::InFocusList(group, child->m_uid)) continue;
        if (iTrack* mapped = group.GetTrack(*child->m_module)) return mapped;
    }
    return container.tracks.empty() ? nullptr : container.tracks.front().Get();
}

iTrack* iTrack::GetFocusedChild() const
{
    if (m_module)
        if (const Strova::Array<u8>* dest = QueryBytes(m_module->GetMetaData(), kDest); dest && dest->GetSize() >= 4)
        {
            const u32 value = ReadWord(*dest, 0);
            // The low half is the output's index and the high half the destination's: 0x00020001
            // means output 1, destination 2.
            const u32 output = value & 0xFFFF, destination = value >> 16;
            u32 index = 0;
            for (Zove::Core::Pin& pin : m_module->GetOutputs())
            {
                if (index++ != output) continue;
                // Once the output exists, a destination that is out of range or has no branch here
                // gives null; only an output index past the end falls through to the focus list.
                if (destination >= pin.GetDestinations().GetSize()) return nullptr;
                const Zove::Core::Module* owner = &pin.GetDestinations()[destination]->GetModule();
                for (const auto& branch : m_branches->tracks)
                    if (branch->m_module == owner) return branch.Get();
                return nullptr;
            }
        }
    return Private::FollowFocusList(*this, *m_branches);
}

iTrack* iTrack::GetFocusedMerger() const { return Private::FollowFocusList(*this, *m_merged); }

void iTrack::ClearFocusedChild()
{
    for (const auto& branch : m_branches->tracks) iGroup::Private::RemoveFromFocusList(*m_group, branch->m_uid);
    m_group->Notify(kStructureChanged | kFocusChanged);
}

void iTrack::SetFocusedChild(const iTrack& child)
{
    iGroup& group = *m_group;
    {
        AbstractSelection::BulkAction batch(group);
        // All branches leave the list first, so an earlier choice at this fork cannot win over the
        // new one.
        for (const auto& branch : m_branches->tracks) iGroup::Private::RemoveFromFocusList(group, branch->m_uid);
    }
    if (!iGroup::Private::InFocusList(group, child.m_uid)) iGroup::Private::FocusList(group).Push(child.m_uid);
    if (m_module)
    {
        // Without this, a module that is already selected would only move to the end and keep the
        // others selected. It also raises kSelectionChanged when the module was already the focus,
        // which marks the new choice for saving.
        group.SelectNone();
        iGroup::Private::FocusModule(group, *m_module);
    }
    group.Notify(kStructureChanged | kFocusChanged);
}

std::vector<iTrack*> iTrack::GetSiblings()
{
    std::vector<iTrack*> siblings;
    if (!m_container)
        siblings.push_back(this);
    else
        for (const auto& track : m_container->tracks) siblings.push_back(track.Get());
    return siblings;
}

// True at any depth: each step up the parents tests the container that holds that ancestor.
bool LiesInside(const iTrack& track, const iTrack::Container& container)
{
    for (const iTrack* t = &track; t; t = t->GetParent())
        if (t->GetContainer() == &container) return true;
    return false;
}

// A track counts as its own ancestor, so equal arguments give true.
bool IsAncestor(const iTrack& a, const iTrack& b)
{
    for (const iTrack* t = &b; t; t = t->GetParent())
        if (t == &a) return true;
    return false;
}

// Group interfaces ------------------------------------------------------------------------

iGroup::iGroup(iStructure& structure, Engine::Group& group)
    : Selection(group), m_structure(&structure), m_group(&group), m_childCounter(&group.GetComponent()),
      m_groupListener(group.GetMetaData().GetSignal(), [this](u32 code) { Private::OnGroupNotification(*this, code); }),
      m_selfListener(GetSignal(), [this](u32 flags) { Private::OnSelfNotification(*this, flags); }),
      m_root(new (Heap()) iTrack(*this, nullptr))
{
    // One less than the current count, so the first Revalidate sees a difference: a count of 5 is
    // remembered as 4.
    m_seenChildCount = m_childCounter->GetChangeCount() - 1;
    m_builtCount = m_seenChildCount;
}

iGroup::~iGroup() = default;

bool iGroup::OnValidate(const Strova::Object& object) const
{
    // The kind check must come before the downcast. Modules nested deeper have another parent and
    // are refused.
    if (!object.IsKindOf(Engine::Module::kObjectType)) return false;
    return static_cast<const Zove::Core::Module&>(static_cast<const Engine::Module&>(object)).GetParent() ==
           static_cast<const Zove::Core::Module*>(m_group.Get());
}

iTrack* iGroup::GetTrack(const Zove::Module& module) const
{
    const auto found = m_tracks.find(&module);
    return found == m_tracks.end() ? nullptr : found->second;
}

void iGroup::Init() { Private::OnGroupNotification(*this, 2); }

void iGroup::SetFocus(Engine::Module& module) { Private::FocusModule(*this, module); }

void iGroup::Private::FocusModule(iGroup& group, Engine::Module& module)
{
    AbstractSelection::BulkAction batch(group);
    // The qualified call is needed because iGroup::SetFocus leads back here. The batch joins flags
    // 1 and 4 into a single signal of 5.
    if (group.AbstractSelection::SetFocus(module)) group.Notify(kFocusChanged);
}

bool iGroup::Private::InFocusList(const iGroup& group, u32 uid)
{
    for (u32 id : group.m_focusList)
        if (id == uid) return true;
    return false;
}

void iGroup::Private::RemoveFromFocusList(iGroup& group, u32 uid)
{
    // Runs backwards through the whole list, since a list read from the store may repeat a uid.
    // Nothing is notified here; that is left to the callers.
    for (u32 i = group.m_focusList.GetSize(); i-- > 0;)
        if (group.m_focusList[i] == uid) group.m_focusList.Remove(i);
}

void iGroup::Private::OnSelfNotification(iGroup& group, u32 flags)
{
    // This is iGroup's own m_pending, not the private one in AbstractSelection: it keeps the flags
    // after the signal has been sent.
    group.m_pending |= flags;
    if (flags & kSelectionChanged) group.m_focusDirty = 1;
}

void iGroup::Private::Revalidate(iGroup& group)
{
    const u32 count = group.m_childCounter->GetChangeCount();
    if (count == group.m_seenChildCount)
    {
        group.Notify(kSelectionChanged);
        return;
    }
    // The count and the stale mark are set before notifying, so a listener that queries the
    // selection already gets rechecked items.
    group.m_seenChildCount = count;
    group.Invalidate();
    group.Notify(kSelectionChanged | kStructureChanged);
}

// Code 1 forgets the branch choices, 2 restores focus and choices from the store, and 3 saves
// them. All but 3 end in Revalidate, including codes not listed.
void iGroup::Private::OnGroupNotification(iGroup& group, u32 code)
{
    // Our own writes before an encode echo back as changes of the store.
    if (group.m_writing) return;
    Strova::File::PropertySet& store = group.m_group->GetMetaData();
    switch (code)
    {
    case 1:
        group.m_focusList.Clear();
        group.m_focusDirty = 0;
        break;
    case 2:
    {
        // A copy of the state (snapshots, the offline renderer) leaves the focus alone.
        const unsigned int* scope = Strova::Detail::ScopeOf<unsigned int>::GetCurrent();
        // Leaves only the switch, so listeners are still notified through Revalidate.
        if (scope && *scope == 3) break;
        const Strova::Array<u8>* id = QueryBytes(store, kFocusID);
        const u32 focused = id && id->GetSize() >= 4 ? ReadWord(*id, 0) : 0;
        for (Zove::Core::Module* child = group.m_group->GetFirst(); child; child = child->GetNext())
        {
            if (!child->IsKindOf(Engine::Module::kObjectType)) continue;
            auto& module = static_cast<Engine::Module&>(static_cast<Zove::Module&>(*child));
            if (module.GetUID() == focused) FocusModule(group, module);
        }
        if (const Strova::Array<u8>* chain = QueryBytes(store, kFocusChain))
        {
            group.m_focusList.Clear();
            // Ten stored bytes give two uids, and the last two bytes are ignored. Without an entry
            // the current list stays.
            for (u32 at = 0; at + 4 <= chain->GetSize(); at += 4) group.m_focusList.Push(ReadWord(*chain, at));
        }
        group.m_focusDirty = 0;
        break;
    }
    case 3:
    {
        if (!group.m_focusDirty) return;
        group.m_focusDirty = 0;
        group.m_writing = 1;
        // An invalidated selection is rechecked by this query, so a module that has left the group
        // is not saved as the focus.
        if (Engine::Module* focus = group.GetFocus())
        {
            const u32 uid = focus->GetUID();
            StoreBytes(store, kFocusID, {reinterpret_cast<const u8*>(&uid), 4});
        }
        else
            store.OnRemoveObject(BytesAddress(kFocusID));
        // Three uids take 12 bytes. An empty list is stored too, so that restoring it clears the
        // list, which a missing entry would not do.
        StoreBytes(store, kFocusChain,
                   {reinterpret_cast<const u8*>(group.m_focusList.GetData()), group.m_focusList.GetSize() * 4});
        group.m_writing = 0;
        return;
    }
    default: break;
    }
    Revalidate(group);
}

iGroup::Transaction::Transaction(iGroup& group, Strova::ArrayViewOfType<const wchar_t> label)
    : Zove::Transaction(group.GetGroup().GetTopNetwork(), label), BulkAction(group), m_group(group)
{
    if (m_group.m_depth++ == 0) m_group.Notify(kStructureChanged);
}

iGroup::Transaction::~Transaction()
{
    // The batch base is still open here, so this flag joins its signal. Bases are then destroyed
    // in reverse order: the batch closes before the network's transaction.
    if (--m_group.m_depth == 0) m_group.Notify(kStructureChanged);
}

// The structure ---------------------------------------------------------------------------

iStructure* iStructure::Aquire(Zove::Network& network)
{
    Zove::Module& top = network.GetRoot();
    Strova::Object* found = nullptr;
    top.OnQueryObject(StructureAddress(), found);
    if (found) return static_cast<iStructure*>(found);
    Engine::Root* root = nullptr;
    for (Zove::Core::Module* child = top.GetFirst(); child && !root; child = child->GetNext())
        if (child->IsKindOf(Engine::Root::kObjectType)) root = static_cast<Engine::Root*>(static_cast<Zove::Module*>(child));
    if (!root) return nullptr;
    auto* structure = new (Heap()) iStructure(network, *root);
    // Stored before the focus is restored, so a call to Aquire made meanwhile finds this structure
    // instead of building a second. The store holds the reference; callers get a plain pointer.
    top.OnStoreObject(StructureAddress(), Strova::Reference<Strova::Object>(structure));
    iGroup::Private::OnGroupNotification(*structure->m_focus, 2);
    return structure;
}

iStructure::iStructure(Zove::Network& network, Engine::Root& root) : m_network(&network), m_root(&root)
{
    Strova::Reference<iGroup> made(new (Heap()) iGroup(*this, root));
    // The root's interface is registered like any other, so AquireInterface returns this same one.
    // Its focus state is restored later, by Aquire.
    m_interfaces.emplace(&root, made);
    m_focus = made;
}

iStructure::~iStructure()
{
    // Interfaces point back here without a reference, so they are released while this object is
    // still whole.
    m_focus = nullptr;
    m_interfaces.clear();
}

iGroup& iStructure::AquireInterface(Engine::Group& group)
{
    const auto found = m_interfaces.find(&group);
    if (found != m_interfaces.end()) return *found->second;
    Strova::Reference<iGroup> made(new (Heap()) iGroup(*this, group));
    // Registered before its state is restored, so a nested request for the group finds it. A
    // caller that keeps the interface needs its own reference, or Purge may drop it.
    m_interfaces.emplace(&group, made);
    iGroup::Private::OnGroupNotification(*made, 2);
    return *made;
}

iGroup& iStructure::SetFocus(Engine::Group& group)
{
    m_focus = &AquireInterface(group);
    Notify();
    return *m_focus;
}

iGroup& iStructure::GetFocus()
{
    // A group without a list counts as having left the patch. The focus is replaced before the
    // signal, so listeners that ask again get the root's interface.
    if (m_focus->GetGroup().GetList()) return *m_focus;
    m_focus = &AquireInterface(*m_root);
    Notify();
    return *m_focus;
}

bool iStructure::Purge()
{
    bool dropped = false;
    for (auto it = m_interfaces.end(); it != m_interfaces.begin();)
    {
        --it;
        // A count of 1 means only the map holds it; m_focus adds a second reference, which
        // protects the focused interface. With A, B, C, erasing B yields C, and the next decrement
        // reaches A.
        if (it->second->GetRetainCount() == 1)
        {
            it = m_interfaces.erase(it);
            dropped = true;
        }
    }
    return dropped;
}
} // namespace Tessaline
