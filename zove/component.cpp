/*
 * Ties a component to its module's list, to the counters its changes raise and to its chunk
 * format. Attaching points the notify function and two counter pointers at the module and network;
 * Orphan points them back at inert targets, so Notify, Reset and Decode run the same code in both
 * states. Encode and Decode share one header layout, and the default transaction and undo hooks
 * are built on that pair.
 */
#include "zove/component.h"

#include "zove/core_network.h"
#include "zove/module.h"

#include <cstring>

namespace Zove
{
const Strova::ObjectClass Component::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Component>::value,
                                                 "Zove::Component", Strova::Key("Zove::Component"));
Strova::u32 Component::st_null = 0;

Component::Component(Core::Access& access, Strova::Key key, Persistency persistency)
    : m_key(key), m_module(static_cast<Module*>(access.module)), m_network(&access.module->GetNetwork()),
      m_persistent(persistency != kTransient), m_notify(&NotifyNull), m_editCount(&st_null), m_networkChanges(&st_null)
{
    m_class = &kObjectType;
    Attach(access);
}

Component::~Component()
{
    // Count skips st_null, so destroying a detached component leaves the shared static unwritten.
    Count(*m_networkChanges);
    // A list that still holds the component is unlinked by the item itself.
}

void Component::BecomeAttached()
{
    // Makes a second call harmless: LinkAt may come here after Attach already has, and the
    // network's count must rise once.
    if (m_attached) return;
    m_attached = 1;
    m_notify = &Module::Notify;
    m_editCount = &m_module->EditCount();
    m_networkChanges = &m_network->changeCounter;
    ++*m_networkChanges;
}

void Component::Attach(Core::Access&)
{
    m_module->GetComponents().Append(*this);
    BecomeAttached();
}

void Component::LinkAt(Core::Access& access, Component& other, bool after)
{
    // A component of another module, this component itself, or one outside the module's list
    // leaves the order unchanged.
    if (&other.GetModule() != m_module || &other == this || other.GetList() != &m_module->GetComponents()) return;
    if (GetList() != &m_module->GetComponents()) Attach(access);
    // The other component's place once this one is taken out.
    Strova::u32 index = 0;
    // With A B C D, moving A after C counts only B before reaching C, so index is 1 and A goes to
    // 2, giving B C A D.
    for (Component& c : m_module->GetComponents())
    {
        if (&c == &other) break;
        if (&c != this) ++index;
    }
    SetIndex(after ? index + 1 : index);
    // Orphan can leave a component in the list with inert pointers; this binds them again.
    BecomeAttached();
}

void Component::InsertBefore(Core::Access& access, Component& other) { LinkAt(access, other, false); }
void Component::InsertAfter(Core::Access& access, Component& other) { LinkAt(access, other, true); }

void Component::SendTop(Core::Access&)
{
    if (GetList()) SetIndex(0xFFFFFFFFu);
}

void Component::Detach(Core::Access&)
{
    if (!m_attached) return;
    m_attached = 0;
    // Must precede Orphan, which redirects the pointer to st_null: the change would be lost to the
    // network and written to the shared static.
    ++*m_networkChanges;
    Orphan();
    Leave();
}

void Component::ReleaseDataOnce()
{
    if (ReleaseState() & 1) return;
    // Set before the callback, so a call back into this method from OnReleaseData returns at once.
    ReleaseState() |= 1;
    OnReleaseData(nullptr);
}

void Component::Orphan()
{
    ReleaseDataOnce();
    m_attached = 0;
    m_notify = &NotifyNull;
    m_editCount = &st_null;
    m_networkChanges = &st_null;
}

void Component::Notify()
{
    ++m_changeCount;
    m_notify(*m_module, 0);
}

void Component::NotifyNull(Module&, Strova::u32) {}

void Component::Reset()
{
    OnReset();
    ++m_changeCount;
    m_notify(*m_module, 0);
}

void Component::Encode(Strova::Data::Encoder& encoder) const
{
    if (!m_persistent) return;
    const Strova::u32 start = encoder.GetSize();
    encoder.Append(Strova::u32(0));
    encoder.Append(Strova::u16(0));
    Strova::u16 version = 0;
    auto patch = [&]
    {
        // For a chunk starting at byte 100 with a 10-byte body the output ends at 116, and 116 -
        // 100 - 6 gives 10.
        const Strova::u32 size = encoder.GetSize() - start - kHeaderSize;
        std::memcpy(encoder.GetOutput().GetData() + start, &size, 4);
        std::memcpy(encoder.GetOutput().GetData() + start + 4, &version, 2);
    };
    try
    {
        version = OnEncode(encoder);
    }
    catch (...)
    {
        // Bytes written before the failure stay in the output, so the header is still patched to
        // cover them, with version 0, before the exception goes on.
        version = 0;
        patch();
        throw;
    }
    patch();
}

void Component::Decode(Strova::Data::Decoder& decoder, bool session)
{
    if (!m_persistent) return;
    const Strova::u32 size = decoder.Read<Strova::u32>();
    const Strova::u16 version = decoder.Read<Strova::u16>();
    // Moves the caller's cursor past the whole body, however little of it OnDecode reads.
    const Strova::u8* body = decoder.Take(size);
    if (!body) return;
    Strova::Data::Decoder own(body, size);
    OnDecode(version, own, session);
    if (own.HasFailed()) decoder.Fail();
    ++m_changeCount;
    m_notify(*m_module, 0);
}

void Component::OnBeginTransaction(Strova::Data::Decoder&, Strova::Data::Encoder& undo) { Encode(undo); }
void Component::OnEndTransaction(Strova::Data::Decoder&, Strova::Data::Encoder& redo) { Encode(redo); }

void Component::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    if (!m_persistent) return;
    if (redo)
    {
        const Strova::s32 size = static_cast<Strova::s32>(record.Read<Strova::u32>());
        // The size field is already read, leaving the version's 2 bytes and the body: for a
        // 10-byte body, 12 bytes are skipped to reach the second chunk. Sizes from 2^31 up are
        // refused, which also keeps the addition from wrapping.
        if (size < 0 || !record.Skip(static_cast<Strova::u32>(size) + 2)) return;
    }
    Decode(record, true);
}
} // namespace Zove
