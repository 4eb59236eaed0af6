/*
 * Turns script arguments into the few forms the shared generator takes and its results back into
 * objects. Ranges are reduced to a start, a step and a count of values, so randrange, randint and
 * choice all draw through shared_modules_random_randrange. A count of zero has nothing to draw
 * from, so each of them rejects an empty range first.
 */
#include "shared-bindings/random/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-module/random/__init__.h"

namespace {

ql_obj_t random_seed(ql_obj_t seed) {
    // Truncation keeps the low 32 bits, so big or negative seeds are accepted: -1 seeds with
    // 0xFFFFFFFF.
    shared_modules_random_seed((uint32_t)ql_obj_get_int_truncated(seed));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(random_seed_obj, random_seed);

ql_obj_t random_getrandbits(ql_obj_t num_bits) {
    ql_int_t n = ql_obj_get_int(num_bits);
    if (n < 0 || n > 32) {
        ql_raise_msg(&ql_type_ValueError, nullptr);
    }
    // The unsigned conversion matters when n is 32: a result with the top bit set would otherwise
    // come out negative.
    return ql_obj_new_int_from_uint(shared_modules_random_getrandbits((uint8_t)n));
}
QL_DEFINE_CONST_FUN_OBJ_1(random_getrandbits_obj, random_getrandbits);

// The count of values start, start + step, ... before stop; zero or less
// when there are none.  64-bit, so no difference of two ints can overflow.
int64_t range_count(ql_int_t start, ql_int_t stop, ql_int_t step) {
    int64_t span = (int64_t)stop - start;
    // Division rounded up, away from zero. For 0, 10, 3 it is (10 + 2) / 3 = 4, the values 0, 3,
    // 6, 9; for 10, 0, -3 it is (-10 - 2) / -3 = 4, the values 10, 7, 4, 1. step must not be zero.
    return step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
}

ql_obj_t random_randrange(size_t n_args, const ql_obj_t *args) {
    ql_int_t start = 0;
    ql_int_t stop;
    ql_int_t step = 1;
    if (n_args == 1) {
        stop = ql_obj_get_int(args[0]);
    } else {
        start = ql_obj_get_int(args[0]);
        stop = ql_obj_get_int(args[1]);
    }
    // With no step given, start must lie below stop, so randrange(0) fails here. With a step,
    // start may be the larger, so that case is left to the count.
    if (n_args < 3) {
        if (start >= stop) {
            ql_raise_ValueError(QL_ERROR_TEXT("stop not reachable from start"));
        }
    } else {
        step = ql_obj_get_int(args[2]);
        if (step == 0) {
            ql_raise_ValueError_varg(QL_ERROR_TEXT("%q step cannot be zero"), QL_QSTR_randrange);
        }
    }
    int64_t count = range_count(start, stop, step);
    // Catches a step that leads away from stop: 0, 10, -1 gives a count of -10.
    if (count <= 0) {
        ql_raise_ValueError(QL_ERROR_TEXT("invalid step"));
    }
    return ql_obj_new_int(shared_modules_random_randrange(start, step, (uint32_t)count));
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(random_randrange_obj, 1, 3, random_randrange);

ql_obj_t random_randint(ql_obj_t a_in, ql_obj_t b_in) {
    ql_int_t a = ql_obj_get_int(a_in);
    ql_int_t b = ql_obj_get_int(b_in);
    if (b < a) {
        ql_raise_msg(&ql_type_ValueError, nullptr);
    }
    // Both ends can be drawn, hence the + 1: randint(1, 6) asks for 6 values from 1. Equal bounds
    // give a count of 1. The widening must come before the subtraction.
    return ql_obj_new_int(shared_modules_random_randrange(a, 1, (uint32_t)((int64_t)b - a + 1)));
}
QL_DEFINE_CONST_FUN_OBJ_2(random_randint_obj, random_randint);

// Works on any object that has a length and takes integer indexes, as it uses only those two
// operations.
ql_obj_t random_choice(ql_obj_t seq) {
    ql_int_t len = ql_obj_get_int(ql_obj_len(seq));
    if (len == 0) {
        ql_raise_IndexError(QL_ERROR_TEXT("empty sequence"));
    }
    ql_int_t index = shared_modules_random_randrange(0, 1, (uint32_t)len);
    // The signal value in the third place asks for a load, not a store or delete.
    return ql_obj_subscr(seq, ql_obj_new_small_int(index), QL_OBJ_SIGNAL);
}
QL_DEFINE_CONST_FUN_OBJ_1(random_choice_obj, random_choice);

ql_obj_t random_random() { return ql_obj_new_float(shared_modules_random_random()); }
QL_DEFINE_CONST_FUN_OBJ_0(random_random_obj, random_random);

ql_obj_t random_uniform(ql_obj_t a, ql_obj_t b) {
    return ql_obj_new_float(shared_modules_random_uniform(ql_obj_get_float(a), ql_obj_get_float(b)));
}
QL_DEFINE_CONST_FUN_OBJ_2(random_uniform_obj, random_uniform);

const ql_rom_map_elem_t random_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_random)},
    {ql_obj_new_qstr(QL_QSTR_seed), QL_OBJ_FROM_PTR(&random_seed_obj)},
    {ql_obj_new_qstr(QL_QSTR_getrandbits), QL_OBJ_FROM_PTR(&random_getrandbits_obj)},
    {ql_obj_new_qstr(QL_QSTR_randrange), QL_OBJ_FROM_PTR(&random_randrange_obj)},
    {ql_obj_new_qstr(QL_QSTR_randint), QL_OBJ_FROM_PTR(&random_randint_obj)},
    {ql_obj_new_qstr(QL_QSTR_choice), QL_OBJ_FROM_PTR(&random_choice_obj)},
    {ql_obj_new_qstr(QL_QSTR_random), QL_OBJ_FROM_PTR(&random_random_obj)},
    {ql_obj_new_qstr(QL_QSTR_uniform), QL_OBJ_FROM_PTR(&random_uniform_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(random_module_globals, random_module_globals_table);
