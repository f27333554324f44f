#pragma once
#include "strova/core/array.h"
#include "strova/file/property_sheet.h"

namespace Strova::File::PropertySheet
{
// A value type: how entry texts become values of one class and how they are written back.
struct ValueType
{
    TextView name;
    u32 (*singleIndex)();
    u32 (*arrayIndex)();
    Value (*parseOne)(TokenType tokenType, TextView text);
    Value (*parseMany)(TokenType tokenType, const Array<TextView>& texts);
    Array<char> (*writeOne)(const Object& value);
    Array<char> (*writeMany)(const Object& value);
};

// A type whose values are property objects.
struct PropertySetType
{
    TextView name;
    u32 (*singleIndex)();
    u32 (*arrayIndex)();
    Value (*create)();
    Value (*makeArray)(Array<Value>& objects);
};

extern const ValueType kString;
extern const ValueType kInt32;
extern const ValueType kFloat32;
extern const ValueType kKey32;
extern const ValueType kArchive;
extern const PropertySetType kDynamic;

// The shortest text that reads back as the same float, always with a decimal point.
Array<char> WriteFloat(float value);
// Decimal text read exactly; other forms are read leniently.
float ReadFloat(TextView text);

} // namespace Strova::File::PropertySheet
