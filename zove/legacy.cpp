/*
 * Keeps one shared table of the two functions that read older files, an archive opener and a
 * registry importer. It starts out with defaults that report failure through their results, so
 * code that fetches the table can call either entry without testing for null. Installing services
 * replaces both entries together.
 */
#include "zove/legacy.h"

namespace Zove::Detail
{
namespace
{
class AbsentMonolith final : public LegacyMonolith
{
public:
    bool OnOpen(Strova::Array<wchar_t>&, Strova::File::InStream&, Strova::u64&) const override { return false; }
    bool Status() const override { return false; }
    Strova::u32 GetNumPartition() const override { return 0; }
    Strova::Array<wchar_t> GetPartitionID(Strova::u32) const override { return {}; }
    Strova::s32 Search(Strova::ArrayViewOfType<const wchar_t>) const override { return -1; }
    Strova::File::InStream OpenPartition(Strova::ArrayViewOfType<const wchar_t>) const override { return {}; }
    bool WritePartition(Strova::ArrayViewOfType<const wchar_t>, Strova::ArrayViewOfType<const Strova::u8>, bool) override
    {
        return false;
    }
    void RemovePartition(Strova::ArrayViewOfType<const wchar_t>) override {}
};

Strova::Reference<LegacyMonolith, false> OpenAbsent(Strova::ArrayViewOfType<const wchar_t>, bool)
{
    // Hands back an object even though nothing opens, which keeps the promise of a non-null
    // result; the caller learns of the failure from Status().
    return Strova::Reference<LegacyMonolith, false>(new (*Strova::Detail::kStandardAllocator) AbsentMonolith());
}

void ImportNothing(Strova::File::PropertySet& set, Strova::Data::Decoder& decoder, bool)
{
    set.Reset();
    decoder.Fail();
}

LegacyServices g_services{&OpenAbsent, &ImportNothing};
} // namespace

// Copies into the shared table, so a reference obtained earlier from GetLegacyServices() sees the
// new functions too.
void InstallLegacyServices(const LegacyServices& services) { g_services = services; }
const LegacyServices& GetLegacyServices() { return g_services; }
} // namespace Zove::Detail
