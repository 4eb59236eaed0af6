/*
 * Exposes the single function colorwheel, which reads its argument as a float, so whole and
 * fractional positions both work, and returns the shared module's colour as an int.
 */
#include "shared-bindings/rainbowio/__init__.h"

#include "py/objfun.h"
#include "py/runtime.h"
#include "shared-module/rainbowio/__init__.h"

namespace {

ql_obj_t rainbowio_colorwheel(ql_obj_t n) { return ql_obj_new_int(colorwheel(ql_obj_get_float(n))); }
QL_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const ql_rom_map_elem_t rainbowio_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_rainbowio)},
    {ql_obj_new_qstr(QL_QSTR_colorwheel), QL_OBJ_FROM_PTR(&rainbowio_colorwheel_obj)},
};

} // namespace

QL_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);
