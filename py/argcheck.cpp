// Argument-count checks, declarative argument parsing and validators.
#include "py/argcheck.h"

#include "py/map.h"
#include "py/objfun.h"
#include "py/runtime_raise.h"

// Checks the counts against the limits packed into sig and returns only if they fit. Keywords are
// refused first, so a call wrong in both ways reports the keywords. With min 1 and max 3, no
// arguments raises "missing 1" and four raises "at most 3, got 4".
void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t min = ql_obj_fun_sig_min(sig);
    size_t max = ql_obj_fun_sig_max(sig);
    if (n_kw > 0 && !ql_obj_fun_sig_takes_kw(sig)) {
        ql_raise_TypeError(QL_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    // A fixed arity gets one message for both too few and too many; the two branches below serve
    // signatures with a real range.
    if (min == max) {
        if (n_args != min) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)min, (int)n_args);
        }
    } else if (n_args < min) {
        // This branch has n_args < min, so the unsigned subtraction cannot wrap.
        ql_raise_TypeError_varg(QL_ERROR_TEXT("function missing %d required positional arguments"),
                                (int)(min - n_args));
    } else if (n_args > max) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)max,
                                (int)n_args);
    }
}

// value arrives holding the descriptor's default and one member is overwritten. A bool writes only
// u_bool, so the union's other bytes keep what the default had there. A kind that is neither bool
// nor int is stored as the object itself, unchecked.
static ql_arg_val_t convert_arg(uint16_t flags, ql_obj_t given, ql_arg_val_t value) {
    switch (flags & QL_ARG_KIND_MASK) {
        case QL_ARG_BOOL:
            value.u_bool = ql_obj_is_true(given);
            break;
        case QL_ARG_INT:
            value.u_int = ql_obj_get_int(given);
            break;
        default:
            value.u_obj = given;
            break;
    }
    return value;
}

// Walks the descriptors in order: the first n_pos take positional values, the rest are looked up
// by name in kws. An error raises at once, which can leave the earlier entries of out already
// written.
void ql_arg_parse_all(size_t n_pos, const ql_obj_t *pos, ql_map_t *kws, size_t n_allowed, const ql_arg_t *allowed,
                      ql_arg_val_t *out) {
    size_t kws_used = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        ql_obj_t given;
        if (i < n_pos) {
            // A positional value has reached a keyword-only descriptor, so there are more
            // positionals than the function takes, even though n_pos may not exceed n_allowed.
            if (allowed[i].flags & QL_ARG_KW_ONLY) {
                ql_raise_TypeError(QL_ERROR_TEXT("extra positional arguments given"));
            }
            given = pos[i];
        } else {
            ql_map_elem_t *kw = kws != nullptr ? ql_map_lookup(kws, ql_obj_new_qstr(allowed[i].qst), QL_MAP_LOOKUP)
                                               : nullptr;
            if (kw == nullptr) {
                if (allowed[i].flags & QL_ARG_REQUIRED) {
                    ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' argument required"), (qstr)allowed[i].qst);
                }
                // The default is copied whole and skips convert_arg, so defval must already be in
                // the form of the descriptor's kind.
                out[i] = allowed[i].defval;
                continue;
            }
            // Counts the keywords that found a descriptor; the comparison with kws->used after the
            // loop shows whether some were left over.
            kws_used++;
            given = kw->value;
        }
        out[i] = convert_arg(allowed[i].flags, given, allowed[i].defval);
    }
    // Tested after the loop, so the values that do have a descriptor are converted first, and an
    // error in one of them is the one reported. With no descriptors the loop is skipped and this
    // is the only positional check.
    if (n_pos > n_allowed) {
        ql_raise_TypeError(QL_ERROR_TEXT("extra positional arguments given"));
    }
    if (kws != nullptr && kws_used < kws->used) {
        // Name the first keyword that no descriptor beyond the positional
        // ones takes; if every one matches, a keyword repeated a positional.
        for (size_t k = 0; k < kws->alloc; k++) {
            // The table can have empty slots between entries, so the scan covers alloc slots
            // rather than used.
            const ql_map_elem_t *kw = &kws->table[k];
            if (!ql_map_slot_is_filled(kw)) {
                continue;
            }
            bool known = false;
            // Starts at n_pos because earlier descriptors were filled by position. With
            // descriptors a and b, one positional value and a keyword a, only b is compared, so a
            // is reported as unexpected.
            for (size_t i = n_pos; i < n_allowed && !known; i++) {
                known = kw->key == ql_obj_new_qstr(allowed[i].qst);
            }
            if (!known) {
                // The %q format takes a qstr, so a key that is not one is reported as QL_QSTR_
                // instead.
                ql_raise_TypeError_varg(QL_ERROR_TEXT("unexpected keyword argument '%q'"),
                                        ql_obj_is_qstr(kw->key) ? ql_obj_qstr_value(kw->key) : (qstr)QL_QSTR_);
            }
        }
        ql_raise_TypeError(QL_ERROR_TEXT("extra keyword arguments given"));
    }
}

