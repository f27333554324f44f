#pragma once
#include "strova/core/array.h"
#include "strova/core/object.h"
#include "strova/vm/type.h"

namespace Strova::VM
{
// The script's text: characters and the djb2 key the string comparison uses. Shared between
// contexts and threads as it is (atomic counts); never changed once made visible.
class String : public Object
{
public:
    static const ObjectClass kObjectType;

    String();
    explicit String(ArrayViewOfType<const wchar_t> characters);

    // Replaces the characters and computes the key again.
    void SetText(ArrayViewOfType<const wchar_t> characters);
    const Array<wchar_t>& GetText() const { return text; }
    Key GetKey() const { return key; }

    Array<wchar_t> text;
    Key key;
};

// The shared empty string: the null object of "String". Static, never freed.
String& GetEmptyString();

// The text of an object whose class chain contains String's record, or null.
const Array<wchar_t>* CastString(const Object& object);
// The byte of a value object of u8 (a flag), or null.
u8* CastBool(Object& object);

namespace Detail
{
// The counting iterator of a foreach loop over an integer: 0, 1, ..., limit - 1. Belongs to
// the loop of one context and is counted plainly.
class Int32Iterator : public Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr bool kCountsPlainly = true;

    explicit Int32Iterator(s32 count = 0);

    // One loop step: 1 with the position stored in the variable, or 0 with nothing changed.
    u8 Next(s32& variable)
    {
        if (position >= limit) return 0;
        variable = position++;
        return 1;
    }

    s32 limit;
    s32 position = 0;
};

// The create functions of the built-in object types.
template <class T, bool kDefault> struct Ctr;
template <> struct Ctr<String, true>
{
    static Object* Create(Context* context, const Type& type);
};
template <> struct Ctr<Int32Iterator, true>
{
    static Object* Create(Context* context, const Type& type);
};

// The byte form of a string: a u16 count of 16-bit units, then the units. Characters above
// U+FFFF take a surrogate pair, joined again on reading; text past 65535 units keeps its first
// 65535.
struct StringSerializer
{
    static void Encode(const Type& type, const Object& object, Data::Encoder& encoder);
    // A new string, or the shared empty string with nothing consumed when the input is short.
    static Object* Decode(Context* context, const Type& type, Object& current, Data::Decoder& decoder);
};

// "opBegin" (Int32): pops n, pushes a new iterator over 0 .. n - 1 (none when n <= 0).
void OpBeginInt32(Array<u8>& stack);
} // namespace Detail
} // namespace Strova::VM
