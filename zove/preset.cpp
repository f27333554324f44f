/*
 * Reads and writes preset files, and lets a preset be opened and saved again without its module.
 * OpenPreset loads the bytes, unwraps a monolith archive if there is one, and passes them on to be
 * checked, decompressed and sent to the restore routine for their layout version. Each restore
 * routine separates the module's chunk from the metadata behind it and gives the chunk to the
 * iFileFormat. Saving runs the other way: EncodeBody lays out chunk and metadata, and EncodePreset
 * compresses them behind the header. PresetFile is itself an iFileFormat that stores the raw chunk
 * instead of interpreting it.
 */
#include "zove/preset.h"

#include "strova/core/debug.h"
#include "strova/data/compression.h"
#include "strova/file/path.h"
#include "zove/core_network.h"

#include <cstring>

namespace Zove::Detail
{
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
// Also the starting error in ReadPresetBody. ReadPreset recognises it by its text, so a format
// that reports this same message on success has it cleared.
constexpr WView kUnknownFormat(L"Unknown fileformat");
constexpr WView kFileNotFound(L"File not found");
constexpr WView kDamagedMetadata(L"Damaged metadata");

struct LegacyRow
{
    u64 legacy;
    u32 current;
};
// Searched from the top in both directions, so row order matters. Three old keys share 0xC084E45A
// and load as one class, while the way back gives just the first row with that current key.
constexpr LegacyRow kLegacyKeys[26] = {
    {0x321409DACEB463FEull, Strova::Djb2("KeySplit")},
    {0x0D220BE70B88216Eull, Strova::Djb2("EventPlayer")},
    {0x0CD918970B88216Eull, Strova::Djb2("AudioDeck")},
    {0x037799B3820A85A6ull, Strova::Djb2("BandSplit")},
    {0x0DABFEAA23E617F9ull, Strova::Djb2("Mixer")},
    {0x0E5F78ED23E617F9ull, Strova::Djb2("XFade")},
    {0x000000310D4436D2ull, Strova::Djb2("Group")},
    {0x0377AF7435FC06AAull, Strova::Djb2("Saturator")},
    {0xC0246C0A8FB3E6D7ull, Strova::Djb2("StereoWidth")},
    {0x000000017C85AA66ull, Strova::Djb2("Gate")},
    {0x037799D76E99D4B0ull, Strova::Djb2("BeatDelay")},
    {0x42CD8D80F7A885BAull, Strova::Djb2("ScriptProcessor")},
    {LegacyLetters("Chorus"), Strova::Djb2("Chorus")},
    {LegacyLetters("Filter"), Strova::Djb2("Filter")},
    {LegacyLetters("Lofi"), Strova::Djb2("Lofi")},
    {LegacyLetters("SynVerb"), Strova::Djb2("SynVerb")},
    {LegacyLetters("Scope"), Strova::Djb2("Scope")},
    {LegacyLetters("VST"), Strova::Djb2("Plugin")},
    {LegacyLetters("EvntShpr"), 0xDE38586Au},
    {LegacyLetters("EvntMon"), Strova::Djb2("EventMonitor")},
    {(u64(0x0000D0A9u) << 32) | Strova::Djb2("Ferrisk"), Strova::Djb2("Ferrisk")},
    {LegacyLetters("Zirv"), Strova::Djb2("Zirv")},
    {LegacyLetters("OriscaX"), Strova::Djb2("Orisca")},
    {LegacyLetters("Ferrisk"), 0xC084E45Au},
    {LegacyLetters("FerriskX"), 0xC084E45Au},
    {LegacyLetters("quiFvkX"), 0xC084E45Au},
};

// A chunk of the format's own class is decoded directly. Any other goes to OnImportChunk together
// with its key, so the format can decide whether it can convert it.
bool Decode(iFileFormat& format, Strova::Key classKey, u32 version, Strova::Data::Decoder& chunk, bool session,
            WText& error)
{
    if (classKey == format.OnGetClassID()) return format.OnDecodeChunk(version, chunk, session, error);
    return format.OnImportChunk(classKey, version, chunk, session, error);
}

// Reads the chunk size and version and hands the module a decoder over exactly the chunk;
// the body decoder is left after it.
bool DecodeSizedChunk(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                      WText& error)
{
    const u32 size = body.Read<u32>();
    const u32 version = body.Read<u32>();
    const u8* bytes = body.Take(size);
    if (!bytes) return false;
    // The module gets its own decoder, so however much or little it reads, body already stands at
    // the metadata.
    Strova::Data::Decoder chunk(bytes, size);
    return Decode(format, classKey, version, chunk, session, error);
}

// The error is set first, so each bare return false below already carries a reason. A tagged file
// of version 1 or later is never offered to OnImport; untagged or very short files are, and so is
// a version 0 file whose restore fails.
bool ReadPresetBody(iFileFormat& format, Strova::ArrayViewOfType<const u8> bytes, WView path,
                    Strova::File::PropertySet& metadata, WText& error)
{
    error = kUnknownFormat;
    Strova::Data::Decoder file(bytes);
    if (file.GetRemaining() > 8)
    {
        const u8* header = file.Take(8);
        if (std::memcmp(header, kPresetTag, 4) == 0)
        {
            const u8 version = header[4];
            if (version > kPresetVersion) return false;
            // The key is eight bytes before version 2 and four from then on. The compressed data
            // therefore starts at byte 20 (8 + 8 + 4) in version 1 and at byte 16 (8 + 4 + 4) in
            // version 2.
            u64 key = version < 2 ? file.Read<u64>() : file.Read<u32>();
            const u32 compressed = file.Read<u32>();
            // The stored size is only a claim: it must fit what the file still holds.
            if (file.HasFailed() || compressed > file.GetRemaining()) return false;
            Strova::Array<u8> body;
            if (compressed >= 1 &&
                !Strova::Data::Decompress(*Strova::Data::kLZO, Strova::ArrayViewOfType<const u8>(file.Take(compressed), compressed),
                                          body))
                return false;
            Strova::Data::Decoder decoder(body.GetView());
            if (version == 0)
            {
                if (RestoreChunkV0(format, FromLegacyClassKey(key), false, decoder, metadata, error)) return true;
            }
            else if (version == 1)
                return RestoreChunkV1(format, FromLegacyClassKey(key), false, decoder, metadata, error);
            else
                return RestoreChunkV2(format, Strova::Key(static_cast<u32>(key)), false, decoder, metadata, error);
        }
    }
    return format.OnImport(path, error);
}
} // namespace

