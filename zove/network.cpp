/*
 * Ties a patch to the resource pool, the undo history and a ring of messages for the user. Notices
 * from the pool gather in a record on the root module and are written into the modules in one
 * labelled transaction at a later clock tick, except code 3, which is applied at once. Undo and
 * redo split a history record into archives, find each archive's module by its path of child
 * positions, replay its component and preset records and then restore its properties. Messages
 * pass through guarded slots, claimed by an atomic write counter and taken in order by a read
 * counter.
 */
#include "strova/system/base/atomic.h"
#include "zove/network.h"

#include "strova/core/debug.h"
#include "strova/core/library.h"
#include "strova/core/object_of.h"
#include "strova/core/tuple.h"
#include "strova/data/codec.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/base/thread.h"
#include "zove/event_stream.h"
#include "zove/transaction.h"

namespace Zove
{
using Strova::u32;
using WText = Strova::Array<wchar_t>;

namespace
{
// The missing files located or discarded since the last clock tick.
class Relocation : public Strova::Object
{
public:
    // Keyed by the resource key a module reports; the value is the second text of the pool's
    // notice.
    Module::Relocation map;
    Strova::Reference<Strova::Object, false> listener;
};

Strova::Address RelocationAddress()
{
    return Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Relocation>::value),
                           Strova::Key("Relocate"));
}

// A module that names none of the files has nothing to rewrite. Its record would only be undone
// by reading back a state that some (the network's inputs and outputs) cannot read.
bool NamesAny(const Module& module, const Module::Relocation& map)
{
    Module::Resources resources;
    module.CollectResources(resources);
    for (const auto& item : resources)
        if (map.SearchValue(item.key)) return true;
    return false;
}

void RelocateAll(Module& root, const Module::Relocation& map)
{
    if (NamesAny(root, map)) root.RelocateResources(map);
    for (Strova::NodeBranchIterator<Core::Module> it(root); it; ++it)
        if (NamesAny(static_cast<Module&>(*it), map)) static_cast<Module&>(*it).RelocateResources(map);
}

void OnRelocationClock(void* context)
{
    Network& network = *static_cast<Network*>(context);
    Module& root = network.GetRoot();
    Strova::Object* found = nullptr;
    root.OnQueryObject(RelocationAddress(), found);
    // Taken before the removal below: the root gives up its hold there, and the map is still
    // needed for the rewrite.
    Strova::Reference<Strova::Object, false> hold(found);
    // Removed before the rewrite, so that a notice arriving meanwhile starts a fresh record with
    // its own listener instead of changing the map in use.
    root.OnRemoveObject(RelocationAddress());
    if (!found) return;
    const Module::Relocation& map = static_cast<Relocation*>(found)->map;
    if (map.Empty()) return;
    Transaction transaction(network, Strova::ArrayViewOfType<const wchar_t>(L"Resolve Missing Files"));
    RelocateAll(root, map);
}

void Guard(u32& guard)
{
    // Spins until this caller is the one that turned the guard from 0 to 1. The acquire pairs with
    // the release in Unlock, so the next holder sees what the last one wrote to the slot. A thread
    // that already holds the guard would spin for ever.
    while (Strova::System::AtomicExchange(guard, 1u, Strova::System::kAcquire) != 0)
        __builtin_ia32_pause();
}
void Unlock(u32& guard) { Strova::System::AtomicStore(guard, 0u, Strova::System::kRelease); }

bool OnMainThread()
{
    return Strova::kMainThreadID == nullptr || Strova::System::GetThreadID() == Strova::kMainThreadID;
}
} // namespace

Network::Root::Root(Network& network) : Module(network, Strova::Key("Network")) {}

Network::Network(Strova::File::ResourcePool& pool)
    : m_fileSystem(&pool.GetFileSystem()), m_pool(&pool), m_root(*this)
{
    RegisterStream<EventStream>();
    RegisterStream<StereoStream>();
    Core::Network::Lock lock(*this);
    SetVariable(kBufferSize, DSP::Integral32(128u));
    SetVariable(kSampleRate, DSP::Integral32(44100.0f));
    SetVariable(kPPQ, DSP::Integral32(384u));
    m_root.ForceActive(true);
}

// The pool's callback captures this network, so it is cut before the members go.
Network::~Network() { m_poolListener.Leave(); }

void Network::EnableAutoRefresh(bool enable)
{
    Core::Network::EnableAutoRefresh(enable);
    if (enable)
    {
        m_poolListener = Strova::File::ResourcePool::Listener::template FnOfType<void(u32, const WText&, const WText&)>(
            [this](u32 code, const WText& first, const WText& second) { OnSamplePoolNotification(code, first, second); });
        m_poolListener.Connect(m_pool->GetListeners());
    }
    else
        m_poolListener.Leave();
}

