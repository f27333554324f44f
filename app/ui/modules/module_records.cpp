// Identities, records and the choice of a version for a slot.
#include "app/plugin_services.h"
#include "app/ui/modules/module_database_impl.h"
#include "engine/plugins/plugin.h"
#include "engine/plugins/plugin_record.h"
#include "quib/library.h"
#include "strova/core/compare.h"
#include "strova/file/path.h"

namespace Tessaline
{
using Strova::u32;
using Strova::u64;
using Strova::u8;
namespace Record = Engine::PluginRecord;

namespace
{
// Continues from h, so the caller chooses the seed and can chain calls. From 5381, "ab" gives 5381
// * 33 + 97 = 177670, then 177670 * 33 + 98 = 5863208; longer texts wrap at 32 bits.
u32 HashWide(u32 h, Strova::ArrayViewOfType<const wchar_t> text)
{
    for (wchar_t c : text) h = h * 33u + u32(c);
    return h;
}

// Bytes count as signed: 0x80 to 0xFF add a negative number.
u32 HashBytes(u32 h, Strova::ArrayViewOfType<const char> text, bool fold)
{
    for (char c : text)
    {
        const u8 byte = fold ? Strova::Detail::kLowerCase[u8(c)] : u8(c);
        // Byte 0xE9 is -23 as a signed byte, so it adds 0xFFFFFFE9 and not 0xE9. ASCII bytes hash
        // as they do in HashWide.
        h = h * 33u + u32(Strova::s32(Strova::s8(byte)));
    }
    return h;
}

// Reads little-endian words, so the bytes 01 00 00 00 add 1. Six bytes make one word, and fewer
// than four leave h as it came.
u32 FoldWords(u32 h, Strova::ArrayViewOfType<const u8> bytes)
{
    // One to three trailing bytes are not part of any word.
    for (u32 i = 0; i + 4 <= bytes.size; i += 4)
        h = h * 33u + (u32(bytes[i]) | u32(bytes[i + 1]) << 8 | u32(bytes[i + 2]) << 16 | u32(bytes[i + 3]) << 24);
    return h;
}

// The folder and the extension do not count, so a plug-in file keeps this half of its identity
// when it is moved. The result is part of identities kept in the stored upload list; another hash
// would no longer match them.
u32 BareNameHash(Strova::ArrayViewOfType<const wchar_t> path)
{
    const auto name = Strova::File::SplitFilename(path).template Get<1>();
    return HashWide(5381u, Strova::File::RemoveExtension(name));
}

// A version without the flags field, which includes the null property set, counts as not an
// instrument.
bool IsInstrument(const Strova::Data::Dynamic& properties)
{
    const auto flags = Record::GetField(properties, Record::kFlags);
    return !flags.Empty() && (flags[0] & 1u) != 0;
}
} // namespace

ModuleDatabase::Record::Record()
{
    vendor.Reserve(16);
    name.Reserve(16);
    category.Reserve(16);
}

ModuleDatabase::Record::Record(const Record& other)
    : id(other.id), origin(other.origin), typeFlags(other.typeFlags), favourite(other.favourite),
      vendor(other.vendor), name(other.name), category(other.category), versions(other.versions)
{
}

ModuleDatabase::Record::Record(Record&& other) noexcept
    : id(other.id), origin(other.origin), typeFlags(other.typeFlags), favourite(other.favourite),
      vendor(std::move(other.vendor)), name(std::move(other.name)), category(std::move(other.category)),
      versions(std::move(other.versions))
{
    // The source keeps its id and flags but offers no versions afterwards, whatever the sequence's
    // own move leaves behind.
    other.versions.Clear();
}

ModuleDatabase::Record& ModuleDatabase::Record::operator=(const Record& other)
{
    if (this == &other) return *this;
    id = other.id;
    origin = other.origin;
    typeFlags = other.typeFlags;
    favourite = other.favourite;
    vendor = other.vendor;
    name = other.name;
    category = other.category;
    versions = other.versions;
    return *this;
}

ModuleDatabase::Record::~Record() = default;

PluginID ToInternalID(const Strova::Data::Dynamic& scanRecord)
{
    const u32 low = BareNameHash(Record::GetPath(scanRecord).GetView());
    const auto format = Record::GetField(scanRecord, Record::kFormat);
    // The format's value is the seed itself and not a hashed word. AllowFastRecall builds the same
    // number from its arguments, so the two must change together or its search finds nothing.
    const u32 start = format.Empty() ? 5381u : Record::GetU32(scanRecord, Record::kFormat);
    const u32 high = FoldWords(start, Record::GetField(scanRecord, Record::kPluginID));
    return u64(high) << 32 | low;
}

PluginID BuiltinPluginID(Strova::Key classID)
{
    // The same step FoldWords does for one word, with "Internal" in the place of the format. A
    // built-in class has no file, and 5381 is the hash of an empty name.
    return u64(Strova::Key("Internal").value * 33u + classID.value) << 32 | 5381u;
}

RecordID PluginRecordID(Strova::ArrayViewOfType<const char> vendor, Strova::ArrayViewOfType<const char> name)
{
    // Vendors "ACME" and "Acme" lead to the same record, while names "Synth" and "synth" lead to
    // two.
    return u64(HashBytes(5381u, vendor, true)) << 32 | HashBytes(5381u, name, false);
}

RecordID BuiltinRecordID(Strova::ArrayViewOfType<const wchar_t> className)
{
    return u64(HashWide(5381u, Quib::kMorvaine)) << 32 | HashWide(5381u, className);
}

// The order is only partial: 2,0,0,0 and 1,1,0,0 do not fit each other in either direction. Equal
// signatures fit.
bool Fits(ModulePins a, ModulePins b)
{
    for (unsigned i = 0; i < 4; ++i)
        if (a[i] < b[i]) return false;
    return true;
}

PluginID FilterTargetVersion(const ModuleDatabase::Record& record, const Strova::Array<ModulePins>& targets,
                             bool wantEffect)
{
    Engine::Plugin::Registry::Aquire(false);
    // Held for the call only: a database built here goes again at the end.
    const Strova::Reference<ModuleDatabase> held(&ModuleDatabaseHolder::Acquire());
    const ModuleDatabase& database = *held;
    ModuleDatabase::Record copy(record);
    // The copy keeps everything else of the record, so GetDefaultVersion can choose among the
    // fitting versions alone.
    copy.versions.Clear();
    for (int pass = 1; pass <= 2; ++pass)
    {
        for (const auto& version : record.versions)
        {
            const bool notInstrument = !IsInstrument(database.GetProperties(version.value));
            // The first pass takes only the wanted kind; the second takes both kinds and runs only
            // if the first found nothing.
            if (pass == 1 && notInstrument != wantEffect) continue;
            bool fits = false;
            for (const ModulePins& target : targets)
                if ((fits = Fits(version.key, target))) break;
            if (!fits) continue;
            // An identity can stand under several signatures. Only the last fitting one is kept,
            // so each identity is in the copy once. Going backwards keeps the indices still to
            // visit valid while entries are removed.
            for (u32 i = copy.versions.GetSize(); i-- > 0;)
                if (copy.versions.GetValue(i) == version.value) copy.versions.Remove(i);
            copy.versions.Insert(version.key, version.value);
        }
        if (!copy.versions.Empty()) return database.GetDefaultVersion(copy);
    }
    // Reached when no version fits any target, which includes an empty target list; the choice is
    // then made from the whole record.
    return database.GetDefaultVersion(record);
}

namespace Engine
{
bool AllowFastRecall(Strova::ArrayViewOfType<const wchar_t> path, Strova::Key format,
                     Strova::ArrayViewOfType<const u8> identifier)
{
    // Asked first because acquiring would build the database just to answer this question.
    if (!ModuleDatabaseHolder::IsAwake()) return false;
    const PluginID id = u64(FoldWords(format.value, identifier)) << 32 | BareNameHash(path);
    return ModuleDatabaseHolder::Acquire().fastRecall.Search(id) >= 0;
}

Strova::Reference<Strova::Data::Dynamic> GetModuleProperties(u32 nameHash, u32 idHash)
{
    if (!ModuleDatabaseHolder::IsAwake()) return Strova::Reference<Strova::Data::Dynamic>();
    // The halves arrive in the opposite order to the identity: idHash is the high half, nameHash
    // the low one.
    const ModuleDatabase::Properties& merged =
        ModuleDatabaseHolder::Acquire().GetProperties(u64(idHash) << 32 | nameHash);
    if (merged.GetEntries().Empty()) return Strova::Reference<Strova::Data::Dynamic>();
    // The caller gets its own copy, which does not depend on the database's property set staying
    // in place.
    return Strova::Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator)
                                                        Strova::Data::Dynamic(merged));
}

namespace
{
// The plug-in host asks below this layer; the lookup is handed down as the library loads.
const bool g_lookupInstalled = []
{
    InstallModulePropertiesLookup(&GetModuleProperties);
    return true;
}();
} // namespace
} // namespace Engine
} // namespace Tessaline
