/*
 * Turns the entry texts of property sheets into typed objects and writes such objects back as
 * text. For each value type one small function parses a single value and another writes it;
 * templates extend the pair to arrays, and MakeValueType gathers the resulting function pointers
 * into a table. A parsed Value carries its holder object together with the holder's type index.
 * The writers get only the object and cast it without a check, so the index has to be used to pick
 * the right table. Data::Dynamic has a table of its own, which creates objects and collects them
 * into arrays.
 */
#include "strova/file/property_sheet_types.h"

#include "strova/core/convert.h"
#include "strova/data/hex.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Strova::File::PropertySheet
{
namespace
{
using Dynamic = Data::Dynamic;
using DynamicArray = ObjectOf<Array<Reference<Dynamic>>>;

// The index comes from the same holder class as the object, so the two halves of the Value agree;
// ValueOf depends on that when it casts back.
template <class T> Value Make(T&& value)
{
    using Holder = ObjectOf<std::remove_cvref_t<T>>;
    return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) Holder(std::forward<T>(value))),
                 Holder::GetTypeIndex());
}

template <class T> const T& ValueOf(const Object& object)
{
    return static_cast<const ObjectOf<T>&>(object).GetValue();
}

// Parses each text with the single form.
template <class T, T (*kParse)(TokenType, TextView)>
Value ParseEach(TokenType type, const Array<TextView>& texts)
{
    // With no texts the result is still a typed, empty array rather than a null value.
    Array<T> values;
    for (TextView text : texts)
        values.Push(kParse(type, text));
    return Make(std::move(values));
}

// Joins the single forms with ", ".
template <class T, Array<char> (*kWrite)(const T&)> Array<char> WriteEach(const Object& object)
{
    Array<char> out;
    const Array<T>& values = ValueOf<Array<T>>(object);
    for (u32 i = 0; i < values.GetSize(); ++i)
    {
        // The separator goes before each value but the first, so one value gets none and an empty
        // array gives an empty text.
        if (i) out.Push(TextView(", "));
        out.Push(kWrite(values[i]).GetView());
    }
    return out;
}

Array<char> Dollar(ArrayViewOfType<const u8> bytes)
{
    Array<char> out("$");
    out.Push(Data::BytesToHex(bytes, false).GetView());
    return out;
}

Array<char> TextOf(TokenType, TextView text) { return Array<char>(text); }
Array<char> WriteText(const Array<char>& text)
{
    Array<char> out;
    Quote(text.GetView(), '"', out);
    return out;
}

s32 IntOf(TokenType, TextView text) { return ToInt(text); }
Array<char> WriteInt(const s32& value) { return ToCString(value); }

float FloatOf(TokenType, TextView text) { return ReadFloat(text); }
Array<char> WriteFloatValue(const float& value) { return WriteFloat(value); }

// A dollar word is the key's own bytes, which is how keys are written.
Key KeyOf(TokenType type, TextView text)
{
    return type == TokenType::kDollarWord ? IdKey(type, text) : Key(std::string_view(text));
}
Array<char> WriteKey(const Key& key)
{
    // The lowest byte comes first whatever the byte order of the machine: the value 0x11223344
    // gives the bytes 44 33 22 11.
    u8 image[4] = {u8(key.value), u8(key.value >> 8), u8(key.value >> 16), u8(key.value >> 24)};
    return Dollar(ArrayViewOfType<const u8>(image, 4));
}

Array<u8> BytesOf(TokenType, TextView text) { return Data::HexToBytes(text); }
Array<char> WriteBytes(const Array<u8>& bytes) { return Dollar(bytes.GetView()); }

template <class T, T (*kParse)(TokenType, TextView)> Value ParseOne(TokenType type, TextView text)
{
    return Make(kParse(type, text));
}
template <class T, Array<char> (*kWrite)(const T&)> Array<char> WriteOne(const Object& object)
{
    return kWrite(ValueOf<T>(object));
}

template <class T, T (*kParse)(TokenType, TextView), Array<char> (*kWrite)(const T&)>
constexpr ValueType MakeValueType(TextView name)
{
    // The index functions are stored, not called, so filling a table does not ask for a type index
    // yet.
    return ValueType{name,
                     &ObjectOf<T>::GetTypeIndex,
                     &ObjectOf<Array<T>>::GetTypeIndex,
                     &ParseOne<T, kParse>,
                     &ParseEach<T, kParse>,
                     &WriteOne<T, kWrite>,
                     &WriteEach<T, kWrite>};
}

