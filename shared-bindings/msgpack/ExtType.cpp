// msgpack.ExtType(code, data): an application extension value, with code
// and data readable and writable as attributes.
#include "py/argcheck.h"
#include "py/mem.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "shared-bindings/msgpack/__init__.h"
#include "shared-module/msgpack/__init__.h"

namespace {

// Arguments are parsed and the code range-checked before the object is created, so a bad code
// leaves nothing half built. data may be any object.
ql_obj_t ext_type_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    (void)type;
    // These indexes must follow the order of allowed_args, as the parser fills parsed in table
    // order.
    enum { ARG_code, ARG_data };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_code, QL_ARG_INT | QL_ARG_REQUIRED, {.u_int = 0}},
        {QL_QSTR_data, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t parsed[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all_kw_array(n_args, n_kw, args, QL_ARRAY_SIZE(allowed_args), allowed_args, parsed);
    // The whole signed type byte: the negative codes are the format's own
    // types (-1 is the timestamp), which unpack also produces.
    ql_int_t code = ql_arg_validate_int_range(parsed[ARG_code].u_int, MSGPACK_EXT_CODE_MIN, MSGPACK_EXT_CODE_MAX,
                                              QL_QSTR_code);
    return common_hal_msgpack_new_ext_type(code, parsed[ARG_data].u_obj);
}

void ext_type_print(const ql_print_t *print, ql_obj_t self_obj, ql_print_kind_t kind) {
    (void)kind;
    msgpack_ext_type_obj_t *self = (msgpack_ext_type_obj_t *)QL_OBJ_TO_PTR(self_obj);
    ql_printf(print, "ExtType(code=%d, data=", (int)self->code);
    // The repr form keeps quotes around text, so a str of digits does not look like an int:
    // data='12' against data=12.
    ql_obj_print_helper(print, self->data, PRINT_REPR);
    ql_print_str(print, ")");
}

// One slot serves loads, stores and deletes, told apart by dest. A void dest[0] asks for a load;
// the signal value there with an object in dest[1] is a store, and with a void dest[1] a delete.
void ext_type_attr(ql_obj_t self_obj, qstr attr, ql_obj_t *dest) {
    if (attr != QL_QSTR_code && attr != QL_QSTR_data) {
        dest[1] = QL_OBJ_SIGNAL;
        return;
    }
    msgpack_ext_type_obj_t *self = (msgpack_ext_type_obj_t *)QL_OBJ_TO_PTR(self_obj);
    if (dest[0] == QL_OBJ_VOID) {
        // A code lies within -128 to 127, so it fits a small int.
        dest[0] = attr == QL_QSTR_code ? ql_obj_new_small_int(self->code) : self->data;
        return;
    }
    if (dest[0] != QL_OBJ_SIGNAL || dest[1] == QL_OBJ_VOID) {
        return; // deleting is not supported
    }
    if (attr == QL_QSTR_code) {
        ql_int_t code = ql_obj_get_int(dest[1]);
        // The same limits as in the constructor, so a later assignment cannot leave a code that
        // would not fit the signed type byte.
        if (code < MSGPACK_EXT_CODE_MIN || code > MSGPACK_EXT_CODE_MAX) {
            ql_raise_AttributeError(QL_ERROR_TEXT("code outside range -128~127"));
        }
        self->code = code;
    } else {
        self->data = dest[1];
    }
    // Clearing dest[0] reports the store as done; returning with it untouched, as the delete path
    // does, tells the caller that it was refused.
    dest[0] = QL_OBJ_VOID;
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(msgpack_ext_type_type, QL_QSTR_ExtType, QL_TYPE_FLAG_NONE, make_new, ext_type_make_new,
                         print, ext_type_print, attr, ext_type_attr);
