#pragma once
#include "strova/core/list.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/core_module.h"

namespace Zove
{
class Module;

// One part of a module's state with its own versioned chunk and undo hooks. Components are
// kept in attachment order (the component order); only persistent ones travel in chunks,
// where they are matched by position. Main thread only.
class Component : public Strova::Item<Component, Strova::ListPolicy<true, true>>
{
public:
    static const Strova::ObjectClass kObjectType;
    enum Persistency : Strova::u32
    {
        kTransient = 0,
        kPersistent = 1,
    };
    using NotifyFunction = void (*)(Module& module, Strova::u32 code);
    class Record;

    // The bytes a component chunk adds before its body: u32 body size, u16 version.
    static constexpr Strova::u32 kHeaderSize = 6;

    Component(Core::Access& access, Strova::Key key, Persistency persistency);
    ~Component() override;

    void Attach(Core::Access& access);
    void InsertBefore(Core::Access& access, Component& other);
    void InsertAfter(Core::Access& access, Component& other);
    void SendTop(Core::Access& access);
    void Detach(Core::Access& access);

    void Notify();
    // The module is going: release the data once and notify nothing from now on.
    void Orphan();
    void ReleaseDataOnce();
    static void NotifyNull(Module& module, Strova::u32 code);
    void Reset();

    void Encode(Strova::Data::Encoder& encoder) const;
    // Reads one chunk at the decoder's cursor and leaves it after the chunk. The body is read
    // through a decoder of its own; a chunk reaching past the input, or a body read past its
    // end, marks the caller's decoder failed.
    void Decode(Strova::Data::Decoder& decoder, bool session);

    virtual void OnReset() = 0;
    virtual void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) = 0;
    virtual Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const = 0;
    // The defaults record the whole chunk before and after the edit.
    virtual void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo);
    virtual void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo);
    virtual void OnUndo(Strova::Data::Decoder& record, bool redo);

    Strova::Key GetKey() const { return m_key; }
    // Where the instance key lies in the object: script bindings read it as a member.
    const Strova::Key* GetKeyAddress() const { return &m_key; }
    Strova::Key GetClassKey() const { return GetClass().key; }
    Module& GetModule() const { return *m_module; }
    bool IsPersistent() const { return m_persistent; }
    // A component that writes no chunk for a while (one switched on while its module's chunk
    // is read, which was written without it).
    void SetPersistent(bool persistent) { m_persistent = persistent; }
    bool IsAttached() const { return m_attached != 0; }
    Strova::u32 GetChangeCount() const { return m_changeCount; }
    // Where recorded edits count while attached.
    Strova::u32& GetEditCountTarget() const { return *m_editCount; }
    void CallNotify(Strova::u32 code) { m_notify(*m_module, code); }
    void CountChange() { ++m_changeCount; }

    // Counts of detached components land here. Networks on other threads share it, so it is
    // only ever pointed at, never written: Count skips it.
    static Strova::u32 st_null;
    static void Count(Strova::u32& target)
    {
        if (&target != &st_null) ++target;
    }

private:
    void BecomeAttached();
    void LinkAt(Core::Access& access, Component& other, bool after);

    Strova::u32 m_changeCount = 0;
    Strova::Key m_key;
    Module* m_module;
    Core::Network* m_network;
    bool m_persistent;
    NotifyFunction m_notify;
    Strova::u32* m_editCount;
    Strova::u32* m_networkChanges;
    Strova::u8 m_attached = 0;
};
} // namespace Zove
