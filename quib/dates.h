#pragma once
#include "strova/core/array.h"

// Time stamps: whole minutes since 2016-01-01 00:00 UTC in a u32. The date functions read them
// in the civil calendar in UTC.
namespace velmo::Detail
{
using namespace Strova;

inline constexpr u64 kEpoch2016 = 1451606400;

// Times before 2016 give 0.
u32 FromUnixTimestamp(u64 seconds);
u64 ToUnixTimestamp(u32 stamp);
} // namespace velmo::Detail

namespace Quib
{
using namespace Strova;

struct Month
{
    const char* name;
    u32 days;
};
extern const Month kMonths[12];

// Day << 24 | month << 16 | year.
u32 TimestampToDate(u32 stamp);
// Hour | minute << 8.
u32 TimestampToTime(u32 stamp);
// "5 March 2017".
Array<wchar_t> TimestampToWString(u32 stamp);
// Day, month (number or name) and year separated by "/", "\", "-" or spaces; the stamp of
// the day's first minute, or the fallback when the text has not three parts.
u32 WStringToTimestamp(const Array<wchar_t>& text, u32 fallback);
} // namespace Quib
