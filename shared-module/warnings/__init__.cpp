#include "shared-module/warnings/__init__.h"

#include <string.h>

#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

void common_hal_warnings_warn(const char *message, const ql_obj_type_t *category) {
    switch (QL_STATE_THREAD(warnings_action)) {
        case WARNINGS_IGNORE:
            return;
        case WARNINGS_ERROR:
            // Through the class itself, so that a Python subclass of Warning
            // gets an instance of its own.
            ql_raise_obj(ql_call_function_1(QL_OBJ_FROM_PTR(category), ql_obj_new_str(message, strlen(message))));
        default:
            // Default, always, and the module and once actions no operation
            // sets: printed every time.
            ql_printf(&ql_plat_print, "%q: %s\n", (qstr)category->name, message);
            return;
    }
}

void common_hal_warnings_simplefilter(ql_warnings_action_t action) { QL_STATE_THREAD(warnings_action) = action; }
