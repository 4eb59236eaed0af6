// busio.UART: on this board the only UART object is board.UART(), and the
// type offers no methods.
#include "shared-bindings/busio/UART.h"

#include "py/runtime.h"

namespace {

ql_obj_t uart_make_new(const ql_obj_type_t *, size_t, size_t, const ql_obj_t *) {
    ql_raise_NotImplementedError(nullptr);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(busio_uart_type, QL_QSTR_UART, QL_TYPE_FLAG_NONE, make_new, uart_make_new);
