// Calendar conversions between seconds since an epoch and broken-down time.
//
// Every year divisible by 4 counts as a leap year and no other, which is the
// Gregorian calendar for 1901-2099; outside that span the dates follow the
// same simple rule.  All arithmetic is exact integer arithmetic, 64-bit
// where a count of seconds or days could exceed 32 bits.
#pragma once

#include <stdint.h>

struct timeutils_struct_time_t {
    uint16_t tm_year; // full year, e.g. 2024
    uint8_t tm_mon;   // 1-12
    uint8_t tm_mday;  // 1-31
    uint8_t tm_hour;  // 0-23
    uint8_t tm_min;   // 0-59
    uint8_t tm_sec;   // 0-59
    uint8_t tm_wday;  // 0-6, Monday is 0
    uint16_t tm_yday; // 1-366
};

// 2000-01-01 00:00:00 in seconds since 1970.
inline constexpr uint32_t TIMEUTILS_SECONDS_1970_TO_2000 = 946684800;

bool timeutils_is_leap_year(uint32_t year);
// month 1-12.
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);
// The day of the year, 1-366, of a valid date.
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day);

// The date of a count of seconds (up to the last second of the year 65535).
void timeutils_seconds_since_1970_to_struct_time(uint64_t seconds, timeutils_struct_time_t *tm);
void timeutils_seconds_since_2000_to_struct_time(uint64_t seconds, timeutils_struct_time_t *tm);

// The seconds of a valid date and time, the year 1970 or later.
uint64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second);
// The same for the year 2000 or later.
uint64_t timeutils_seconds_since_2000(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second);

// Seconds since 1970 of a date whose fields may be out of range: seconds
// carry into minutes, minutes into hours, hours into days, months into years
// (floor division, so negative values borrow), and days outside the month
// move across months and years.  Dates before 1970 give negative results.
int64_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second);
