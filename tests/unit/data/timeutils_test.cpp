// Calendar conversions against an independent Gregorian day count and
// against CPython's calendar.timegm.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "shared/timeutils/timeutils.h"

namespace {

struct civil_t {
    int64_t year;
    unsigned month;
    unsigned day;
};

// Gregorian date of a day count since 1970, computed by whole 400-year eras
// (a different method from the code under test).
civil_t civil_from_days(int64_t z) {
    // Moves day 0 to 1 March of year 0. Years then begin in March, which puts the leap day at the
    // end of the year, where it cannot shift the other months.
    z += 719468;
    // Division truncates towards zero, so negative values are lowered first to get the floor: z =
    // -1 becomes -146097 / 146097 = -1, not 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 10957 has doe 146037, and (146037 - 100
    // + 3) / 365 gives year 399 of era 4, that is 1999 counted from March.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = (int64_t)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Five of them in a row, March to July, have 153 days, which
    // gives the factors here and in the next line. For doy 306, mp is 10 and d is 1: 1 January.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February still belong to the year that began the March before, so they need one
    // more: 1999 becomes 2000.
    return {y + (m <= 2), m, d};
}

constexpr int64_t kDay = 86400;
// Days from 1970 to 2000: 30 * 365 plus 7 leap days.
constexpr int64_t kDays2000 = 10957;
// 1 March 2100: the first day on which the every-fourth-year rule and the
// Gregorian calendar disagree.
constexpr int64_t kDaysMarch2100 = 47541;

TEST(Timeutils, EveryDayFrom2000To2100RoundTrips) {
    std::mt19937 rng(2000);
    timeutils_struct_time_t tm;
    // Runs a year past the point where the calendars part. There the date is no longer compared
    // with the Gregorian one, but the fields must still agree with each other and convert back to
    // the same second.
    for (int64_t days = kDays2000; days < kDaysMarch2100 + 365; days++) {
        uint32_t second_of_day = rng() % kDay;
        uint64_t seconds = (uint64_t)(days * kDay + second_of_day);
        timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
        if (days < kDaysMarch2100) {
            civil_t c = civil_from_days(days);
            ASSERT_EQ(tm.tm_year, c.year) << days;
            ASSERT_EQ(tm.tm_mon, c.month) << days;
            ASSERT_EQ(tm.tm_mday, c.day) << days;
        }
        ASSERT_EQ(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec, second_of_day);
        // Monday is 0, and 1 January 1970 was a Thursday, hence the 3.
        ASSERT_EQ(tm.tm_wday, (days + 3) % 7);
        ASSERT_EQ(tm.tm_yday, timeutils_year_day(tm.tm_year, tm.tm_mon, tm.tm_mday));
        ASSERT_EQ(timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec),
                  seconds);
        ASSERT_EQ(timeutils_mktime_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec),
                  (int64_t)seconds);
    }
}

TEST(Timeutils, KnownDates) {
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(946684800, &tm);
    EXPECT_EQ(tm.tm_year, 2000);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_wday, 5); // a Saturday
    EXPECT_EQ(tm.tm_yday, 1);

    timeutils_seconds_since_2000_to_struct_time(0xFFFFFFFFu, &tm); // beyond 32-bit seconds since 1970
    EXPECT_EQ(tm.tm_year, 2136);
    EXPECT_EQ(timeutils_seconds_since_2000(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec),
              0xFFFFFFFFu);

    timeutils_seconds_since_1970_to_struct_time(951782400 + 86399, &tm); // the end of 29 February 2000
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 29);
    // 31 days of January plus 29: tm_yday counts from 1.
    EXPECT_EQ(tm.tm_yday, 60);
    EXPECT_EQ(tm.tm_hour, 23);
    EXPECT_EQ(tm.tm_sec, 59);
}

// The code under test uses the plain every-fourth-year rule, so 1900 and 2100 count as leap years
// here although the Gregorian calendar has none. Changing that rule would also move the limit at
// kDaysMarch2100.
TEST(Timeutils, EveryFourthYearIsALeapYear) {
    struct {
        uint32_t year;
        bool leap;
    } const cases[] = {{1900, true}, {1999, false}, {2000, true}, {2024, true}, {2023, false}, {2100, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(timeutils_is_leap_year(c.year), c.leap) << c.year;
        EXPECT_EQ(timeutils_days_in_month(c.year, 2), c.leap ? 29u : 28u) << c.year;
        EXPECT_EQ(timeutils_year_day(c.year, 12, 31), c.leap ? 366u : 365u) << c.year;
    }
    const uint32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t m = 1; m <= 12; m++) {
        EXPECT_EQ(timeutils_days_in_month(2023, m), lengths[m - 1]) << m;
    }
}

