// supervisor.RunReason: why this run started.  Members print as
// supervisor.RunReason.NAME.
#include "py/print.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/__init__.h"

namespace {

// One static object per reason, pairing its value with its name. The locals table below picks them
// by index, so reordering these rows without that table would bind names to the wrong members.
const supervisor_run_reason_obj_t members[] = {
    {{&supervisor_run_reason_type}, RUN_REASON_STARTUP, QL_QSTR_STARTUP},
    {{&supervisor_run_reason_type}, RUN_REASON_AUTO_RELOAD, QL_QSTR_AUTO_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_SUPERVISOR_RELOAD, QL_QSTR_SUPERVISOR_RELOAD},
    {{&supervisor_run_reason_type}, RUN_REASON_REPL_RELOAD, QL_QSTR_REPL_RELOAD},
};

void run_reason_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t) {
    // The enclosing names are fixed and only the last part comes from the member, giving for
    // example supervisor.RunReason.STARTUP.
    auto *self = (const supervisor_run_reason_obj_t *)QL_OBJ_TO_PTR(self_in);
    ql_printf(print, "%q.%q.%q", QL_QSTR_supervisor, QL_QSTR_RunReason, (qstr)self->name);
}

const ql_rom_map_elem_t run_reason_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_STARTUP), QL_OBJ_FROM_PTR(&members[0])},
    {ql_obj_new_qstr(QL_QSTR_AUTO_RELOAD), QL_OBJ_FROM_PTR(&members[1])},
    {ql_obj_new_qstr(QL_QSTR_SUPERVISOR_RELOAD), QL_OBJ_FROM_PTR(&members[2])},
    {ql_obj_new_qstr(QL_QSTR_REPL_RELOAD), QL_OBJ_FROM_PTR(&members[3])},
};
QL_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

} // namespace

// Searches by value and returns the address of the static member, so the same reason always yields
// the very object found as RunReason.NAME and an identity comparison holds. A value with no member
// gives None.
ql_obj_t supervisor_run_reason_member(supervisor_run_reason_t reason) {
    for (const supervisor_run_reason_obj_t &member : members) {
        if (member.value == reason) {
            return QL_OBJ_FROM_PTR(&member);
        }
    }
    return QL_CONST_NONE;
}

QL_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, QL_QSTR_RunReason, QL_TYPE_FLAG_NONE, print,
                         run_reason_print, locals_dict, &run_reason_locals_dict);
