/*
 * Implements the script's printing, source and string functions and binds them to their names.
 * Fast natives receive just their script arguments, while general ones also get the function and
 * the context, which they need to print, to find the sources, to abort a run or to build an array
 * or tuple of the declared result type. New strings come from MakeString. The slicing functions
 * treat signed arguments as unsigned and clamp them to the length, so a negative number acts as a
 * very large one.
 */
#include "strova/vm/library/strings.h"

#include "strova/vm/executable.h"

#include "strova/core/convert.h"
#include "strova/core/text.h"
#include "strova/data/hex.h"
#include "strova/vm/context.h"
#include "strova/vm/executable.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/dynamic_array.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/tuple.h"
#include "strova/vm/unaligned.h"

#include <algorithm>

namespace Strova::VM::Detail
{
namespace
{
using WView = ArrayViewOfType<const wchar_t>;
using TextArray = GenericDynamicArray<NonCircularObject>;

WView TextOf(const String& s) { return s.GetText().GetView(); }
u32 LengthOf(const String& s) { return s.GetText().GetSize(); }
// Does no checking of its own: callers must clamp first so that from + count stays within the
// string.
WView Cut(const String& s, u32 from, u32 count) { return WView(s.GetText().GetData() + from, count); }

// Prefix and text are joined in one buffer and written by one call, so a line reaches the log
// whole.
void PrintLine(const Context& context, ArrayViewOfType<const char> text)
{
    Array<char> line = PrintPrefix(&context);
    line.Push(text);
    scriptLog.Write(static_cast<Debug::LogType>(0), line.GetView());
}

void PrintString(const ExternalFunction&, Context& context, String& s) { PrintLine(context, ToCString(TextOf(s)).GetView()); }
// Widening to s32 sends the byte through the same conversion as Int32, so 65 prints the same from
// either type.
void PrintUInt8(const ExternalFunction&, Context& context, u8 x) { PrintLine(context, ToCString(static_cast<s32>(x)).GetView()); }
void PrintInt32(const ExternalFunction&, Context& context, s32 x) { PrintLine(context, ToCString(x).GetView()); }
void PrintFloat32(const ExternalFunction&, Context& context, float x) { PrintLine(context, ToCString(x, 2u).GetView()); }

// A new array of the function's result type holding the texts in order.
template <class Texts> TextArray* MakeTextArray(const ExternalFunction& function, Context& context, const Texts& texts)
{
    // The array type comes from the registered result, so a native that ends here must be
    // registered with a String array as its result.
    TextArray* array = TextArray::CreateWithSize(&context, *function.result.type, texts.GetSize());
    for (u32 i = 0; i < texts.GetSize(); ++i)
        TextArray::Block::Store(array->start[i], *MakeString(texts[i]));
    return array;
}

ArrayViewOfType<const Array<wchar_t>> SourcesOf(const Context& context) { return GetHostLink().sources(&context); }

// A current index outside the list, as with an empty list, gives an empty string instead of
// reading past the end.
String* GetSource(const ExternalFunction&, Context& context)
{
    const ArrayViewOfType<const Array<wchar_t>> sources = SourcesOf(context);
    const u32 current = GetHostLink().currentSource(&context);
    return MakeString(current < sources.size ? sources.data[current].GetView() : WView());
}

TextArray* GetSources(const ExternalFunction& function, Context& context)
{
    const ArrayViewOfType<const Array<wchar_t>> sources = SourcesOf(context);
    Array<WView> texts;
    for (const Array<wchar_t>& source : sources)
        texts.Push(source.GetView());
    return MakeTextArray(function, context, texts);
}

// The pieces are views, and MakeTextArray makes a string of each one before the native returns.
TextArray* Split(const ExternalFunction& function, Context& context, String& text, String& separator)
{
    Array<WView> pieces;
    Strova::Detail::ExplodeAt(TextOf(text), TextOf(separator), pieces);
    return MakeTextArray(function, context, pieces);
}

// The longest text a string holds: its terminator counts against the arrays' 2^31 limit.
constexpr u64 kMaxTextLength = 0x7FFFFFFEu;

// Sizes the result first, then fills it. Three pieces of 2, 3 and 4 characters with a separator of
// 1 give 1 * 2 + 9 = 11. A piece that CastString does not take as a string adds no text, but the
// separator before it is still written.
String* Merge(TextArray& pieces, String& separator)
{
    // Must come before the sum: with no pieces, size - 1 would wrap around to the largest unsigned
    // value.
    if (pieces.size == 0) return &GetEmptyString();
    // The sum is kept in 64 bits because a 32-bit one could wrap and slip under the limit check.
    u64 total = u64(LengthOf(separator)) * (pieces.size - 1);
    for (u32 i = 0; i < pieces.size; ++i)
        if (const Array<wchar_t>* piece = CastString(*pieces.At(i))) total += piece->GetSize();
    // As Join: a runaway script ends its own run, not the program. A fast native is handed no
    // context, so it ends the one this thread runs.
    if (total > kMaxTextLength)
        if (Context* running = RunningContext())
        {
            running->Abort("string too long");
            return &GetEmptyString();
        }
    Array<wchar_t> text;
    if (total <= kMaxTextLength) text.Reserve(static_cast<u32>(total));
    for (u32 i = 0; i < pieces.size; ++i)
    {
        // Placed before each piece but the first, so no separator leads or trails the text.
        if (i) text.Push(TextOf(separator));
        if (const Array<wchar_t>* piece = CastString(*pieces.At(i))) text.Push(piece->GetView());
    }
    return MakeString(text.GetView());
}

// A count of -1 becomes 4294967295 and clamps to the length, which gives the whole string.
String* Left(String& s, s32 count) { return MakeString(Cut(s, 0, std::min(static_cast<u32>(count), LengthOf(s)))); }

// For "hello" and 2, n is 2 and the cut starts at 5 - 2 = 3, giving "lo". Clamping n first keeps
// that subtraction from wrapping; a negative count gives the whole string.
String* Right(String& s, s32 count)
{
    const u32 n = std::min(static_cast<u32>(count), LengthOf(s));
    return MakeString(Cut(s, LengthOf(s) - n, n));
}

// Clamped to the string: a start beyond it gives the empty string.
String* Mid(String& s, s32 start, s32 count)
{
    const u32 from = std::min(static_cast<u32>(start), LengthOf(s));
    // The count is clamped to what is left after from, not to the whole length: "hello" with start
    // 3 and count 9 cuts min(9, 5 - 3) = 2 characters, "lo".
    return MakeString(Cut(s, from, std::min(static_cast<u32>(count), LengthOf(s) - from)));
}

// Splits the string in two at the position, so the halves together are the whole text. A position
// past the end, or a negative one, puts all of it in the first half and leaves the second empty.
Object* Splice(const ExternalFunction& function, Context& context, String& s, s32 position)
{
    const u32 p = std::min(static_cast<u32>(position), LengthOf(s));
    const Type& type = *function.result.type;
    // The new tuple must already hold an object in each member, since StoreMember releases the old
    // one without a null test.
    Object* tuple = type.create(&context, type);
    StoreMember(*tuple, type, 0, *MakeString(Cut(s, 0, p)));
    StoreMember(*tuple, type, 1, *MakeString(Cut(s, p, LengthOf(s) - p)));
    return tuple;
}

// Drops characters with codes up to 32, which include space, tab and line breaks, from both ends.
// For "  ab " from stops at 2 and to at 4, leaving "ab". Text of blanks alone ends with from equal
// to to and gives the empty string.
String* Trim(String& s)
{
    u32 from = 0, to = LengthOf(s);
    const wchar_t* c = s.GetText().GetData();
    while (from < to && static_cast<u32>(c[from]) <= 32)
        ++from;
    while (to > from && static_cast<u32>(c[to - 1]) <= 32)
        --to;
    return MakeString(Cut(s, from, to - from));
}

// Answers whether the pattern occurs at or after start, not where. With a text of 5 and a pattern
// of 2 the last position tried is 3. A negative start becomes a huge position, so the loop never
// runs and the answer is 0. An empty pattern is found at any start up to the length.
u8 Search(String& text, String& pattern, s32 start)
{
    const u32 n = LengthOf(text), m = LengthOf(pattern);
    // Keeps n - m in the loop condition from wrapping when the pattern is the longer one.
    if (m > n) return 0;
    for (u32 p = static_cast<u32>(start); p <= n - m; ++p)
        if (std::equal(pattern.GetText().GetData(), pattern.GetText().GetData() + m, text.GetText().GetData() + p))
            return 1;
    return 0;
}

// "!=" on strings: the negation of the string "==" (keys first, then texts), which without an
// overload of its own ties between the key and the object inequality.
u8 StringInequal(String& a, String& b)
{
    // One object equals itself, so the text need not be compared. Otherwise differing keys settle
    // it, and equal keys still need the texts compared, since two texts can share a key.
    if (&a == &b) return 0;
    return a.GetKey() == b.GetKey() && a.GetText() == b.GetText().GetView() ? 0 : 1;
}

// Decided by the key alone; neither length nor characters are looked at.
u8 CastToUInt8(String& s) { return s.GetKey().value != 5381 ? 1 : 0; }
Key CastToKey32(String& s) { return s.GetKey(); }
s32 ToInt32(String& s) { return ToInt(TextOf(s)); }
float ToFloat32(String& s) { return ToFloat(TextOf(s)); }
String* UInt8ToString(u8 x) { return MakeString(ToWString(static_cast<s32>(x)).GetView()); }
String* Int32ToString(s32 x) { return MakeString(ToWString(x).GetView()); }
String* Float32ToString(float x, s32 decimals) { return MakeString(ToWString(x, static_cast<u32>(decimals)).GetView()); }

// The key's bytes as hex digits, the key itself as the string's key.
String* Key32ToString(Key key)
{
    const Array<char> hex = Data::BytesToHex(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&key.value), 4), false);
    String* s = MakeString(ToWString(hex.GetView()).GetView());
    // Set after construction so that casting the string back to a key gives the original key, not
    // one derived from the hex digits.
    s->key = key;
    return s;
}

