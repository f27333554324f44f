#include "quib/dates.h"

#include "strova/core/convert.h"
#include "strova/core/text.h"

namespace velmo::Detail
{
u32 FromUnixTimestamp(u64 seconds)
{
    if (seconds < kEpoch2016) return 0;
    return static_cast<u32>((seconds - kEpoch2016) / 60);
}

u64 ToUnixTimestamp(u32 stamp) { return static_cast<u64>(static_cast<u32>(stamp * 60u)) + kEpoch2016; }
} // namespace velmo::Detail

namespace Quib
{
const Month kMonths[12] = {{"January", 31},   {"February", 28}, {"March", 31},    {"April", 30},
                           {"May", 31},       {"June", 30},     {"July", 31},     {"August", 31},
                           {"September", 30}, {"October", 31},  {"November", 30}, {"December", 31}};

namespace
{
u32 MonthDays(u32 month, bool leap) { return kMonths[month].days + (month == 1 && leap ? 1 : 0); }

bool IsLeap(u64 year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 2016-01-01 to the first of January of `year` (2016 or later).
u64 DaysBeforeYear(u64 year)
{
    const auto leapsBefore = [](u64 y) { return (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400; };
    return 365 * (year - 2016) + leapsBefore(year) - leapsBefore(2016);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(ArrayViewOfType<const char> a, const char* b)
{
    u32 i = 0;
    for (; i < a.GetSize(); ++i)
        if (!b[i] || Lower(a[i]) != Lower(b[i])) return false;
    return b[i] == 0;
}
} // namespace

u32 TimestampToDate(u32 stamp)
{
    // The civil calendar in UTC: the date a clock in Greenwich shows at that minute.
    const u64 days = stamp / 1440;
    u64 year = 2016 + days / 366;
    while (DaysBeforeYear(year + 1) <= days)
        ++year;
    const bool leap = IsLeap(year);
    u32 day = static_cast<u32>(days - DaysBeforeYear(year));
    u32 month = 0;
    while (month < 11 && day >= MonthDays(month, leap))
        day -= MonthDays(month++, leap);
    return (day + 1) << 24 | (month + 1) << 16 | static_cast<u32>(year);
}

u32 TimestampToTime(u32 stamp)
{
    const u32 r = stamp % 1440;
    return (r / 60) | (r % 60) << 8;
}

Array<wchar_t> TimestampToWString(u32 stamp)
{
    const u32 date = TimestampToDate(stamp);
    Array<wchar_t> text = ToWString(date >> 24);
    text.Push(L' ');
    text.Push(ToWString(ArrayViewOfType<const char>(kMonths[((date >> 16) & 0xFF) - 1].name)).GetView());
    text.Push(L' ');
    text.Push(ToWString(date & 0xFFFF).GetView());
    return text;
}

u32 WStringToTimestamp(const Array<wchar_t>& wide, u32 fallback)
{
    Array<char> narrow = ToCString(wide);
    u32 begin = 0, end = narrow.GetSize();
    while (begin < end && static_cast<u8>(narrow[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<u8>(narrow[end - 1]) <= 32)
        --end;
    Array<char> text(ArrayViewOfType<const char>(narrow.GetData() + begin, end - begin));
    for (u32 size = 0; size != text.GetSize();)
    {
        size = text.GetSize();
        text = Replace(text.GetView(), ArrayViewOfType<const char>("  "), ArrayViewOfType<const char>(" "));
    }
    for (char& c : text)
        if (c == ' ' || c == '\\' || c == '-') c = '/';
    Array<ArrayViewOfType<const char>> parts = Explode(text, '/');
    if (parts.GetSize() != 3) return fallback;

    const s32 day = ToInt(parts[0]);
    u32 month = 0;
    if (const s32 m = ToInt(parts[1]))
        month = static_cast<u32>(m - 1) % 12;
    else
        for (u32 i = 0; i < 12; ++i)
            if (SameName(parts[1], kMonths[i].name)) month = i;
    const s32 year = ToInt(parts[2]);
    const u64 civil = year < 2016 ? 2016 : static_cast<u64>(year);
    const bool leap = IsLeap(civil);
    u32 days = static_cast<u32>(day) - 1u;
    for (u32 i = 0; i < month; ++i)
        days += MonthDays(i, leap);
    return static_cast<u32>((DaysBeforeYear(civil) + days) * 1440);
}
} // namespace Quib