u32 DynamicIndex() { return Data::Detail::TypeIndexOf<Dynamic>(); }
Value CreateDynamic()
{
    // Dynamic is itself an Object, so it goes into the Value directly, without the ObjectOf holder
    // that Make adds.
    return Value(Reference<Object>(new (*Strova::Detail::kStandardAllocator) Dynamic()), DynamicIndex());
}
Value MakeDynamicArray(Array<Value>& objects)
{
    // The order is kept and the objects are shared, not copied; since others are dropped, the
    // result can be shorter than the input.
    Array<Reference<Dynamic>> array;
    // A call in an array makes no property object; it has no place here.
    for (Value& value : objects)
        if (value.Get<0>()->Is<Dynamic>())
            array.Push(Reference<Dynamic>(static_cast<Dynamic*>(value.Get<0>().GetObject())));
    return Make(std::move(array));
}

// Takes an optional minus, at least one digit, then an optional point with or without digits after
// it. "-12.50" and "5." pass; ".5", "+5" and "1e5" do not, and ReadFloat leaves those to ToFloat.
bool IsPlainDecimal(TextView text)
{
    u32 i = text.size && text.data[0] == '-' ? 1 : 0;
    u32 digits = 0;
    while (i < text.size && text.data[i] >= '0' && text.data[i] <= '9')
        ++i, ++digits;
    if (digits == 0) return false;
    if (i < text.size && text.data[i] == '.') ++i;
    while (i < text.size && text.data[i] >= '0' && text.data[i] <= '9')
        ++i;
    return i == text.size;
}
} // namespace

const ValueType kString = MakeValueType<Array<char>, &TextOf, &WriteText>("String");
const ValueType kInt32 = MakeValueType<s32, &IntOf, &WriteInt>("Int32");
const ValueType kFloat32 = MakeValueType<float, &FloatOf, &WriteFloatValue>("Float32");
const ValueType kKey32 = MakeValueType<Key, &KeyOf, &WriteKey>("Key32");
const ValueType kArchive = MakeValueType<Array<u8>, &BytesOf, &WriteBytes>("Data::Archive");
// The array index has to be that of DynamicArray, the class Make wraps the result of
// MakeDynamicArray in.
const PropertySetType kDynamic{"Data::Dynamic", &DynamicIndex, &DynamicArray::GetTypeIndex, &CreateDynamic,
                               &MakeDynamicArray};

Array<char> WriteFloat(float value)
{
    // The longest fixed form of a float takes about 50 characters, so the conversion cannot run
    // out of room and its error code is not looked at.
    char buffer[128];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    TextView digits(buffer, static_cast<u32>(result.ptr - buffer));
    if (!std::isfinite(value))
    {
        // Quoted, since "-inf" is no token of its own.
        Array<char> out("\"");
        out.Push(digits);
        out.Push('"');
        return out;
    }
    Array<char> out(digits);
    bool point = false;
    for (char c : out)
        point |= c == '.';
    // A whole number comes out of to_chars without a point: 3 is written "3" and becomes "3.0"
    // here.
    if (!point) out.Push(TextView(".0"));
    return out;
}

float ReadFloat(TextView text)
{
    // The written forms of the values that have no decimal one.
    if (text == TextView("inf")) return std::numeric_limits<float>::infinity();
    if (text == TextView("-inf")) return -std::numeric_limits<float>::infinity();
    if (text == TextView("nan")) return std::numeric_limits<float>::quiet_NaN();
    if (text == TextView("-nan")) return -std::numeric_limits<float>::quiet_NaN();
    if (IsPlainDecimal(text))
    {
        float value = 0.0f;
        auto result = std::from_chars(text.data, text.data + text.size, value, std::chars_format::fixed);
        // The result counts only if the whole text was used and the value fits. A 1 followed by 40
        // zeros is plain decimal but out of range for a float, so it goes on to ToFloat.
        if (result.ec == std::errc() && result.ptr == text.data + text.size) return value;
    }
    return ToFloat(text);
}
} // namespace Strova::File::PropertySheet
