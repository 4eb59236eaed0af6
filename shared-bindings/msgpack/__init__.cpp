// msgpack.pack(obj, stream, *, default=None) and msgpack.unpack(stream, *,
// ext_hook=None, use_list=True): argument checks, then the codec.
#include "shared-bindings/msgpack/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "shared-module/msgpack/__init__.h"

namespace {

// Hooks must be plain or bound functions; None means no hook (null).
bool is_function(ql_obj_t o) {
    // Types are compared by name, not by address, so each type carrying either name passes. Other
    // callables, such as a class, are refused.
    qstr name = ql_obj_get_type(o)->name;
    return name == QL_QSTR_function || name == QL_QSTR_bound_method;
}

// Checks the arguments, the hook and then the stream before the codec starts, so an error in any
// of these leaves the stream with nothing written.
ql_obj_t msgpack_pack(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    // Rows must stay in the order of the enum above, because args[i] receives the value for row i.
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_obj, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_stream, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_default, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t handler = args[ARG_default].u_obj;
    if (handler == QL_CONST_NONE) {
        // From here on a void handler means there is none, so the codec need not know about None.
        handler = QL_OBJ_VOID;
    } else if (!is_function(handler)) {
        ql_raise_ValueError(QL_ERROR_TEXT("default is not a function"));
    }
    // The record lives on this stack frame and is lent to the codec for the one call, so the codec
    // must not keep its address.
    msgpack_stream_t s = {args[ARG_stream].u_obj, nullptr, 0};
    // Raises unless the object is a stream that supports writing, so packing does not begin with a
    // null stream_p.
    s.stream_p = ql_get_stream_raise(s.stream, QL_STREAM_OP_WRITE);
    common_hal_msgpack_pack(&s, args[ARG_obj].u_obj, handler);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack);

// Follows the same path as pack, but asks the stream for reading and returns the decoded object.
// The hook and stream are checked first, so a bad argument consumes no input.
ql_obj_t msgpack_unpack(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_stream, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_ext_hook, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_use_list, QL_ARG_BOOL | QL_ARG_KW_ONLY, {.u_bool = true}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t hook = args[ARG_ext_hook].u_obj;
    if (hook == QL_CONST_NONE) {
        // As in pack, None becomes the void object before the codec sees it.
        hook = QL_OBJ_VOID;
    } else if (!is_function(hook)) {
        ql_raise_ValueError(QL_ERROR_TEXT("ext_hook is not a function"));
    }
    msgpack_stream_t s = {args[ARG_stream].u_obj, nullptr, 0};
    // Only the read operation is demanded here, so a stream that cannot write is still accepted.
    s.stream_p = ql_get_stream_raise(s.stream, QL_STREAM_OP_READ);
    return common_hal_msgpack_unpack(&s, hook, args[ARG_use_list].u_bool);
}
QL_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack);

// ExtType is entered as the type itself, so calling it from a script runs its make_new.
const ql_rom_map_elem_t msgpack_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_msgpack)},
    {ql_obj_new_qstr(QL_QSTR_ExtType), QL_OBJ_FROM_PTR(&msgpack_ext_type_type)},
    {ql_obj_new_qstr(QL_QSTR_pack), QL_OBJ_FROM_PTR(&msgpack_pack_obj)},
    {ql_obj_new_qstr(QL_QSTR_unpack), QL_OBJ_FROM_PTR(&msgpack_unpack_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);