// Treats the pairs that follow the positionals as map elements, which relies on an element being
// laid out as a key and then its value. args must therefore hold n_pos + 2 * n_kw objects.
void ql_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ql_obj_t *args, size_t n_allowed,
                               const ql_arg_t *allowed, ql_arg_val_t *out) {
    ql_map_t kw_args;
    ql_map_init_fixed_table(&kw_args, n_kw, (const ql_rom_map_elem_t *)(args + n_pos));
    ql_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out);
}

// ---- validators ----------------------------------------------------------------------------

ql_int_t ql_arg_validate_int_min(ql_int_t i, ql_int_t min, qstr arg_name) {
    if (i < min) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q must be >= %d"), arg_name, (int)min);
    }
    return i;
}

// Both bounds are allowed values: 0 and 255 pass for the range 0-255, while -1 and 256 raise.
ql_int_t ql_arg_validate_int_range(ql_int_t i, ql_int_t min, ql_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return i;
}

ql_float_t ql_arg_validate_float_range(ql_float_t f, ql_int_t min, ql_int_t max, qstr arg_name) {
    // Written so that NaN fails too.
    if (!(f >= (ql_float_t)min && f <= (ql_float_t)max)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return f;
}

// value is written by the conversion attempt and read only when that reports success; otherwise
// the message names the object's actual type.
ql_float_t ql_arg_validate_type_float(ql_obj_t obj, qstr arg_name) {
    ql_float_t value;
    if (!ql_obj_get_float_maybe(obj, &value)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QL_QSTR_float,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return value;
}

ql_float_t ql_arg_validate_obj_float_non_negative(ql_obj_t obj, ql_float_t default_value, qstr arg_name) {
    // An absent argument returns the default without the sign check, so a caller may use a
    // negative default to mean "not given".
    if (obj == QL_OBJ_VOID) {
        return default_value;
    }
    ql_float_t value = ql_arg_validate_type_float(obj, arg_name);
    // The negated comparison also rejects NaN, for which value >= 0 is false.
    if (!(value >= 0)) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return value;
}

size_t ql_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q length must be %d"), arg_name, (int)required_length);
    }
    return length;
}

size_t ql_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q length must be >= %d"), arg_name, (int)min);
    }
    return length;
}

size_t ql_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q length must be <= %d"), arg_name, (int)max);
    }
    return length;
}

// Both ends are accepted, so min equal to max demands that exact length.
size_t ql_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q length must be %d-%d"), arg_name, (int)min, (int)max);
    }
    return length;
}

// max is itself a valid index: for a sequence of n items the caller passes n - 1. Negative indexes
// are not adjusted here, and failure raises IndexError where the other range checks raise
// ValueError.
ql_int_t ql_arg_validate_index_range(ql_int_t index, ql_int_t min, ql_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        ql_raise_IndexError_varg(QL_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// Compares type pointers for identity, so an object whose type merely derives from the wanted one
// is refused.
ql_obj_t ql_arg_validate_type(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name) {
    if (ql_obj_get_type(obj) != type) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return obj;
}

ql_obj_t ql_arg_validate_type_or_none(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name) {
    // None is tested first and returned as is, so the caller must handle it before using the
    // result as a value of the given type.
    if (obj != QL_CONST_NONE && ql_obj_get_type(obj) != type) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name, (qstr)type->name,
                                (qstr)QL_QSTR_None, (qstr)ql_obj_get_type(obj)->name);
    }
    return obj;
}

ql_int_t ql_arg_validate_type_int(ql_obj_t obj, qstr arg_name) {
    ql_int_t value;
    if (!ql_obj_get_int_maybe(obj, &value)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, (qstr)QL_QSTR_int,
                                (qstr)ql_obj_get_type(obj)->name);
    }
    return value;
}

// Declared QL_NORETURN in the header, so callers may treat the code after a call as unreachable;
// it must keep ending in a raise.
void ql_arg_error_invalid(qstr arg_name) {
    ql_raise_ValueError_varg(QL_ERROR_TEXT("Invalid %q"), arg_name);
}

void ql_arg_error_unimpl_kw() {
    ql_raise_NotImplementedError(QL_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}
