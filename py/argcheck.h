// Argument checks for native functions: the signature check of the native
// function types, declarative parsing of positional and keyword arguments,
// and validators that raise with the standard messages.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

struct ql_map_t;

// Descriptor flags: the kind in the low byte, then what the argument needs.
enum : uint16_t {
    QL_ARG_BOOL = 1,
    QL_ARG_INT = 2,
    QL_ARG_OBJ = 3,
    QL_ARG_KIND_MASK = 0xFF,
    QL_ARG_REQUIRED = 0x100,
    QL_ARG_KW_ONLY = 0x200,
};

// One parsed value; the member written is the descriptor's kind (a bool
// writes only u_bool).
union ql_arg_val_t {
    bool u_bool;
    ql_int_t u_int;
    ql_obj_t u_obj;
    ql_obj_t u_rom_obj;
};

struct ql_arg_t {
    uint16_t qst; // the argument's name
    uint16_t flags;
    ql_arg_val_t defval; // taken when the argument is absent and not required
};

// Fills out[i] for each of the n_allowed descriptors, in order, from the
// positional values and then the keyword map (kws may be null).
void ql_arg_parse_all(size_t n_pos, const ql_obj_t *pos, ql_map_t *kws, size_t n_allowed, const ql_arg_t *allowed,
                      ql_arg_val_t *out);
// The same from a call's argument array: n_pos values, then n_kw pairs.
void ql_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ql_obj_t *args, size_t n_allowed,
                               const ql_arg_t *allowed, ql_arg_val_t *out);

// ql_arg_check_num_sig is declared with the object model (py/obj.h).

// Each returns the checked value or raises.
ql_int_t ql_arg_validate_int_min(ql_int_t i, ql_int_t min, qstr arg_name);
ql_int_t ql_arg_validate_int_range(ql_int_t i, ql_int_t min, ql_int_t max, qstr arg_name);
ql_float_t ql_arg_validate_float_range(ql_float_t f, ql_int_t min, ql_int_t max, qstr arg_name);
ql_float_t ql_arg_validate_type_float(ql_obj_t obj, qstr arg_name);
// A null obj gives default_value.
ql_float_t ql_arg_validate_obj_float_non_negative(ql_obj_t obj, ql_float_t default_value, qstr arg_name);
size_t ql_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t ql_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t ql_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t ql_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
ql_int_t ql_arg_validate_index_range(ql_int_t index, ql_int_t min, ql_int_t max, qstr arg_name);
ql_obj_t ql_arg_validate_type(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name);
ql_obj_t ql_arg_validate_type_or_none(ql_obj_t obj, const ql_obj_type_t *type, qstr arg_name);
ql_int_t ql_arg_validate_type_int(ql_obj_t obj, qstr arg_name);

QL_NORETURN void ql_arg_error_invalid(qstr arg_name);
QL_NORETURN void ql_arg_error_unimpl_kw();
