/*
 * Checks the small services around the library: dates, account input, interface slots, version
 * strings, the clipboard and product folders. Date stamps count minutes from the start of 2016 in
 * UTC, and the tests compare the conversions with the C library's calendar through CivilOf and
 * StampOf, so that an error in the tested calendar cannot confirm itself. Only the last test needs
 * the temporary home and an open library; the others work on plain values.
 */
#include "quib/account.h"
#include "quib/dates.h"
#include "quib/interface_slot.h"
#include "quib/product_folders.h"
#include "quib/tests/library_fixture.h"

#include "strova/core/convert.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace QuibTest
{
namespace
{
using namespace Strova;

// The day sits in the top byte, the month in the next and the year in the low 16 bits: 2 January
// 2027 is 0x020107EB.
u32 Date(u32 day, u32 month, u32 year) { return day << 24 | month << 16 | year; }

// The C library's own calendar in UTC, apart from ours.
struct Civil
{
    // Packed like the results of TimestampToDate and TimestampToTime, with the hour in the low
    // byte of time and the minute in the next: 20:48 is 20 + 48 * 256 = 12308.
    u32 date, time;
};
Civil CivilOf(u32 stamp)
{
    // Widened before the multiplication, since the largest stamp times 60 does not fit in 32 bits.
    const time_t seconds = static_cast<time_t>(velmo::Detail::ToUnixTimestamp(0)) + static_cast<time_t>(stamp) * 60;
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return {Date(u32(tm.tm_mday), u32(tm.tm_mon + 1), u32(tm.tm_year + 1900)), u32(tm.tm_hour) | u32(tm.tm_min) << 8};
}
// The first minute of a civil day, by the C library.
u32 StampOf(int day, int month, int year)
{
    // The zeroed fields mean midnight, and timegm reads them as UTC whatever the local zone. 1
    // January 2017 gives 366 * 1440 = 527040, as 2016 was a leap year.
    std::tm tm{};
    tm.tm_mday = day, tm.tm_mon = month - 1, tm.tm_year = year - 1900;
    return static_cast<u32>((timegm(&tm) - static_cast<time_t>(velmo::Detail::ToUnixTimestamp(0))) / 60);
}

TEST(Dates, StampsReadAsTheCivilDateAndTimeInUtc)
{
    EXPECT_EQ(velmo::Detail::FromUnixTimestamp(1451606400), 0u);
    EXPECT_EQ(velmo::Detail::FromUnixTimestamp(1451606460), 1u);
    // A time before the first stamp gives 0; a plain unsigned subtraction would wrap to a date far
    // ahead.
    EXPECT_EQ(velmo::Detail::FromUnixTimestamp(1000), 0u) << "before 2016";
    EXPECT_EQ(velmo::Detail::ToUnixTimestamp(1), 1451606460u);
    // An evening in a year after a leap year, where a calendar of 365.25-day years is a day
    // and 18 hours ahead; the turns of years, leap days and centuries, and the last stamp.
    const u32 evening = StampOf(2, 1, 2027) + 20 * 60 + 48;
    EXPECT_EQ(Quib::TimestampToDate(evening), Date(2, 1, 2027));
    EXPECT_EQ(Quib::TimestampToTime(evening), 20u | 48u << 8);
    // Adding 1439 gives the last minute of a day. The minute before 1 March falls on 28 February
    // in 2100 and on 29 February in 2400, since a century year is a leap year only when 400
    // divides it.
    for (u32 stamp : {0u, StampOf(31, 12, 2016) + 1439, StampOf(1, 1, 2017), StampOf(29, 2, 2020) + 700,
                      StampOf(1, 3, 2100) - 1, StampOf(1, 3, 2400) - 1, 0xFFFFFFFFu})
    {
        EXPECT_EQ(Quib::TimestampToDate(stamp), CivilOf(stamp).date) << stamp;
        EXPECT_EQ(Quib::TimestampToTime(stamp), CivilOf(stamp).time) << stamp;
    }
    // Every hour and a few minutes besides, from 2016 through the 2030s.
    for (u32 stamp = 0; stamp < 12u * 527040u; stamp += 60 + stamp % 7)
    {
        // The step varies from 60 to 66 minutes, so the samples drift through the minutes of the
        // hour instead of hitting only full hours.
        const Civil civil = CivilOf(stamp);
        ASSERT_EQ(Quib::TimestampToDate(stamp), civil.date) << stamp;
        ASSERT_EQ(Quib::TimestampToTime(stamp), civil.time) << stamp;
    }
    EXPECT_EQ(Quib::TimestampToWString(0), L"1 January 2016");
    EXPECT_EQ(Quib::TimestampToWString(StampOf(5, 3, 2017) + 1439), L"5 March 2017");
}

TEST(Dates, TheFirstOfEveryMonthReadsAsThatDay)
{
    static const wchar_t* const kNames[12] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                              L"July",    L"August",   L"September", L"October", L"November", L"December"};
    for (int year : {2016, 2017, 2019, 2020, 2027, 2100})
        for (int month = 1; month <= 12; ++month)
        {
            const u32 stamp = StampOf(1, month, year);
            SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
            EXPECT_EQ(Quib::TimestampToDate(stamp), Date(1, u32(month), u32(year)));
            EXPECT_EQ(Quib::TimestampToTime(stamp), 0u);
            const Array<wchar_t> text = Quib::TimestampToWString(stamp);
            EXPECT_EQ(std::wstring(text.GetData(), text.GetSize()),
                      L"1 " + std::wstring(kNames[month - 1]) + L" " + std::to_wstring(year));
            const std::wstring numeric = L"1/" + std::to_wstring(month) + L"/" + std::to_wstring(year);
            // The fallback 77 is no multiple of 1440 and so no day's first minute, which means a
            // text that failed to parse cannot pass for a right answer.
            EXPECT_EQ(Quib::WStringToTimestamp(numeric.c_str(), 77), stamp);
            // Stamp 0 has no minute before it: subtracting 1 would wrap to the last stamp.
            if (stamp == 0) continue;
            // The minute before is the last of the day before.
            EXPECT_EQ(Quib::TimestampToDate(stamp - 1), CivilOf(stamp - 1).date);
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
    const u32 march5 = StampOf(5, 3, 2017);
    // Text that cannot be read as a date, such as an empty one or one parted by dots, gives the
    // fallback 77. An unknown month, by number or name, counts as January, and a year before 2016
    // gives 0. A day past its month runs on: 31 February 2017 is three days after the 28th, so 3
    // March.
    for (Case c : {Case{L"1/1/2016", 0}, Case{L"  5 march   2017 ", march5}, Case{L"5-3-2017", march5},
                   Case{L"5\\MARCH\\2017", march5}, Case{L"5.3.2017", 77}, Case{L"1/13/2017", StampOf(1, 1, 2017)},
                   Case{L"1/1/1999", 0}, Case{L"1/Smarch/2017", StampOf(1, 1, 2017)}, Case{L"", 77},
                   // Days are not held to their month's length.
                   Case{L"31/2/2017", StampOf(3, 3, 2017)}, Case{L"29/2/2100", StampOf(1, 3, 2100)}})
        EXPECT_EQ(Quib::WStringToTimestamp(c.text, 77), c.stamp) << Array<char>(ToCString(ArrayViewOfType<const wchar_t>(c.text))).CStr();
    EXPECT_EQ(Quib::TimestampToWString(Quib::WStringToTimestamp(L"29 February 2020", 0)), L"29 February 2020");
    // Day 0 is the day before the first; a day past the largest number wraps as the minutes
    // do, never as a signed number.
    const u32 newYearsEve = StampOf(1, 1, 2017) - 1440;
    // Every text must land on day 0. A day is 1440 minutes, and 2147483648 * 1440 is 720 times 2
    // to the 32nd, so it wraps to 0 minutes, just as 4294967296 does.
    for (const wchar_t* text : {L"0/1/2017", L"2147483648/1/2017", L"4294967296/1/2017"})
        EXPECT_EQ(Quib::WStringToTimestamp(text, 77), newYearsEve)
            << Array<char>(ToCString(ArrayViewOfType<const wchar_t>(text))).CStr();
}

TEST(Account, EmailAndPasswordChecks)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // There must be text before the @ and, after it, a dot with at least one character behind it.
    // A second @ passes, and so does a dot right after the @. Spaces, the exclamation mark and
    // bytes outside ASCII are refused.
    for (Case c : {Case{"a@b.c", true}, Case{"@b.c", false}, Case{"ab.c", false}, Case{"a@bc", false},
                   Case{"a@b.", false}, Case{"a @b.c", false}, Case{"a@x@b.c", true}, Case{"a@.c", true},
                   Case{"", false}, Case{"a!b@c.d", false}, Case{"\xC3\xA9@b.c", false},
                   Case{"#$%&'*+-/=?^_`{|}~@b.c", true}})
        EXPECT_EQ(velmo::ValidateEmail(ArrayViewOfType<const char>(c.text)), c.valid) << c.text;
    // Six characters is the shortest password accepted.
    EXPECT_FALSE(velmo::ValidatePassword("12345"));
    EXPECT_TRUE(velmo::ValidatePassword("123456"));
    EXPECT_EQ(velmo::Detail::Trim("  \tme@x.y\n"), ArrayViewOfType<const char>("me@x.y"));
    // Bytes above 0x7F are part of a letter and must stay; compared as signed characters they
    // would be less than a space and be cut off.
    EXPECT_EQ(velmo::Detail::Trim("\xC3\xA9t\xC3\xA9 "), ArrayViewOfType<const char>("\xC3\xA9t\xC3\xA9"));
    // Control characters are trimmed like blanks, so nothing is left here.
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
    // The second declaration takes the place of the first instead of adding an entry, as both have
    // the same interface type.
    EXPECT_EQ(module.GetSize(), 1u);
    EXPECT_EQ(Quib::FindInterface<iBypass>(module)->id, 2);
}

TEST(Services, VersionStrings)
{
    // The major number starts at bit 24, the minor one has the ten bits from 14 on, and the build
    // the 14 bits below. The build is padded to three digits, so 7 prints as 007, but longer ones
    // are not cut. 1023 is the largest minor number.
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
    // Asking for the clipboard to fill it empties it first: the three bytes are gone, and the one
    // pushed here is all it holds.
    Quib::SetClipboard(Key("Module")).Push(9);
    EXPECT_EQ(Quib::GetClipboard(Key("Module")).GetSize(), 1u);

    const Array<wchar_t> slashed = home.W("support/");
    const std::wstring support(slashed.GetData(), slashed.GetSize());
    EXPECT_EQ(velmo::Detail::GetPath(System::kPathUserSupport, L"M", L"P"), (support + L"M/P/").c_str());
    // An empty vendor leaves out its folder level and adds no second slash.
    EXPECT_EQ(velmo::Detail::GetPath(System::kPathUserSupport, L"", L"P"), (support + L"P/").c_str());
    velmo::Product& product = velmo::Product::Register(99, "Vendör", "Thing", Key("Standard"));
    // The id decides. A second registration gives back the first product and ignores the new
    // names, as the path built from it below confirms.
    EXPECT_EQ(&velmo::Product::Register(99, "Other", "Name", Key("")), &product) << "registered once";
    // Unlike the plain path lookups above, this is expected to create the folders on disk as well,
    // with the non-ASCII vendor name intact.
    EXPECT_EQ(velmo::Detail::InitalisePath(System::kPathUserSupport, product), (support + L"Vendör/Thing/").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(home.Native("support/Vendör/Thing")));
    // An id nobody registered gives a null product that can still be asked, not a failure.
    EXPECT_TRUE(velmo::Product::Retrieve(12345).IsNull());
}
} // namespace
} // namespace QuibTest
