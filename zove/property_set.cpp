/*
 * Keeps a module's 32-bit keyed values in a file property set and carries them in and out of the
 * module's chunk. SetWord opens an undo record around StoreWord, while loading an old pair list
 * calls StoreWord directly. OnDecode chooses between the current encoding and two older ones, by
 * the version and then by the shape of the bytes.
 */
#include "zove/property_set.h"

#include "strova/file/stream.h"
#include "zove/legacy.h"
#include "zove/transaction.h"

#include <cstring>

namespace Zove
{
const Strova::ObjectClass PropertySet::kObjectType(&Component::kObjectType, &Strova::RunTimeTypeIndex<PropertySet>::value,
                                                   "PropertySet", Strova::Key("PropertySet"));

namespace
{
Strova::Address WordAddress(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }
} // namespace

PropertySet::PropertySet(Core::Access& access, Strova::Key key)
    : Component(access, key, kPersistent), m_access(&access)
{
    m_class = &kObjectType;
}

void PropertySet::OnReset() { m_set.Reset(); }

Strova::u16 PropertySet::OnEncode(Strova::Data::Encoder& encoder) const
{
    m_set.Encode(encoder);
    return kVersion;
}

void PropertySet::OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool)
{
    if (version == kVersion)
    {
        m_set.Decode(body);
        return;
    }
    const Strova::u32 size = body.GetRemaining();
    Strova::u16 second = 0;
    // The bytes are only peeked at, so the chosen importer still starts at the first one. A body
    // under four bytes leaves second at 0.
    if (size >= 4) std::memcpy(&second, body.GetCursor() + 2, 2);
    // An empty registry is two bytes; a pair count below 65536 has a zero upper half.
    if (size == 2 || second != 0)
        Detail::GetLegacyServices().importRegistry(m_set, body, false);
    else
        ImportLegacy(body);
}

void PropertySet::ImportLegacy(Strova::Data::Decoder& decoder)
{
    m_set.Reset();
    const Strova::u32 count = decoder.Read<Strova::u32>();
    // A pair takes 8 bytes, so a count that the rest of the body cannot hold is refused before the
    // loop. The set is already empty by then.
    if (!decoder.CanHold(count, 8)) return;
    for (Strova::u32 i = 0; i < count; ++i)
    {
        const Strova::u64 pair = decoder.Read<Strova::u64>();
        // The low half is the key: 0x0000000500000012 stores 5 under key 0x12.
        StoreWord(Strova::Key(static_cast<Strova::u32>(pair)), static_cast<Strova::u32>(pair >> 32));
    }
}

void PropertySet::StoreWord(Strova::Key key, Strova::u32 value)
{
    auto* bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray();
    bytes->GetValue().SetSize(4);
    std::memcpy(bytes->GetValue().GetData(), &value, 4);
    m_set.OnStoreObject(WordAddress(key), Strova::Reference<Strova::Object>(bytes));
}

void PropertySet::SetWord(Strova::Key key, Strova::u32 value)
{
    // Lives to the end of the function, so it brackets the store.
    Record record(*this, Strova::ArrayViewOfType<const wchar_t>(L"Set Property"));
    StoreWord(key, value);
}

Strova::u32 PropertySet::GetIntegral(Strova::Key key, Strova::u32 fallback) const
{
    Strova::Object* found = nullptr;
    m_set.OnQueryObject(WordAddress(key), found);
    if (!found) return fallback;
    const auto& bytes = static_cast<Strova::File::ByteArray*>(found)->GetValue();
    // An entry of another size counts as absent instead of being read in part.
    if (bytes.GetSize() != 4) return fallback;
    Strova::u32 value;
    std::memcpy(&value, bytes.GetData(), 4);
    return value;
}
} // namespace Zove
