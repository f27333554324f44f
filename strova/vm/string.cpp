/*
 * Holds the script's text and its integer loop counter, and turns text into bytes and back.
 * SetText renews the comparison key along with the characters, so the decoder goes through it too.
 * One static empty string also answers for input too short to decode. A loop over an integer
 * begins by swapping the count on the stack for a pointer to a new, retained iterator.
 */
#include "strova/vm/string.h"

#include "strova/core/allocator.h"
#include "strova/core/object_of.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

#include <cstring>
#include <new>

namespace Strova::VM
{
const ObjectClass String::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<String>::value, "VM::String",
                                      Key("VM::String"));

String::String() { m_class = &kObjectType; }

String::String(ArrayViewOfType<const wchar_t> characters) : String() { SetText(characters); }

void String::SetText(ArrayViewOfType<const wchar_t> characters)
{
    text = characters;
    key = Key(Djb2(std::wstring_view(characters.data, characters.size)));
}

String& GetEmptyString()
{
    // Built on first use so that registries made by static initialisers find it too, and never
    // destroyed, so that registries released by later static destructors still find it.
    static String* const empty = []
    {
        alignas(String) static unsigned char storage[sizeof(String)];
        String* shared = ::new (storage) String();
        // Set inside the one-time initialiser, so the null instance and the returned reference are
        // one object from the first call on.
        Strova::Detail::NullInstance<String>::instance = shared;
        return shared;
    }();
    return *empty;
}

const Array<wchar_t>* CastString(const Object& object)
{
    return object.IsKindOf(String::kObjectType) ? &static_cast<const String&>(object).text : nullptr;
}

u8* CastBool(Object& object)
{
    return object.IsKindOf(ObjectOf<u8>::kObjectType) ? &static_cast<ObjectOf<u8>&>(object).GetValue() : nullptr;
}

namespace Detail
{
const ObjectClass Int32Iterator::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Int32Iterator>::value,
                                             "Int32Iterator", Key("Int32Iterator"));

// A negative count becomes 0, so the first Next already finds position >= limit and ends the loop.
Int32Iterator::Int32Iterator(s32 count) : limit(count > 0 ? count : 0) { m_class = &kObjectType; }

Object* Ctr<String, true>::Create(Context*, const Type&) { return new (*Strova::Detail::kStandardAllocator) String(); }

Object* Ctr<Int32Iterator, true>::Create(Context*, const Type&)
{
    return new (*Strova::Detail::kStandardAllocator) Int32Iterator(0);
}

namespace
{
constexpr u32 kMaxUnits = 0xFFFF;

bool IsHighSurrogate(u32 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(u32 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The 16-bit units of the text, at most kMaxUnits of them.
Array<u16> ToUnits(const Array<wchar_t>& text)
{
    Array<u16> units;
    for (wchar_t c : text)
    {
        u32 code = static_cast<u32>(c);
        if (code >= 0x10000 && code <= 0x10FFFF)
        {
            // U+1F600 leaves 0xF600 here: its upper ten bits 0x3D give 0xD83D, its lower ten bits
            // 0x200 give 0xDE00.
            code -= 0x10000;
            units.Push(static_cast<u16>(0xD800 + (code >> 10)));
            units.Push(static_cast<u16>(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            units.Push(static_cast<u16>(code));
        }
        if (units.GetSize() >= kMaxUnits) break;
    }
    // A pair pushed at 65534 units ends at 65536, one too many for the u16 count, so the last unit
    // is cut off.
    if (units.GetSize() > kMaxUnits) units.Remove(kMaxUnits, units.GetSize() - kMaxUnits);
    return units;
}
} // namespace

void StringSerializer::Encode(const Type&, const Object& object, Data::Encoder& encoder)
{
    const Array<u16> units = ToUnits(static_cast<const String&>(object).text);
    const u32 count = units.GetSize();
    encoder.Append(static_cast<u16>(count));
    u8* out = encoder.Extend(count * 2);
    for (u32 i = 0; i < count; ++i)
    {
        out[2 * i] = static_cast<u8>(units[i]);
        out[2 * i + 1] = static_cast<u8>(units[i] >> 8);
    }
}

Object* StringSerializer::Decode(Context*, const Type&, Object&, Data::Decoder& decoder)
{
    const u32 remaining = decoder.GetRemaining();
    if (remaining < 3) return &GetEmptyString();
    const u8* in = decoder.GetCursor();
    const u32 count = static_cast<u32>(in[0] | (in[1] << 8));
    // Checked before the first Take, so a short input leaves the cursor where it was. A count of
    // 65535 needs 131072 bytes.
    if (remaining < 2 + 2 * count) return &GetEmptyString();
    decoder.Take(2);
    const u8* bytes = decoder.Take(count * 2);

    String* string = new (*Strova::Detail::kStandardAllocator) String();
    Array<wchar_t> text;
    text.Reserve(count);
    for (u32 i = 0; i < count; ++i)
    {
        u32 unit = static_cast<u32>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        if (IsHighSurrogate(unit) && i + 1 < count)
        {
            u32 next = static_cast<u32>(bytes[2 * i + 2] | (bytes[2 * i + 3] << 8));
            if (IsLowSurrogate(next))
            {
                // 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
                // without its partner is kept as it is.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        text.Push(static_cast<wchar_t>(unit));
    }
    string->SetText(text.GetView());
    return string;
}

void OpBeginInt32(Array<u8>& stack)
{
    // With 12 bytes on the stack the count lies at 8, and the pointer written over it ends at 16.
    const u32 top = stack.GetSize() - 4;
    s32 count;
    std::memcpy(&count, stack.GetData() + top, 4);
    Int32Iterator* iterator = new (*Strova::Detail::kStandardAllocator) Int32Iterator(count);
    // The stack holds only the pointer's bytes, so the reference it owns is counted by hand here.
    iterator->RetainPlain();
    stack.SetSizeForOverwrite(top + 8);
    std::memcpy(stack.GetData() + top, &iterator, 8);
}
} // namespace Detail
} // namespace Strova::VM
