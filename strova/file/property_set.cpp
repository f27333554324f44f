/*
 * Writes an object's nested property objects and byte arrays as one binary block and reads them
 * back, and gives PropertySet its copying, resetting and change signals over the format it is
 * bound to. Encoding walks the sorted entries depth first, sub-objects before byte arrays.
 * Decoding a current block fills a staging object and moves the values over once the block has
 * proved sound, so a bad block leaves the format's target as it was. PropertySet resets itself
 * before it decodes, with its signal muted, then sends one notification for the whole change.
 */
#include "strova/file/property_set.h"

#include "strova/core/tuple.h"
#include "strova/file/log.h"
#include "strova/file/null_object.h"
#include "strova/file/stream.h"
#include "strova/system/null_object.h"

namespace Strova::File
{
namespace
{
// Opens each current block, nested ones included, and is checked at every level; the legacy marker
// is accepted at the top only.
constexpr u32 kSchema = 730859756u;
constexpr u32 kLegacyMarker = 0x1EE4737Fu;
// Deeper nesting is refused both ways: a crafted block must not exhaust the stack, and a
// property object that contains itself must not encode forever.
constexpr u32 kMaxDepth = 64;
// Counts are stored as u16, so a larger section is refused instead of being written with a
// truncated count.
constexpr u32 kMaxCount = 0xFFFFu;
// The least a nested entry takes: its key and an empty block.
constexpr u32 kSmallestSubObject = 4 + 8;

u32 SubObjectType() { return Data::Detail::TypeIndexOf<Data::Dynamic>(); }
u32 ByteArrayType() { return ByteArray::GetTypeIndex(); }

Address Of(u32 type, u32 key) { return Address(type, Key(key)); }

// Handed out unowned: callers put it in a Reference at once, so an early return does not leak it.
Data::Dynamic& NewObject() { return *new (*Strova::Detail::kStandardAllocator) Data::Dynamic(); }

struct Section
{
    u32 begin;
    u32 end;
};

// Entries are sorted by address, so the values of one type lie together in key order.
Section SectionOf(const Data::Dynamic::Entries& entries, u32 type)
{
    // Key 0 is the lowest key, so this lands on the type's first entry; with none, begin equals
    // end.
    const u32 begin = entries.LowerBound(Address(type, Key(0u)));
    u32 end = begin;
    while (end < entries.GetSize() && entries.GetKey(end).GetTypeIndex() == type)
        ++end;
    return {begin, end};
}

// Layout: schema key, u16 sub-object count, key and nested block for each, u16 array count, then
// key, u32 length and bytes for each. An object with neither takes 4 + 2 + 2 = 8 bytes. On false,
// part of the block may already be in the encoder; OnStream cuts it off.
bool EncodeBlock(Data::Encoder& encoder, const Data::Dynamic& source, u32 depth)
{
    // The root is depth 0, so 64 levels below it are still written. DecodeBody refuses a child of
    // a block at depth 64, which is the same limit.
    if (depth > kMaxDepth) return false;
    const Data::Dynamic::Entries& entries = source.GetEntries();
    const Section subs = SectionOf(entries, SubObjectType());
    const Section arrays = SectionOf(entries, ByteArrayType());
    if (subs.end - subs.begin > kMaxCount || arrays.end - arrays.begin > kMaxCount) return false;
    encoder.Append(kSchema);
    encoder.Append(static_cast<u16>(subs.end - subs.begin));
    for (u32 i = subs.begin; i < subs.end; ++i)
    {
        encoder.Append(entries.GetKey(i).GetKey().value);
        Object* object = entries.GetValue(i).GetObject();
        // Anything but a property object under that type writes as an empty one.
        static const Data::Dynamic empty;
        const Data::Dynamic& sub = object->Is<Data::Dynamic>() ? *static_cast<Data::Dynamic*>(object) : empty;
        if (!EncodeBlock(encoder, sub, depth + 1)) return false;
    }
    encoder.Append(static_cast<u16>(arrays.end - arrays.begin));
    for (u32 i = arrays.begin; i < arrays.end; ++i)
    {
        encoder.Append(entries.GetKey(i).GetKey().value);
        Object* object = entries.GetValue(i).GetObject();
        ArrayViewOfType<const u8> bytes;
        // A value of another class still gets its key and a zero length, because the count already
        // written promises an entry.
        if (object->Is<ByteArray>()) bytes = static_cast<ByteArray*>(object)->GetValue().GetView();
        encoder.Append(bytes.size);
        encoder.Append(bytes.data, bytes.size);
    }
    return true;
}

// Length zero gives an empty array, not a null one. Null means the bytes ran short, so DecodeBody
// checks the decoder before it stores the result.
Reference<Object> ReadBytes(Data::Decoder& decoder)
{
    u32 length = decoder.Read<u32>();
    const u8* bytes = decoder.Take(length);
    if (!bytes && length) return Reference<Object>();
    auto* array = new (*Strova::Detail::kStandardAllocator) ByteArray();
    if (length) array->GetValue() = ArrayViewOfType<const u8>(bytes, length);
    return Reference<Object>(array);
}

// Reads the body of a current block (after its schema key) into a new object that nobody
// else sees until the whole block has proved sound.
bool DecodeBody(Data::Decoder& decoder, Data::Dynamic& into, u32 depth)
{
    u32 subCount = decoder.Read<u16>();
    // Refuses an impossible count before any object is made: 1000 sub-objects need at least 1000 *
    // 12 = 12000 bytes.
    if (!decoder.CanHold(subCount, kSmallestSubObject)) return false;
    for (u32 i = 0; i < subCount; ++i)
    {
        u32 key = decoder.Read<u32>();
        if (depth >= kMaxDepth || decoder.Read<u32>() != kSchema || decoder.HasFailed()) return false;
        // Nested objects come back as plain Data::Dynamic, whatever class they had when written.
        Reference<Object> sub(&NewObject());
        if (!DecodeBody(decoder, *static_cast<Data::Dynamic*>(sub.GetObject()), depth + 1)) return false;
        into.OnStoreObject(Of(SubObjectType(), key), std::move(sub));
    }
    u32 arrayCount = decoder.Read<u16>();
    if (!decoder.CanHold(arrayCount, 8)) return false;
    for (u32 i = 0; i < arrayCount; ++i)
    {
        u32 key = decoder.Read<u32>();
        Reference<Object> array = ReadBytes(decoder);
        if (decoder.HasFailed()) return false;
        into.OnStoreObject(Of(ByteArrayType(), key), std::move(array));
    }
    return !decoder.HasFailed();
}

// Moves one type's values from the staging object into the target, replacing the target's.
void Replace(Data::Dynamic& target, const Data::Dynamic& staging, u32 type)
{
    // Removal comes first, so a type absent from the block ends up empty in the target.
    target.RemoveAll(type);
    const Data::Dynamic::Entries& entries = staging.GetEntries();
    const Section section = SectionOf(entries, type);
    for (u32 i = section.begin; i < section.end; ++i)
    {
        Reference<Object> value(entries.GetValue(i));
        target.OnStoreObject(entries.GetKey(i), std::move(value));
    }
}

// All entries are read before the first is stored, so a short block returns false with the target
// untouched. The collected views point into the decoder's input, which must stay alive until the
// second loop ends.
bool DecodeLegacy(Data::Decoder& decoder, Data::Dynamic& target)
{
    Debug::Detail::Print(log, Debug::kLogWarning, "LEGACY DECODING #V2");
    decoder.Skip(4);
    u16 version = decoder.Read<u16>();
    u16 flags = decoder.Read<u16>();
    decoder.Skip(4);
    // Version 0 has two more header bytes than version 1; higher versions are refused.
    if (version == 0)
        decoder.Skip(2);
    else if (version != 1)
        return false;
    u32 count = decoder.Read<u16>();
    // Flag value 2 means four bytes to skip after each key. With it 3 entries need at least 3 * 12
    // = 36 bytes, without it 24.
    const u32 extra = (flags & 2) ? 4u : 0u;
    if (decoder.HasFailed() || !decoder.CanHold(count, 8 + extra)) return false;
    Array<Tuple<u32, ArrayViewOfType<const u8>>> read;
    for (u32 i = 0; i < count; ++i)
    {
        u32 key = decoder.Read<u32>();
        decoder.Skip(extra);
        u32 length = decoder.Read<u32>();
        const u8* bytes = decoder.Take(length);
        if (decoder.HasFailed()) return false;
        read.Push(Tuple<u32, ArrayViewOfType<const u8>>(key, ArrayViewOfType<const u8>(bytes, length)));
    }
    // The older form adds to the target: nothing else is removed.
    for (const auto& entry : read)
    {
        Address address = Of(ByteArrayType(), Get<0>(entry));
        Object* found = nullptr;
        target.OnQueryObject(address, found);
        // An array already under the key is refilled in place, so other holders of that object see
        // the new bytes.
        Reference<Object> array(found && found->Is<ByteArray>() ? found : nullptr);
        if (array.IsNull()) array = new (*Strova::Detail::kStandardAllocator) ByteArray();
        static_cast<ByteArray*>(array.GetObject())->GetValue() = Get<1>(entry);
        target.OnStoreObject(address, std::move(array));
    }
    return true;
}

class BinaryPropertySetFormat final : public StreamableFormat
{
public:
    bool SupportsType(u32 typeIndex) const override
    {
        return typeIndex == SubObjectType() || typeIndex == ByteArrayType();
    }

