#include "quib/account.h"
#include "quib/dates.h"
#include "quib/interface_slot.h"
#include "quib/product_folders.h"
#include "quib/tests/library_fixture.h"

#include "strova/core/convert.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace QuibTest
{
namespace
{
using namespace Strova;

u32 Date(u32 day, u32 month, u32 year) { return day << 24 | month << 16 | year; }

TEST(Dates, StampsFollowTheQuarterDayYear)
{
    EXPECT_EQ(velmo::Detail::FromUnixTimestamp(1451606400), 0u);
    EXPECT_EQ(velmo::Detail::FromUnixTimestamp(1451606460), 1u);
    EXPECT_EQ(velmo::Detail::FromUnixTimestamp(1000), 0u) << "before 2016";
    EXPECT_EQ(velmo::Detail::ToUnixTimestamp(1), 1451606460u);
    struct Case
    {
        u32 stamp, date, time;
    };
    for (Case c : {Case{0, Date(1, 1, 2016), 0}, Case{525599, Date(30, 12, 2016), 23 | 59 << 8},
                   Case{525600, Date(31, 12, 2016), 0}, Case{525960, Date(1, 1, 2017), 0},
                   Case{525960 + 360, Date(1, 1, 2017), 6}, Case{525960 * 2 - 1, Date(32, 12, 2017), 5 | 59 << 8}})
    {
        EXPECT_EQ(Quib::TimestampToDate(c.stamp), c.date) << c.stamp;
        EXPECT_EQ(Quib::TimestampToTime(c.stamp), c.time) << c.stamp;
    }
    EXPECT_EQ(Quib::TimestampToWString(0), L"1 January 2016");
    EXPECT_EQ(Quib::TimestampToWString(525960 + 63 * 1440), L"5 March 2017");
}

// Days since 1970-01-01 of a civil date, by the era arithmetic of the proleptic Gregorian
// calendar; only differences within one year are used.
s64 DaysFromCivil(s64 y, u32 m, u32 d)
{
    y -= m <= 2;
    const s64 era = (y >= 0 ? y : y - 399) / 400;
    const s64 yoe = y - era * 400;
    const s64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const s64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

TEST(Dates, TheFirstOfEveryMonthReadsAsThatDay)
{
    static const wchar_t* const kNames[12] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                              L"July",    L"August",   L"September", L"October", L"November", L"December"};
    // Leap 2016 and 2020, common 2017 and 2019 (whose days start 6 and 18 hours late).
    for (u32 year : {2016u, 2017u, 2019u, 2020u})
        for (u32 month = 1; month <= 12; ++month)
        {
            const u32 index = year - 2016;
            const s64 dayOfYear = DaysFromCivil(year, month, 1) - DaysFromCivil(year, 1, 1);
            const u32 stamp = index * 525960u + static_cast<u32>(dayOfYear) * 1440u;
            SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
            EXPECT_EQ(Quib::TimestampToDate(stamp), Date(1, month, year));
            EXPECT_EQ(Quib::TimestampToTime(stamp), 0u);
            const Array<wchar_t> text = Quib::TimestampToWString(stamp);
            EXPECT_EQ(std::wstring(text.GetData(), text.GetSize()),
                      L"1 " + std::wstring(kNames[month - 1]) + L" " + std::to_wstring(year));
            const std::wstring numeric = L"1/" + std::to_wstring(month) + L"/" + std::to_wstring(year);
            EXPECT_EQ(Quib::WStringToTimestamp(numeric.c_str(), 77), stamp);
            if (month == 1) continue;
            // The minute before is the last of the month before.
            const u32 previousLength = static_cast<u32>(DaysFromCivil(year, month, 1) - DaysFromCivil(year, month - 1, 1));
            EXPECT_EQ(Quib::TimestampToDate(stamp - 1), Date(previousLength, month - 1, year));
            EXPECT_EQ(Quib::TimestampToTime(stamp - 1), 23u | 59u << 8);
        }
}

TEST(Dates, TextsGiveTheDaysFirstMinute)
{
    struct Case
    {
        const wchar_t* text;
        u32 stamp;
    };
    const u32 march5 = 525960 + 63 * 1440;
    for (Case c : {Case{L"1/1/2016", 0}, Case{L"  5 march   2017 ", march5}, Case{L"5-3-2017", march5},
                   Case{L"5\\MARCH\\2017", march5}, Case{L"5.3.2017", 77}, Case{L"1/13/2017", 525960},
                   Case{L"1/1/1999", 0}, Case{L"1/Smarch/2017", 525960}, Case{L"", 77}})
        EXPECT_EQ(Quib::WStringToTimestamp(c.text, 77), c.stamp) << Array<char>(ToCString(ArrayViewOfType<const wchar_t>(c.text))).CStr();
    EXPECT_EQ(Quib::TimestampToWString(Quib::WStringToTimestamp(L"29 February 2020", 0)), L"29 February 2020");
}

TEST(Account, EmailAndPasswordChecks)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    for (Case c : {Case{"a@b.c", true}, Case{"@b.c", false}, Case{"ab.c", false}, Case{"a@bc", false},
                   Case{"a@b.", false}, Case{"a @b.c", false}, Case{"a@x@b.c", true}, Case{"a@.c", true},
                   Case{"", false}, Case{"a!b@c.d", false}, Case{"\xC3\xA9@b.c", false},
                   Case{"#$%&'*+-/=?^_`{|}~@b.c", true}})
        EXPECT_EQ(velmo::ValidateEmail(ArrayViewOfType<const char>(c.text)), c.valid) << c.text;
    EXPECT_FALSE(velmo::ValidatePassword("12345"));
    EXPECT_TRUE(velmo::ValidatePassword("123456"));
    EXPECT_EQ(velmo::Detail::Trim("  \tme@x.y\n"), ArrayViewOfType<const char>("me@x.y"));
    EXPECT_EQ(velmo::Detail::Trim("\xC3\xA9t\xC3\xA9 "), ArrayViewOfType<const char>("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(velmo::Detail::Trim(" \x01 "), ArrayViewOfType<const char>(""));
}

struct iBypass
{
    int id;
};

TEST(Services, InterfaceSlotsHoldTheLastDeclaration)
{
    Data::Dynamic module;
    EXPECT_EQ(Quib::FindInterface<iBypass>(module), nullptr);
    iBypass first{1}, second{2};
    Quib::DeclareInterface(module, &first);
    Quib::DeclareInterface(module, &second);
    EXPECT_EQ(module.GetSize(), 1u);
    EXPECT_EQ(Quib::FindInterface<iBypass>(module)->id, 2);
}

TEST(Services, VersionStrings)
{
    EXPECT_EQ(Quib::GetVersionString(1u << 24 | 2u << 14 | 7u), "1.2.007");
    EXPECT_EQ(Quib::GetVersionString(3u << 24 | 1023u << 14 | 12345u), "3.1023.12345");
}

using ServicesTest = LibraryFixture;

TEST_F(ServicesTest, ClipboardAndProductFolders)
{
    Reference<Quib::Library> library = OpenLibrary();
    const u8 bytes[] = {1, 2, 3};
    Quib::SetClipboard(Key("Module"), ArrayViewOfType<const u8>(bytes, 3));
    EXPECT_EQ(Quib::GetClipboard(Key("Module")).GetSize(), 3u);
    EXPECT_TRUE(Quib::GetClipboard(Key("Sample")).Empty());
    Quib::SetClipboard(Key("Module")).Push(9);
    EXPECT_EQ(Quib::GetClipboard(Key("Module")).GetSize(), 1u);

    const Array<wchar_t> slashed = home.W("support/");
    const std::wstring support(slashed.GetData(), slashed.GetSize());
    EXPECT_EQ(velmo::Detail::GetPath(System::kPathUserSupport, L"M", L"P"), (support + L"M/P/").c_str());
    EXPECT_EQ(velmo::Detail::GetPath(System::kPathUserSupport, L"", L"P"), (support + L"P/").c_str());
    velmo::Product& product = velmo::Product::Register(99, "Vendör", "Thing", Key("Standard"));
    EXPECT_EQ(&velmo::Product::Register(99, "Other", "Name", Key("")), &product) << "registered once";
    EXPECT_EQ(velmo::Detail::InitalisePath(System::kPathUserSupport, product), (support + L"Vendör/Thing/").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(home.Native("support/Vendör/Thing")));
    EXPECT_TRUE(velmo::Product::Retrieve(12345).IsNull());
}
} // namespace
} // namespace QuibTest
