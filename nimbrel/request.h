#pragma once
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/tuple.h"
#include "strova/data/decoder.h"

namespace Nimbrel
{
using namespace Strova;

// One request of the record database's protocol. It gets at most one answer or failure:
// whoever delivers clears `pending` first. Subclasses hold the callbacks.
class Request : public Object
{
public:
    static const ObjectClass kObjectType;

    Request() { m_class = &kObjectType; }

    // The owner no longer wants the answer.
    virtual void OnAbort() {}
    // One answer chunk; the decoder covers exactly its value.
    virtual void OnResponse(Key key, Data::Decoder& decoder);
    virtual void OnFail() {}

    // Whether the batch carrying the request is known, and how far its transfer got: 1 once
    // it succeeded, received / total while the total is known, else 0.
    Tuple<bool, float> GetProgress() const;

    // The batch the request travels in.
    u32 batch = 0;
    u8 pending = 1;
};
} // namespace Nimbrel
