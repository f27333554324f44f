#include "strova/core/convert.h"
#include "strova/core/debug.h"

namespace Strova::Debug::Detail
{
StringMaker::StringMaker(const ArrayViewOfType<const char>& text) : Array<char>(text) {}

StringMaker::StringMaker(const Array<char>& text) : Array<char>(text.GetView()) {}

StringMaker::StringMaker(const Array<wchar_t>& text) : Array<char>(ToCString(text)) {}

StringMaker::StringMaker(const ArrayViewOfType<const wchar_t>& text) : Array<char>(ToCString(text)) {}

StringMaker::StringMaker(u32 value) : Array<char>(ToCString(value)) {}

// The same digits as the signed form: a 16-bit value never shows a sign.
StringMaker::StringMaker(u16 value) : Array<char>(ToCString(static_cast<s32>(value))) {}

StringMaker::StringMaker(s32 value) : Array<char>(ToCString(value)) {}

// Small values (and NaN) need more places to say anything.
StringMaker::StringMaker(float value) : Array<char>(ToCString(value, value >= 1.0f ? 1u : 4u)) {}

StringMaker::StringMaker(const Object& object, const Array<char>& digits) : Array<char>(GetTypeName(object))
{
    Push(ArrayViewOfType<const char>(" ("));
    Push(digits.GetView());
    Push(')');
}
} // namespace Strova::Debug::Detail
