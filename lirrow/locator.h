#pragma once
#include "nimbrel/database.h"
#include "nimbrel/metadata.h"
#include "strova/core/array.h"
#include "strova/file/file_system.h"
#include "strova/file/stream.h"

// Cloud paths: ":cld/" then the database's class key, the item's unique id and a chunk key,
// each as eight hexadecimal digits of its bytes, least significant first, and optionally
// "/Name.ext". Opening one gives the cached chunk, or a preset that names the item, which the
// engine module that opens it then fetches.
namespace Tessaline::Lirrow
{
// One field of a cloud path: its text and the value of its first four hex-decoded bytes,
// least significant first ("78563412" is 0x12345678). Missing bytes count as zero, and an
// empty field is 0.
struct FromHex
{
    FromHex() = default;
    explicit FromHex(Strova::ArrayViewOfType<const wchar_t> token);

    Strova::Array<char> text;
    Strova::u32 value = 0;
};

class Locator final : public Strova::File::FileSystem::Locator
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::ArrayViewOfType<const wchar_t> kCld{L":cld"};
    // The class of the preset that stands for an item not yet downloaded.
    static constexpr Strova::Key kPreloadClass{"Preload"};

    Locator();

    bool OnOpen(Strova::Array<wchar_t>& path, Strova::File::InStream& stream, Strova::u64& fileTime) const override;
    void OnGetProperty2(Strova::Address address, void* value) override;

    static Strova::Array<wchar_t> MakeCloudPath(Nimbrel::Database& database, const Nimbrel::ConstRecord& record,
                                                Strova::Key chunk);
    // The preset of class "Preload" whose chunk is the path's extension, the database's class
    // key, the item's unique id and its "Pins" and "VSTs" values.
    static Strova::Reference<Strova::File::ByteArray> PreparePreload(Nimbrel::Database& database,
                                                                     const Nimbrel::ConstRecord& record,
                                                                     Strova::ArrayViewOfType<const wchar_t> path);
};

Strova::Reference<Strova::File::FileSystem::Locator> CreateLocator();
} // namespace Tessaline::Lirrow
