#pragma once
#include "strova/core/array.h"
#include "strova/ide/property_editor_interface.h"

namespace Strova::IDE::Detail::PropertyEditorText
{
using Type = PropertyEditorInterface::Type;

// The text of a value: list elements joined by "," (no spaces), "[Invalid]" for a byte
// count the type cannot hold. Multi-line (the edit dialog) shows ";" in text as line breaks.
Array<char> ValueToString(Type type, ArrayViewOfType<const u8> bytes, bool multiLine);
// 32-bit elements in decimal; "[Invalid]" when the bytes are no whole number of them.
template <class T> Array<char> IntegralToString(ArrayViewOfType<const u8> bytes);
// Typed text back to bytes. Decimal elements pass through single precision; "$" and the
// element's bytes in memory order in hexadecimal carry any value exactly.
Array<u8> StringToValue(const Array<wchar_t>& text, Type type);

// Wide text of a narrow (UTF-8) one and back, as the dialog's fields show them.
Array<wchar_t> Widen(ArrayViewOfType<const char> text);
Array<char> Narrow(ArrayViewOfType<const wchar_t> text);
} // namespace Strova::IDE::Detail::PropertyEditorText
