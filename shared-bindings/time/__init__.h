// The time module: a monotonic clock, sleeping, and conversions between
// seconds since 1970 and struct_time.  The board has no real-time clock,
// so wall-clock time is refused.
#pragma once

#include <stdint.h>

#include "py/objdict.h"
#include "shared/timeutils/timeutils.h"

extern const ql_obj_type_t time_struct_time_type;
extern const ql_obj_dict_t time_module_globals;

// The board side: the supervisor's clock and delay.
uint64_t common_hal_time_monotonic_ms();
// Nanoseconds since power-up, from whole ticks and the subtick within the
// current one.
uint64_t common_hal_time_monotonic_ns();
// Runs background work while it waits; ends early once an exception is
// pending.
void common_hal_time_delay_ms(uint32_t ms);

// A struct_time (or a plain 9-tuple) as a calendar record: year, month,
// day, hour, minute, second, weekday and day of the year.
void struct_time_to_tm(ql_obj_t t, timeutils_struct_time_t *tm);
// A struct_time of the record's date and time; the weekday and the day of
// the year are recomputed from the date, tm_isdst is -1.
ql_obj_t struct_time_from_tm(timeutils_struct_time_t *tm);
