/*
 * Defines the arithmetic, comparison, logic and conversion functions scripts call, and registers
 * them under their script names. Each is a plain C++ function or template; the binder reads its
 * signature to pop arguments from the value stack and push the result, so changing a parameter
 * type changes the script-visible signature. Cases C++ leaves undefined, such as integer division
 * by zero, signed overflow and oversized shifts, get fixed results here. One name may be
 * registered for several parameter types.
 */
#include "strova/vm/library/builtins.h"

#include "strova/core/convert.h"
#include "strova/vm/library/binders.h"

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace Strova::VM::Detail
{
namespace
{
constexpr s32 kInt32Min = std::numeric_limits<s32>::min();

u8 Truth(bool b) { return b ? 1 : 0; }

// Compares identity, not content: two distinct objects with equal contents give 0.
u8 ObjectEqual(Object& a, Object& b) { return Truth(&a == &b); }

float IntToFloat(s32 x) { return static_cast<float>(x); }
s32 ByteToInt(u8 x) { return x; }
s32 FloatToInt(float x)
{
    // Outside the range (and NaN) the conversion is not defined in C++; scripts get the minimum.
    if (!(x >= -2147483648.0f && x < 2147483648.0f)) return kInt32Min;
    // Drops the fraction towards zero, so -2.7 gives -2.
    return static_cast<s32>(x);
}
// Keeps the low eight bits: 300 gives 44 and -1 gives 255.
u8 IntToByte(s32 x) { return static_cast<u8>(x); }

// The upper bound is tested last and wins when the bounds are crossed: Clip(5, 10, 3) goes to 10,
// then 3.
template <class T> T Clip(T x, T low, T high)
{
    if (x < low) x = low;
    if (x > high) x = high;
    return x;
}
// A comparison with NaN is false, so Min then returns its first argument and Max its second.
template <class T> T Min(T a, T b) { return b < a ? b : a; }
template <class T> T Max(T a, T b) { return a > b ? a : b; }

u8 InsideFloat(float x, float start, float length) { return Truth(start <= x && x < start + length); }
u8 InsideInt(s32 x, s32 start, s32 length)
{
    // Added as u32 because signed overflow is undefined. If the end wraps below start, no x is
    // inside.
    const s32 end = static_cast<s32>(static_cast<u32>(start) + static_cast<u32>(length));
    return Truth(start <= x && x < end);
}
// The sum is made in int and does not wrap at 256: start 250 with length 10 ends at 260, so 255 is
// inside.
u8 InsideByte(u8 x, u8 start, u8 length) { return Truth(start <= x && x < start + length); }

float ModuloFloat(float a, float b)
{
    if (b == 0.0f) return 0.0f;
    // For positive b the floor makes the result non-negative: -1 modulo 3 is -1 - (-1 * 3) = 2.
    const float c = a - std::floor(a / b) * b;
    return c < 0.0f ? c + b : c;
}
// The C++ remainder traps for -2147483648 by -1; that remainder is 0.
s32 RemainderInt(s32 a, s32 b) { return b == 0 || b == -1 ? 0 : a % b; }
s32 ModuloInt(s32 a, s32 b)
{
    // The remainder takes the sign of a. For positive b, adding b once brings it into range: -7
    // and 3 give -1, then 2.
    const s32 r = RemainderInt(a, b);
    return r < 0 ? r + b : r;
}
u8 ModuloByte(u8 a, u8 b) { return b == 0 ? 0 : static_cast<u8>(a % b); }

float DivideFloat(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
s32 DivideInt(s32 a, s32 b)
{
    if (b == 0) return 0;
    // Negating through u32 avoids the overflow of -2147483648 / -1, which wraps back to
    // -2147483648.
    if (b == -1) return static_cast<s32>(0u - static_cast<u32>(a));
    return a / b;
}
u8 DivideByte(u8 a, u8 b) { return b == 0 ? 0 : static_cast<u8>(a / b); }

float Round(float x)
{
    // Follows the current rounding mode; under the default one ties go to the even number, so 2.5
    // gives 2 and 3.5 gives 4.
    const float r = std::nearbyint(x);
    // Written as a negated range test so that NaN fails it too; the cast to s32 below is defined
    // only inside this range.
    if (!(r >= -2147483648.0f && r < 2147483648.0f)) return -2147483648.0f;
    return static_cast<float>(static_cast<s32>(r));
}
float Floor(float x) { return std::floor(x); }
float Ceil(float x) { return std::ceil(x); }
// Never gives 0: both zeros and NaN count as positive.
float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }
// Clears the sign bit alone, so -0.0 becomes 0.0.
float Abs(float x) { return std::bit_cast<float>(std::bit_cast<u32>(x) & 0x7FFFFFFFu); }
float Pow(float a, float b) { return std::pow(a, b); }
float Square(float x) { return x * x; }
float Cubic(float x) { return x * x * x; }
float Quadratic(float x) { return (x * x) * (x * x); }
// t is not clamped: t = 1.5 between 0 and 10 gives 15.
float LinearInterpolate(float t, float a, float b) { return (b - a) * t + a; }
float Normalise(float x, float a, float b) { return (x - a) / (b - a); }
float Sin(float x) { return std::sin(x); }
float Cos(float x) { return std::cos(x); }
// The reference parameter means the stack carries a variable's address, not its value. The
// variable is only read.
float InvertFloat(float& x) { return -x; }
s32 InvertInt(s32& x) { return static_cast<s32>(0u - static_cast<u32>(x)); }

// Both operands are already evaluated when this runs, so nothing is short-circuited. A float NaN
// differs from 0 and counts as true.
template <class T> u8 And(T a, T b) { return Truth(a != 0 && b != 0); }
template <class T> u8 Or(T a, T b) { return Truth(a != 0 || b != 0); }
template <class T> u8 Not(T x) { return Truth(x == 0); }

// Int32 wraps modulo 2^32 and UInt8 modulo 256.
template <class T> struct Wrapping
{
    using U = std::conditional_t<std::is_same_v<T, s32>, u32, T>;
    // For UInt8 the operators compute in int and the conversion to U cuts the result: 200 + 100 =
    // 300 becomes 44. Floats pass through unchanged.
    static T Of(U x) { return static_cast<T>(x); }
};
// Int32 operands go through u32, where overflow is defined: 2147483647 + 1 gives -2147483648.
template <class T> T Add(T a, T b) { return Wrapping<T>::Of(static_cast<typename Wrapping<T>::U>(a) + static_cast<typename Wrapping<T>::U>(b)); }
template <class T> T Subtract(T a, T b) { return Wrapping<T>::Of(static_cast<typename Wrapping<T>::U>(a) - static_cast<typename Wrapping<T>::U>(b)); }
template <class T> T Multiply(T a, T b) { return Wrapping<T>::Of(static_cast<typename Wrapping<T>::U>(a) * static_cast<typename Wrapping<T>::U>(b)); }

template <class T> u8 Less(T a, T b) { return Truth(a < b); }
template <class T> u8 LessOrEqual(T a, T b) { return Truth(a <= b); }
template <class T> u8 Greater(T a, T b) { return Truth(a > b); }
template <class T> u8 GreaterOrEqual(T a, T b) { return Truth(a >= b); }

template <class T> T Bor(T a, T b) { return static_cast<T>(a | b); }
template <class T> T Bxor(T a, T b) { return static_cast<T>(a ^ b); }
template <class T> T Band(T a, T b) { return static_cast<T>(a & b); }
// Only the low five bits of the count are used, since shifting by 32 or more is undefined: a count
// of 33 shifts by 1.
s32 ShiftLeftInt(s32 a, u8 n) { return static_cast<s32>(static_cast<u32>(a) << (n & 31)); }
// The sign bit is copied in from the left: -8 shifted by 1 gives -4.
s32 ShiftRightInt(s32 a, u8 n) { return a >> (n & 31); }
// The mask is 31 here too, so counts 8 to 31 push every bit out and give 0, while 32 leaves the
// byte as it was.
u8 ShiftLeftByte(u8 a, u8 n) { return static_cast<u8>(static_cast<u32>(a) << (n & 31)); }
u8 ShiftRightByte(u8 a, u8 n) { return static_cast<u8>(static_cast<u32>(a) >> (n & 31)); }

// v is the binder's aligned copy, written back to the script variable after the call. 255 wraps to
// 0.
u8 PreIncrement(u8& v) { return ++v; }
u8 PreDecrement(u8& v) { return --v; }
u8 PostIncrement(u8& v) { return v++; }
u8 PostDecrement(u8& v) { return v--; }

float RandomFloat() { return static_cast<float>(Strova::Random()) * 0x1p-31f; }

// The order of the keys matters: values 2 and 1 give 67, 1 and 2 give 35.
Key Merge(Key a, Key b) { return Key(a.value * 33u + b.value); }

template <class T> void BindBounds(Bindings& b)
{
    BindFast<&Clip<T>>(b, "Clip");
    BindFast<&Min<T>>(b, "Min");
    BindFast<&Max<T>>(b, "Max");
}

// Instantiated for the integer types alone; the bitwise operators do not compile for float.
template <class T> void BindBits(Bindings& b)
{
    BindFast<&Bor<T>>(b, "bor");
    BindFast<&Bxor<T>>(b, "bxor");
    BindFast<&Band<T>>(b, "band");
}

// The logical functions, the three operators and the comparisons, in that order.
template <class T> void BindLogicAndOperators(Bindings& b)
{
    BindFast<&And<T>>(b, "and");
    BindFast<&Or<T>>(b, "or");
    BindFast<&Not<T>>(b, "not");
    BindFast<&Add<T>>(b, "opAdd");
    BindFast<&Subtract<T>>(b, "opSubtract");
    BindFast<&Multiply<T>>(b, "opMultiply");
    BindFast<&Less<T>>(b, "opLessThan");
    BindFast<&LessOrEqual<T>>(b, "opLessThanOrEqual");
    BindFast<&Greater<T>>(b, "opGreaterThan");
    BindFast<&GreaterOrEqual<T>>(b, "opGreaterThanOrEqual");
}
} // namespace

// The result tells the caller whether the variable changed; an equal value causes no write.
u8 SetFiltered8(u8& variable, u8 value)
{
    if (variable == value) return 0;
    variable = value;
    return 1;
}
u8 SetFiltered32(u32& variable, u32 value)
{
    if (variable == value) return 0;
    variable = value;
    return 1;
}
u8 SetFiltered64(u64& variable, u64 value)
{
    if (variable == value) return 0;
    variable = value;
    return 1;
}

void RegisterBuiltIns(Bindings& b)
{
    BindFast<&ObjectEqual>(b, "opEqual");
    const Argument objects[2] = {ByValue(b.objectType), ByValue(b.objectType)};
    // Unlike opEqual this names an opcode instead of a native function, so its argument and result
    // descriptors are written out by hand.
    b.RegisterIntrinsic(Opcode::intrinsicObjectInequal, 0, 0, "opInequal", ByValue(b.uint8Type), objects);

    BindFast<&IntToFloat>(b, "ToFloat32");
    BindFast<&ByteToInt>(b, "ToInt32");
    BindFast<&FloatToInt>(b, "ToInt32");
    BindFast<&IntToByte>(b, "ToUInt8");

    BindBounds<float>(b);
    BindFast<&InsideFloat>(b, "Inside");
    BindFast<&ModuloFloat>(b, "Modulo");
    BindFast<&Round>(b, "round");
    BindFast<&Floor>(b, "floor");
    BindFast<&Ceil>(b, "ceil");
    // The same function as the float ToInt32, so it yields an Int32, unlike round, floor and ceil,
    // which stay Float32.
    BindFast<&FloatToInt>(b, "truncate");
    BindFast<&Sign>(b, "sign");
    BindFast<&Abs>(b, "abs");
    BindFast<&Pow>(b, "Pow");
    BindFast<&Square>(b, "Square");
    BindFast<&Cubic>(b, "Cubic");
    BindFast<&Quadratic>(b, "Quadratic");
    BindFast<&LinearInterpolate>(b, "LinearInterpolate");
    BindFast<&Normalise>(b, "Normalise");
    BindFast<&Sin>(b, "Sin");
    BindFast<&Cos>(b, "Cos");
    BindFast<&DivideFloat>(b, "opDivide");
    BindFast<&InvertFloat>(b, "invert");
    BindLogicAndOperators<float>(b);
    BindFast<&RandomFloat>(b, "Random");

    BindBounds<s32>(b);
    BindFast<&InsideInt>(b, "Inside");
    BindFast<&ModuloInt>(b, "Modulo");
    BindBits<s32>(b);
    BindFast<&ShiftLeftInt>(b, "bshl");
    BindFast<&ShiftRightInt>(b, "bshr");
    // Differs from Modulo for negative values: mod of -7 and 3 is -1, Modulo gives 2.
    BindFast<&RemainderInt>(b, "mod");
    BindFast<&DivideInt>(b, "opDivide");
    BindFast<&InvertInt>(b, "invert");
    BindLogicAndOperators<s32>(b);

    BindBounds<u8>(b);
    BindFast<&InsideByte>(b, "Inside");
    BindFast<&ModuloByte>(b, "Modulo");
    BindBits<u8>(b);
    BindFast<&ShiftLeftByte>(b, "bshl");
    BindFast<&ShiftRightByte>(b, "bshr");
    // Bytes have no negative values, so one function serves both names.
    BindFast<&ModuloByte>(b, "mod");
    BindFast<&PreIncrement>(b, "opPreInc");
    BindFast<&PreDecrement>(b, "opPreDec");
    BindFast<&PostIncrement>(b, "opPostInc");
    BindFast<&PostDecrement>(b, "opPostDec");
    BindFast<&DivideByte>(b, "opDivide");
    BindLogicAndOperators<u8>(b);

    // The cast picks one overload of operator(). The object it is called on lies deepest on the
    // stack, below the key and the argument.
    BindMethod<static_cast<Object& (Object::*)(Key, Object&)>(&Object::operator())>(b, "opInvoke", b.objectType->GetNamespaceKey());
    BindFast<&Merge>(b, "Merge");
}
} // namespace Strova::VM::Detail
