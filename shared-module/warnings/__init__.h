// Warnings under one global filter action, kept in the interpreter state
// and not reset between runs: a filter chosen by one program stays until a
// later one changes it.
#pragma once

#include "py/obj.h"
#include "py/state.h"

// Ignored, raised as category(message), or printed as "Category: message"
// on the serial console, by the filter action.
void common_hal_warnings_warn(const char *message, const ql_obj_type_t *category);
void common_hal_warnings_simplefilter(ql_warnings_action_t action);
