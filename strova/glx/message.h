#pragma once
#include "strova/core/flags.h"
#include "strova/core/function.h"
#include "strova/core/list.h"
#include "strova/core/type_name.h"
#include "strova/data/dynamic.h"
#include "strova/glx/object.h"

#include <type_traits>

namespace Strova::RAZ
{
// A message: a key and a store of named arguments; receivers write their replies into the
// same store. While it is delivered it sits in the in-flight list, newest last.
class Msg : public Item<Msg, ListPolicy<false, true>, Data::Dynamic>
{
public:
    static const ObjectClass kObjectType;
    using InFlight = List<Msg, ListPolicy<false, true>>;

    explicit Msg(Key messageKey);
    // Shares the argument objects; the copy is not in flight.
    Msg(const Msg& other);
    Msg& operator=(const Msg&) = delete;
    ~Msg() override;

    virtual Msg* Clone() const = 0;

    Key key;

    static InFlight st_list;
};

// The generic message, built from an argument store.
class Event : public Msg
{
public:
    static const ObjectClass kObjectType;

    explicit Event(Key messageKey);
    Event(const Event& other) : Msg(other) { m_class = &kObjectType; }

    Msg* Clone() const override;

    // Builds a heap event sharing the store's objects, delivers it and lets it go.
    static bool Emit(RAZ::Object& from, Key messageKey, Data::Dynamic&& arguments);
    static bool Send(RAZ::Object& source, RAZ::Object& target, Key messageKey, Data::Dynamic&& arguments);
};

namespace Detail
{
// Writes one argument into a message's store: a value into its holder (reused when one is
// there), a referenced value as a fresh copy replacing whatever was there. (Detail::Setter
// is the style compiler's.)
template <class T, bool kFlag = false> struct ArgumentSetter
{
    using Holder = ObjectOf<std::remove_cvref_t<T>>;

    static void Call(Msg& message, Key argumentKey, const std::remove_cvref_t<T>& value)
    {
        if constexpr (!std::is_reference_v<T>)
        {
            Data::Detail::Setter<const std::remove_cvref_t<T>>::Store(message, argumentKey, value);
        }
        else
        {
            Reference<Strova::Object> fresh(new (*Strova::Detail::kStandardAllocator) Holder(value));
            message.OnStoreObject(Address(Data::Detail::TypeIndexOf<Holder>(), argumentKey), std::move(fresh));
        }
    }
};

template <class T> inline constexpr bool kIsObjectArgument =
    std::is_reference_v<T> && std::is_base_of_v<Strova::Object, std::remove_cvref_t<T>>;

// How a typed argument is held in the message: references as pointers, values by value.
template <class T> struct ArgumentSlot
{
    using Stored = std::conditional_t<std::is_reference_v<T>, std::remove_reference_t<T>*, T>;
    using Parameter = std::conditional_t<std::is_reference_v<T>, T, const T&>;

    static Stored Hold(Parameter value)
    {
        if constexpr (std::is_reference_v<T>)
            return &value;
        else
            return value;
    }
    static T Read(const Stored& stored)
    {
        if constexpr (std::is_reference_v<T>)
            return *stored;
        else
            return stored;
    }
};

template <class T> void StoreArgument(Msg& message, u32 argumentKey, typename ArgumentSlot<T>::Parameter value)
{
    if constexpr (std::is_same_v<T, Strova::Detail::Null>)
        return;
    else if constexpr (kIsObjectArgument<T>)
    {
        using Declared = std::remove_cvref_t<T>;
        Reference<Strova::Object> keep(const_cast<Declared*>(&value));
        message.OnStoreObject(Address(Data::Detail::TypeIndexOf<Declared>(), Key(argumentKey)), std::move(keep));
    }
    else
        ArgumentSetter<T, false>::Call(message, Key(argumentKey), value);
}
} // namespace Detail

// A message kind with a fixed key and up to three typed arguments, each also stored in the
// argument store under its key so that untyped readers see the same message.
template <u32 kKey, class T1 = Strova::Detail::Null, u32 K1 = 0, class T2 = Strova::Detail::Null, u32 K2 = 0,
          class T3 = Strova::Detail::Null, u32 K3 = 0>
class MsgType : public Msg
{
    template <class T> using Slot = Detail::ArgumentSlot<T>;

public:
    static constexpr u32 kMessageKey = kKey;
    static inline const ObjectClass kObjectType{&Msg::kObjectType, &RunTimeTypeIndex<MsgType>::value,
                                                Strova::Detail::GetTypeName<MsgType>(), Key(kKey)};

    explicit MsgType(typename Slot<T1>::Parameter a1 = {}, typename Slot<T2>::Parameter a2 = {},
                     typename Slot<T3>::Parameter a3 = {})
        : Msg(Key(kKey)), m_a1(Slot<T1>::Hold(a1)), m_a2(Slot<T2>::Hold(a2)), m_a3(Slot<T3>::Hold(a3))
    {
        m_class = &kObjectType;
        Detail::StoreArgument<T1>(*this, K1, a1);
        Detail::StoreArgument<T2>(*this, K2, a2);
        Detail::StoreArgument<T3>(*this, K3, a3);
    }

