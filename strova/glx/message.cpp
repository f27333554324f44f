#include "strova/glx/message.h"

#include "strova/glx/standard_messages.h"

namespace Strova::RAZ
{
namespace
{
using Weak = Strova::Detail::WeakReference<RAZ::Object>;
using Handler = ObjectOf<RAZ::Object::Delegate>;
using DelegateHolder = ObjectOf<RAZ::Object::DelegateTable>;

RAZ::Object& NullWidget() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

// Keeps the message at the end of the in-flight list for one delivery.
struct InFlightScope
{
    explicit InFlightScope(Msg& m) : message(m) { Msg::st_list.Append(m); }
    ~InFlightScope() { Msg::st_list.Detach(message); }
    Msg& message;
};

enum class Asked
{
    kNo,
    kHandled,
    kTargetGone,
};

// One widget's receivers after OnMessage: its handler for the key, then its delegates in key
// order. The widget is read afresh through `current` after every call.
Asked AskHandlerAndDelegates(Weak& current, Weak& source, Msg& message)
{
    Strova::Object* found = nullptr;
    current->OnQueryObject(Address(Data::Detail::TypeIndexOf<Handler>(), message.key), found);
    if (found)
    {
        Reference<Strova::Object> keep(found);
        if (static_cast<Handler*>(found)->GetValue()(*source, message)) return Asked::kHandled;
    }
    found = nullptr;
    current->OnQueryObject(Address(Data::Detail::TypeIndexOf<DelegateHolder>(), Key()), found);
    if (!found) return Asked::kNo;
    Reference<Strova::Object> keep(found);
    const RAZ::Object::DelegateTable& table = static_cast<DelegateHolder*>(found)->GetValue();
    for (u32 i = 0; i < table.GetSize(); ++i)
    {
        // Called in place: delivery copies no function object.
        if (table.GetValue(i)(*source, message)) return Asked::kHandled;
        if (!current.IsAlive()) return Asked::kTargetGone;
    }
    return Asked::kNo;
}

void StoreShared(Msg& event, const Data::Dynamic& arguments)
{
    for (const auto& entry : arguments.GetEntries())
    {
        Reference<Strova::Object> keep(entry.value);
        event.OnStoreObject(entry.key, std::move(keep));
    }
}
} // namespace

const ObjectClass Msg::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<Msg>::value, "RAZ::Msg",
                                   Key("RAZ::Msg"));
const ObjectClass Event::kObjectType(&Msg::kObjectType, &RunTimeTypeIndex<Event>::value, "RAZ::Event",
                                     Key("RAZ::Event"));

Msg::InFlight Msg::st_list;

Msg::Msg(Key messageKey) : key(messageKey) { m_class = &kObjectType; }

Msg::Msg(const Msg& other) : Item(other), key(other.key) { m_class = &kObjectType; }

Msg::~Msg() { st_list.Detach(*this); }

Event::Event(Key messageKey) : Msg(messageKey) { m_class = &kObjectType; }

Msg* Event::Clone() const { return new (*Strova::Detail::kStandardAllocator) Event(*this); }

bool Event::Emit(RAZ::Object& from, Key messageKey, Data::Dynamic&& arguments)
{
    Reference<Event> event(new (*Strova::Detail::kStandardAllocator) Event(messageKey));
    StoreShared(*event, arguments);
    return &from.Emit(*event) != &NullWidget();
}

bool Event::Send(RAZ::Object& source, RAZ::Object& target, Key messageKey, Data::Dynamic&& arguments)
{
    Reference<Event> event(new (*Strova::Detail::kStandardAllocator) Event(messageKey));
    StoreShared(*event, arguments);
    return source.Send(*event, target);
}

RAZ::Object& RAZ::Object::Emit(Msg& message)
{
    InFlightScope flight(message);
    Weak emitter(*this);
    Weak current(*this);
    if (this == &NullWidget()) return NullWidget();
    for (;;)
    {
        if (current->OnMessage(*emitter, message)) break;
        const Asked asked = AskHandlerAndDelegates(current, emitter, message);
        if (asked != Asked::kNo) break;
        // The parent after the receivers ran: a move sends the walk up the new chain.
        current = current->GetParent();
        if (!emitter.IsAlive()) break;
    }
    return *current;
}

bool RAZ::Object::Send(Msg& message, RAZ::Object& target)
{
    InFlightScope flight(message);
    Weak source(*this);
    Weak receiver(target);
    if (receiver->OnMessage(*source, message)) return true;
    return AskHandlerAndDelegates(receiver, source, message) != Asked::kNo;
}

Msg* InheritsFrom(Msg& message, Key messageKey)
{
    if (message.GetList() != &Msg::st_list) return nullptr;
    for (Msg* older = message.GetPrev(); older; older = older->GetPrev())
        if (older->key == messageKey) return older;
    return nullptr;
}

bool Detail::EmitRequest(Strova::Detail::WeakReference<RAZ::Object>& asker, Key requestKey,
                         Data::Dynamic&& arguments)
{
    Event request(requestKey);
    StoreShared(request, arguments);
    RAZ::Object& handler = asker->Emit(request);
    return &handler != &NullWidget() && ReadArgument<bool>(request, Keys::kAllow, true) && asker.IsAlive();
}
} // namespace Strova::RAZ
