#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/file_system.h"
#include "strova/file/property_set.h"
#include "zove/file_format.h"
#include "zove/legacy.h"

namespace Zove::Detail
{
using WView = Strova::ArrayViewOfType<const wchar_t>;
using WText = Strova::Array<wchar_t>;

// Written into preset and session headers: the macOS builds' code, so that files pass
// between the builds unchanged.
inline constexpr Strova::u8 kPlatformCode = 1;
inline constexpr char kPresetTag[5] = "ZovE";
inline constexpr Strova::u8 kPresetVersion = 2;
inline constexpr WView kDataPartition(L"<Data>");
inline constexpr Strova::Key kFerriskLegacyClass(0xC084E45Au);

// The uncompressed body: u32 chunk size, u32 chunk version, the chunk, the metadata.
void EncodeBody(const iFileFormat& format, const Strova::File::PropertySet& metadata, Strova::Data::Encoder& encoder);
// A whole version-2 preset file.
Strova::Array<Strova::u8> EncodePreset(const iFileFormat& format, const Strova::File::PropertySet& metadata);

// Writes the file beside the old one and renames it over, so a failure leaves the old file;
// false when any byte did not reach the disk.
bool SavePreset(const iFileFormat& format, const Strova::File::PropertySet& metadata, WView path);
// Writes the preset as the archive's "<Data>" partition.
bool SavePreset(const iFileFormat& format, const Strova::File::PropertySet& metadata, LegacyMonolith& archive);

// Reads a preset file (versions 0 to 2, also inside a legacy archive) into the module.
// monolith is set when the file was an archive read successfully; error says why it failed.
bool OpenPreset(Strova::File::FileSystem& fileSystem, iFileFormat& format, WView path, bool& monolith,
                Strova::File::PropertySet& metadata, WText& error);

// The reader of a preset file's bytes, once any legacy archive around it is opened.
bool ReadPreset(iFileFormat& format, Strova::ArrayViewOfType<const Strova::u8> bytes, WView path,
                Strova::File::PropertySet& metadata, WText& error);

// The restore steps of the body versions, shared with session blobs.
bool RestoreChunkV2(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                    Strova::File::PropertySet& metadata, WText& error);
bool RestoreChunkV1(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                    Strova::File::PropertySet& metadata, WText& error);
bool RestoreChunkV0(iFileFormat& format, Strova::Key classKey, bool session, Strova::Data::Decoder& body,
                    Strova::File::PropertySet& metadata, WText& error);

// Older files' 64-bit class keys and today's keys.
Strova::Key FromLegacyClassKey(Strova::u64 legacy);
Strova::u64 ToLegacyClassKey(Strova::Key key);
// Up to eight letters packed little-endian, the first in the low byte.
constexpr Strova::u64 LegacyLetters(const char* letters)
{
    Strova::u64 key = 0;
    for (Strova::u32 i = 0; i < 8 && letters[i]; ++i)
        key |= static_cast<Strova::u64>(static_cast<Strova::u8>(letters[i])) << (8 * i);
    return key;
}

// While it lives, the partitions of the legacy archive a module came from open as files.
class MonolithScope
{
public:
    MonolithScope(Strova::File::FileSystem& fileSystem, WView path, bool monolith);
    ~MonolithScope();
    MonolithScope(const MonolithScope&) = delete;
    MonolithScope& operator=(const MonolithScope&) = delete;

private:
    Strova::Reference<LegacyMonolith, false> m_archive;
    Strova::File::FileSystem* m_fileSystem = nullptr;
};

// A preset file opened, inspected and saved again without its module.
class PresetFile : public iFileFormat
{
public:
    bool Open(Strova::File::FileSystem& fileSystem, WView path, bool keepChunk);
    bool Save(WView path);
    // The file's class key; 5381 when it holds none.
    static Strova::Key Check(Strova::File::FileSystem& fileSystem, WView path);

    Strova::Key OnGetClassID() const override { return classKey; }
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    Strova::u32 OnEncodeChunk(Strova::Data::Encoder& encoder) const override;
    void OnResetComponents() override {}
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& chunk, bool session, WText& error) override;
    bool OnImportChunk(Strova::Key key, Strova::u32 version, Strova::Data::Decoder& chunk, bool session,
                       WText& error) override;
    bool OnImport(WView, WText&) override { return false; }

    bool monolith = false;
    Strova::Key classKey{5381u};
    Strova::u32 chunkVersion = 0;
    Strova::Array<Strova::u8> chunk;
    Strova::File::PropertySet metadata;
    bool keepChunk = false;

private:
    void Keep(Strova::Data::Decoder& decoder);
};
} // namespace Zove::Detail
