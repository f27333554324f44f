#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/core/tuple.h"

namespace Strova::System
{
// A blocking HTTP/1.1 client of one host. Each Request is one whole exchange, run on a
// worker thread; the body streams through the data callback, which may stop it.
class HTTP : public Object
{
public:
    // Name and value.
    using Header = Tuple<Array<char>, Array<char>>;
    using HeaderCallback = void (*)(void* user, ArrayViewOfType<const char> name,
                                    ArrayViewOfType<const char> value);
    // False stops the transfer.
    using DataCallback = bool (*)(void* user, ArrayViewOfType<const u8> bytes);
    // True stops the transfer; asked while the peer is silent too (before its reply and
    // between body blocks).
    using StopCallback = bool (*)(void* user);

    // The data callback stopped the transfer.
    static constexpr u32 kStopped = 0xFFFFFFFFu;

    // Kept for callers; the exchange's time-outs are the platform settings.
    virtual void SetTimeout(u32 timeout) = 0;
    // The path follows the host and a "/"; it may carry a query. With a body the request is
    // a POST, otherwise a GET when there is a data callback and a HEAD when there is none.
    // Header fields are sent as given, a later one replacing an earlier one of the same
    // name. The header callback runs once per reply field, before any body. Answers the
    // reply's status, kStopped when the data or stop callback stopped the transfer, and 0
    // when no reply came, the request could not be sent as given, or the body was cut short.
    virtual u32 Request(ArrayViewOfType<const char> path, ArrayViewOfType<const Header> headers,
                        ArrayViewOfType<const u8> body, void* user, HeaderCallback onHeader,
                        DataCallback onData, StopCallback stopped = nullptr) = 0;
    // The status of the reply the calling thread's request is handling, so a callback can
    // tell an error page from the resource; 0 before a reply came.
    virtual u32 GetStatus() const { return 0; }

    static Reference<HTTP> Create(bool secure, ArrayViewOfType<const char> host);
};
} // namespace Strova::System
