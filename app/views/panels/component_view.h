#pragma once
#include "strova/core/object_of.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"
#include "engine/module.h"
#include "zove/module.h"

#include <cstring>

namespace Tessaline
{
namespace Detail
{
// One child of a module's properties holds the view state of every component view.
inline constexpr Strova::Key kComponentViewKey{"ComponentView"};
using ComponentViewEntry = Strova::ObjectOf<Strova::Array<Strova::u8>>;

inline Strova::Address ComponentViewChildAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), kComponentViewKey);
}

inline Strova::Data::Dynamic* FindComponentViewChild(Zove::Module& module)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(ComponentViewChildAddress(), found);
    return static_cast<Strova::Data::Dynamic*>(found);
}

inline Strova::Data::Dynamic& AquireComponentViewChild(Zove::Module& module)
{
    if (Strova::Data::Dynamic* child = FindComponentViewChild(module)) return *child;
    Strova::Reference<Strova::Data::Dynamic> child(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
    Strova::Data::Dynamic& kept = *child;
    Strova::Reference<Strova::Object> stored(child.Get());
    module.GetMetaData().OnStoreObject(ComponentViewChildAddress(), std::move(stored));
    return kept;
}

// The stored bytes of one component class, or null.
inline ComponentViewEntry* FindComponentViewEntry(Zove::Module& module, Strova::Key classKey)
{
    Strova::Data::Dynamic* child = FindComponentViewChild(module);
    if (!child) return nullptr;
    Strova::Object* found = nullptr;
    child->OnQueryObject(Strova::Address(ComponentViewEntry::GetTypeIndex(), classKey), found);
    return static_cast<ComponentViewEntry*>(found);
}
} // namespace Detail

