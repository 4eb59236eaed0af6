// time.monotonic, sleep, struct_time, localtime, mktime, time and
// monotonic_ns.
#include "shared-bindings/time/__init__.h"

#include "py/argcheck.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

// ---- struct_time ------------------------------------------------------------------
// A tuple of nine items whose type names them: instances are tuple records
// carrying this type, so every tuple operation takes them.

constexpr size_t STRUCT_TIME_FIELDS = 9;

// The position of a name here is also the tuple index of its value. Printing, attribute lookup and
// both record conversions rely on this order.
constexpr uint16_t struct_time_fields[STRUCT_TIME_FIELDS] = {
    QL_QSTR_tm_year, QL_QSTR_tm_mon,  QL_QSTR_tm_mday, QL_QSTR_tm_hour,  QL_QSTR_tm_min,
    QL_QSTR_tm_sec,  QL_QSTR_tm_wday, QL_QSTR_tm_yday, QL_QSTR_tm_isdst,
};

// The length is dropped, so the caller must pass an object known to hold nine items; every object
// built by new_struct_time does.
ql_obj_t *struct_time_items(ql_obj_t self) {
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(self, &len, &items);
    return items;
}

// Makes an ordinary tuple and then swaps its type pointer, which is what turns it into a
// struct_time. Exactly nine items are read from `items`, so callers check the length first.
ql_obj_t new_struct_time(const ql_obj_t *items) {
    ql_obj_t t = ql_obj_new_tuple(STRUCT_TIME_FIELDS, items);
    ((ql_obj_base_t *)QL_OBJ_TO_PTR(t))->type = &time_struct_time_type;
    return t;
}

// struct_time(seq): one positional argument with an array view of nine items.
ql_obj_t struct_time_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 1, false));
    size_t len;
    ql_obj_t *items;
    ql_obj_get_array(args[0], &len, &items);
    // This must come before new_struct_time, which reads nine items without looking at the length.
    ql_arg_validate_length(len, STRUCT_TIME_FIELDS, QL_QSTR_value);
    return new_struct_time(items);
}

// Gives text such as struct_time(tm_year=2024, tm_mon=1, ...), with each item printed in its repr
// form.
void struct_time_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_t *items = struct_time_items(self);
    ql_print_str(print, "struct_time(");
    for (size_t i = 0; i < STRUCT_TIME_FIELDS; i++) {
        ql_printf(print, i == 0 ? "%q=" : ", %q=", (qstr)struct_time_fields[i]);
        ql_obj_print_helper(print, items[i], PRINT_REPR);
    }
    ql_print_str(print, ")");
}

// On a load dest[0] arrives void and receives the value; the index of the matching name picks the
// tuple item.
void struct_time_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    // A store or a delete arrives with dest[0] already set. Both are refused, as the items are
    // read-only.
    if (dest[0] != QL_OBJ_VOID) {
        ql_raise_AttributeError(QL_ERROR_TEXT("can't set attribute"));
    }
    for (size_t i = 0; i < STRUCT_TIME_FIELDS; i++) {
        if (struct_time_fields[i] == attr) {
            dest[0] = struct_time_items(self)[i];
            return;
        }
    }
    dest[1] = QL_OBJ_SIGNAL; // the tuple methods
}

} // namespace

// Only construction, printing and attribute lookup are special to this type. The other operations
// are the tuple's own functions, which work because an instance has the layout of a tuple.
QL_DEFINE_CONST_OBJ_TYPE(time_struct_time_type, QL_QSTR_struct_time, QL_TYPE_FLAG_EQ_OTHER_TYPES, make_new,
                         struct_time_make_new, print, struct_time_print, unary_op, ql_obj_tuple_unary_op, binary_op,
                         ql_obj_tuple_binary_op, attr, struct_time_attr, subscr, ql_obj_tuple_subscr, iter,
                         ql_obj_tuple_getiter, parent, &ql_type_tuple);

namespace {

// The nine items of a plain tuple or a struct_time.
ql_obj_t *time_tuple_items(ql_obj_t t) {
    // A struct_time skips the type check; anything else has to be a plain tuple or the validation
    // raises.
    if (!ql_obj_is_type(t, &time_struct_time_type)) {
        ql_arg_validate_type(t, &ql_type_tuple, QL_QSTR_value);
    }
    size_t len;
    ql_obj_t *items;
    ql_obj_tuple_get(t, &len, &items);
    // This matters for plain tuples, whose length is up to the caller: one of eight items raises
    // here, before anyone indexes past its end.
    if (len != STRUCT_TIME_FIELDS) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                (int)STRUCT_TIME_FIELDS, (int)len);
    }
    return items;
}

