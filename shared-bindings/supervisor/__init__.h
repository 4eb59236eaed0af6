// The supervisor module's objects.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"
#include "supervisor/shared/reload.h"

inline constexpr uint32_t SUPERVISOR_TICKS_MS_MASK = 0x1FFFFFFF;

// supervisor.RunReason and its members, one per supervisor_run_reason_t.
struct supervisor_run_reason_obj_t {
    ql_obj_base_t base;
    supervisor_run_reason_t value;
    uint16_t name; // qstr
};
extern const ql_obj_type_t supervisor_run_reason_type;
// The member for `reason`, or None when no member has that value.
ql_obj_t supervisor_run_reason_member(supervisor_run_reason_t reason);

extern const ql_obj_type_t supervisor_runtime_type;
extern const ql_obj_base_t supervisor_runtime_obj;
extern const ql_obj_type_t supervisor_status_bar_type;
// The Python face of shared_module_supervisor_status_bar_obj.
extern const ql_obj_base_t supervisor_status_bar_singleton;

extern const ql_obj_dict_t supervisor_module_globals;
