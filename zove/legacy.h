#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/decoder.h"
#include "strova/file/file_system.h"
#include "strova/file/property_set.h"
#include "strova/file/stream.h"

namespace Zove::Detail
{
// An older single-file archive ("Dozadere") of named partitions, which also opens its
// partitions as files by name while attached to a file system. The app services' library
// provides it; until it is installed no archive opens.
class LegacyMonolith : public Strova::File::FileSystem::Locator
{
public:
    LegacyMonolith() : Locator(Strova::Key("LegacyMonolith")) {}

    // True when the archive was read (read-only) or its table was written (writable).
    virtual bool Status() const = 0;
    virtual Strova::u32 GetNumPartition() const = 0;
    virtual Strova::Array<wchar_t> GetPartitionID(Strova::u32 index) const = 0;
    virtual Strova::s32 Search(Strova::ArrayViewOfType<const wchar_t> name) const = 0;
    virtual Strova::File::InStream OpenPartition(Strova::ArrayViewOfType<const wchar_t> name) const = 0;
    // Writable archives only; replaces a partition of that name.
    virtual bool WritePartition(Strova::ArrayViewOfType<const wchar_t> name, Strova::ArrayViewOfType<const Strova::u8> bytes,
                                bool flag) = 0;
    virtual void RemovePartition(Strova::ArrayViewOfType<const wchar_t> name) = 0;
    // Writable archives: makes the changes the file's, all at once; false when a write
    // failed, the file then holding what it held before. Archives that write at every
    // change have nothing left to do.
    virtual bool Commit() { return Status(); }
};

// What the module network needs of the app services' library for older files.
struct LegacyServices
{
    // Opens (writable: creates or empties) an archive; never null.
    Strova::Reference<LegacyMonolith, false> (*openMonolith)(Strova::ArrayViewOfType<const wchar_t> path, bool writable);
    // Resets the set and reads an older registry into it (u16 count; per entry u32 key,
    // 4 more bytes when skipFour, u32 length and the bytes).
    void (*importRegistry)(Strova::File::PropertySet& set, Strova::Data::Decoder& decoder, bool skipFour);
};

// The library installs its services at start-up; the defaults open no archive and read no
// registry (the decoder is marked failed).
void InstallLegacyServices(const LegacyServices& services);
const LegacyServices& GetLegacyServices();

inline constexpr char kMonolithTag[9] = "Dozadere";
} // namespace Zove::Detail