// Messages other than the unknown-format one survive a successful read, so a caller can get true
// together with the damaged-metadata notice.
bool ReadPreset(iFileFormat& format, Strova::ArrayViewOfType<const u8> bytes, WView path,
                Strova::File::PropertySet& metadata, WText& error)
{
    const bool read = ReadPresetBody(format, bytes, path, metadata, error);
    // The reason a read would fail is no error once it succeeded.
    if (read && error.GetView() == kUnknownFormat) error.Clear();
    return read;
}

// The chunk's size and version are known only after the format has written it, so two zero words
// hold their place and are filled in afterwards. The metadata follows outside the counted size,
// which is how DecodeSizedChunk finds where it begins.
void EncodeBody(const iFileFormat& format, const Strova::File::PropertySet& metadata, Strova::Data::Encoder& encoder)
{
    const u32 start = encoder.GetSize();
    encoder.Append(u32(0));
    encoder.Append(u32(0));
    const u32 version = format.OnEncodeChunk(encoder);
    // The two placeholder words are not counted: with start at 0 and 108 bytes written, the stored
    // size is 100.
    const u32 size = encoder.GetSize() - start - 8;
    // The data pointer is fetched after the chunk is appended, because appending can grow the
    // array and move it.
    std::memcpy(encoder.GetOutput().GetData() + start, &size, 4);
    std::memcpy(encoder.GetOutput().GetData() + start + 4, &version, 4);
    metadata.Encode(encoder);
}

Strova::Array<u8> EncodePreset(const iFileFormat& format, const Strova::File::PropertySet& metadata)
{
    Strova::Array<u8> body;
    Strova::Data::Encoder bodyEncoder(body);
    EncodeBody(format, metadata, bodyEncoder);
    Strova::Array<u8> compressed = Strova::Data::Compress(*Strova::Data::kLZO, body.GetView());

    Strova::Array<u8> file;
    Strova::Data::Encoder encoder(file);
    encoder.Append(kPresetTag, 4);
    // Byte 0 here is the version that ReadPresetBody tests as header[4]; it does not look at the
    // other three.
    const u8 header[4] = {kPresetVersion, 1, kPlatformCode, 1};
    encoder.Append(header, 4);
    encoder.Append(format.OnGetClassID().value);
    encoder.Append(compressed.GetSize());
    encoder.Append(compressed.GetData(), compressed.GetSize());
    return file;
}