    // Takes new typed arguments in place, reusing the holders in its store, when the message
    // is as its construction left it: not in flight, held by one owner, its store holding the
    // typed arguments alone, none of them shared. Otherwise it answers false, unchanged.
    bool Renew(typename Slot<T1>::Parameter a1 = {}, typename Slot<T2>::Parameter a2 = {},
               typename Slot<T3>::Parameter a3 = {})
    {
        static_assert(!std::is_reference_v<T1> && !std::is_reference_v<T2> && !std::is_reference_v<T3>,
                      "only messages of values are renewed");
        if (this->GetList() || GetRetainCount() > 1 || GetSize() != kStoredArguments) return false;
        for (u32 i = 0; i < GetSize(); ++i)
            if (GetEntries().GetValue(i).GetObject()->GetRetainCount() != 1) return false;
        key = Key(kKey);
        m_a1 = Slot<T1>::Hold(a1);
        m_a2 = Slot<T2>::Hold(a2);
        m_a3 = Slot<T3>::Hold(a3);
        Detail::StoreArgument<T1>(*this, K1, a1);
        Detail::StoreArgument<T2>(*this, K2, a2);
        Detail::StoreArgument<T3>(*this, K3, a3);
        return true;
    }

    T1 Arg1() const { return Slot<T1>::Read(m_a1); }
    T2 Arg2() const { return Slot<T2>::Read(m_a2); }
    T3 Arg3() const { return Slot<T3>::Read(m_a3); }

    // A new message from the typed arguments alone; replies added since are not carried.
    Msg* Clone() const override
    {
        return new (*Strova::Detail::kStandardAllocator) MsgType(Arg1(), Arg2(), Arg3());
    }

    template <class... A> static bool Emit(RAZ::Object& from, A&&... arguments)
    {
        MsgType message(std::forward<A>(arguments)...);
        return &from.Emit(message) != Strova::Detail::NullInstance<RAZ::Object>::instance;
    }
    template <class... A> static bool Send(RAZ::Object& source, RAZ::Object& target, A&&... arguments)
    {
        MsgType message(std::forward<A>(arguments)...);
        return source.Send(message, target);
    }

private:
    static constexpr u32 kStoredArguments = u32(!std::is_same_v<T1, Strova::Detail::Null>) +
                                            u32(!std::is_same_v<T2, Strova::Detail::Null>) +
                                            u32(!std::is_same_v<T3, Strova::Detail::Null>);

    typename Slot<T1>::Stored m_a1;
    typename Slot<T2>::Stored m_a2;
    typename Slot<T3>::Stored m_a3;
};

namespace Detail
{
// A message of kind M for one delivery from a site that delivers many (keys, transactions):
// the last one made here is renewed when nobody kept any part of it, so a steady stream
// allocates nothing; a nested delivery, or one after a kept message, gets a new one. Messages
// belong to the interface thread.
template <class M> class RecycledMsg
{
public:
    template <class... A> explicit RecycledMsg(const A&... arguments)
    {
        Reference<M>& last = Last();
        if (!last.IsNull() && last->Renew(arguments...))
        {
            m_message = last;
            return;
        }
        m_message = new (*Strova::Detail::kStandardAllocator) M(arguments...);
        if (last.IsNull() || !last->GetList()) last = m_message;
    }
    RecycledMsg(const RecycledMsg&) = delete;
    RecycledMsg& operator=(const RecycledMsg&) = delete;

    M& operator*() const { return *m_message; }

private:
    // Made once and never destroyed, so that no message outlives the library at exit.
    static Reference<M>& Last()
    {
        static Reference<M>& last = *new Reference<M>();
        return last;
    }

    Reference<M> m_message;
};
} // namespace Detail

// A typed handler for M, stored under M's key in place of any delegate there. It takes only
// messages that are Ms: an untyped message with the same key has no typed fields to read.
template <class M> RAZ::Object& SetDelegate(RAZ::Object& object, const FnOfType<bool(RAZ::Object&, M&)>& handler)
{
    object.SetDelegate(Key(M::kMessageKey),
                       RAZ::Object::Delegate([handler](RAZ::Object& source, Msg& message) -> bool {
                           if (message.key != Key(M::kMessageKey) || !message.Is<M>()) return false;
                           return handler(source, static_cast<M&>(message));
                       }));
    return object;
}

// A handler that takes every M reaching the object.
template <class M> RAZ::Object& SetDelegateVoid(RAZ::Object& object, const FnOfType<void()>& handler)
{
    object.SetDelegate(Key(M::kMessageKey), RAZ::Object::Delegate([handler](RAZ::Object&, Msg& message) -> bool {
                           if (message.key != Key(M::kMessageKey) || !message.Is<M>()) return false;
                           handler();
                           return true;
                       }));
    return object;
}

// The nearest older in-flight message with the key; never the message itself.
Msg* InheritsFrom(Msg& message, Key messageKey);

namespace Detail
{
// Asks the widget's ancestors; granted when somebody handled it, did not refuse it through
// `allow`, and the asker still lives.
bool EmitRequest(Strova::Detail::WeakReference<RAZ::Object>& asker, Key requestKey, Data::Dynamic&& arguments);
} // namespace Detail
} // namespace Strova::RAZ
