/*
 * Builds the busio module's globals, which tie the names I2C, SPI and UART to their types.
 */
#include "py/objdict.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

const ql_rom_map_elem_t busio_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_busio)},
    {ql_obj_new_qstr(QL_QSTR_I2C), QL_OBJ_FROM_PTR(&busio_i2c_type)},
    {ql_obj_new_qstr(QL_QSTR_SPI), QL_OBJ_FROM_PTR(&busio_spi_type)},
    {ql_obj_new_qstr(QL_QSTR_UART), QL_OBJ_FROM_PTR(&busio_uart_type)},
};

} // namespace

// A const object has internal linkage in C++; this extern declaration lets other files link to the
// dict.
extern const ql_obj_dict_t busio_module_globals;
QL_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);
