// Calling objects, with and without star arguments.
#include <string.h>

#include "py/objdict.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/runtime.h"

ql_obj_t ql_call_function_n_kw(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_type_t *type = ql_obj_get_type_inline(fun);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, call)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' object isn't callable"), (qstr)type->name);
    }
    return QL_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
}

ql_obj_t ql_call_function_0(ql_obj_t fun) {
    return ql_call_function_n_kw(fun, 0, 0, nullptr);
}

ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg) {
    return ql_call_function_n_kw(fun, 1, 0, &arg);
}

ql_obj_t ql_call_function_2(ql_obj_t fun, ql_obj_t arg1, ql_obj_t arg2) {
    ql_obj_t args[2] = {arg1, arg2};
    return ql_call_function_n_kw(fun, 2, 0, args);
}

ql_obj_t ql_call_method_n_kw(size_t n_args, size_t n_kw, const ql_obj_t *args) {
    bool have_self = args[1] != QL_OBJ_VOID;
    return ql_call_function_n_kw(args[0], n_args + have_self, n_kw, args + 2 - have_self);
}

ql_obj_t ql_call_method_self_n_kw(ql_obj_t meth, ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    size_t n_words = n_args + 2 * n_kw;
    ql_obj_t *with_self = (ql_obj_t *)ql_pystack_alloc((1 + n_words) * sizeof(ql_obj_t));
    with_self[0] = self;
    for (size_t i = 0; i < n_words; i++) { // a few words: no library call
        with_self[1 + i] = args[i];
    }
    ql_obj_t result = ql_call_function_n_kw(meth, n_args + 1, n_kw, with_self);
    ql_pystack_free(with_self);
    return result;
}

ql_obj_t ql_call_function_1_protected(ql_obj_t fun, ql_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t result = ql_call_function_1(fun, arg);
        nlr_pop();
        return result;
    }
    ql_obj_print_exception(&ql_plat_print, (ql_obj_t)nlr.ret_val);
    return QL_OBJ_VOID;
}

// ---- star arguments ---------------------------------------------------------------------------

// The argument array being assembled: the top allocation of the Python-frame
// stack, so it grows in place.  alloc stays even, so that every allocation
// is a whole number of 8-byte units and the next one starts where it ends.
struct arg_buf_t {
    ql_obj_t *items;
    size_t alloc;
    size_t len;
};

static void arg_buf_reserve(arg_buf_t *buf, size_t n) {
    while (buf->len + n > buf->alloc) {
        ql_pystack_alloc(buf->alloc * sizeof(ql_obj_t)); // lies right after items
        buf->alloc *= 2;
    }
}

static void arg_buf_push(arg_buf_t *buf, ql_obj_t o) {
    arg_buf_reserve(buf, 1);
    buf->items[buf->len++] = o;
}

static void push_star_arg(arg_buf_t *buf, ql_obj_t seq) {
    if (ql_obj_is_exact_type(seq, &ql_type_tuple) || ql_obj_is_exact_type(seq, &ql_type_list)) {
        size_t len;
        ql_obj_t *items;
        ql_obj_get_array(seq, &len, &items);
        if (len > 0) {
            arg_buf_reserve(buf, len);
            memcpy(buf->items + buf->len, items, len * sizeof(ql_obj_t));
            buf->len += len;
        }
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(seq, &iter_buf);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        arg_buf_push(buf, item);
    }
}

// A keyword name from a ** mapping as a qstr word; first_kw is where the
// keyword pairs start, for the duplicate check.
static void push_kw_arg(arg_buf_t *buf, size_t first_kw, ql_obj_t name, ql_obj_t value) {
    if (!ql_obj_is_qstr(name)) {
        if (!ql_obj_is_str(name)) {
            ql_raise_TypeError(QL_ERROR_TEXT("keywords must be strings"));
        }
        const ql_obj_str_t *str = (const ql_obj_str_t *)QL_OBJ_TO_PTR(name);
        name = ql_obj_new_qstr(qstr_from_strn((const char *)str->data, str->len));
    }
    for (size_t i = first_kw; i < buf->len; i += 2) {
        if (buf->items[i] == name) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("function got multiple values for argument '%q'"),
                                    ql_obj_qstr_value(name));
        }
    }
    arg_buf_reserve(buf, 2);
    buf->items[buf->len++] = name;
    buf->items[buf->len++] = value;
}