void Network::OnSamplePoolNotification(u32 code, const WText& first, const WText& second)
{
    if (code == 3)
    {
        // A file read in the background has arrived: its holders take it at once, and the
        // swap is no edit of the user's to undo.
        Module::Relocation map;
        map.Insert(first.GetView(), WText(second));
        Transaction transaction(*this);
        RelocateAll(m_root, map);
        return;
    }
    if (code != 1 && code != 2) return;
    // Notices that come before the tick share one record; a hundred of them still lead to one
    // transaction.
    Strova::Object* found = nullptr;
    m_root.OnQueryObject(RelocationAddress(), found);
    if (!found)
    {
        auto* record = new (*Strova::Detail::kStandardAllocator) Relocation();
        record->listener =
            Strova::System::CreateListener(Strova::System::kNotificationClock, this, &OnRelocationClock).Get();
        found = record;
        m_root.OnStoreObject(RelocationAddress(), Strova::Reference<Strova::Object>(record));
    }
    Module::Relocation& map = static_cast<Relocation*>(found)->map;
    // A repeated name replaces its target, so the last notice before the tick wins.
    if (WText* stored = map.SearchValue(first.GetView()))
        *stored = second;
    else
        map.Insert(first.GetView(), WText(second));
}

void Network::PostMessage(WView text)
{
    // Copied before the guard is taken, and the text swapped out dies with the copy after the
    // unlock, which keeps the guarded stretch short.
    WText copy(text);
    const u32 index = Strova::System::AtomicFetchAdd(m_write, 1u, Strova::System::kSequential);
    Slot& slot = m_slots[index % kMessageSlots];
    Guard(slot.guard);
    // Never older than what the slot holds: a slow poster does not undo a newer one.
    if (slot.index < static_cast<Strova::s64>(index))
    {
        slot.text.Swap(copy);
        slot.index = index;
    }
    Unlock(slot.guard);
    // Listeners belong to the main thread; posts from workers are found by the next poll.
    if (OnMainThread()) m_root.GetMetaData().GetSignal().Notify(0u);
}

WText Network::GetNextMessage()
{
    WText text;
    // The read counter is not atomic, so calls must come from one thread at a time.
    const u32 read = m_read;
    if (read >= Strova::System::AtomicLoad(m_write, Strova::System::kSequential)) return text;
    Slot& slot = m_slots[read % kMessageSlots];
    Guard(slot.guard);
    // A slot claimed but not yet filled is left for the next call.
    const bool ready = slot.index >= static_cast<Strova::s64>(read);
    // The swap empties the slot but its index stays. After 40 unread posts slot 0 holds index 32:
    // read 0 takes the text of post 32, and read 32 later finds the slot ready but empty.
    if (ready) slot.text.Swap(text);
    Unlock(slot.guard);
    if (ready) m_read = read + 1;
    return text;
}

WText Network::GetHistoryDescription(const Strova::Data::History::Item& item) const
{
    if (&item == GetOldest()) return WText(Strova::ArrayViewOfType<const wchar_t>(L"Init"));
    Strova::Data::Decoder decoder(item.GetRecord().GetView());
    const u32 count = decoder.Read<Strova::u16>();
    return Strova::Data::Detail::TakeText16(decoder, count);
}

Internal::NetworkTransaction& Network::AquireTransaction(WView label)
{
    // Nested callers join the open transaction and their label is ignored. A new one is returned
    // with no hold taken here, so the caller wraps it in a Reference, as OnUndo does.
    if (openTransaction) return *openTransaction;
    return *new (*Strova::Detail::kStandardAllocator) Internal::NetworkTransaction(*this, label);
}

Internal::NetworkTransaction& Network::AquireNullTransaction()
{
    if (openTransaction) return *openTransaction;
    return *new (*Strova::Detail::kStandardAllocator) Internal::NetworkTransaction(*this);
}

Strova::Array<Strova::Data::Decoder> Network::Split(Strova::Data::Decoder& decoder)
{
    Strova::Array<Strova::Data::Decoder> pieces;
    while (!decoder.IsAtEnd())
    {
        const u32 size = decoder.Read<u32>();
        const Strova::u8* bytes = decoder.Take(size);
        if (!bytes) break;
        pieces.Push(Strova::Data::Decoder(bytes, size));
    }
    return pieces;
}

void Network::OnUndo(Strova::Data::Decoder& record)
{
    Strova::Reference<Internal::NetworkTransaction, false> hold(&AquireNullTransaction());
    // Steps over the label that GetHistoryDescription reads: a count, then two bytes a character,
    // so a label of 5 skips 10 bytes.
    record.Skip(record.Read<Strova::u16>() * 2u);
    Strova::Array<Strova::Data::Decoder> archives = Split(record);
    // Last archive first, the reverse of OnRedo, because a later change may rest on an earlier
    // one.
    for (u32 i = archives.GetSize(); i-- > 0;)
        OnUndoTransaction(archives[i]);
    Module::Notify(m_root, 0);
}

void Network::OnRedo(Strova::Data::Decoder& record)
{
    Strova::Reference<Internal::NetworkTransaction, false> hold(&AquireNullTransaction());
    record.Skip(record.Read<Strova::u16>() * 2u);
    Strova::Array<Strova::Data::Decoder> archives = Split(record);
    for (Strova::Data::Decoder& archive : archives)
        OnRedoTransaction(archive);
    Module::Notify(m_root, 0);
}

