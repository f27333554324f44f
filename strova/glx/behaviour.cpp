#include "strova/glx/behaviour.h"

#include "strova/glx/desktop.h"
#include "strova/glx/message.h"

namespace Strova::RAZ::Detail
{
namespace
{
Address BehaviourAddress(Key key) { return Address(Data::Detail::TypeIndexOf<AbstractBehaviour>(), key); }
Address TimerAddress(Key key) { return Address(Data::Detail::TypeIndexOf<Timer>(), key); }

// What a call into a widget keeps alive: the widget itself when the heap owns it, else the
// nearest heap-owned ancestor (the null widget when there is none).
RAZ::Object& HeapOwner(RAZ::Object& object)
{
    RAZ::Object* o = &object;
    RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
    while (o != null && !o->IsOnHeap()) o = &o->GetParent();
    return *o;
}
} // namespace

const ObjectClass AbstractBehaviour::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<AbstractBehaviour>::value,
                                                 "RAZ::Detail::AbstractBehaviour", Key("RAZ::Detail::AbstractBehaviour"));
const ObjectClass Timer::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Timer>::value, "RAZ::Detail::Timer",
                                     Key("RAZ::Detail::Timer"));

bool AbstractBehaviour::Call::operator()(RAZ::Object& source, Msg& message) const
{
    RAZ::Object& host = *behaviour->host;
    Reference<RAZ::Object> keep(HeapOwner(host));
    // The behaviour may discard itself while it answers.
    Reference<AbstractBehaviour> self(behaviour);
    return behaviour->OnMessage(source, message);
}

AbstractBehaviour::AbstractBehaviour(Key behaviourKey, RAZ::Object& hostObject) : key(behaviourKey), host(hostObject)
{
    m_class = &kObjectType;
    // Storing first lets an older behaviour under the key go (and take its delegate) before
    // ours is registered.
    Reference<Strova::Object> stored(this);
    hostObject.OnStoreObject(BehaviourAddress(key), std::move(stored));
    stored = Reference<Strova::Object>();
    hostObject.SetDelegate(key, Call{this});
}

AbstractBehaviour::~AbstractBehaviour()
{
    RAZ::Object& h = *host;
    if (&h == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
    // Only our own delegate goes: a newer behaviour may hold the key by now.
    const RAZ::Object::Delegate* delegate = h.SearchDelegate(key);
    if (!delegate) return;
    const Call* call = delegate->target<Call>();
    if (call && call->behaviour == this) h.ClearDelegate(key);
}

void AbstractBehaviour::Discard()
{
    RAZ::Object& h = *host;
    if (&h == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
    Strova::Object* found = nullptr;
    h.OnQueryObject(BehaviourAddress(key), found);
    if (found != this) return;
    Reference<AbstractBehaviour> keep(this);
    h.OnRemoveObject(BehaviourAddress(key));
}

Timer::Timer(float periodSeconds, const FnOfType<void()>& function)
    : period(periodSeconds), remaining(periodSeconds), callback(function)
{
    m_class = &kObjectType;
    listener = FnOfType<void(float)>([this](float dt) { OnClock(dt); });
    Core::desktop->ConnectOnClock(listener);
}

Timer::~Timer() { listener.Leave(); }

void Timer::OnClock(float dt)
{
    remaining -= dt;
    if (remaining >= 0.0f) return;
    remaining += period;
    // A callback that stops its own timer must not pull the timer out from under itself; the
    // kept timer keeps its callback, so a blink costs no copy of it.
    Reference<Timer> keep(this);
    callback();
}

void StartTimer(RAZ::Object& object, float periodSeconds, const FnOfType<void()>& callback, Key key)
{
    Reference<Strova::Object> timer(new (*Strova::Detail::kStandardAllocator) Timer(periodSeconds, callback));
    object.OnStoreObject(TimerAddress(key), std::move(timer));
}

void StopTimer(RAZ::Object& object, Key key) { object.OnRemoveObject(TimerAddress(key)); }

void BeginForwarding(RAZ::Object& source, RAZ::Object& target, Key key)
{
    // The marker of a delivery under way into an object.
    class Flag : public RAZ::Object
    {
    };
    struct OnMsg
    {
        static bool Call(RAZ::Object& from, Msg& message, Key forwarded, const Strova::Detail::WeakReference<RAZ::Object>& to,
                         const Strova::Detail::WeakReference<RAZ::Object>& forwarder)
        {
            RAZ::Object* null = Strova::Detail::NullInstance<RAZ::Object>::instance;
            if (message.key != forwarded) return false;
            if (&*to == null) return false;
            const Address address(Data::Detail::TypeIndexOf<Flag>(), forwarded);
            Flag marker;
            // The forwarder is receiving the message already: a walk up from a target inside
            // its branch ends on reaching it instead of delivering the key to it again.
            Strova::Detail::WeakReference<RAZ::Object> self(*forwarder);
            Strova::Object* already = nullptr;
            self->OnQueryObject(address, already);
            const bool marked = !already && &*self != null;
            if (marked) self->OnStoreObject(address, Reference<Strova::Object>(&marker));
            Reference<Msg> clone(message.Clone());
            Strova::Detail::WeakReference<RAZ::Object> t(*to);
            bool result = false;
            while (true)
            {
                Strova::Object* busy = nullptr;
                t->OnQueryObject(address, busy);
                if (busy) break;
                Reference<Strova::Object> stored(&marker);
                t->OnStoreObject(address, std::move(stored));
                const bool handled = from.Send(*clone, *t);
                if (&*t != null) t->OnRemoveObject(address);
                if (handled)
                {
                    result = true;
                    break;
                }
                if (&*t == null) break;
                RAZ::Object& parent = t->GetParent();
                if (&parent == null) break;
                t = parent;
            }
            if (marked && &*self != null) self->OnRemoveObject(address);
            return result;
        }
    };
    Strova::Detail::WeakReference<RAZ::Object> weak(target), forwarder(source);
    source.SetDelegate(key, [key, weak, forwarder](RAZ::Object& from, Msg& message) {
        return OnMsg::Call(from, message, key, weak, forwarder);
    });
}

RecyclePool Extract(RAZ::Object& object)
{
    RecyclePool pool(*Strova::Detail::kStandardAllocator);
    // Sized once to the child count.
    pool.SetSize(object.GetNumChildren());
    for (u32 i = 0; i < pool.GetSize(); ++i)
    {
        RAZ::Object& widget = static_cast<RAZ::Object&>(*object.GetFirstChild());
        pool[i] = Reference<RAZ::Object>(widget);
        widget.Detach();
    }
    return pool;
}

Reference<RAZ::Object> Recycle(RecyclePool& pool)
{
    if (pool.GetSize() == 0) return Reference<RAZ::Object>();
    Reference<RAZ::Object> first(pool[0]);
    pool.Remove(0);
    return first;
}

Reference<RAZ::Object> Recycle(const FnOfType<Reference<RAZ::Object>(u64)>& factory, RecyclePool& pool, u64 id)
{
    for (u32 i = 0; i < pool.GetSize(); ++i)
        if (pool[i]->id == id)
        {
            Reference<RAZ::Object> found(pool[i]);
            pool.Remove(i);
            return found;
        }
    Reference<RAZ::Object> made(factory(id));
    made->id = id;
    return made;
}
} // namespace Strova::RAZ::Detail
