#include "shared/timeutils/timeutils.h"

namespace {

// Days before each month of a common year (and the year's length last).
constexpr uint16_t days_since_jan1[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Month lengths of a year that starts in March, so that the leap day ends it.
constexpr uint8_t days_in_month_from_march[] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

// Days from 1 March 1968, the start of a four-year cycle whose leap day
// closes it, to 1 January 1970.
constexpr uint32_t DAYS_1968_03_01_TO_1970 = 671;
constexpr uint32_t DAYS_PER_CYCLE = 4 * 365 + 1;
constexpr uint32_t SECONDS_PER_DAY = 86400;

constexpr int64_t floor_div(int64_t num, int64_t denom) {
    int64_t q = num / denom;
    return (num % denom != 0 && (num < 0) != (denom < 0)) ? q - 1 : q;
}

// Leap years repeat every 4 years, so a negative year tests like its
// non-negative representative.
bool is_leap_year_signed(int64_t year) { return year - 4 * floor_div(year, 4) == 0; }

int64_t days_in_month_signed(int64_t year, int64_t month) {
    int64_t days = days_since_jan1[month] - days_since_jan1[month - 1];
    return month == 2 && is_leap_year_signed(year) ? days + 1 : days;
}

// Days since 1970 of a valid date: 365 a year plus the leap days before the
// year (one every fourth year from 1972; floor division for earlier years).
int64_t days_since_1970(int64_t year, int64_t month, int64_t day) {
    int64_t yday = day + days_since_jan1[month - 1] + (month > 2 && is_leap_year_signed(year) ? 1 : 0);
    return 365 * year + floor_div(year - 1969, 4) + yday - 719051;
}

} // namespace

bool timeutils_is_leap_year(uint32_t year) { return year % 4 == 0; }

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) { return (uint32_t)days_in_month_signed(year, month); }

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t day) {
    uint32_t yday = day + days_since_jan1[month - 1];
    return month > 2 && timeutils_is_leap_year(year) ? yday + 1 : yday;
}

void timeutils_seconds_since_1970_to_struct_time(uint64_t seconds, timeutils_struct_time_t *tm) {
    uint32_t second_of_day = (uint32_t)(seconds % SECONDS_PER_DAY);
    tm->tm_hour = (uint8_t)(second_of_day / 3600);
    tm->tm_min = (uint8_t)(second_of_day / 60 % 60);
    tm->tm_sec = (uint8_t)(second_of_day % 60);

    uint64_t days_1970 = seconds / SECONDS_PER_DAY;
    tm->tm_wday = (uint8_t)((days_1970 + 3) % 7); // 1 January 1970 was a Thursday

    uint64_t days = days_1970 + DAYS_1968_03_01_TO_1970;
    uint32_t day_in_cycle = (uint32_t)(days % DAYS_PER_CYCLE);
    uint32_t year_in_cycle = day_in_cycle / 365;
    if (year_in_cycle > 3) {
        year_in_cycle = 3; // the leap day closing the cycle
    }
    uint64_t year = 1968 + 4 * (days / DAYS_PER_CYCLE) + year_in_cycle;
    uint32_t remaining = day_in_cycle - 365 * year_in_cycle;

    uint32_t month_from_march = 0;
    while (remaining >= days_in_month_from_march[month_from_march]) {
        remaining -= days_in_month_from_march[month_from_march];
        month_from_march++;
    }
    uint32_t month = month_from_march + 3;
    if (month > 12) {
        month -= 12;
        year++;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)month;
    tm->tm_mday = (uint8_t)(remaining + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day((uint32_t)year, month, tm->tm_mday);
}

void timeutils_seconds_since_2000_to_struct_time(uint64_t seconds, timeutils_struct_time_t *tm) {
    timeutils_seconds_since_1970_to_struct_time(seconds + TIMEUTILS_SECONDS_1970_TO_2000, tm);
}

uint64_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second) {
    return (uint64_t)days_since_1970(year, month, day) * SECONDS_PER_DAY + hour * 3600u + minute * 60u + second;
}

uint64_t timeutils_seconds_since_2000(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                                      uint32_t second) {
    return timeutils_seconds_since_1970(year, month, day, hour, minute, second) - TIMEUTILS_SECONDS_1970_TO_2000;
}

int64_t timeutils_mktime_1970(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second) {
    int64_t min = minute + floor_div(second, 60);
    int64_t sec = second - 60 * floor_div(second, 60);
    int64_t hr = hour + floor_div(min, 60);
    min -= 60 * floor_div(min, 60);
    int64_t d = day + floor_div(hr, 24);
    hr -= 24 * floor_div(hr, 24);

    int64_t mon0 = month - 1;
    int64_t yr = year + floor_div(mon0, 12);
    int64_t mon = mon0 - 12 * floor_div(mon0, 12) + 1;

    // Whole four-year cycles first, so that the month walk below takes at
    // most a few dozen steps however far the day lies outside its month.
    int64_t cycles = floor_div(d - 1, DAYS_PER_CYCLE);
    yr += 4 * cycles;
    d -= cycles * DAYS_PER_CYCLE;

    while (d <= 0) {
        if (--mon == 0) {
            mon = 12;
            yr--;
        }
        d += days_in_month_signed(yr, mon);
    }
    while (d > days_in_month_signed(yr, mon)) {
        d -= days_in_month_signed(yr, mon);
        if (++mon == 13) {
            mon = 1;
            yr++;
        }
    }
    return days_since_1970(yr, mon, d) * SECONDS_PER_DAY + hr * 3600 + min * 60 + sec;
}
