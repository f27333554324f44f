/*
 * Implements a file-backed archive of named partitions and a reader for keyed byte records, and
 * hands both to the module network as its legacy services. The archive parses the whole file into
 * memory when it is opened and answers lookups from there. Each accepted change rewrites the
 * complete file, so memory and disk move together, and the status reports the latest parse or
 * save.
 */
#include "legacy_fakes.h"

#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "zove/legacy.h"

#include <cstring>

namespace Testing
{
namespace
{
using Strova::u32;
using Strova::u8;
using WView = Strova::ArrayViewOfType<const wchar_t>;

class FakeMonolith final : public Zove::Detail::LegacyMonolith
{
public:
    FakeMonolith(WView path, bool writable) : m_path(path), m_writable(writable)
    {
        Strova::Array<u8> bytes = Strova::File::Open(path);
        // The size test comes first so that memcmp does not read past the end of a file shorter
        // than the tag.
        const bool archive = bytes.GetSize() >= 8 && std::memcmp(bytes.GetData(), Zove::Detail::kMonolithTag, 8) == 0;
        m_status = archive && Parse(bytes);
        // A writable open saves at once, so a file without the tag becomes an empty archive. The
        // status then reflects the save instead of the parse.
        if (writable) m_status = Write();
    }

    bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream, Strova::u64&) const override
    {
        const Strova::s32 index = Search(path.GetView());
        if (index < 0) return false;
        stream = Strova::File::ReadMemory(*m_parts[static_cast<u32>(index)].bytes);
        return true;
    }
    bool Status() const override { return m_status; }
    u32 GetNumPartition() const override { return m_parts.GetSize(); }
    Strova::Array<wchar_t> GetPartitionID(u32 index) const override { return m_parts[index].name; }
    // Linear and exact; returns the first match, or -1 when the name is absent, hence the signed
    // result that callers test before indexing.
    Strova::s32 Search(WView name) const override
    {
        for (u32 i = 0; i < m_parts.GetSize(); ++i)
            if (m_parts[i].name.GetView() == name) return static_cast<Strova::s32>(i);
        return -1;
    }
    Strova::File::InStream OpenPartition(WView name) const override
    {
        const Strova::s32 index = Search(name);
        if (index < 0) return {};
        return Strova::File::ReadMemory(*m_parts[static_cast<u32>(index)].bytes);
    }
    // Replacing drops the old partition and appends the new one, so a rewritten partition moves to
    // the last index. The result is also stored as the status.
    bool WritePartition(WView name, Strova::ArrayViewOfType<const u8> bytes, bool flag) override
    {
        if (!m_writable) return false;
        RemoveQuietly(name);
        Part part;
        part.name = name;
        part.flag = flag;
        part.bytes = new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(bytes);
        m_parts.Push(std::move(part));
        return m_status = Write();
    }
    void RemovePartition(WView name) override
    {
        if (!m_writable) return;
        RemoveQuietly(name);
        m_status = Write();
    }

private:
    struct Part
    {
        Strova::Array<wchar_t> name;
        bool flag = false;
        Strova::Reference<Strova::File::ByteArray, false> bytes;
    };

    // Changes memory only, which lets WritePartition replace a partition with a single save.
    void RemoveQuietly(WView name)
    {
        const Strova::s32 index = Search(name);
        if (index >= 0) m_parts.Remove(static_cast<u32>(index));
    }

    bool Parse(const Strova::Array<u8>& bytes)
    {
        Strova::Data::Decoder decoder(bytes.GetView());
        decoder.Skip(8);
        const u32 count = decoder.Read<u32>();
        // The smallest record is 7 bytes: 2 for the name length, 1 for the flag and 4 for the
        // size. A count the remaining bytes cannot hold is refused before the loop starts.
        if (!decoder.CanHold(count, 7)) return false;
        for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
        {
            Part part;
            const u32 length = decoder.Read<Strova::u16>();
            for (u32 k = 0; k < length; ++k)
                part.name.Push(static_cast<wchar_t>(decoder.Read<Strova::u16>()));
            part.flag = decoder.Read<u8>() != 0;
            const u32 size = decoder.Read<u32>();
            const u8* data = decoder.Take(size);
            // If Take returns null, the part gets an empty view over a valid pointer; the
            // decoder's failure state then makes Parse return false.
            part.bytes = new (*Strova::Detail::kStandardAllocator)
                Strova::File::ByteArray(Strova::ArrayViewOfType<const u8>(data ? data : bytes.GetData(), data ? size : 0));
            m_parts.Push(std::move(part));
        }
        return !decoder.HasFailed();
    }

    // Field widths and order must match the reads in Parse. A partition named "ab" with 3 bytes of
    // data takes 2 + 4 + 1 + 4 + 3 = 14 bytes, after 12 bytes of tag and count.
    bool Write() const
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        encoder.Append(Zove::Detail::kMonolithTag, 8);
        encoder.Append(m_parts.GetSize());
        for (const Part& part : m_parts)
        {
            encoder.Append(static_cast<Strova::u16>(part.name.GetSize()));
            for (wchar_t c : part.name)
                encoder.Append(static_cast<Strova::u16>(c));
            encoder.Append(u8(part.flag ? 1 : 0));
            const Strova::Array<u8>& data = part.bytes->GetValue();
            encoder.Append(data.GetSize());
            encoder.Append(data.GetData(), data.GetSize());
        }
        return Strova::File::Save(m_path.GetView(), bytes.GetView());
    }

    Strova::Array<wchar_t> m_path;
    bool m_writable;
    bool m_status = false;
    Strova::Array<Part> m_parts;
};

// Always returns an object; a failed open shows in Status.
Strova::Reference<Zove::Detail::LegacyMonolith, false> OpenFake(WView path, bool writable)
{
    return Strova::Reference<Zove::Detail::LegacyMonolith, false>(new (*Strova::Detail::kStandardAllocator)
                                                                      FakeMonolith(path, writable));
}

// Replaces the set's contents with records of key, optional 4 skipped bytes, size and data. With
// skipFour, a 5-byte value takes 4 + 4 + 4 + 5 = 17 bytes.
void ImportRegistry(Strova::File::PropertySet& set, Strova::Data::Decoder& decoder, bool skipFour)
{
    set.Reset();
    const u32 count = decoder.Read<Strova::u16>();
    if (decoder.CanHold(count, skipFour ? 12 : 8))
    {
        for (u32 i = 0; i < count && !decoder.HasFailed(); ++i)
        {
            const u32 key = decoder.Read<u32>();
            if (skipFour) decoder.Skip(4);
            const u32 size = decoder.Read<u32>();
            const u8* data = decoder.Take(size);
            // A record cut short ends the import, but the records stored before it stay.
            if (!data) break;
            auto* bytes = new (*Strova::Detail::kStandardAllocator)
                Strova::File::ByteArray(Strova::ArrayViewOfType<const u8>(data, size));
            set.OnStoreObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(key)),
                              Strova::Reference<Strova::Object>(bytes));
        }
    }
    // Runs on every path, since the set was reset even if no record could be read.
    set.GetSignal().Notify(2u);
}
} // namespace

void InstallLegacyFakes() { Zove::Detail::InstallLegacyServices({&OpenFake, &ImportRegistry}); }
} // namespace Testing
