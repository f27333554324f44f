#pragma once
#include "strova/core/array.h"
#include "strova/vm/log.h"
#include "testing/captured_channel.h"

#include <string>

namespace VMTesting
{
// The lines of the "VM" channel while it exists.
class CapturedVMLog : public Testing::CapturedChannel
{
public:
    CapturedVMLog() : Testing::CapturedChannel(Strova::VM::log) {}
};

inline std::string Str(Strova::ArrayViewOfType<const char> text) { return std::string(text.data, text.size); }
} // namespace VMTesting
