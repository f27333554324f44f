#pragma once
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/list.h"
#include "strova/core/weak_reference.h"

#include <utility>

namespace Strova
{
template <class... A> class Signal;
template <class... A> class SignalListener;

namespace Detail
{
// Dead listeners' weak references lead to the static null listener of their signature.
template <class... A> struct NullInstance<SignalListener<A...>>
{
    static SignalListener<A...>* instance;
};
} // namespace Detail

// A notification source for one argument list. It neither owns nor copies its listeners;
// destroying it detaches those still attached.
template <class... A> class Signal : public List<SignalListener<A...>, ListPolicy<false, true>>
{
public:
    using Listener = SignalListener<A...>;
    using ListenerList = List<Listener, ListPolicy<false, true>>;

    constexpr Signal() : m_listeners(this) {}

    // Calls every attached listener in joining order. Listeners may attach, detach or
    // destroy listeners, notify again or destroy this signal meanwhile: the calls run over
    // a snapshot of weak references, and a listener is called only while it lives and is
    // still attached here.
    template <class... P> void Notify(P&&... args) const
    {
        const ListenerList* listeners = m_listeners;
        if (!listeners->GetFirst()) return;
        const void* self = static_cast<const ListenerList*>(this);
        // The first listeners' references live on the stack, so that a signal with few
        // listeners (the frame clock) notifies without allocating.
        Detail::WeakReference<Listener> near[kNearListeners];
        Array<Detail::WeakReference<Listener>> far;
        u32 count = 0;
        for (Listener* l = listeners->GetFirst(); l; l = l->GetNext(), ++count)
        {
            if (count < kNearListeners)
                near[count] = *l;
            else
                far.Push(Detail::WeakReference<Listener>(*l));
        }
        // The signal itself is not read from here on: a listener may destroy it.
        for (u32 i = 0; i < count; ++i)
        {
            Listener* l = (i < kNearListeners ? near[i] : far[i - kNearListeners]).Get();
            if (static_cast<const void*>(l->GetList()) == self)
                static_cast<const FnOfType<void(A...)>&> (*l)(args...);
        }
    }

    // While muted, notifications reach the shared empty signal and so call nobody.
    void Mute(bool muted) { m_listeners = muted ? &st_muted : this; }
    bool IsMuted() const { return m_listeners != this; }

    static Signal st_muted;

private:
    static constexpr u32 kNearListeners = 8;

    const ListenerList* m_listeners;
};
template <class... A> Signal<A...> Signal<A...>::st_muted;

// A receiver: attached to at most one signal, it is itself the function object that gets
// called. Destroying it is how it disconnects.
template <class... A>
class SignalListener : public Item<SignalListener<A...>, ListPolicy<false, true>>,
                       public Detail::WeakReferenceTarget<SignalListener<A...>>,
                       public FnOfType<void(A...)>
{
    using ItemType = Item<SignalListener<A...>, ListPolicy<false, true>>;
    using Fn = FnOfType<void(A...)>;

public:
    SignalListener() = default;
    SignalListener(Signal<A...>& signal, Fn callable) : Fn(std::move(callable))
    {
        if (this->IsEmpty()) Fn::operator=(Fn());
        signal.Append(*this);
    }
    // Takes the callable and joins the end of the source's signal; the source stays attached
    // where it was, holding Null, and keeps its weak references.
    SignalListener(SignalListener&& other)
        : ItemType(), Detail::WeakReferenceTarget<SignalListener>(), Fn(std::move(other))
    {
        if (this->IsEmpty()) Fn::operator=(Fn());
        static_cast<Fn&>(other) = Fn();
        if (auto* signal = other.GetList()) signal->Append(*this);
    }
    using Fn::operator();
    using Object::operator();

    SignalListener(const SignalListener&) = delete;
    SignalListener& operator=(const SignalListener&) = delete;
    SignalListener& operator=(SignalListener&&) = delete;

    // A new callable; the place in the signal stays.
    SignalListener& operator=(Fn callable)
    {
        Fn::operator=(std::move(callable));
        if (this->IsEmpty()) Fn::operator=(Fn());
        return *this;
    }

    // Leaves its signal, if any, and joins the end of this one.
    void Connect(Signal<A...>& signal) { signal.Append(*this); }
    bool IsConnected() const { return this->GetList() != nullptr; }

    static SignalListener st_null;
};
template <class... A> SignalListener<A...> SignalListener<A...>::st_null;
template <class... A>
SignalListener<A...>* Detail::NullInstance<SignalListener<A...>>::instance = &SignalListener<A...>::st_null;
} // namespace Strova
