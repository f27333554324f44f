/*
 * Checks the module database's record filters against a second, plain statement of the same rules.
 * The fixture supplies five records and three filter records; `Passing` fetches the function for a
 * mask through `GetFilter` and lists the indices of the records it admits. One test compares those
 * lists, and `ApplyFilter` on a single record, with what `Model` answers for each mask, filter and
 * text. The other compares them with lists written out by hand, which do not depend on `Model`.
 */
#include "app/ui/modules/module_database_impl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace Strova;
using Tessaline::ModuleDatabase;
using Tessaline::ModuleDatabaseImpl;
using Tessaline::ModulePins;
using Record = ModuleDatabase::Record;

ModulePins P(u8 ei, u8 eo, u8 ai, u8 ao)
{
    ModulePins pins;
    pins.eventIn = ei;
    pins.eventOut = eo;
    pins.audioIn = ai;
    pins.audioOut = ao;
    return pins;
}

Record Make(u8 origin, u8 type, u8 favourite, const std::wstring& name, const std::wstring& vendor,
            const std::wstring& category, std::vector<ModulePins> versions)
{
    Record r;
    r.origin = origin;
    r.typeFlags = type;
    r.favourite = favourite;
    r.name = Array<wchar_t>(ArrayViewOfType<const wchar_t>(name.data(), u32(name.size())));
    r.vendor = Array<wchar_t>(ArrayViewOfType<const wchar_t>(vendor.data(), u32(vendor.size())));
    r.category = Array<wchar_t>(ArrayViewOfType<const wchar_t>(category.data(), u32(category.size())));
    // Version ids count up from 1 in the order given. The filter rules here read the pins, which
    // are the keys, and not these ids.
    Tessaline::PluginID id = 1;
    for (ModulePins pins : versions)
        r.versions.Insert(pins, id++);
    return r;
}

// The rules written out plainly: whole-string folding, then a substring find.
wchar_t Fold(wchar_t c)
{
    // Only codes up to 255 fold. `0x178` therefore stays as it is, although `0x9F` becomes `0xFF`,
    // so a search for one does not find the other.
    if (c > 255) return c;
    // `0xD7` is the multiplication sign inside the range of accented capitals, and it has no lower
    // case. Example: `0xC9` + `0x20` gives `0xE9`.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    if (c == 0x8A || c == 0x8E) return c + 0x10;
    if (c == 0x9F) return 0xFF;
    return c;
}

std::wstring Folded(ArrayViewOfType<const wchar_t> text)
{
    std::wstring out;
    for (wchar_t c : text)
        out.push_back(Fold(c));
    return out;
}

// Each bit of `mask` switches on one test, and a record must pass all those switched on; mask 0
// admits everything. `c` is the candidate and `f` the filter.
bool Model(u8 mask, const Record& c, const Record& f, const std::wstring& text)
{
    if ((mask & 1) && c.origin != f.origin) return false;
    // One shared bit is enough: type 3 admits types 1, 2 and 3. The equality matters for type 0,
    // which shares no bit with anything and so matches only itself.
    if ((mask & 2) && !((c.typeFlags & f.typeFlags) != 0 || c.typeFlags == f.typeFlags)) return false;
    if (mask & 4)
    {
        bool any = false;
        for (u32 i = 0; i < f.versions.GetSize(); ++i)
            for (u32 j = 0; j < c.versions.GetSize(); ++j)
            {
                const ModulePins p = f.versions.GetKey(i), q = c.versions.GetKey(j);
                // One filter version has to fit inside one candidate version on all four counts
                // together. Counts from different versions are not combined, and if either side
                // has no versions, `any` stays false.
                any = any || (q.eventIn >= p.eventIn && q.eventOut >= p.eventOut && q.audioIn >= p.audioIn &&
                              q.audioOut >= p.audioOut);
            }
        if (!any) return false;
    }
    if ((mask & 8) && (c.favourite ^ f.favourite) == 1) return false;
    if (mask & 16)
    {
        std::wstring folded;
        for (wchar_t ch : text)
            folded.push_back(Fold(ch));
        // Name and vendor are searched separately, so a match cannot run from one into the other.
        // An empty text is found at position 0 and admits every record.
        if (Folded(c.name.GetView()).find(folded) == std::wstring::npos &&
            Folded(c.vendor.GetView()).find(folded) == std::wstring::npos)
            return false;
    }
    return true;
}