// Expected values from CPython: calendar.timegm of the date with the month
// carried into the year, plus the other fields as offsets.
TEST(Timeutils, MktimeNormalisesLikeCPython) {
    // Fields may lie outside their usual range, below as well as above. Month 13 of 2000 is
    // January 2001, month 0 of 2020 is December 2019 and month -11 is January 2019. Day 0 is the
    // last day of the month before, so 2000-03-00 is 29 February. Results before 1970 are
    // negative, as for 1970-01-00.
    struct {
        int32_t year, month, day, hour, minute, second;
        int64_t seconds;
    } const cases[] = {
        {2000, 1, 1, 0, 0, 0, 946684800LL},     {2000, 13, 1, 0, 0, 0, 978307200LL},
        {2000, 3, 0, 0, 0, 0, 951782400LL},     {2001, 3, 0, 0, 0, 0, 983318400LL},
        {2024, 1, 32, 0, 0, 0, 1706745600LL},   {2024, 2, 30, 0, 0, 0, 1709251200LL},
        {2020, 1, 1, 0, -1, 0, 1577836740LL},   {2020, 1, 1, 0, 0, -1, 1577836799LL},
        {2020, 1, 1, -1, 0, 0, 1577833200LL},   {2020, 0, 1, 0, 0, 0, 1575158400LL},
        {2020, -11, 1, 0, 0, 0, 1546300800LL},  {2020, 25, 1, 0, 0, 0, 1640995200LL},
        {2020, 1, 1, 0, 0, 34560000, 1612396800LL}, {2020, 1, -400, 0, 0, 0, 1543190400LL},
        {2020, 1, 1, 23, 59, 60, 1577923200LL}, {2021, 12, 31, 24, 0, 0, 1640995200LL},
        {2099, 12, 31, 23, 59, 59, 4102444799LL}, {2020, 1, 1, 0, -1000000, 0, 1517836800LL},
        {1970, 1, 0, 0, 0, 0, -86400LL},        {1970, 1, 1, 0, 0, 0, 0LL},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(timeutils_mktime_1970(c.year, c.month, c.day, c.hour, c.minute, c.second), c.seconds)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
}

TEST(Timeutils, MktimeFarOutOfRangeDaysStaysExact) {
    // 99999 days after 1 January 2020 lie past 2^32 seconds; a count of
    // days from a date is the same in any calendar (CPython's value).
    EXPECT_EQ(timeutils_mktime_1970(2020, 1, 100000, 0, 0, 0), 10217750400LL);
    // Day 1 is offset 0, so day INT32_MAX adds INT32_MAX - 1 days. The product with kDay needs 64
    // bits.
    EXPECT_EQ(timeutils_mktime_1970(2020, 1, INT32_MAX, 0, 0, INT32_MAX),
              timeutils_mktime_1970(2020, 1, 1, 0, 0, 0) + (int64_t)(INT32_MAX - 1) * kDay + INT32_MAX);
}

// Random seconds from 2000 to early 2100 against CPython's time.gmtime.
TEST(Timeutils, RandomSecondsMatchCPythonGmtime) {
    std::mt19937 rng(1970);
    std::string args;
    std::vector<uint64_t> seconds;
    for (int i = 0; i < 200; i++) {
        // The span is 36584 days, or 3160857600 seconds, which is below 2^32, so one 32-bit draw
        // can reach all of it. It ends before March 2100, where the two calendars still agree.
        uint64_t s = 946684800ULL + rng() % (uint64_t)((kDaysMarch2100 - kDays2000) * kDay);
        seconds.push_back(s);
        args += " " + std::to_string(s);
    }
    // All the values go into one command, so Python starts once and prints one line for each, in
    // the order of seconds.
    std::string command = "/usr/bin/python3 -c 'import sys, time\n"
                          "for a in sys.argv[1:]:\n"
                          "    t = time.gmtime(int(a))\n"
                          "    print(*t[:6], t.tm_wday, t.tm_yday)' " + args;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (uint64_t s : seconds) {
        int f[8];
        // popen only starts a shell, so a Python that is missing or fails shows up here as output
        // that cannot be read.
        ASSERT_EQ(fscanf(pipe, "%d %d %d %d %d %d %d %d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]), 8);
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(s, &tm);
        // Same order as the fields that the Python script prints.
        const int got[8] = {tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday, tm.tm_yday};
        for (int i = 0; i < 8; i++) {
            ASSERT_EQ(got[i], f[i]) << s << " field " << i;
        }
    }
    EXPECT_EQ(pclose(pipe), 0);
}

} // namespace
