#pragma once
#include "strova/vm/environment.h"
#include "strova/vm/string.h"

namespace Strova::VM::Detail
{
// Print, the source queries and the string functions: "GetSource", "GetSources", "Split",
// "Merge", "Left", "Mid", "Right", "Splice", "Trim", "Search", the two "opCast", "ToInt32",
// "ToFloat32", the four "ToString" and "Join". The array of String and the tuple of
// (String, String) are instantiated first.
void RegisterPrint(TBindings& environment);
void RegisterStringFunctions(TBindings& environment);

// A new string of the characters.
String* MakeString(ArrayViewOfType<const wchar_t> text);
// Puts the object into a tuple's object member, releasing the one it held.
void StoreMember(Object& tuple, const Type& type, u32 member, Object& value);
} // namespace Strova::VM::Detail
