/*
 * Assembles the brambling_bus_device package by wrapping the two device globals dictionaries as
 * modules and listing them under their submodule names.
 */
#include "shared-bindings/brambling_bus_device/__init__.h"

#include "py/objmodule.h"

namespace {

// The cast only suits the field's non-const type; the dictionary is still constant and must not be
// written to.
const ql_obj_module_t i2c_device_module = {
    {&ql_type_module}, const_cast<ql_obj_dict_t *>(&brambling_bus_device_i2c_device_module_globals)};
const ql_obj_module_t spi_device_module = {
    {&ql_type_module}, const_cast<ql_obj_dict_t *>(&brambling_bus_device_spi_device_module_globals)};

const ql_rom_map_elem_t brambling_bus_device_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_brambling_bus_device)},
    {ql_obj_new_qstr(QL_QSTR_i2c_device), QL_OBJ_FROM_PTR(&i2c_device_module)},
    {ql_obj_new_qstr(QL_QSTR_spi_device), QL_OBJ_FROM_PTR(&spi_device_module)},
};

} // namespace

QL_DEFINE_CONST_DICT(brambling_bus_device_module_globals, brambling_bus_device_module_globals_table);