String* JoinStrings(const ExternalFunction&, Context& context, ArrayViewOfType<String* const> parts)
{
    // Summed in 64 bits so that the total cannot wrap before it meets the limit, which in turn
    // makes the narrowing for Reserve lossless.
    u64 total = 0;
    for (String* part : parts)
        total += LengthOf(*part);
    // A script that doubles a string without end must end its own run, not the program.
    if (total > kMaxTextLength)
    {
        context.Abort("string too long");
        return &GetEmptyString();
    }
    Array<wchar_t> text;
    text.Reserve(static_cast<u32>(total));
    for (String* part : parts)
        text.Push(TextOf(*part));
    return MakeString(text.GetView());
}

constexpr u8 kNoUserBytes[4] = {0, 0, 0, 0};
const ArrayViewOfType<const u8> kBinderBytes(kNoUserBytes, 4);

template <auto Fn> void General(Bindings& b, const char* name) { BindGeneral<Fn>(b, MakeView(name), kGlobal, kBinderBytes); }

// A general native whose result or arguments are template instances, described by hand.
template <auto Fn>
void GeneralWith(Bindings& b, const char* name, Type* result, std::initializer_list<Type*> arguments)
{
    // The descriptors follow the order of the list, which must match the parameters of Fn after
    // the function and the context.
    Array<Argument> descriptors;
    for (Type* type : arguments)
        descriptors.Push(ByValue(type));
    b.RegisterFunction(false, EntryOf(&Binder<Fn>::Call), kGlobal, MakeView(name), ExternalFunction::kFixed,
                       ByValue(result), descriptors.GetView(), {}, kBinderBytes);
}
} // namespace

