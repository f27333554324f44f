#pragma once
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"

namespace Strova::RAZ::Detail
{
// A property call on an object by key: OnGetProperty2 at (type index of the record << 32 |
// key) with the record, which holds the arguments and takes the result.
template <class R, class... A> struct CallState
{
    Tuple<A...> arguments;
    R result;
};
template <class... A> struct CallState<void, A...>
{
    Tuple<A...> arguments;
};

template <class R, class... A> Address CallAddress(Key key)
{
    return Address(Data::Detail::TypeIndexOf<CallState<R, A...>>(), key);
}

// Makes the call; the result stays as given when the object does not answer.
template <class R, class... A> R Call(Strova::Object& object, Key key, R fallback, A... arguments)
{
    CallState<R, A...> record{Tuple<A...>(arguments...), fallback};
    object.OnGetProperty2(CallAddress<R, A...>(key), &record);
    return record.result;
}
template <class... A> void CallVoid(Strova::Object& object, Key key, A... arguments)
{
    CallState<void, A...> record{Tuple<A...>(arguments...)};
    object.OnGetProperty2(CallAddress<void, A...>(key), &record);
}
} // namespace Strova::RAZ::Detail
