/*
 * Builds the constant globals dictionary of the digitalio module, binding its name, the
 * DigitalInOut class and the three enumeration classes to type objects defined elsewhere, so that
 * nothing has to be set up at run time.
 */
#include "py/objdict.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/digitalio/Direction.h"

namespace {

const ql_rom_map_elem_t digitalio_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_digitalio)},
    {ql_obj_new_qstr(QL_QSTR_DigitalInOut), QL_OBJ_FROM_PTR(&digitalio_digitalinout_type)},
    {ql_obj_new_qstr(QL_QSTR_Direction), QL_OBJ_FROM_PTR(&digitalio_direction_type)},
    {ql_obj_new_qstr(QL_QSTR_DriveMode), QL_OBJ_FROM_PTR(&digitalio_drive_mode_type)},
    {ql_obj_new_qstr(QL_QSTR_Pull), QL_OBJ_FROM_PTR(&digitalio_pull_type)},
};

} // namespace

QL_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);
