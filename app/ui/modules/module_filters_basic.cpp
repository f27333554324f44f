// The five filter tests a listing applies, chosen by the low five bits of the mask.
#include "app/ui/modules/module_database_impl.h"
#include "strova/core/compare.h"

namespace Tessaline
{
namespace
{
wchar_t Fold(wchar_t c)
{
    // wchar_t is signed on this platform, so both bounds guard the table index. Characters from
    // 256 up are compared exactly, without folding.
    return c >= 0 && c < 256 ? wchar_t(Strova::Detail::kLowerCase[unsigned(c)]) : c;
}

bool Contains(const Strova::Array<wchar_t>& text, Strova::ArrayViewOfType<const wchar_t> search)
{
    if (search.size > text.GetSize()) return false;
    for (Strova::u32 at = 0; at + search.size <= text.GetSize(); ++at)
    {
        Strova::u32 i = 0;
        while (i < search.size && Fold(text[at + i]) == Fold(search[i])) ++i;
        if (i == search.size) return true;
    }
    return false;
}
} // namespace

bool ModuleDatabaseImpl::ApplyFilter(Strova::u8 mask, const Record& candidate, const Record& filter,
                                     Strova::ArrayViewOfType<const wchar_t> search)
{
    // The bits add up: mask 18 is 16 + 2, so only the search text and the type are tested, and the
    // other filter members are not read.
    if ((mask & 1) && candidate.origin != filter.origin) return false;
    if ((mask & 2) && !(candidate.typeFlags & filter.typeFlags) && candidate.typeFlags != filter.typeFlags)
        return false;
    if (mask & 4)
    {
        bool fits = false;
        // Once one pair fits, the short circuit skips further Fits calls. A filter without
        // versions rejects every candidate here.
        for (const auto& mine : candidate.versions)
            for (const auto& wanted : filter.versions)
                fits = fits || Fits(mine.key, wanted.key);
        if (!fits) return false;
    }
    // Only values that differ in the lowest bit alone are rejected, such as 1 against 0.
    if ((mask & 8) && (candidate.favourite ^ filter.favourite) == 1) return false;
    if ((mask & 16) && !Contains(candidate.name, search) && !Contains(candidate.vendor, search)) return false;
    return true;
}
} // namespace Tessaline
