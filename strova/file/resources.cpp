#include "strova/file/resources.h"

#include "strova/data/compression.h"
#include "strova/data/scrambler.h"

#include <dlfcn.h>
#include <cstring>

namespace Strova::Resources
{
namespace
{
using List = Strova::Detail::StaticItem<Item>;

Array<u8> Copy(const Item& item) { return Array<u8>(ArrayViewOfType<const u8>(item.data, item.size)); }

Array<u8> Unscramble(const Item& item)
{
    Array<u8> bytes = Copy(item);
    Data::EncryptDecrypt32(item.scrambleKey, bytes.GetRegion());
    return bytes;
}

template <bool kCompressed, bool kScrambled> Array<u8> Unpack(const Item& item)
{
    if constexpr (kScrambled)
    {
        Array<u8> bytes = Unscramble(item);
        if constexpr (kCompressed) return Data::Decompress(*Data::kLZO, bytes.GetView());
        return bytes;
    }
    else if constexpr (kCompressed)
    {
        return Data::Decompress(*Data::kLZO, ArrayViewOfType<const u8>(item.data, item.size));
    }
    return Copy(item);
}

using UnpackFn = Array<u8> (*)(const Item&);
const UnpackFn kUnpackFns[4] = {Unpack<false, false>, Unpack<true, false>, Unpack<false, true>,
                                Unpack<true, true>};

u32 FormOf(const Item& item)
{
    return (item.unpackedSize != 0 ? 1u : 0u) + (item.scrambleKey != 0 ? 2u : 0u);
}

// The unpacked bytes of one item, read through a memory reader; it lives as long as the
// stream that reads it.
class ResourceDecoder final : public System::File
{
public:
    explicit ResourceDecoder(const Item& item) : m_bytes(Extract(item))
    {
        m_reader = Strova::File::ReadMemory(m_bytes.GetView()).file;
    }

    bool Status() const override { return m_reader->Status(); }
    bool IsWritable() const override { return false; }
    u64 GetSize() override { return m_reader->GetSize(); }
    void SetPosition(u64 position) override { m_reader->SetPosition(position); }
    u64 GetPosition() override { return m_reader->GetPosition(); }
    u32 Read(void* destination, u32 count) override { return m_reader->Read(destination, count); }
    bool Write(const void*, u32) override { return false; }
    void Sync() override {}
    void Truncate() override {}

private:
    Array<u8> m_bytes;
    Reference<System::File> m_reader;
};

void OpenStored(const Item& item, File::InStream& stream)
{
    stream = File::ReadMemory(ArrayViewOfType<const u8>(item.data, item.size));
}

void OpenDecoded(const Item& item, File::InStream& stream)
{
    Reference<System::File> decoder(new (*Strova::Detail::kStandardAllocator) ResourceDecoder(item));
    u64 left = decoder->GetSize() - decoder->GetPosition();
    stream = File::InStream(std::move(decoder), left);
}

using OpenFn = void (*)(const Item&, File::InStream&);
const OpenFn kOpenFns[4] = {OpenStored, OpenDecoded, OpenDecoded, OpenDecoded};
} // namespace

Item::Item(Key k, const void* bytes, u32 n, u32 unpacked, u32 scramble)
    : key(k), data(static_cast<const u8*>(bytes)), size(n), unpackedSize(unpacked), scrambleKey(scramble)
{
    // A name given twice is found in the first item of the program, or of the library higher
    // up. A static program makes its items in that order; shared libraries make theirs from
    // the bottom up, so each binary's items go before those of the binaries made earlier.
    static const void* s_binary = nullptr;
    Dl_info info{};
    const void* binary = dladdr(bytes, &info) ? info.dli_fbase : nullptr;
    if (!List::st_previous || binary != s_binary)
    {
        next = List::st_first;
        List::st_first = this;
    }
    else
    {
        next = List::st_previous->next;
        List::st_previous->next = this;
    }
    List::st_previous = this;
    s_binary = binary;
}

const Item* Item::Retrieve(Key k)
{
    if (k == Key()) return nullptr;
    for (const Item* item = List::st_first; item; item = item->next)
        if (item->key == k) return item;
    return nullptr;
}

Array<u8> Extract(const Item& item) { return kUnpackFns[FormOf(item)](item); }

namespace Detail
{
void Open(const Item& item, File::InStream& stream) { kOpenFns[FormOf(item)](item, stream); }
} // namespace Detail
} // namespace Strova::Resources