// The base of the panels that show the default instance of one component class C of one
// module: it follows the bound module, connects and disconnects as that component comes and
// goes, refreshes when it changes and keeps a small view state of its own in the module's
// properties, so the state travels with projects, groups and presets. Main thread only.
template <class C, class B> class ComponentView : public B
{
public:
    ComponentView()
    {
        // The panel's editor waits in the root view's cache out of the window while the module
        // is edited elsewhere: one waiting update, not a change marked at each notice.
        m_listener = [this](Strova::u32) { this->UpdateFromNotice(); };
        this->Update();
        this->EnableOnAttachDetachWindow(true);
    }
    ~ComponentView() override = default;

    virtual void OnReset() {}
    virtual bool OnRestore(Strova::u16, Strova::Data::Decoder&) { return false; }
    virtual Strova::u16 OnStore(Strova::Data::Encoder&) const { return 0; }
    virtual void OnConnect(Engine::Module&, C&) {}
    virtual void OnDisconnect() {}
    virtual void OnRefresh(Engine::Module&, C&) {}

    void Bind(Zove::Module& module)
    {
        if (&module == m_module.Get()) return;
        m_module = &module;
        m_listener.Leave();
        m_listener.Connect(module.GetMetaData().GetSignal());
        m_watching = false;
        this->Update();
    }

    Zove::Module& GetModule() const { return *m_module; }
    bool IsConnected() const { return !m_component.IsNull(); }
    C& GetComponent() const { return *static_cast<C*>(m_component.GetObject()); }

    void OnAttachWindow() override
    {
        if (!IsConnected()) OnDisconnect();
        B::OnAttachWindow();
    }

    void OnDetachWindow() override
    {
        if (IsConnected()) DoStore(*this, *m_module);
        B::OnDetachWindow();
    }

    void OnUpdate() override
    {
        Strova::Reference<Strova::Object> old(m_component.GetObject());
        C* found = Find(*m_module);
        const bool connected = !old.IsNull();
        if ((found && found == old.GetObject()) || (!found && !connected))
        {
            if (m_seen != Watched())
            {
                m_seen = Watched();
                if (found) OnRefresh(Owner(), *found);
            }
        }
        else
        {
            m_component = Strova::Reference<Strova::Object>();
            m_watching = false;
            if (connected)
            {
                C& before = *static_cast<C*>(old.GetObject());
                // The state goes into the component's own module while it is in its list, and
                // into the bound module when that is the one it was just removed from (the
                // bound module is retained, so it is alive). A component of another module
                // that is gone keeps no state.
                if (before.IsAttached() || &before.GetModule() == m_module.Get())
                    DoStore(*this, before.GetModule());
                OnDisconnect();
            }
            if (found)
            {
                Watch(*found);
                OnConnect(Owner(), *found);
                Restore();
                OnRefresh(Owner(), *found);
            }
        }
        B::OnUpdate();
    }

    // The state the view writes, stored into the module when it wrote anything.
    static void DoStore(const ComponentView& view, Zove::Module& module)
    {
        Strova::Array<Strova::u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        encoder.Append(Strova::u16(0));
        const Strova::u16 version = view.OnStore(encoder);
        if (bytes.GetSize() <= 2) return;
        std::memcpy(bytes.GetData(), &version, 2);
        Strova::Data::Dynamic& child = Detail::AquireComponentViewChild(module);
        Strova::Reference<Strova::Object> entry(new (*Strova::Detail::kStandardAllocator)
                                                    Detail::ComponentViewEntry(std::move(bytes)));
        child.OnStoreObject(Strova::Address(Detail::ComponentViewEntry::GetTypeIndex(), ClassKey()), std::move(entry));
    }

    static Strova::Key ClassKey() { return C::kObjectType.key; }

    // The default instance of C on the module, or null.
    static C* Find(Zove::Module& module)
    {
        // Engine modules keep their components by class and instance key.
        if (module.IsKindOf(Engine::Module::kObjectType))
        {
            Zove::Component* found = static_cast<Engine::Module&>(module).QueryComponent(ClassKey(), Strova::Key());
            return found && found->GetClassKey() == ClassKey() ? static_cast<C*>(found) : nullptr;
        }
        for (Zove::Component* c = module.GetComponents().GetFirst(); c; c = c->GetNext())
            if (c->GetClassKey() == ClassKey() && c->GetKey() == Strova::Key()) return static_cast<C*>(c);
        return nullptr;
    }

protected:
    // Components of C live only on engine modules.
    Engine::Module& Owner() const { return *static_cast<Engine::Module*>(m_module.Get()); }
    // The next update refreshes even when the component did not change.
    void ForceRefresh() { m_seen = Watched() - 1; }
    // Connects to the component at once, as the next update would, without waiting for it.
    void ConnectNow()
    {
        if (C* found = Find(*m_module); found && found != m_component.GetObject()) Watch(*found);
        this->Update();
    }

private:
    // The connected component's change counter, or the seen revision itself when none is
    // connected, so that no difference shows.
    Strova::u32 Watched() const { return m_watching ? GetComponent().GetChangeCount() : m_seen; }
    void Watch(C& component)
    {
        m_component = Strova::Reference<Strova::Object>(&component);
        m_watching = true;
        m_seen = component.GetChangeCount() - 1;
    }

    void Restore()
    {
        Detail::ComponentViewEntry* entry = Detail::FindComponentViewEntry(*m_module, ClassKey());
        if (!entry || entry->GetValue().GetSize() < 2)
        {
            OnReset();
            return;
        }
        const Strova::Array<Strova::u8>& bytes = entry->GetValue();
        Strova::u16 version = 0;
        std::memcpy(&version, bytes.GetData(), 2);
        Strova::Data::Decoder decoder(bytes.GetData() + 2, bytes.GetSize() - 2);
        if (!OnRestore(version, decoder)) OnReset();
    }

    Strova::Reference<Zove::Module> m_module;
    Strova::Reference<Strova::Object> m_component;
    Strova::SignalListener<Strova::u32> m_listener;
    Strova::u32 m_seen = 0;
    bool m_watching = false;
};
} // namespace Tessaline
