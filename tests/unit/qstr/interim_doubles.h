// Interim: until the heap's code moves to the interpreter state record of
// py/state.h, py/qstr.cpp keeps its fields in a record of its own, which
// tests reach through QL_STATE_QSTR.  This file goes with that record.
#pragma once

#include <stddef.h>

#include "py/misc.h"
#include "py/qstr.h"

struct qstr_state_interim_t {
    const qstr_pool_t *last_pool;
    byte *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
};
extern qstr_state_interim_t qstr_state_interim;
#define QL_STATE_QSTR(x) (qstr_state_interim.x)
