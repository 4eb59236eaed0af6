// The builtins module: the built-in functions and the table of every
// built-in name (functions, types, constants, exception types).
#include <math.h>

#include "py/builtin.h"
#include "extmod/vfs.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "py/pending.h"
#include "py/objiter.h"
#include "py/objint.h"
#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/stream.h"
#include "py/state.h"
#include "py/unicode.h"
#include "shared/readline/readline.h"

// ---- object functions ------------------------------------------------------------------------

static ql_obj_t builtin_abs(ql_obj_t x) {
    return ql_unary_op(QL_UNARY_OP_ABS, x);
}
// The table at the end of the file refers to this object, not to the C function. The suffix gives
// the number of arguments, so it must agree with the function's parameter list.
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

static ql_obj_t builtin_hash(ql_obj_t x) {
    return ql_obj_hash(x);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

static ql_obj_t builtin_len(ql_obj_t x) {
    return ql_obj_len(x);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

static ql_obj_t builtin_id(ql_obj_t x) {
    return ql_obj_id(x);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

// The iterator is handed to the caller and outlives this call, so no stack buffer is offered. The
// builtins that consume their iterator before returning pass a local ql_obj_iter_buf_t instead.
static ql_obj_t builtin_iter(ql_obj_t x) {
    return ql_getiter(x, nullptr);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_iter_obj, builtin_iter);

static ql_obj_t builtin_callable(ql_obj_t x) {
    return ql_obj_new_bool(ql_obj_is_callable(x));
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

// One operator yields quotient and remainder together, so the operand types are dispatched on
// once: divmod(7, 2) gives (3, 1).
static ql_obj_t builtin_divmod(ql_obj_t a, ql_obj_t b) {
    return ql_binary_op(QL_BINARY_OP_DIVMOD, a, b);
}
static QL_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

static ql_obj_t builtin_repr(ql_obj_t x) {
    vstr_t vstr;
    ql_print_t print;
    // Ties print to vstr, so that what the print helper writes collects in the string buffer. The
    // 16 is just the starting room.
    vstr_init_print(&vstr, 16, &print);
    ql_obj_print_helper(&print, x, PRINT_REPR);
    return ql_obj_new_str_from_utf8_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

// ---- iteration --------------------------------------------------------------------------------

// The check point of the builtins that walk a whole iterable in C (sum,
// min, max, all, any): every 1024 items background work runs and a pending
// Ctrl-C is raised, as at a loop's backward jump, so sum(range(10**9)) can
// be stopped.
static void walk_checkpoint(size_t count) {
    // True for counts 1023, 2047 and so on, that is, with the 1024th item and each 1024th after
    // it. Shorter walks pay for nothing but this test.
    if ((count & 0x3FF) == 0x3FF) {
        // Background work goes first, so that whatever it leaves pending is dealt with at this
        // same check point. The second call may raise and leave the walking builtin midway, so
        // callers must hold nothing here that needs an explicit release.
        background_callback_run_all();
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// all() and any(): the first item whose truth is `decisive` ends the walk.
static ql_obj_t truth_scan(ql_obj_t iterable, bool decisive) {
    // Room in this stack frame in which ql_getiter may build the iterator. The iterator must
    // therefore not be returned or stored beyond this call.
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    ql_obj_t item;
    for (size_t count = 0; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED; count++) {
        walk_checkpoint(count);
        // With decisive true, any([0, 3, x]) passes over 0, stops at 3 and does not fetch x. The
        // answer is a bool, not the deciding item.
        if (ql_obj_is_true(item) == decisive) {
            return ql_obj_new_bool(decisive);
        }
    }
    // Reached when no item was decisive, which includes an empty iterable: all([]) is True and
    // any([]) is False.
    return ql_obj_new_bool(!decisive);
}

static ql_obj_t builtin_all(ql_obj_t iterable) {
    return truth_scan(iterable, false);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_all_obj, builtin_all);

static ql_obj_t builtin_any(ql_obj_t iterable) {
    return truth_scan(iterable, true);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_any_obj, builtin_any);

// ql_iternext reports the end with a sentinel instead of an exception; Python code calling next()
// needs the exception. The sentinel cannot carry a value, so StopIteration's argument is read from
// the thread state.
static ql_obj_t builtin_next(ql_obj_t iter) {
    ql_obj_t item = ql_iternext(iter);
    if (item == QL_OBJ_EXHAUSTED) {
        ql_raise_StopIteration(QL_STATE_THREAD(stop_iteration_arg));
    }
    return item;
}
// Shared with the runtime, which binds it as the __next__ of iterators.
const ql_obj_fun_builtin_var_t ql_builtin_next_obj = {
    {&ql_type_fun_builtin_var}, ql_obj_fun_make_sig(1, 1, false),
    {.var = [](size_t, const ql_obj_t *args) { return builtin_next(args[0]); }}};

static ql_obj_t builtin_sum(size_t n_args, const ql_obj_t *args) {
    // The start value is the first left operand and is returned as it stands when the iterable is
    // empty.
    ql_obj_t total = n_args > 1 ? args[1] : ql_obj_new_small_int(0);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(args[0], &iter_buf);
    ql_obj_t item;
    for (size_t count = 0; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED; count++) {
        walk_checkpoint(count);
        // A left fold through the generic operator, so item types decide what adding means:
        // sum([1, 2], 10) goes 10, 11, 13. The order of the operands matters for types whose
        // addition does not commute.
        total = ql_binary_op(QL_BINARY_OP_ADD, total, item);
    }
    return total;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_sum_obj, 1, 2, builtin_sum);

// min and max: one iterable or several arguments; the first of equal
// extremes wins.  op is LESS for min, MORE for max.
static ql_obj_t min_max(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs, ql_binary_op_t op) {
    ql_map_elem_t *key_elem = ql_map_lookup(kwargs, ql_obj_new_qstr(QL_QSTR_key), QL_MAP_LOOKUP);
    ql_map_elem_t *default_elem = ql_map_lookup(kwargs, ql_obj_new_qstr(QL_QSTR_default), QL_MAP_LOOKUP);
    // An explicit key=None is the same as no key.
    ql_obj_t key_fn = key_elem != nullptr ? key_elem->value : QL_CONST_NONE;
    // Several arguments are packed in a tuple so that one loop serves both call forms. That tuple
    // has at least two items, so the default can matter only in the one-iterable form.
    ql_obj_t iterable = n_args == 1 ? args[0] : ql_obj_new_tuple(n_args, args);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(iterable, &iter_buf);
    // QL_OBJ_VOID stands for "no item yet". None would not do, since it can be a real item.
    ql_obj_t best = QL_OBJ_VOID;
    ql_obj_t best_key = QL_OBJ_VOID;
    ql_obj_t item;
    for (size_t count = 0; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED; count++) {
        walk_checkpoint(count);
        // The key function runs once per item; the winner's key is kept in best_key so that it
        // need not be computed again for each comparison.
        ql_obj_t item_key = key_fn == QL_CONST_NONE ? item : ql_call_function_1(key_fn, item);
        // The first item is taken without a comparison, because best_key is still void then.
        // Afterwards the strict operator keeps the earlier of two equals: max("aa", "b", "cc",
        // key=len) compares 1 > 2 and then 2 > 2, both false, and returns "aa".
        if (best == QL_OBJ_VOID || ql_obj_is_true(ql_binary_op(op, item_key, best_key))) {
            best = item;
            best_key = item_key;
        }
    }
    if (best == QL_OBJ_VOID) {
        if (default_elem == nullptr) {
            ql_raise_ValueError(QL_ERROR_TEXT("arg is an empty sequence"));
        }
        // The default is returned as given, without passing through the key function.
        return default_elem->value;
    }
    return best;
}

static ql_obj_t builtin_min(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    return min_max(n_args, args, kwargs, QL_BINARY_OP_LESS);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(builtin_min_obj, 1, builtin_min);

static ql_obj_t builtin_max(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    return min_max(n_args, args, kwargs, QL_BINARY_OP_MORE);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(builtin_max_obj, 1, builtin_max);

static ql_obj_t builtin_sorted(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    // The object accepts extra positional arguments, so they are turned away here, with a message
    // that points to the keyword form.
    if (n_args > 1) {
        ql_raise_TypeError(QL_ERROR_TEXT("must use keyword argument for key function"));
    }
    // The items are gathered in a fresh list, which is then sorted in place, so the argument
    // itself is not reordered and need not be a list.
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(args[0], &iter_buf);
    ql_obj_t item;
    while ((item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED) {
        ql_obj_list_append(list, item);
    }
    // Called as the list method would be, with the list as sole positional argument. The keywords
    // go through untouched, so the sort alone decides which ones it accepts.
    ql_obj_list_sort(1, &list, kwargs);
    return list;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(builtin_sorted_obj, 1, builtin_sorted);

// ---- numbers and characters ------------------------------------------------------------------

static ql_obj_t builtin_bin(ql_obj_t x) {
    // Uses str.format, where args[0] is the format string and args[1] the value, because %
    // formatting has no binary conversion. bin(5) gives '0b101'.
    ql_obj_t args[2] = {ql_obj_new_qstr(QL_QSTR__brace_open__colon__hash_b_brace_close_), x};
    return ql_obj_str_format(2, args, nullptr);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

static ql_obj_t builtin_hex(ql_obj_t x) {
    // The '#' flag adds the prefix: 255 gives '0xff'. builtin_oct works the same way with the
    // octal conversion.
    return ql_obj_str_modulo(ql_obj_new_qstr(QL_QSTR__percent__hash_x), x);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

static ql_obj_t builtin_oct(ql_obj_t x) {
    return ql_obj_str_modulo(ql_obj_new_qstr(QL_QSTR__percent__hash_o), x);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

static ql_obj_t builtin_chr(ql_obj_t o) {
    ql_int_t c = ql_obj_get_int(o);
    // The upper bound also keeps the encoding below within four bytes: 0x10FFFF >> 18 is 4, which
    // fits in the three payload bits of the lead byte 0xF0.
    if (c < 0 || c > 0x10FFFF) {
        ql_raise_ValueError(QL_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    char buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = (char)c;
        len = 1;
    } else if (c < 0x800) {
        buf[0] = (char)(0xC0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3F));
        len = 2;
    } else if (c < 0x10000) {
        // For example 0x20AC: the top four bits give 0xE2, the middle six 0x82 and the low six
        // 0xAC.
        buf[0] = (char)(0xE0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (c & 0x3F));
        len = 3;
    } else {
        buf[0] = (char)(0xF0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (char)(0x80 | (c & 0x3F));
        len = 4;
    }
    // The result is interned, so equal characters come back as the same qstr. buf is not
    // terminated; the length has to go with it.
    return ql_obj_new_qstr(qstr_from_strn(buf, len));
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_chr_obj, builtin_chr);

static ql_obj_t builtin_ord(ql_obj_t o) {
    size_t len;
    // len is in bytes here. For a str it says nothing yet about the number of characters.
    const byte *data = ql_obj_str_get_data(o, &len);
    if (ql_obj_is_str(o)) {
        // "é" takes two bytes but counts as one character, so ord() gives 233. The test has to be
        // on characters, not on len.
        size_t n_chars = utf8_charlen(data, len);
        if (n_chars == 1) {
            return ql_obj_new_small_int((ql_int_t)utf8_get_char(data));
        }
        // Makes the error message below report characters for a str; for bytes, len stays the byte
        // count.
        len = n_chars;
    } else if (len == 1) {
        return ql_obj_new_small_int(data[0]);
    }
    ql_raise_TypeError_varg(QL_ERROR_TEXT("ord() expected a character, but string of length %d found"), (int)len);
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin_ord_obj, builtin_ord);

static ql_obj_t builtin_pow(size_t n_args, const ql_obj_t *args) {
    // Three arguments are let through by the signature so that the caller gets this specific error
    // instead of a complaint about the argument count.
    if (n_args == 3) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("3-arg pow() not supported"));
    }
    return ql_binary_op(QL_BINARY_OP_POWER, args[0], args[1]);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

// An integer rounded to a multiple of 10^-ndigits (ndigits < 0), ties to
// the even multiple.
static ql_obj_t round_int(ql_obj_t x, ql_int_t ndigits) {
    // The arithmetic goes through the generic operators, not C integers, so that x and the unit
    // may exceed a machine word. ndigits is negative here, which makes the exponent positive and
    // the unit an integer.
    ql_obj_t unit = ql_binary_op(QL_BINARY_OP_POWER, ql_obj_new_small_int(10), ql_obj_new_small_int(-ndigits));
    ql_obj_t rem = ql_binary_op(QL_BINARY_OP_MODULO, x, unit); // 0 <= rem < unit
    // The modulo is a floor modulo, so down is the multiple at or below x even for negative x: -25
    // with unit 10 has remainder 5 and down -30.
    ql_obj_t down = ql_binary_op(QL_BINARY_OP_SUBTRACT, x, rem);
    ql_obj_t twice = ql_binary_op(QL_BINARY_OP_MULTIPLY, rem, ql_obj_new_small_int(2));
    // Compares twice the remainder with the unit rather than the remainder with half of it, so no
    // division is needed to find the nearer multiple.
    bool up = ql_obj_is_true(ql_binary_op(QL_BINARY_OP_MORE, twice, unit));
    // On a tie, up is true only if the lower multiple is odd. With unit 10, 25 has down 20,
    // multiple 2, and stays at 20; 35 has down 30, multiple 3, and goes to 40; -25 has multiple
    // -3, also odd, and goes to -20.
    if (ql_obj_equal(twice, unit)) {
        ql_obj_t multiple = ql_binary_op(QL_BINARY_OP_FLOOR_DIVIDE, down, unit);
        up = ql_obj_is_true(ql_binary_op(QL_BINARY_OP_AND, multiple, ql_obj_new_small_int(1)));
    }
    return up ? ql_binary_op(QL_BINARY_OP_ADD, down, unit) : down;
}

static ql_obj_t builtin_round(size_t n_args, const ql_obj_t *args) {
    ql_obj_t x = args[0];
    // Kept apart from ndigits because round(x) and round(x, 0) differ for floats: the first gives
    // an int, the second a float. None counts as not given.
    bool has_digits = n_args > 1 && args[1] != QL_CONST_NONE;
    ql_int_t ndigits = has_digits ? ql_obj_get_int(args[1]) : 0;
    if (ql_obj_is_small_int(x) || ql_obj_is_exact_type(x, &ql_type_int) || ql_obj_is_bool(x)) {
        // An integer has no digits after the point to drop, so zero or more digits leave its value
        // alone. Unary plus also turns a bool into an int, so round(True) gives 1.
        return ndigits >= 0 ? ql_unary_op(QL_UNARY_OP_POSITIVE, x) : round_int(x, ndigits);
    }
    ql_float_t f;
    // The form that reports failure is used so that the error can name the type of the argument.
    if (!ql_obj_get_float_maybe(x, &f)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert %s to float"), ql_obj_get_type_str(x));
    }
    // The default rounding mode rounds halfway cases to even.
    if (!has_digits) {
        // 2.5 gives 2 and 3.5 gives 4. This return comes before the finiteness test below, so for
        // an infinity or a NaN the outcome is up to ql_obj_new_int_from_float.
        return ql_obj_new_int_from_float(nearbyintf(f));
    }
    // Where x * 10^n is beyond the point from which every float is an
    // integer (or the power overflows), x has no digits left to round: it
    // stands.  Where the power underflows to 0, x rounds to a signed 0.
    ql_float_t m = powf(10.0f, (ql_float_t)ndigits);
    // Must come before the test for m == 0: otherwise an infinity with a very negative ndigits
    // would turn into 0.
    if (!isfinite(f)) {
        return ql_obj_new_float(f);
    }
    // For instance ndigits -50, as 10^-50 is too small for a single-precision float. Going on
    // would divide 0 by 0 below and give a NaN.
    if (m == 0) {
        return ql_obj_new_float(copysignf(0.0f, f));
    }
    ql_float_t scaled = f * m;
    // Written as a negated "less than" so that a NaN also ends here. 0.0 with ndigits 50 gets an
    // infinite m and a NaN product; the comparison is false and 0.0 is returned unchanged.
    if (!(fabsf(scaled) < 8388608.0f)) { // 2^23; also catches an infinite product
        return ql_obj_new_float(f);
    }
    // For example 0.125 to 2 digits: scaled is 12.5, a tie that goes to the even 12, and 12 / 100
    // gives 0.12.
    ql_float_t r = nearbyintf(scaled) / m;
    // Holds for a zero of either sign. The sign is taken from f, so a small negative number rounds
    // to -0.0.
    if (r == 0) {
        r = copysignf(0.0f, f);
    }
    return ql_obj_new_float(r);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_round_obj, 1, 2, builtin_round);

// ---- attributes and namespaces ----------------------------------------------------------------

static ql_obj_t builtin_getattr(size_t n_args, const ql_obj_t *args) {
    qstr attr = ql_obj_str_get_qstr(args[1]);
    // The result pair used throughout this section: dest[0] void means not found; dest[1] void
    // means dest[0] is a plain value; otherwise dest[0] is a method and dest[1] the object to call
    // it on. Both must be void before a protected load, since that is how absence is recognised.
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    if (n_args == 2) {
        ql_load_method(args[0], attr, dest);
    } else {
        // With a default given, a missing attribute is no error: the protected load leaves dest[0]
        // void and the third argument is returned.
        ql_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == QL_OBJ_VOID) {
            return args[2];
        }
    }
    // A method and its object are joined into one callable value, because getattr() can return
    // just one object.
    return dest[1] != QL_OBJ_VOID ? ql_obj_new_bound_meth(dest[0], dest[1]) : dest[0];
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

static ql_obj_t builtin_setattr(ql_obj_t o, ql_obj_t name, ql_obj_t value) {
    ql_store_attr(o, ql_obj_str_get_qstr(name), value);
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

// Deletion is a store of QL_OBJ_VOID, so it takes the same path as setattr.
static ql_obj_t builtin_delattr(ql_obj_t o, ql_obj_t name) {
    ql_store_attr(o, ql_obj_str_get_qstr(name), QL_OBJ_VOID);
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

// Performs the actual attribute load and throws the value away; there is no separate test for
// existence.
static ql_obj_t builtin_hasattr(ql_obj_t o, ql_obj_t name) {
    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_load_method_protected(o, ql_obj_str_get_qstr(name), dest, false);
    return ql_obj_new_bool(dest[0] != QL_OBJ_VOID);
}
static QL_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

// Returns the dictionary in use, not a copy, so changes made through the result are changes to the
// globals. The same goes for builtin_locals.
static ql_obj_t builtin_globals() {
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_globals));
}
static QL_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

static ql_obj_t builtin_locals() {
    return QL_OBJ_FROM_PTR(QL_STATE_THREAD(dict_locals));
}
static QL_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

// dir(o) probes every interned name as an attribute; an object whose
// __dir__ (the first name probed) is a method answers for itself.
static ql_obj_t builtin_dir(size_t n_args, const ql_obj_t *args) {
    ql_obj_t names = ql_obj_new_list(0, nullptr);
    if (n_args == 0) {
        ql_map_t *locals = &QL_STATE_THREAD(dict_locals)->map;
        // Walks the whole table rather than the number of entries, because live entries of a hash
        // table may lie in any slot, with void and deleted ones between them. The names come out
        // in slot order, unsorted.
        for (size_t i = 0; i < locals->alloc; i++) {
            if (ql_map_slot_is_filled(&locals->table[i])) {
                ql_obj_list_append(names, locals->table[i].key);
            }
        }
        return names;
    }
    // The length of the earlier pools plus that of the last one is one past the highest qstr
    // number. It is read once, so names interned while the loop runs are not probed.
    size_t n_qstrs = QL_STATE_VM(last_pool)->total_prev_len + QL_STATE_VM(last_pool)->len;
    // Names numbered below __dir__ are not probed and so do not show up in the result.
    for (size_t q = QL_QSTR___dir__; q < n_qstrs; q++) {
        // Reset for each name: a leftover from the previous one would look like a found attribute.
        ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
        ql_load_method_protected(args[0], (qstr)q, dest, true);
        if (dest[0] == QL_OBJ_VOID) {
            continue;
        }
        // Calling needs an object to bind to, hence the test of dest[1]. If __dir__ is found as a
        // plain value, it is listed like other names and the probing goes on.
        if (q == QL_QSTR___dir__ && dest[1] != QL_OBJ_VOID) {
            // No arguments beyond the object itself; dest already holds the method and the object,
            // in the order the call expects.
            return ql_call_method_n_kw(0, 0, dest);
        }
        ql_obj_list_append(names, ql_obj_new_qstr((qstr)q));
    }
    return names;
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_dir_obj, 0, 1, builtin_dir);

// ---- output ----------------------------------------------------------------------------------

// print(*args, sep=" ", end="\n", file=sys.stdout, flush=False)
static ql_obj_t builtin_print(size_t n_args, const ql_obj_t *args, ql_map_t *kwargs) {
    // These index opts, whose entries follow the order of the table below; the two orders must be
    // changed together.
    enum { ARG_sep, ARG_end, ARG_file, ARG_flush };
    static const ql_arg_t allowed[] = {
        {QL_QSTR_sep, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_qstr(QL_QSTR__space_)}},
        {QL_QSTR_end, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = ql_obj_new_qstr(QL_QSTR__0x0a_)}},
        {QL_QSTR_file, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_flush, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = false}},
    };
    ql_arg_val_t opts[4];
    // Given no positional arguments on purpose: those are the values to print, and only the
    // keywords are options.
    ql_arg_parse_all(0, nullptr, kwargs, 4, allowed, opts);
    ql_print_t file_print;
    const ql_print_t *print = &ql_sys_stdout_print;
    ql_obj_t file = opts[ARG_file].u_obj;
    if (file != QL_CONST_NONE) {
        // Checked before anything is written, so an object unfit for writing produces no partial
        // output.
        ql_get_stream_raise(file, QL_STREAM_OP_WRITE);
        file_print.data = QL_OBJ_TO_PTR(file);
        file_print.print_strn = ql_stream_write_adaptor;
        // file_print lives in this frame, so the pointer is good for the duration of this call
        // only.
        print = &file_print;
    }
    for (size_t i = 0; i < n_args; i++) {
        // Puts the separator between items only, so print() without arguments writes just the end
        // string.
        if (i > 0) {
            ql_obj_print_helper(print, opts[ARG_sep].u_obj, PRINT_STR);
        }
        ql_obj_print_helper(print, args[i], PRINT_STR);
    }
    ql_obj_print_helper(print, opts[ARG_end].u_obj, PRINT_STR);
    // flush=True has no effect without an explicit file. With one, the flush method is looked up
    // by name after the output has been written.
    if (opts[ARG_flush].u_bool && file != QL_CONST_NONE) {
        ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
        ql_load_method(file, QL_QSTR_flush, dest);
        ql_call_method_n_kw(0, 0, dest);
    }
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

// The prompt's echo of an expression's value, kept as `_`.
static ql_obj_t builtin___repl_print__(ql_obj_t o) {
    // A None result prints nothing and leaves the previous `_` in place.
    if (o != QL_CONST_NONE) {
        ql_obj_print_helper(&ql_sys_stdout_print, o, PRINT_REPR);
        ql_print_str(&ql_sys_stdout_print, "\n");
        // Kept in the builtins module rather than in the globals, so a global named `_` is not
        // overwritten. Storing comes after printing: if the repr raises, `_` keeps its old value.
        ql_store_attr(ql_module_get_builtin(QL_QSTR_builtins, false), QL_QSTR__, o);
    }
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_1(builtin___repl_print___obj, builtin___repl_print__);

// input([prompt]): one line from the line editor.
static ql_obj_t builtin_input(size_t n_args, const ql_obj_t *args) {
    if (n_args == 1) {
        // Printed in str form, so the prompt can be an object of another type than str.
        ql_obj_print_helper(&ql_sys_stdout_print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, "");
    // Ctrl-C abandons the line whatever has been typed so far.
    if (ret == CHAR_CTRL_C) {
        ql_raise_obj(ql_obj_new_exception(&ql_type_KeyboardInterrupt));
    }
    // Ctrl-D means end of input only on an empty line. After some text it ends the line, and that
    // text is returned.
    if (ret == CHAR_CTRL_D && line.len == 0) {
        ql_raise_obj(ql_obj_new_exception(&ql_type_EOFError));
    }
    return ql_obj_new_str_from_vstr(&line);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_input_obj, 0, 1, builtin_input);

// No wrapper function is needed: ql_vfs_open already takes positional and keyword arguments in
// this form.
static QL_DEFINE_CONST_FUN_OBJ_KW(builtin_open_obj, 1, ql_vfs_open);

// ---- the table ----------------------------------------------------------------------------------

// Searched linearly, in this order.
static const ql_rom_map_elem_t builtins_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_builtins)},
    {ql_obj_new_qstr(QL_QSTR___build_class__), QL_OBJ_FROM_PTR(&ql_builtin___build_class___obj)},
    {ql_obj_new_qstr(QL_QSTR___import__), QL_OBJ_FROM_PTR(&ql_builtin___import___obj)},
    {ql_obj_new_qstr(QL_QSTR___repl_print__), QL_OBJ_FROM_PTR(&builtin___repl_print___obj)},
    {ql_obj_new_qstr(QL_QSTR_abs), QL_OBJ_FROM_PTR(&builtin_abs_obj)},
    {ql_obj_new_qstr(QL_QSTR_all), QL_OBJ_FROM_PTR(&builtin_all_obj)},
    {ql_obj_new_qstr(QL_QSTR_any), QL_OBJ_FROM_PTR(&builtin_any_obj)},
    {ql_obj_new_qstr(QL_QSTR_bin), QL_OBJ_FROM_PTR(&builtin_bin_obj)},
    {ql_obj_new_qstr(QL_QSTR_callable), QL_OBJ_FROM_PTR(&builtin_callable_obj)},
    {ql_obj_new_qstr(QL_QSTR_chr), QL_OBJ_FROM_PTR(&builtin_chr_obj)},
    {ql_obj_new_qstr(QL_QSTR_compile), QL_OBJ_FROM_PTR(&ql_builtin_compile_obj)},
    {ql_obj_new_qstr(QL_QSTR_delattr), QL_OBJ_FROM_PTR(&builtin_delattr_obj)},
    {ql_obj_new_qstr(QL_QSTR_dir), QL_OBJ_FROM_PTR(&builtin_dir_obj)},
    {ql_obj_new_qstr(QL_QSTR_divmod), QL_OBJ_FROM_PTR(&builtin_divmod_obj)},
    {ql_obj_new_qstr(QL_QSTR_eval), QL_OBJ_FROM_PTR(&ql_builtin_eval_obj)},
    {ql_obj_new_qstr(QL_QSTR_exec), QL_OBJ_FROM_PTR(&ql_builtin_exec_obj)},
    {ql_obj_new_qstr(QL_QSTR_getattr), QL_OBJ_FROM_PTR(&builtin_getattr_obj)},
    {ql_obj_new_qstr(QL_QSTR_globals), QL_OBJ_FROM_PTR(&builtin_globals_obj)},
    {ql_obj_new_qstr(QL_QSTR_hasattr), QL_OBJ_FROM_PTR(&builtin_hasattr_obj)},
    {ql_obj_new_qstr(QL_QSTR_hash), QL_OBJ_FROM_PTR(&builtin_hash_obj)},
    {ql_obj_new_qstr(QL_QSTR_help), QL_OBJ_FROM_PTR(&ql_builtin_help_obj)},
    {ql_obj_new_qstr(QL_QSTR_hex), QL_OBJ_FROM_PTR(&builtin_hex_obj)},
    {ql_obj_new_qstr(QL_QSTR_id), QL_OBJ_FROM_PTR(&builtin_id_obj)},
    {ql_obj_new_qstr(QL_QSTR_input), QL_OBJ_FROM_PTR(&builtin_input_obj)},
    {ql_obj_new_qstr(QL_QSTR_isinstance), QL_OBJ_FROM_PTR(&ql_builtin_isinstance_obj)},
    {ql_obj_new_qstr(QL_QSTR_issubclass), QL_OBJ_FROM_PTR(&ql_builtin_issubclass_obj)},
    {ql_obj_new_qstr(QL_QSTR_iter), QL_OBJ_FROM_PTR(&builtin_iter_obj)},
    {ql_obj_new_qstr(QL_QSTR_len), QL_OBJ_FROM_PTR(&builtin_len_obj)},
    {ql_obj_new_qstr(QL_QSTR_locals), QL_OBJ_FROM_PTR(&builtin_locals_obj)},
    {ql_obj_new_qstr(QL_QSTR_max), QL_OBJ_FROM_PTR(&builtin_max_obj)},
    {ql_obj_new_qstr(QL_QSTR_min), QL_OBJ_FROM_PTR(&builtin_min_obj)},
    {ql_obj_new_qstr(QL_QSTR_next), QL_OBJ_FROM_PTR(&ql_builtin_next_obj)},
    {ql_obj_new_qstr(QL_QSTR_oct), QL_OBJ_FROM_PTR(&builtin_oct_obj)},
    {ql_obj_new_qstr(QL_QSTR_open), QL_OBJ_FROM_PTR(&builtin_open_obj)},
    {ql_obj_new_qstr(QL_QSTR_ord), QL_OBJ_FROM_PTR(&builtin_ord_obj)},
    {ql_obj_new_qstr(QL_QSTR_pow), QL_OBJ_FROM_PTR(&builtin_pow_obj)},
    {ql_obj_new_qstr(QL_QSTR_print), QL_OBJ_FROM_PTR(&builtin_print_obj)},
    {ql_obj_new_qstr(QL_QSTR_repr), QL_OBJ_FROM_PTR(&builtin_repr_obj)},
    {ql_obj_new_qstr(QL_QSTR_round), QL_OBJ_FROM_PTR(&builtin_round_obj)},
    {ql_obj_new_qstr(QL_QSTR_setattr), QL_OBJ_FROM_PTR(&builtin_setattr_obj)},
    {ql_obj_new_qstr(QL_QSTR_sorted), QL_OBJ_FROM_PTR(&builtin_sorted_obj)},
    {ql_obj_new_qstr(QL_QSTR_sum), QL_OBJ_FROM_PTR(&builtin_sum_obj)},
    {ql_obj_new_qstr(QL_QSTR_bool), QL_OBJ_FROM_PTR(&ql_type_bool)},
    {ql_obj_new_qstr(QL_QSTR_bytes), QL_OBJ_FROM_PTR(&ql_type_bytes)},
    {ql_obj_new_qstr(QL_QSTR_bytearray), QL_OBJ_FROM_PTR(&ql_type_bytearray)},
    {ql_obj_new_qstr(QL_QSTR_complex), QL_OBJ_FROM_PTR(&ql_type_complex)},
    {ql_obj_new_qstr(QL_QSTR_dict), QL_OBJ_FROM_PTR(&ql_type_dict)},
    {ql_obj_new_qstr(QL_QSTR_enumerate), QL_OBJ_FROM_PTR(&ql_type_enumerate)},
    {ql_obj_new_qstr(QL_QSTR_filter), QL_OBJ_FROM_PTR(&ql_type_filter)},
    {ql_obj_new_qstr(QL_QSTR_float), QL_OBJ_FROM_PTR(&ql_type_float)},
    {ql_obj_new_qstr(QL_QSTR_frozenset), QL_OBJ_FROM_PTR(&ql_type_frozenset)},
    {ql_obj_new_qstr(QL_QSTR_int), QL_OBJ_FROM_PTR(&ql_type_int)},
    {ql_obj_new_qstr(QL_QSTR_list), QL_OBJ_FROM_PTR(&ql_type_list)},
    {ql_obj_new_qstr(QL_QSTR_map), QL_OBJ_FROM_PTR(&ql_type_map)},
    {ql_obj_new_qstr(QL_QSTR_memoryview), QL_OBJ_FROM_PTR(&ql_type_memoryview)},
    {ql_obj_new_qstr(QL_QSTR_object), QL_OBJ_FROM_PTR(&ql_type_object)},
    {ql_obj_new_qstr(QL_QSTR_property), QL_OBJ_FROM_PTR(&ql_type_property)},
    {ql_obj_new_qstr(QL_QSTR_range), QL_OBJ_FROM_PTR(&ql_type_range)},
    {ql_obj_new_qstr(QL_QSTR_reversed), QL_OBJ_FROM_PTR(&ql_type_reversed)},
    {ql_obj_new_qstr(QL_QSTR_set), QL_OBJ_FROM_PTR(&ql_type_set)},
    {ql_obj_new_qstr(QL_QSTR_slice), QL_OBJ_FROM_PTR(&ql_type_slice)},
    {ql_obj_new_qstr(QL_QSTR_str), QL_OBJ_FROM_PTR(&ql_type_str)},
    {ql_obj_new_qstr(QL_QSTR_super), QL_OBJ_FROM_PTR(&ql_type_super)},
    {ql_obj_new_qstr(QL_QSTR_tuple), QL_OBJ_FROM_PTR(&ql_type_tuple)},
    {ql_obj_new_qstr(QL_QSTR_type), QL_OBJ_FROM_PTR(&ql_type_type)},
    {ql_obj_new_qstr(QL_QSTR_zip), QL_OBJ_FROM_PTR(&ql_type_zip)},
    {ql_obj_new_qstr(QL_QSTR_classmethod), QL_OBJ_FROM_PTR(&ql_type_classmethod)},
    {ql_obj_new_qstr(QL_QSTR_staticmethod), QL_OBJ_FROM_PTR(&ql_type_staticmethod)},
    {ql_obj_new_qstr(QL_QSTR_Ellipsis), QL_CONST_ELLIPSIS},
    {ql_obj_new_qstr(QL_QSTR_NotImplemented), QL_CONST_NOTIMPLEMENTED},
    {ql_obj_new_qstr(QL_QSTR_BaseException), QL_OBJ_FROM_PTR(&ql_type_BaseException)},
    {ql_obj_new_qstr(QL_QSTR_ArithmeticError), QL_OBJ_FROM_PTR(&ql_type_ArithmeticError)},
    {ql_obj_new_qstr(QL_QSTR_AssertionError), QL_OBJ_FROM_PTR(&ql_type_AssertionError)},
    {ql_obj_new_qstr(QL_QSTR_AttributeError), QL_OBJ_FROM_PTR(&ql_type_AttributeError)},
    {ql_obj_new_qstr(QL_QSTR_EOFError), QL_OBJ_FROM_PTR(&ql_type_EOFError)},
    {ql_obj_new_qstr(QL_QSTR_Exception), QL_OBJ_FROM_PTR(&ql_type_Exception)},
    {ql_obj_new_qstr(QL_QSTR_GeneratorExit), QL_OBJ_FROM_PTR(&ql_type_GeneratorExit)},
    {ql_obj_new_qstr(QL_QSTR_ImportError), QL_OBJ_FROM_PTR(&ql_type_ImportError)},
    {ql_obj_new_qstr(QL_QSTR_IndentationError), QL_OBJ_FROM_PTR(&ql_type_IndentationError)},
    {ql_obj_new_qstr(QL_QSTR_IndexError), QL_OBJ_FROM_PTR(&ql_type_IndexError)},
    {ql_obj_new_qstr(QL_QSTR_KeyboardInterrupt), QL_OBJ_FROM_PTR(&ql_type_KeyboardInterrupt)},
    {ql_obj_new_qstr(QL_QSTR_ReloadException), QL_OBJ_FROM_PTR(&ql_type_ReloadException)},
    {ql_obj_new_qstr(QL_QSTR_KeyError), QL_OBJ_FROM_PTR(&ql_type_KeyError)},
    {ql_obj_new_qstr(QL_QSTR_LookupError), QL_OBJ_FROM_PTR(&ql_type_LookupError)},
    {ql_obj_new_qstr(QL_QSTR_MemoryError), QL_OBJ_FROM_PTR(&ql_type_MemoryError)},
    {ql_obj_new_qstr(QL_QSTR_NameError), QL_OBJ_FROM_PTR(&ql_type_NameError)},
    {ql_obj_new_qstr(QL_QSTR_NotImplementedError), QL_OBJ_FROM_PTR(&ql_type_NotImplementedError)},
    {ql_obj_new_qstr(QL_QSTR_OSError), QL_OBJ_FROM_PTR(&ql_type_OSError)},
    {ql_obj_new_qstr(QL_QSTR_TimeoutError), QL_OBJ_FROM_PTR(&ql_type_TimeoutError)},
    {ql_obj_new_qstr(QL_QSTR_ConnectionError), QL_OBJ_FROM_PTR(&ql_type_ConnectionError)},
    {ql_obj_new_qstr(QL_QSTR_BrokenPipeError), QL_OBJ_FROM_PTR(&ql_type_BrokenPipeError)},
    {ql_obj_new_qstr(QL_QSTR_OverflowError), QL_OBJ_FROM_PTR(&ql_type_OverflowError)},
    {ql_obj_new_qstr(QL_QSTR_RuntimeError), QL_OBJ_FROM_PTR(&ql_type_RuntimeError)},
    {ql_obj_new_qstr(QL_QSTR_StopAsyncIteration), QL_OBJ_FROM_PTR(&ql_type_StopAsyncIteration)},
    {ql_obj_new_qstr(QL_QSTR_StopIteration), QL_OBJ_FROM_PTR(&ql_type_StopIteration)},
    {ql_obj_new_qstr(QL_QSTR_SyntaxError), QL_OBJ_FROM_PTR(&ql_type_SyntaxError)},
    {ql_obj_new_qstr(QL_QSTR_SystemExit), QL_OBJ_FROM_PTR(&ql_type_SystemExit)},
    {ql_obj_new_qstr(QL_QSTR_TypeError), QL_OBJ_FROM_PTR(&ql_type_TypeError)},
    {ql_obj_new_qstr(QL_QSTR_UnicodeError), QL_OBJ_FROM_PTR(&ql_type_UnicodeError)},
    {ql_obj_new_qstr(QL_QSTR_ValueError), QL_OBJ_FROM_PTR(&ql_type_ValueError)},
    {ql_obj_new_qstr(QL_QSTR_ZeroDivisionError), QL_OBJ_FROM_PTR(&ql_type_ZeroDivisionError)},
    {ql_obj_new_qstr(QL_QSTR_Warning), QL_OBJ_FROM_PTR(&ql_type_Warning)},
    {ql_obj_new_qstr(QL_QSTR_FutureWarning), QL_OBJ_FROM_PTR(&ql_type_FutureWarning)},
};
// Makes the constant array usable as the module's dictionary. Keys have to stay distinct: a linear
// search stops at the first match, so a second row for the same name would not be reached.
QL_DEFINE_CONST_DICT(ql_module_builtins_globals, builtins_table);