static void push_kw_mapping(arg_buf_t *buf, size_t first_kw, ql_obj_t mapping) {
    if (ql_obj_is_exact_type(mapping, &ql_type_dict)) {
        const ql_map_t *map = &((const ql_obj_dict_t *)QL_OBJ_TO_PTR(mapping))->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (ql_map_slot_is_filled(&map->table[i])) {
                push_kw_arg(buf, first_kw, map->table[i].key, map->table[i].value);
            }
        }
        return;
    }
    // Any other mapping: its keys(), and each value by subscription.
    ql_obj_t keys[2];
    ql_load_method(mapping, QL_QSTR_keys, keys);
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(ql_call_method_n_kw(0, 0, keys), &iter_buf);
    for (ql_obj_t key; (key = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        push_kw_arg(buf, first_kw, key, ql_obj_subscr(mapping, key, QL_OBJ_SIGNAL));
    }
}

// Bit i of the mask marks positional entry i as *iterable (a small int
// holds 31 bits).
static bool is_starred(ql_uint_t star_mask, size_t i) {
    return i < 31 && (star_mask & ((ql_uint_t)1 << i)) != 0;
}

ql_obj_t ql_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ql_obj_t *args) {
    size_t n_args = n_args_n_kw & 0xFF;
    size_t n_kw = (n_args_n_kw >> 8) & 0xFF;
    ql_obj_t fun = args[0];
    const ql_obj_t *pos = args + 1 + have_self;
    const ql_obj_t *kw = pos + n_args;
    ql_uint_t star_mask = (ql_uint_t)ql_obj_small_int_value(kw[2 * n_kw]);

    // A first estimate of the size; the buffer grows if it was short.
    size_t n_estimate = have_self + n_args + 2 * n_kw;
    for (size_t i = 0; i < n_args; i++) {
        if (is_starred(star_mask, i)) {
            ql_obj_t len = ql_obj_len_maybe(pos[i]);
            if (len != QL_OBJ_VOID) {
                n_estimate += (size_t)ql_obj_small_int_value(len);
            }
        }
    }
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == QL_OBJ_VOID && ql_obj_is_exact_type(kw[2 * i + 1], &ql_type_dict)) {
            n_estimate += 2 * ql_obj_dict_len(kw[2 * i + 1]);
        }
    }
    arg_buf_t buf;
    buf.alloc = (n_estimate + 2) & ~(size_t)1;
    buf.items = (ql_obj_t *)ql_pystack_alloc(buf.alloc * sizeof(ql_obj_t));
    buf.len = 0;

    // The self slot is empty when the callee was found without a self (a
    // module's function, a type's static member): it is no argument then.
    if (have_self && args[1] != QL_OBJ_VOID) {
        arg_buf_push(&buf, args[1]);
    }
    for (size_t i = 0; i < n_args; i++) {
        if (is_starred(star_mask, i)) {
            push_star_arg(&buf, pos[i]);
        } else {
            arg_buf_push(&buf, pos[i]);
        }
    }
    size_t n_pos = buf.len;
    for (size_t i = 0; i < n_kw; i++) {
        if (kw[2 * i] == QL_OBJ_VOID) {
            push_kw_mapping(&buf, n_pos, kw[2 * i + 1]);
        } else {
            push_kw_arg(&buf, n_pos, kw[2 * i], kw[2 * i + 1]);
        }
    }

    // On an exception the handler's restore of the frame-stack top releases
    // the buffer.
    ql_obj_t result = ql_call_function_n_kw(fun, n_pos, (buf.len - n_pos) / 2, buf.items);
    ql_pystack_free(buf.items);
    return result;
}

// ---- raising ------------------------------------------------------------------------------------

ql_obj_t ql_make_raise_obj(ql_obj_t o) {
    if (ql_obj_is_exception_type(o)) {
        return ql_call_function_0(o);
    }
    if (ql_obj_is_exception_instance(o)) {
        return o;
    }
    return ql_obj_new_exception_msg(&ql_type_TypeError, QL_ERROR_TEXT("exceptions must derive from BaseException"));
}
