/*
 * Defines the one interpreter state record, zeroed at program start.
 */
#include "py/state.h"

ql_state_ctx_t ql_state_ctx;