struct Fixture
{
    // The literal for `0xC9` is split from `CHO` because C is a hex digit and would be read as
    // part of the escape. The fourth record has no versions, so it fails whenever bit 4 is set.
    std::vector<Record> records{
        Make(0, 0, 0, L"Mixer", L"Morvaine", L"Utility", {P(0, 0, 2, 2)}),
        Make(1, 1, 1, L"Caf\xE9 Synth", L"Acme", L"Keys", {P(1, 0, 0, 8)}),
        Make(1, 2, 0, L"\xC9" L"CHO", L"\x178ves", L"Keys", {P(0, 0, 2, 2), P(0, 1, 0, 0)}),
        Make(1, 3, 1, L"Org\x9F", L"ACME Labs", L"", {}),
        Make(0, 2, 0, L"Gate", L"Morvaine", L"Dynamics", {P(0, 0, 1, 1)}),
    };
    std::vector<Record> filters{
        Make(0, 0, 0, L"", L"", L"", {}),
        Make(1, 3, 1, L"", L"", L"", {P(0, 0, 1, 1)}),
        Make(1, 2, 0, L"", L"", L"", {P(0, 1, 0, 0), P(0, 0, 1, 1)}),
    };
};

std::vector<int> Passing(u8 mask, const std::vector<Record>& records, const Record& filter, const std::wstring& text)
{
    const ModuleDatabaseImpl::FilterFunction test = ModuleDatabaseImpl::GetFilter(mask);
    const ArrayViewOfType<const wchar_t> search(text.data(), u32(text.size()));
    std::vector<int> passed;
    for (size_t i = 0; i < records.size(); ++i)
        if (test(records[i], filter, search)) passed.push_back(int(i));
    return passed;
}

TEST(ModuleFilters, EveryMaskAgreesWithTheRules)
{
    const Fixture fixture;
    const std::wstring texts[] = {L"", L"acme", L"\xE9", L"\xC9", L"\x178", L"\xFF", L"keys", L"org\xFF", L"zz"};
    // Masks 32 to 63 set a bit that `Model` is not given, so the test also demands that this bit
    // changes nothing.
    for (u32 mask = 0; mask < 64; ++mask)
        for (const Record& filter : fixture.filters)
            for (const std::wstring& text : texts)
            {
                std::vector<int> expected;
                for (size_t i = 0; i < fixture.records.size(); ++i)
                    if (Model(u8(mask & 0x1F), fixture.records[i], filter, text)) expected.push_back(int(i));
                EXPECT_EQ(Passing(u8(mask), fixture.records, filter, text), expected)
                    << "mask " << mask << " text length " << text.size();
                EXPECT_EQ(ModuleDatabaseImpl::ApplyFilter(u8(mask), fixture.records[2], filter,
                                                          {text.data(), u32(text.size())}),
                          Model(u8(mask & 0x1F), fixture.records[2], filter, text));
            }
}

TEST(ModuleFilters, NamedCases)
{
    const Fixture f;
    const Record& any = f.filters[0];
    using V = std::vector<int>;
    const struct
    {
        u8 mask;
        const Record* filter;
        std::wstring text;
        V expected;
    } cases[] = {
        {0, &f.filters[1], L"zz", V{0, 1, 2, 3, 4}},
        {16, &any, L"", V{0, 1, 2, 3, 4}},
        {16, &any, L"ACME", V{1, 3}},
        {16, &any, L"\xC9", V{1, 2}},        // 0xC9 finds 0xE9, and itself
        {16, &any, L"\xE9", V{1, 2}},        // 0xE9 finds 0xC9
        {16, &any, L"\x178", V{2}},          // above 255: only itself
        {16, &any, L"\xFF", V{3}},           // 0x9F folds to 0xFF
        {16, &any, L"Keys", V{}},            // the category is not searched
        {2, &f.filters[0], L"", V{0}},       // type 0 admits only type 0
        {2, &f.filters[1], L"", V{1, 2, 3, 4}},
        {4, &any, L"", V{}},                 // a filter without versions admits nothing
        {4, &f.filters[1], L"", V{0, 2, 4}}, // 0,0,2,2 fits 0,0,1,1; 1,0,0,8 does not
        {8, &f.filters[1], L"", V{1, 3}},
        {8, &f.filters[0], L"", V{0, 2, 4}},
        {31, &f.filters[2], L"\xC9", V{2}},
    };
    // The last case combines all five tests. Origin 1 leaves records 1, 2 and 3, type 2 drops
    // record 1, and record 3 falls for want of versions, which leaves record 2.
    for (const auto& c : cases)
        EXPECT_EQ(Passing(c.mask, f.records, *c.filter, c.text), c.expected) << "mask " << int(c.mask);
}
} // namespace
