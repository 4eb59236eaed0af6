// Stand-ins for interfaces of other parts of the firmware that have not
// landed yet: the extended print sink.  The heap, maps, dicts and sets are
// written against these exact names; each block goes once its owner's
// header exists.  The runtime's interfaces come from its own headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"
#include "supervisor/shared/safe_mode.h"

// ---- print: the sink the JSON writer passes, with its separators ------------------
struct ql_print_ext_t {
    ql_print_t base;
    const char *item_separator;
    const char *key_separator;
};