QL_NORETURN void rtc_not_supported() {
    ql_raise_RuntimeError(QL_ERROR_TEXT("RTC is not supported on this board"));
}

QL_NORETURN void timestamp_out_of_range() {
    ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("timestamp out of range for platform time_t"));
}

// ---- the module functions -----------------------------------------------------------

ql_obj_t time_monotonic() {
    // The cast comes before the division so the fraction survives: 1500 ms gives 1.5. In single
    // precision, counts above 2^24 ms (about 4.7 hours) no longer have a distinct value for every
    // millisecond.
    return ql_obj_new_float((ql_float_t)common_hal_time_monotonic_ms() / 1000);
}
QL_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

// Returned as an integer, so no digits are lost to float rounding as the count grows.
ql_obj_t time_monotonic_ns() { return ql_obj_new_int_from_ull(common_hal_time_monotonic_ns()); }
QL_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

// The delay is seconds * 1000 + 0.5 in single precision, truncated to whole
// milliseconds; it must be a count the supervisor's delay can hold.
ql_obj_t time_sleep(ql_obj_t seconds_obj) {
    // Adding a half before the truncation rounds to the nearest millisecond: 0.0016 s becomes 2.1
    // and then 2, while 0.0014 s becomes 1.9 and then 1.
    ql_float_t ms = ql_obj_get_float(seconds_obj) * 1000 + (ql_float_t)0.5;
    // NaN is the only value that differs from itself. It is caught first because it would pass
    // both range tests below and has no defined conversion to an integer.
    if (ms != ms) {
        ql_raise_ValueError(QL_ERROR_TEXT("Invalid value NaN (not a number)"));
    }
    // The validator is given -1 against a minimum of 0, so it raises an error that names the
    // argument. Tiny negatives pass: -0.001 s gives -0.5 here and ends up as no delay.
    if (ms <= -1) {
        ql_arg_validate_int_min(-1, 0, QL_QSTR_seconds);
    }
    // The bound is 2^32, the first value too big for uint32_t. It is exact in single precision,
    // unlike 2^32 - 1, hence the >= test.
    if (ms >= (ql_float_t)4294967296.0) {
        ql_raise_msg(&ql_type_OverflowError, QL_ERROR_TEXT("sleep length is too large"));
    }
    uint32_t delay = ms < 0 ? 0 : (uint32_t)ms;
    // sleep(0) gives 0.5 and so a delay of 0; it returns without entering the board's delay.
    if (delay > 0) {
        common_hal_time_delay_ms(delay);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// localtime(secs): the calendar of a count of seconds since 1970 from 2000
// on, up to the last second of the year 65535 (the record's year is 16-bit).
ql_obj_t time_localtime(size_t n_args, const ql_obj_t *args) {
    // No argument or None asks for the current time, which needs a real-time clock. The call does
    // not return, so args[0] exists from here on.
    if (n_args == 0 || args[0] == QL_CONST_NONE) {
        rtc_not_supported();
    }
    ql_obj_t secs = args[0];
    if (ql_obj_is_float(secs)) {
        secs = ql_obj_new_int_from_float(ql_obj_float_get(secs));
    }
    // Both limits name the nearest second on either side of the test: this one is itself refused,
    // whereas last_of_65535 is still accepted.
    ql_obj_t last_of_1999 = ql_obj_new_small_int(TIMEUTILS_SECONDS_1970_TO_2000 - 1);
    ql_obj_t last_of_65535 = ql_obj_new_int_from_ull(timeutils_seconds_since_1970(65535, 12, 31, 23, 59, 59));
    // Compared as Python integers, so a value too large for a machine word is refused rather than
    // wrapped into range.
    if (ql_obj_is_true(ql_binary_op(QL_BINARY_OP_LESS_EQUAL, secs, last_of_1999)) ||
        ql_obj_is_true(ql_binary_op(QL_BINARY_OP_MORE, secs, last_of_65535))) {
        timestamp_out_of_range();
    }
    byte bytes[8];
    // The range check above guarantees a non-negative value that fits in eight bytes. They come
    // lowest byte first.
    ql_obj_int_to_bytes(secs, false, false, sizeof(bytes), bytes);
    uint64_t seconds = 0;
    // Walks from the highest byte down: bytes 02 01 00 ... give 1 and then 0x0102. The decrement
    // sits in the condition so that the unsigned index can stop after 0.
    for (size_t i = sizeof(bytes); i-- > 0;) {
        seconds = seconds << 8 | bytes[i];
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time(seconds, &tm);
    return struct_time_from_tm(&tm);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// mktime(t): the seconds since 1970 of the first six items, normalised
// when out of range; the weekday, day of the year and isdst are ignored.
ql_obj_t time_mktime(ql_obj_t t) {
    ql_obj_t *items = time_tuple_items(t);
    ql_int_t fields[6];
    for (size_t i = 0; i < 6; i++) {
        fields[i] = ql_obj_get_int(items[i]);
    }
    // The year is tested as given, before any normalising, so month 13 of 1999 is refused even
    // though it would mean January 2000.
    if (fields[0] < 2000) {
        ql_raise_OverflowError_varg(QL_ERROR_TEXT("%q out of range"), QL_QSTR_tm_year);
    }
    return ql_obj_new_int_from_ll(
        timeutils_mktime_1970(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]));
}
QL_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

ql_obj_t time_time() { rtc_not_supported(); }
QL_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

const ql_rom_map_elem_t time_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_time)},
    {ql_obj_new_qstr(QL_QSTR_monotonic), QL_OBJ_FROM_PTR(&time_monotonic_obj)},
    {ql_obj_new_qstr(QL_QSTR_sleep), QL_OBJ_FROM_PTR(&time_sleep_obj)},
    {ql_obj_new_qstr(QL_QSTR_struct_time), QL_OBJ_FROM_PTR(&time_struct_time_type)},
    {ql_obj_new_qstr(QL_QSTR_localtime), QL_OBJ_FROM_PTR(&time_localtime_obj)},
    {ql_obj_new_qstr(QL_QSTR_mktime), QL_OBJ_FROM_PTR(&time_mktime_obj)},
    {ql_obj_new_qstr(QL_QSTR_time), QL_OBJ_FROM_PTR(&time_time_obj)},
    {ql_obj_new_qstr(QL_QSTR_monotonic_ns), QL_OBJ_FROM_PTR(&time_monotonic_ns_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

// The items are read by position in the order of struct_time_fields. The ninth, tm_isdst, has no
// place in the record and is not read.
void struct_time_to_tm(ql_obj_t t, timeutils_struct_time_t *tm) {
    ql_obj_t *items = time_tuple_items(t);
    tm->tm_year = (uint16_t)ql_obj_get_int(items[0]);
    tm->tm_mon = (uint8_t)ql_obj_get_int(items[1]);
    tm->tm_mday = (uint8_t)ql_obj_get_int(items[2]);
    tm->tm_hour = (uint8_t)ql_obj_get_int(items[3]);
    tm->tm_min = (uint8_t)ql_obj_get_int(items[4]);
    tm->tm_sec = (uint8_t)ql_obj_get_int(items[5]);
    tm->tm_wday = (uint8_t)ql_obj_get_int(items[6]);
    tm->tm_yday = (uint16_t)ql_obj_get_int(items[7]);
}

// Writes the recomputed weekday and day of the year back into the caller's record as well as into
// the new object.
ql_obj_t struct_time_from_tm(timeutils_struct_time_t *tm) {
    // The time is passed as midnight, so the division by the 86400 seconds of a day is exact and
    // gives whole days since 1970.
    uint64_t days = timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, 0, 0, 0) / 86400;
    // Monday is 0, so day 0 gives 3, a Thursday. 1 January 2000 is day 10957: 10960 % 7 is 5, a
    // Saturday.
    tm->tm_wday = (uint8_t)((days + 3) % 7); // 1 January 1970 was a Thursday
    tm->tm_yday = (uint16_t)timeutils_year_day(tm->tm_year, tm->tm_mon, tm->tm_mday);
    const ql_obj_t items[STRUCT_TIME_FIELDS] = {
        ql_obj_new_small_int(tm->tm_year), ql_obj_new_small_int(tm->tm_mon),  ql_obj_new_small_int(tm->tm_mday),
        ql_obj_new_small_int(tm->tm_hour), ql_obj_new_small_int(tm->tm_min),  ql_obj_new_small_int(tm->tm_sec),
        ql_obj_new_small_int(tm->tm_wday), ql_obj_new_small_int(tm->tm_yday), ql_obj_new_small_int(-1),
    };
    return new_struct_time(items);
}