void StoreMember(Object& tuple, const Type& type, u32 member, Object& value)
{
    u8* at = reinterpret_cast<u8*>(&tuple) + static_cast<u16>(type.members[member].variable.GetOffset());
    Object* old = Load<Object*>(at);
    // The new value is retained before the old one is released. If both are the same object, the
    // reverse order could free it in between.
    value.RetainAtomic();
    Store<Object*>(at, &value);
    old->ReleaseAtomic();
}

String* MakeString(ArrayViewOfType<const wchar_t> text) { return new (*Strova::Detail::kStandardAllocator) String(text); }

void RegisterPrint(TBindings& environment)
{
    Bindings& b = environment;
    General<&PrintString>(b, "Print");
    General<&PrintUInt8>(b, "Print");
    General<&PrintInt32>(b, "Print");
    General<&PrintFloat32>(b, "Print");
}

// The array and tuple types have to exist before the functions that name them are registered.
// GetSources, Split and Merge share the array type, and Splice returns the tuple.
void RegisterStringFunctions(TBindings& environment)
{
    Bindings& b = environment;
    Type* const string[1] = {b.stringType};
    Type* texts = environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("Array")), ArrayViewOfType<Type* const>(string, 1));
    Type* const pair[2] = {b.stringType, b.stringType};
    Type* halves = environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2("Tuple")), ArrayViewOfType<Type* const>(pair, 2));

    General<&GetSource>(b, "GetSource");
    GeneralWith<&GetSources>(b, "GetSources", texts, {});
    GeneralWith<&Split>(b, "Split", texts, {b.stringType, b.stringType});
    // Merge is described by hand because its first parameter is an array instance, yet it is still
    // bound as a fast native.
    const Argument mergeArguments[2] = {ByValue(texts), ByValue(b.stringType)};
    b.RegisterFunction(true, EntryOf(&FastBinder<&Merge>::Call), kGlobal, "Merge", ExternalFunction::kFixed,
                       ByValue(b.stringType), mergeArguments);
    BindFast<&Left>(b, "Left");
    BindFast<&Mid>(b, "Mid");
    BindFast<&Right>(b, "Right");
    GeneralWith<&Splice>(b, "Splice", halves, {b.stringType, b.int32Type});
    BindFast<&Trim>(b, "Trim");
    BindFast<&Search>(b, "Search");
    BindFast<&StringInequal>(b, "opInequal");
    // Both casts have the same name and the same String parameter, so each also lists its target
    // type, which tells them apart.
    const Argument toUInt8[1] = {ByValue(b.uint8Type)};
    const Argument toKey32[1] = {ByValue(b.key32Type)};
    RegisterBound<u8, TypeList<String&>>(b, true, EntryOf(&FastBinder<&CastToUInt8>::Call), kGlobal, "opCast",
                                         ExternalFunction::kFixed, false, toUInt8);
    RegisterBound<Key, TypeList<String&>>(b, true, EntryOf(&FastBinder<&CastToKey32>::Call), kGlobal, "opCast",
                                          ExternalFunction::kFixed, false, toKey32);
    // The linker folds a constant string passed to this conversion into its key.
    SetStringToKey32Entry(reinterpret_cast<FastEntry>(&FastBinder<&CastToKey32>::Call));
    BindFast<&ToInt32>(b, "ToInt32");
    BindFast<&ToFloat32>(b, "ToFloat32");
    BindFast<&UInt8ToString>(b, "ToString");
    BindFast<&Int32ToString>(b, "ToString");
    BindFast<&Key32ToString>(b, "ToString");
    BindFast<&Float32ToString>(b, "ToString");
    // One descriptor stands for the repeated String parameter; the native receives the arguments
    // as a view of any length.
    const Argument joinArguments[1] = {ByValue(b.stringType)};
    b.RegisterFunction(false, EntryOf(&BinderVaradic<&JoinStrings, String>::Call), kGlobal, "Join",
                       ExternalFunction::kVariadic, ByValue(b.stringType), joinArguments);
}
} // namespace Strova::VM::Detail
