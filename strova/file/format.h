#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"

namespace Strova::File
{
// Receives the error messages of text formats; this base discards them.
class ErrorHandler
{
public:
    virtual ~ErrorHandler() = default;
    virtual void OnError(ArrayViewOfType<const u8> message) const;
};

// A codec between bytes and a property object. The format objects are stateless singletons.
class Format : public Object
{
public:
    static const ObjectClass kObjectType;

    Format() { m_class = &kObjectType; }

    // Whether values of this type are the format's own: those it writes, reads and clears.
    virtual bool SupportsType(u32 typeIndex) const = 0;
    // Removes the format's own values from the target; other values stay.
    virtual void OnReset(Data::Dynamic& target) const = 0;
    // Adds what the bytes hold to the target.
    virtual bool OnUnpack(ArrayViewOfType<const u8> bytes, Data::Dynamic& target,
                          const ErrorHandler& errors) const = 0;
    virtual bool OnPack(const Data::Dynamic& source, Array<u8>& bytes) const = 0;
};

// A format whose form can be embedded in a larger record.
class StreamableFormat : public Format
{
public:
    static const ObjectClass kObjectType;

    StreamableFormat() { m_class = &kObjectType; }

    // Appends the source's values at the encoder's end.
    virtual bool OnStream(Data::Encoder& encoder, const Data::Dynamic& source) const = 0;
    // Reads values at the decoder's cursor, leaving it after the last byte read.
    virtual bool OnStream(Data::Decoder& decoder, Data::Dynamic& target) const = 0;
};

// Replaces the target's values of the format's types by the source's, through the bytes.
bool Copy(const Format& format, const Data::Dynamic& source, Data::Dynamic& target);
} // namespace Strova::File
