// Weak stand-ins for the few run-time pieces the loader's tests link but
// never reach (built-ins, streams, the port's collector); the real
// definitions take over when they are linked in.
#include <cstdlib>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/runtime.h"

#define WEAK __attribute__((weak))

WEAK void gc_collect() {}
WEAK void nlr_jump_fail(void *) { std::abort(); }
WEAK ql_obj_t ql_stream_unbuffered_iter(ql_obj_t) { return QL_OBJ_EXHAUSTED; }
WEAK const char *ql_common_errno_to_str(ql_obj_t, char *, size_t) { return nullptr; }

extern const ql_obj_type_t ql_type_polymorph_iter WEAK;
QL_DEFINE_CONST_OBJ_TYPE(ql_type_polymorph_iter, QL_QSTR_, QL_TYPE_FLAG_NONE);

static ql_obj_t builtin_next(size_t, const ql_obj_t *) { return QL_CONST_NONE; }
extern const ql_obj_fun_builtin_var_t ql_builtin_next_obj WEAK;
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_builtin_next_obj, 1, 2, builtin_next);

static const ql_rom_map_elem_t builtins_table[] = {
    {ql_obj_new_qstr(QL_QSTR_len), ql_obj_new_small_int(-1)},
};
extern const ql_obj_dict_t ql_module_builtins_globals WEAK;
QL_DEFINE_CONST_DICT(ql_module_builtins_globals, builtins_table);
