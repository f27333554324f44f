#pragma once
#include "strova/core/array.h"
#include "strova/data/encoder.h"
#include "strova/vm/type.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"

#include <string>
#include <vector>

namespace VMTesting
{
// The lines of the "VM" channel while it exists.
class CapturedVMLog : public Testing::CapturedChannel
{
public:
    CapturedVMLog() : Testing::CapturedChannel(Strova::VM::log) {}
};

inline std::string Str(Strova::ArrayViewOfType<const char> text) { return std::string(text.data, text.size); }

// An object's byte form through its type's encode hook.
inline std::vector<Strova::u8> Encoded(const Strova::VM::Detail::Type& type, const Strova::Object& object)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    type.encode(type, object, encoder);
    return std::vector<Strova::u8>(bytes.begin(), bytes.end());
}
} // namespace VMTesting
