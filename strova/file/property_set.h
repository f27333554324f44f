#pragma once
#include "strova/core/allocator.h"
#include "strova/core/signal.h"
#include "strova/data/decoder.h"
#include "strova/data/dynamic.h"
#include "strova/data/encoder.h"
#include "strova/file/format.h"

namespace Strova::File
{
// The binary property-set form: sub-objects and byte arrays under 32-bit keys, nested.
extern const StreamableFormat* const ibinary;

// A property object bound to a format, telling its listeners when it changes, is reset,
// is restored or is about to be saved.
class PropertySet : public Data::Dynamic
{
public:
    static const ObjectClass kObjectType;

    enum RegistryNotification : u32
    {
        kChanged = 0,  // a value of the format's types was stored or removed
        kReset = 1,    // back to the format's defaults
        kRestored = 2, // filled from a decoder, a copy or an assignment
        kEncoding = 3, // about to be encoded: listeners store their state now
    };
    using Listener = SignalListener<u32>;

    explicit PropertySet(const StreamableFormat& format = *ibinary,
                         Strova::Detail::Allocator& allocator = *Strova::Detail::kStandardAllocator);
    PropertySet(const PropertySet& other, Strova::Detail::Allocator& allocator);
    PropertySet(const PropertySet& other) : PropertySet(other, *Strova::Detail::kStandardAllocator) {}
    // Takes the values and the format; listeners stay with the other set.
    PropertySet(PropertySet&& other) noexcept;
    PropertySet& operator=(const PropertySet& other);
    ~PropertySet() override;

    void Reset();
    // The set's content as the decoder's block holds it; listeners hear of it once.
    void Decode(Data::Decoder& decoder);
    // A set the format cannot write (it holds itself, or too many values) is written as an
    // empty one.
    void Encode(Data::Encoder& encoder) const;

    void OnRemoveObject(Address address) override;
    void OnStoreObject(Address address, Reference<Object>&& object) override;

    Signal<u32>& GetSignal() { return m_signal; }
    const StreamableFormat& GetFormat() const { return *m_format; }

private:
    // Reset and decode through the format without telling anybody of each value.
    void Refill(Array<u8>::View bytes);
    void Notify(u32 code) const { m_signal.Notify(code); }

    mutable Signal<u32> m_signal;
    const StreamableFormat* m_format;
};
} // namespace Strova::File
