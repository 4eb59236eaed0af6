// supervisor.status_bar: where the status line is shown.
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"
#include "supervisor/shared/status_bar.h"

// Clears the status-bar row of the on-screen terminal, where there is one.
[[gnu::weak]] void supervisor_terminal_clear_status_bar();

namespace {

bool *flag_for(qstr attr) {
    supervisor_status_bar_obj_t *bar = &shared_module_supervisor_status_bar_obj;
    if (attr == QL_QSTR_console) {
        return &bar->console;
    }
    if (attr == QL_QSTR_display) {
        return &bar->display;
    }
    return nullptr;
}

// Writing a new value first takes the status line off the output it
// leaves, if it was ever drawn there.
void set_flag(qstr attr, bool *flag, bool value) {
    if (*flag == value) {
        return;
    }
    if (shared_module_supervisor_status_bar_obj.updated) {
        if (attr == QL_QSTR_console) {
            supervisor_status_bar_clear();
        } else if (supervisor_terminal_clear_status_bar) {
            supervisor_terminal_clear_status_bar();
        }
    }
    *flag = value;
    supervisor_status_bar_request_update(true);
}

void status_bar_attr(ql_obj_t, qstr attr, ql_obj_t *dest) {
    bool *flag = flag_for(attr);
    if (flag == nullptr) {
        dest[1] = QL_OBJ_SIGNAL;
        return;
    }
    if (dest[0] == QL_OBJ_VOID) {
        dest[0] = ql_obj_new_bool(*flag);
    } else if (dest[1] != QL_OBJ_VOID) {
        set_flag(attr, flag, ql_obj_is_true(dest[1]));
        dest[0] = QL_OBJ_VOID;
    }
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, QL_QSTR_StatusBar, QL_TYPE_FLAG_NONE, attr, status_bar_attr);

const ql_obj_base_t supervisor_status_bar_singleton = {&supervisor_status_bar_type};
