// The board module: the board's names for its pins and its default buses.
// The table itself belongs to the board (ports/.../boards/<board>/pins.cpp).
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t board_module_globals;

#include "py/objfun.h"

// The board's default buses: each call returns the same board-wide object,
// made on the first call and kept for the whole firmware run.
extern const ql_obj_fun_builtin_fixed_t board_uart_obj;
extern const ql_obj_fun_builtin_fixed_t board_i2c_obj;
extern const ql_obj_fun_builtin_fixed_t board_spi_obj;