Module* Network::FindModule(Strova::Data::Decoder& archive)
{
    const u32 count = archive.Read<u32>();
    // A count that the remaining bytes cannot hold is refused before it drives the loop below.
    if (!archive.CanHold(count, 2)) return nullptr;
    Strova::Array<Strova::u16> path;
    for (u32 i = 0; i < count; ++i)
        path.Push(archive.Read<Strova::u16>());
    Core::Module* module = &m_root;
    // The path is stored from the module upwards and so is read from its end: {2, 0} goes to the
    // root's first child, then to that child's third. An empty path is the root itself.
    for (u32 i = count; i-- > 0;)
    {
        if (path[i] >= module->GetChildren().GetCount()) return nullptr;
        Core::Module* child = module->GetChildren().GetFirst();
        for (u32 k = 0; k < path[i]; ++k)
            child = child->GetNext();
        module = child;
    }
    return static_cast<Module*>(module);
}

void Network::ApplyArchive(Strova::Data::Decoder& archive, bool redo)
{
    // An archive holds the path, the sized properties before and after, then sized records to its
    // end. Both property blocks are read in either direction, because the records lie behind them.
    Module* module = FindModule(archive);
    const u32 beforeSize = archive.Read<u32>();
    const Strova::u8* before = archive.Take(beforeSize);
    const u32 afterSize = archive.Read<u32>();
    const Strova::u8* after = archive.Take(afterSize);
    // An archive that leads nowhere, or that is cut short, touches no module.
    if (!module || archive.HasFailed()) return;
    unsigned int scopeValue = Internal::NetworkTransaction::kEditScope;
    Strova::Detail::ScopeOf<unsigned int> scope(scopeValue);
    Strova::Array<Strova::Data::Decoder> records = Split(archive);
    auto apply = [&](Strova::Data::Decoder& record)
    {
        const Strova::u8 kind = record.Read<Strova::u8>();
        if (kind == 1)
            OnUndoPreset(*module, record, redo);
        else if (kind == 2)
            OnUndoComponent(*module, record, redo);
    };
    if (redo)
        for (Strova::Data::Decoder& record : records)
            apply(record);
    else
        for (u32 i = records.GetSize(); i-- > 0;)
            apply(records[i]);
    // The properties come last, so that the recorded state wins over whatever replaying the
    // records did to them.
    Strova::Data::Decoder properties = redo ? Strova::Data::Decoder(after, afterSize) : Strova::Data::Decoder(before, beforeSize);
    module->GetMetaData().Decode(properties);
    Module::Notify(*module, 0);
}

void Network::OnUndoTransaction(Strova::Data::Decoder& archive) { ApplyArchive(archive, false); }
void Network::OnRedoTransaction(Strova::Data::Decoder& archive) { ApplyArchive(archive, true); }

void Network::OnUndoComponent(Module& module, Strova::Data::Decoder& record, bool redo)
{
    const Strova::Key classKey(record.Read<u32>());
    const Strova::Key key(record.Read<u32>());
    Component* found = nullptr;
    for (Component& component : module.GetComponents())
    {
        if (component.GetClassKey() == classKey && component.GetKey() == key)
        {
            found = &component;
            break;
        }
    }
    if (found)
    {
        Strova::Debug::Detail::Print(Core::GetLog(), Strova::Debug::kLogMessage, "OnUndoComponent",
                                     Strova::Tuple<Module*, Component*>(&module, found));
        found->OnUndo(record, redo);
        found->CountChange();
        found->CallNotify(0);
    }
    else
    {
        Strova::Debug::Detail::Print(Core::GetLog(), Strova::Debug::kLogWarning, "* UNDO / REDO MISSING COMPONENT *",
                                     u32(redo ? 1 : 0));
    }
    // The count moves even when the component is missing, so undoing and redoing a record ends at
    // the count it began with.
    if (redo)
        ++module.EditCount();
    else
        --module.EditCount();
}

void Network::OnUndoPreset(Module& module, Strova::Data::Decoder& record, bool redo)
{
    const u32 size = record.Read<u32>();
    // The record holds the size of the earlier state, that state, then the later state to its end.
    // Undo decodes from a decoder bounded to the first part, so it cannot run into the second.
    if (!redo)
    {
        const Strova::u8* before = record.Take(size);
        if (!before) return;
        Strova::Data::Decoder state(before, size);
        module.Decode(state);
        return;
    }
    if (!record.Skip(size)) return;
    module.Decode(record);
}

Module* RetrieveModule(Network& network)
{
    constexpr Strova::Key kExtIn("Zove::ExtIn");
    auto derives = [&](const Core::Module& module)
    {
        // Climbs the parent chain comparing keys, so a class derived at any depth counts.
        for (const Strova::ObjectClass* c = &module.GetClass(); c; c = c->parent)
            if (c->key == kExtIn) return true;
        return false;
    };
    if (derives(network.GetRoot())) return &network.GetRoot();
    for (Strova::NodeBranchIterator<Core::Module> it(network.GetRoot()); it; ++it)
        if (derives(*it)) return static_cast<Module*>(it.GetCurrent());
    return nullptr;
}
} // namespace Zove
