// struct_time as other modules use it: to the calendar record and back.
#include <gtest/gtest.h>

#include "py/objlist.h"
#include "py/objtuple.h"
#include "shared-bindings/time/__init__.h"
#include "tests/unit/classes/classes_fixture.h"
#include "tests/unit/str/str_fixture.h"

using runtime_test::small;
using str_test::outcome;

namespace {

class StructTimeTest : public ClassesTest {};

TEST_F(StructTimeTest, ToRecordTakesYearToSecondWeekdayAndYearDay) {
    // 29 February 2024 is a Thursday, 3 when Monday is 0, and day 31 + 29 = 60 of the year. The
    // ninth item, the daylight saving flag, is not among the fields checked below.
    ql_obj_t items[9] = {small(2024), small(2), small(29), small(23), small(59),
                         small(58),   small(3), small(60), small(-1)};
    ql_obj_t plain = ql_obj_new_tuple(9, items);
    // The constructor takes the nine values as a single sequence argument, hence the count of 1.
    ql_obj_t named = QL_OBJ_TYPE_GET_SLOT(&time_struct_time_type, make_new)(&time_struct_time_type, 1, 0, &plain);
    // A plain tuple and a struct_time must be read alike.
    for (ql_obj_t t : {plain, named}) {
        timeutils_struct_time_t tm = {};
        struct_time_to_tm(t, &tm);
        EXPECT_EQ(tm.tm_year, 2024);
        EXPECT_EQ(tm.tm_mon, 2);
        EXPECT_EQ(tm.tm_mday, 29);
        EXPECT_EQ(tm.tm_hour, 23);
        EXPECT_EQ(tm.tm_min, 59);
        EXPECT_EQ(tm.tm_sec, 58);
        EXPECT_EQ(tm.tm_wday, 3);
        EXPECT_EQ(tm.tm_yday, 60);
    }
}

TEST_F(StructTimeTest, ToRecordRefusesOtherShapes) {
    ql_obj_t items[8] = {small(2024), small(1), small(1), small(0), small(0), small(0), small(0), small(1)};
    ql_obj_t eight = ql_obj_new_tuple(8, items);
    // The list has the same wrong length as the tuple, but the error names its type, so the type
    // is checked before the length.
    ql_obj_t list = ql_obj_new_list(8, items);
    timeutils_struct_time_t tm;
    EXPECT_EQ(outcome([&] {
                  struct_time_to_tm(eight, &tm);
                  return QL_CONST_NONE;
              }),
              "TypeError: function takes 9 positional arguments but 8 were given");
    EXPECT_EQ(outcome([&] {
                  struct_time_to_tm(list, &tm);
                  return QL_CONST_NONE;
              }),
              "TypeError: value must be of type tuple, not list");
}

TEST_F(StructTimeTest, FromRecordRecomputesWeekdayAndYearDay) {
    // Wrong weekday and day of the year on purpose: both are recomputed.
    timeutils_struct_time_t tm = {2024, 12, 31, 1, 2, 3, 0, 1};
    ql_obj_t t = struct_time_from_tm(&tm);
    EXPECT_EQ(ql_obj_get_type(t), &time_struct_time_type);
    // 2024 is a leap year, so 31 December is day 366, and it is a Tuesday, 1 when Monday is 0. The
    // flag tm_isdst is given as -1.
    EXPECT_EQ(outcome([&] { return t; }),
              "struct_time(tm_year=2024, tm_mon=12, tm_mday=31, tm_hour=1, tm_min=2, tm_sec=3, tm_wday=1, "
              "tm_yday=366, tm_isdst=-1)");
    // The recomputed values are also written back into the caller's record, replacing the 0 and 1
    // it started with.
    EXPECT_EQ(tm.tm_wday, 1);
    EXPECT_EQ(tm.tm_yday, 366);
}

} // namespace
