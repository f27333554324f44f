#pragma once
#include "strova/core/signal.h"
#include "strova/glx/object.h"

namespace Strova::RAZ::Detail
{
// An object hung on a widget: stored in the host's property store under its key and hearing
// the host's messages through a delegate under the same key. The host owns it.
class AbstractBehaviour : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    AbstractBehaviour(Key key, RAZ::Object& host);
    ~AbstractBehaviour() override;

    virtual bool OnMessage(RAZ::Object& source, Msg& message) = 0;
    // Takes the behaviour out of the host's store; it dies with its last reference.
    void Discard();

    Key key;
    Strova::Detail::WeakReference<RAZ::Object> host;

    // The delegate registered on the host; it knows its behaviour, so a dying behaviour can
    // tell its own delegate from a newer one under the same key.
    struct Call
    {
        AbstractBehaviour* behaviour;
        bool operator()(RAZ::Object& source, Msg& message) const;
    };
};

// Calls back every period seconds of the desktop clock, carrying the overshoot.
class Timer : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    Timer(float periodSeconds, const FnOfType<void()>& function);
    ~Timer() override;
    void OnClock(float dt);

    SignalListener<float> listener;
    float period;
    float remaining;
    FnOfType<void()> callback;
};

void StartTimer(RAZ::Object& object, float periodSeconds, const FnOfType<void()>& callback, Key key);
void StopTimer(RAZ::Object& object, Key key);

// Passes the source's messages of one key to the target and then up its parents.
void BeginForwarding(RAZ::Object& source, RAZ::Object& target, Key key);

using RecyclePool = Array<Reference<RAZ::Object>>;
// Takes the widget's children out, in child order, to be reused.
RecyclePool Extract(RAZ::Object& object);
// The first pooled widget, or the null object when the pool is empty.
Reference<RAZ::Object> Recycle(RecyclePool& pool);
// The first pooled widget with the id, or a new one from the factory given that id.
Reference<RAZ::Object> Recycle(const FnOfType<Reference<RAZ::Object>(u64)>& factory, RecyclePool& pool, u64 id);
} // namespace Strova::RAZ::Detail