bool SavePreset(const iFileFormat& format, const Strova::File::PropertySet& metadata, WView path)
{
    Strova::Array<u8> bytes = EncodePreset(format, metadata);
    return Strova::File::Save(path, bytes.GetView());
}

// Writes the partition but does not commit the archive; that is left to the caller, as
// PresetFile::Save does.
bool SavePreset(const iFileFormat& format, const Strova::File::PropertySet& metadata, LegacyMonolith& archive)
{
    Strova::Array<u8> bytes = EncodePreset(format, metadata);
    return archive.WritePartition(kDataPartition, bytes.GetView(), false);
}

bool OpenPreset(Strova::File::FileSystem& fileSystem, iFileFormat& format, WView path, bool& monolith,
                Strova::File::PropertySet& metadata, WText& error)
{
    error.Clear();
    monolith = false;
    // Held until return, because the archive is attached, read and detached under this same lock.
    Strova::File::FileSystem::Lock lock(fileSystem);
    WText opened(path);
    u64 fileTime = 0;
    Strova::Key key;
    Strova::File::InStream stream = fileSystem.Open(lock, opened, fileTime, key);
    // Nine bytes is the least that gets past the header test in ReadPresetBody, so anything
    // shorter is reported like a missing file.
    if (stream.remaining < 9)
    {
        error = kFileNotFound;
        return false;
    }
    Strova::Array<u8> bytes = stream.ReadAll();
    if (bytes.GetSize() >= 8 && std::memcmp(bytes.GetData(), kMonolithTag, 8) == 0)
    {
        Strova::Reference<LegacyMonolith, false> archive = GetLegacyServices().openMonolith(opened.GetView(), false);
        archive->Attach(lock, true);
        Strova::File::InStream data = archive->OpenPartition(kDataPartition);
        Strova::Array<u8> inner = data.ReadAll();
        const bool result = ReadPreset(format, inner.GetView(), path, metadata, error);
        // Set only when the inner preset was read, so a failed read leaves it false. The result is
        // kept in a variable so that the archive is detached in both cases.
        monolith = result;
        archive->Detach(lock);
        return result;
    }
    return ReadPreset(format, bytes.GetView(), path, metadata, error);
}

namespace
{
// The state is in; a metadata tail cut short or damaged is said, not passed as a whole file.
void CheckMetadata(const Strova::Data::Decoder& body, bool session, WText& error)
{
    if (!body.HasFailed()) return;
    // Replaces any message the format left. The callers still return true, so here the text is a
    // warning.
    error = kDamagedMetadata;
    Strova::Debug::Print(Zove::Core::GetLog(), session ? "Session" : "Preset",
                         "metadata damaged: the state is loaded without it");
}
} // namespace

bool RestoreChunkV2(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                    Strova::File::PropertySet& metadata, WText& error)
{
    if (!DecodeSizedChunk(format, classKey, session, body, error)) return false;
    // Unlike the older layouts, an empty tail is not excused here, since EncodeBody always writes
    // metadata after the chunk.
    metadata.Decode(body);
    CheckMetadata(body, session, error);
    return true;
}

bool RestoreChunkV1(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                    Strova::File::PropertySet& metadata, WText& error)
{
    if (!DecodeSizedChunk(format, classKey, session, body, error)) return false;
    // Nothing after the chunk is a file written without metadata, not a damaged one.
    const bool none = body.GetRemaining() == 0;
    // Called even with nothing left to read. The emptiness test has to come before it, because
    // afterwards an absent tail and a truncated one could look alike.
    GetLegacyServices().importRegistry(metadata, body, true);
    if (!none) CheckMetadata(body, session, error);
    return true;
}

// This layout stores no total chunk size, so the end is found by walking the sub-chunks. Two of 10
// and 20 bytes take 22 + 32 = 54 bytes with their sizes and keys, and those 54 are what the format
// receives.
bool RestoreChunkV0(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                    Strova::File::PropertySet& metadata, WText& error)
{
    // Refused before anything is read; ReadPresetBody then falls back on OnImport.
    if (classKey == kFerriskLegacyClass) return false;
    const u32 version = body.Read<u32>();
    const Strova::u16 count = body.Read<Strova::u16>();
    // The sub-chunks as they lie (size, key, body), without the version and the count.
    const u8* start = body.GetCursor();
    for (u32 i = 0; i < count; ++i)
    {
        const u32 size = body.Read<u32>();
        body.Skip(8);
        body.Skip(size);
    }
    // One test after the loop covers every read and skip in it, and must come before the cursor is
    // used to work out the length.
    if (body.HasFailed()) return false;
    Strova::Array<u8> chunk(Strova::ArrayViewOfType<const u8>(start, static_cast<u32>(body.GetCursor() - start)));
    Strova::Data::Decoder decoder(chunk.GetView());
    if (!Decode(format, classKey, version, decoder, session, error)) return false;
    const bool none = body.GetRemaining() == 0;
    GetLegacyServices().importRegistry(metadata, body, true);
    if (!none) CheckMetadata(body, session, error);
    return true;
}

