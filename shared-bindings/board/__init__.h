// The board module: the board's names for its pins and its default buses.
// The table itself belongs to the board (ports/.../boards/<board>/pins.cpp).
#pragma once

#include "py/objdict.h"

extern const ql_obj_dict_t board_module_globals;
