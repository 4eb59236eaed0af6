// warnings.warn(message, category=Warning) and warnings.simplefilter(action).
#include "shared-bindings/warnings/__init__.h"

#include <string.h>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "shared-module/warnings/__init__.h"

namespace {

// Checks the arguments and passes them on; what happens to the warning is decided in
// common_hal_warnings_warn.
ql_obj_t warnings_warn(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_message, ARG_category };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_message, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_category, QL_ARG_OBJ, {.u_obj = QL_OBJ_FROM_PTR(&ql_type_Warning)}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    const char *message = ql_obj_str_get_str(args[ARG_message].u_obj);
    ql_obj_t category = args[ARG_category].u_obj;
    // The type test comes first, so the subclass test and the cast below only see type objects.
    // Warning has to count as its own subclass here, since it is the default category.
    if (!ql_obj_is_type_object(category) || !ql_obj_is_subclass_fast(category, QL_OBJ_FROM_PTR(&ql_type_Warning))) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be a subclass of %q"), QL_QSTR_category, QL_QSTR_Warning);
    }
    common_hal_warnings_warn(message, (const ql_obj_type_t *)QL_OBJ_TO_PTR(category));
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

// "error", "ignore" or "always", compared exactly.
ql_obj_t warnings_simplefilter(ql_obj_t action_obj) {
    // Maps each accepted word to its action; a new action needs a row here.
    static const struct {
        const char *name;
        ql_warnings_action_t action;
    } actions[] = {
        {"error", WARNINGS_ERROR},
        {"ignore", WARNINGS_IGNORE},
        {"always", WARNINGS_ALWAYS},
    };
    size_t len;
    const byte *text = ql_obj_str_get_data(action_obj, &len);
    for (const auto &a : actions) {
        // Comparing lengths first rules out partial matches such as "err" and keeps memcmp within
        // both strings. Case matters, so "Error" does not match.
        if (len == strlen(a.name) && memcmp(text, a.name, len) == 0) {
            common_hal_warnings_simplefilter(a.action);
            return QL_CONST_NONE;
        }
    }
    // Reached only when no word matched, so the current filter is left unchanged. The ValueError
    // carries no message.
    ql_raise_msg(&ql_type_ValueError, nullptr);
}
QL_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

const ql_rom_map_elem_t warnings_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_warnings)},
    {ql_obj_new_qstr(QL_QSTR_warn), QL_OBJ_FROM_PTR(&warnings_warn_obj)},
    {ql_obj_new_qstr(QL_QSTR_simplefilter), QL_OBJ_FROM_PTR(&warnings_simplefilter_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);
