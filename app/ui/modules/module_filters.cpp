/*
 * Decides whether a record passes a listing's filter, using one template instantiated for each
 * combination of five tests. GetFilter picks the instantiation by the mask, so a caller with many
 * records can look the function up once and then call it directly. A record passes when no
 * switched-on test rejects it; a mask whose low five bits are 0 lets everything through.
 */
#include "app/ui/modules/module_database_impl.h"

#include "strova/core/binder.h"
#include "strova/core/compare.h"

namespace Tessaline
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;

namespace
{
// Whether the text occurs in the field, letters folded through the 256-entry table.
bool ContainsFolded(WView field, WView text)
{
    if (field.size < text.size) return false;
    // Five characters and a text of three give the starts 0 to 2; an empty text matches at once.
    for (u32 start = 0; start + text.size <= field.size; ++start)
    {
        u32 i = 0;
        while (i < text.size && Strova::Detail::FoldCase(field[start + i]) == Strova::Detail::FoldCase(text[i]))
            ++i;
        if (i == text.size) return true;
    }
    return false;
}

bool AnyVersionFits(const ModuleDatabase::Versions& candidate, const ModuleDatabase::Versions& filter)
{
    // One fitting pair is enough; if either side has no versions, nothing fits.
    for (const auto& wanted : filter)
        for (const auto& offered : candidate)
            if (Fits(offered.key, wanted.key)) return true;
    return false;
}
} // namespace

template <bool kOrigin, bool kType, bool kPins, bool kFavourite, bool kSearch>
bool ModuleDatabaseImpl::ApplyFilter(const Record& candidate, const Record& filter, const WView& search)
{
    if constexpr (kOrigin)
        if (candidate.origin != filter.origin) return false;
    // Flags 3 against 1 share a bit and pass; 0 against 0 share none but pass as equal.
    if constexpr (kType)
        if ((candidate.typeFlags & filter.typeFlags) == 0 && candidate.typeFlags != filter.typeFlags) return false;
    if constexpr (kPins)
        if (!AnyVersionFits(candidate.versions, filter.versions)) return false;
    if constexpr (kFavourite)
        if ((candidate.favourite ^ filter.favourite) == 1) return false;
    if constexpr (kSearch)
        if (!ContainsFolded(candidate.name.GetView(), search) && !ContainsFolded(candidate.vendor.GetView(), search))
            return false;
    return true;
}

ModuleDatabaseImpl::FilterFunction ModuleDatabaseImpl::GetFilter(u8 mask)
{
    return Strova::Detail::TBinder<ApplyFilterBinder, 5>::kFunctions[mask & 0x1Fu];
}

bool ModuleDatabaseImpl::ApplyFilter(u8 mask, const Record& candidate, const Record& filter, WView search)
{
    return GetFilter(mask)(candidate, filter, search);
}
} // namespace Tessaline