    void OnReset(Data::Dynamic& target) const override
    {
        target.RemoveAll(SubObjectType());
        target.RemoveAll(ByteArrayType());
    }

    bool OnUnpack(ArrayViewOfType<const u8> bytes, Data::Dynamic& target, const ErrorHandler&) const override
    {
        Data::Decoder decoder(bytes);
        return OnStream(decoder, target);
    }

    bool OnPack(const Data::Dynamic& source, Array<u8>& bytes) const override
    {
        bytes.SetSize(0);
        Data::Encoder encoder(bytes);
        return OnStream(encoder, source);
    }

    bool OnStream(Data::Encoder& encoder, const Data::Dynamic& source) const override
    {
        // The encoder may already hold an enclosing record, so a failure cuts back to this size
        // and not to zero.
        const u32 start = encoder.GetSize();
        if (EncodeBlock(encoder, source, 0)) return true;
        // Nothing of a block that cannot be written stays behind.
        encoder.GetOutput().SetSize(start);
        return false;
    }

    bool OnStream(Data::Decoder& decoder, Data::Dynamic& target) const override
    {
        if (decoder.GetRemaining() < 5)
        {
            decoder.Fail();
            return false;
        }
        u32 marker = decoder.Read<u32>();
        bool ok = false;
        if (marker == kSchema)
        {
            Reference<Object> staging(&NewObject());
            Data::Dynamic& values = *static_cast<Data::Dynamic*>(staging.GetObject());
            ok = DecodeBody(decoder, values, 0);
            if (ok)
            {
                // A current block replaces both types, even where it holds no values; a legacy one
                // merges into the target.
                Replace(target, values, SubObjectType());
                Replace(target, values, ByteArrayType());
            }
        }
        else if (marker == kLegacyMarker)
        {
            ok = DecodeLegacy(decoder, target);
        }
        // Marks the failure in the decoder too, for callers such as PropertySet::Decode that do
        // not use the result.
        if (!ok) decoder.Fail();
        return ok;
    }
};
const BinaryPropertySetFormat g_binary;

// Mutes the set's signal for a scope, also when an exception passes.
class Muted
{
public:
    explicit Muted(Signal<u32>& signal) : m_signal(signal) { m_signal.Mute(true); }
    ~Muted() { m_signal.Mute(false); }
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

private:
    Signal<u32>& m_signal;
};
} // namespace

const StreamableFormat* const ibinary = &g_binary;

const ObjectClass PropertySet::kObjectType(&Data::Dynamic::kObjectType, &RunTimeTypeIndex<PropertySet>::value,
                                           "File::PropertySet", Key("File::PropertySet"));

PropertySet::PropertySet(const StreamableFormat& format, Strova::Detail::Allocator& allocator)
    : Data::Dynamic(allocator), m_format(&format)
{
    m_class = &kObjectType;
}

PropertySet::PropertySet(const PropertySet& other, Strova::Detail::Allocator& allocator)
    : Data::Dynamic(other, allocator), m_format(other.m_format)
{
    m_class = &kObjectType;
    // Must precede OnPack: listeners store their late state into the other set now. The values
    // then pass through the format's bytes.
    other.Notify(kEncoding);
    Array<u8> bytes;
    other.m_format->OnPack(other, bytes);
    Refill(bytes.GetView());
    Notify(kRestored);
}

PropertySet::PropertySet(PropertySet&& other) noexcept
    : Data::Dynamic(std::move(other)), m_format(other.m_format)
{
    m_class = &kObjectType;
}

// The set keeps its own format: the other's format packs the bytes and this one unpacks them, so
// both must agree on the form.
PropertySet& PropertySet::operator=(const PropertySet& other)
{
    if (this == &other) return *this;
    other.Notify(kEncoding);
    Array<u8> bytes;
    other.m_format->OnPack(other, bytes);
    Refill(bytes.GetView());
    Notify(kRestored);
    return *this;
}

PropertySet::~PropertySet() = default;

// The reset is needed because unpacking may merely add values, as the legacy form does. Muting
// stops the stores, which pass through OnStoreObject, from sending kChanged one by one.
void PropertySet::Refill(Array<u8>::View bytes)
{
    Muted muted(m_signal);
    m_format->OnReset(*this);
    m_format->OnUnpack(bytes, *this, ErrorHandler());
}

void PropertySet::Reset()
{
    {
        Muted muted(m_signal);
        m_format->OnReset(*this);
    }
    // Sent after the scope has ended, since the signal is still muted inside it.
    Notify(kReset);
}

// With the binary format a bad block leaves the set reset and the decoder failed; kRestored is
// sent either way.
void PropertySet::Decode(Data::Decoder& decoder)
{
    {
        Muted muted(m_signal);
        m_format->OnReset(*this);
        m_format->OnStream(decoder, *this);
    }
    Notify(kRestored);
}

void PropertySet::Encode(Data::Encoder& encoder) const
{
    // The signal is not muted here, so a listener that stores a value of the format's types now
    // also causes kChanged.
    Notify(kEncoding);
    if (m_format->OnStream(encoder, *this)) return;
    // The enclosing record must stay readable: what follows the set is read after one block.
    static const Data::Dynamic empty;
    m_format->OnStream(encoder, empty);
}

void PropertySet::OnRemoveObject(Address address)
{
    // The base acts first, so listeners find the value already gone. The signal goes out whether
    // or not the address held one; types the format does not support change silently.
    Data::Dynamic::OnRemoveObject(address);
    if (m_format->SupportsType(address.GetTypeIndex())) Notify(kChanged);
}

void PropertySet::OnStoreObject(Address address, Reference<Object>&& object)
{
    Data::Dynamic::OnStoreObject(address, std::move(object));
    if (m_format->SupportsType(address.GetTypeIndex())) Notify(kChanged);
}

namespace
{
STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<PropertySet, PropertySet> g_nullPropertySet;
}
} // namespace Strova::File