// A key that is not listed keeps its low 32 bits: an unlisted 0x0000000512345678 becomes
// 0x12345678.
Strova::Key FromLegacyClassKey(u64 legacy)
{
    for (const LegacyRow& row : kLegacyKeys)
        if (row.legacy == legacy) return Strova::Key(row.current);
    return Strova::Key(static_cast<u32>(legacy));
}

// A key that is not listed is widened with zero high bits, which the fallback in
// FromLegacyClassKey cuts back to the same value.
u64 ToLegacyClassKey(Strova::Key key)
{
    for (const LegacyRow& row : kLegacyKeys)
        if (row.current == key.value) return row.legacy;
    return key.value;
}

// The lock covers only the attaching, not the life of the scope. The file system is kept by
// pointer and must outlive this object.
MonolithScope::MonolithScope(Strova::File::FileSystem& fileSystem, WView path, bool monolith)
{
    if (!monolith) return;
    m_archive = GetLegacyServices().openMonolith(path, false);
    m_fileSystem = &fileSystem;
    Strova::File::FileSystem::Lock lock(fileSystem);
    m_archive->Attach(lock, true);
}

MonolithScope::~MonolithScope()
{
    // The file system pointer is tested first, so the archive is not touched when the scope was
    // made without a monolith. An archive detached in the meantime is left alone.
    if (!m_fileSystem || !m_archive->IsAttached()) return;
    Strova::File::FileSystem::Lock lock(*m_fileSystem);
    m_archive->Detach(lock);
}

// With keep false only the class key, version and metadata are taken in; the chunk stays empty and
// Save will refuse. The error text is dropped, so callers learn just success or failure.
bool PresetFile::Open(Strova::File::FileSystem& fileSystem, WView path, bool keep)
{
    keepChunk = keep;
    chunk.SetSize(0);
    metadata.Reset();
    WText error;
    return OpenPreset(fileSystem, *this, path, monolith, metadata, error);
}

void PresetFile::Keep(Strova::Data::Decoder& decoder)
{
    if (!keepChunk) return;
    const u32 n = decoder.GetRemaining();
    // Copied because the decoder reads from buffers that are gone once the read returns. Push
    // appends, which is why Open empties the chunk first.
    chunk.Push(Strova::ArrayViewOfType<const u8>(decoder.Take(n), n));
}

bool PresetFile::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool, WText&)
{
    chunkVersion = version;
    Keep(decoder);
    return true;
}

// Records the key, which OnDecodeChunk need not do: that one runs only when the stored key already
// equals OnGetClassID.
bool PresetFile::OnImportChunk(Strova::Key key, u32 version, Strova::Data::Decoder& decoder, bool, WText&)
{
    classKey = key;
    chunkVersion = version;
    Keep(decoder);
    return true;
}

// Hands back the kept bytes with the version they were read with, so the chunk passes through
// unchanged.
u32 PresetFile::OnEncodeChunk(Strova::Data::Encoder& encoder) const
{
    encoder.Append(chunk.GetData(), chunk.GetSize());
    return chunkVersion;
}

bool PresetFile::Save(WView path)
{
    if (chunk.Empty()) return false;
    if (monolith)
    {
        Strova::Reference<LegacyMonolith, false> archive = GetLegacyServices().openMonolith(path, true);
        // Commit runs only if the partition was written.
        return SavePreset(*this, metadata, *archive) && archive->Commit();
    }
    return SavePreset(*this, metadata, path);
}

// The result of Open is ignored, so a file that cannot be read gives the class key a new
// PresetFile starts with.
Strova::Key PresetFile::Check(Strova::File::FileSystem& fileSystem, WView path)
{
    PresetFile file;
    file.Open(fileSystem, path, false);
    return file.classKey;
}
} // namespace Zove::Detail
