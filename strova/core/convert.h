#pragma once
#include "strova/core/array.h"

namespace Strova
{
// Narrow <-> wide: characters above 255 do not fit a byte and are left out; bytes widen
// with sign extension, so the round trip gives the same bytes back.
Array<char> ToCString(ArrayViewOfType<const wchar_t> text);
Array<char> ToCString(const Array<wchar_t>& text);
Array<wchar_t> ToWString(ArrayViewOfType<const char> text);
Array<wchar_t> ToWString(const Array<char>& text);

// Appends the UTF-8 form of the characters; the output keeps what it held.
void EncodeUTF8(ArrayViewOfType<const wchar_t> text, Array<char>& output);
// Replaces the output by the decoded characters. A byte that does not start a valid
// sequence (overlong forms, surrogates, stray continuations) stands for itself.
void DecodeUTF8(ArrayViewOfType<const char> bytes, Array<wchar_t>& output);

// Decimal text, at least minDigits digits (1 to 20), zero-padded after the sign.
Array<char> ToCString(u32 value, u32 minDigits = 1);
Array<char> ToCString(u64 value, u32 minDigits = 1);
Array<char> ToCString(s32 value, u32 minDigits = 1);
Array<char> ToCString(s64 value, u32 minDigits = 1);
Array<wchar_t> ToWString(u32 value, u32 minDigits = 1);
Array<wchar_t> ToWString(u64 value, u32 minDigits = 1);
Array<wchar_t> ToWString(s32 value, u32 minDigits = 1);
Array<wchar_t> ToWString(s64 value, u32 minDigits = 1);

// Fixed-point text rounded (ties to even) to decimals % 10 places; at most 8 decimals are
// printed. Infinities and NaN print as "inf", "-inf" and "nan".
Array<char> ToCString(float value, u32 decimals);
Array<char> ToCString(double value, u32 decimals);
Array<wchar_t> ToWString(float value, u32 decimals);
Array<wchar_t> ToWString(double value, u32 decimals);

// Lenient parsers: characters that are not digits are skipped, nothing is reported.
s32 ToInt(ArrayViewOfType<const char> text);
s32 ToInt(ArrayViewOfType<const wchar_t> text);
float ToFloat(ArrayViewOfType<const char> text);
float ToFloat(ArrayViewOfType<const wchar_t> text);

// True when text begins with prefix, compared unit by unit.
bool CompareStart(const Array<wchar_t>& text, ArrayViewOfType<const wchar_t> prefix);

// The framework's one pseudo-random sequence; not guarded across threads.
void SetRandomSeed(s32 seed);
s32 Random();
} // namespace Strova
