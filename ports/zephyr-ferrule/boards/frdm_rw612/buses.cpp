// board.UART(), board.I2C() and board.SPI(): the board's default buses, one static
// object each, made on first use from the device-tree device and never
// released, so every call in every VM run returns the same object.
#include <zephyr/device.h>

#include "boards/board.h"

#include "shared-bindings/board/__init__.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

namespace {

busio_i2c_obj_t i2c_record;
ql_obj_t i2c_singleton = QL_CONST_NONE;
busio_spi_obj_t spi_record;
ql_obj_t spi_singleton = QL_CONST_NONE;
busio_uart_obj_t uart_record;
uint8_t uart_rx_buffer[128];
ql_obj_t uart_singleton = QL_CONST_NONE;

ql_obj_t board_uart() {
    if (uart_singleton == QL_CONST_NONE) {
        uart_singleton = QL_OBJ_FROM_PTR(common_hal_busio_uart_construct_from_device(
            &uart_record, DEVICE_DT_GET(DT_NODELABEL(flexcomm3)), sizeof uart_rx_buffer, uart_rx_buffer));
    }
    return uart_singleton;
}

ql_obj_t board_i2c() {
    if (i2c_singleton == QL_CONST_NONE) {
        i2c_singleton = QL_OBJ_FROM_PTR(
            common_hal_busio_i2c_construct_from_device(&i2c_record, DEVICE_DT_GET(DT_NODELABEL(flexcomm2))));
    }
    return i2c_singleton;
}

ql_obj_t board_spi() {
    if (spi_singleton == QL_CONST_NONE) {
        spi_singleton = QL_OBJ_FROM_PTR(
            common_hal_busio_spi_construct_from_device(&spi_record, DEVICE_DT_GET(DT_NODELABEL(flexcomm1))));
    }
    return spi_singleton;
}

} // namespace

// A run can end while its program holds a bus lock (an exception between
// try_lock and unlock, Ctrl-C, a reload).  The lock is the interpreter
// thread's, so the next run would otherwise find itself still holding it and
// bus calls it makes without a lock would go through unchecked.
void reset_board() {
    if (i2c_singleton != QL_CONST_NONE) {
        for (uint16_t held = i2c_record.lock_depth; held > 0; held--) {
            common_hal_busio_i2c_unlock(&i2c_record);
        }
    }
    if (spi_singleton != QL_CONST_NONE) {
        for (uint16_t held = spi_record.lock_depth; held > 0; held--) {
            common_hal_busio_spi_unlock(&spi_record);
        }
    }
}

QL_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);
QL_DEFINE_CONST_FUN_OBJ_0(board_i2c_obj, board_i2c);
QL_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);
