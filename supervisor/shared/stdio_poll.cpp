// Whether the console has input, for sys.stdin's poll.  Apart from the
// console primitives so that a program can take those from elsewhere.
#include <stdint.h>

#include "supervisor/shared/serial.h"

inline constexpr uintptr_t STDIO_POLL_READABLE = 0x01;

uintptr_t ql_hal_stdio_poll(uintptr_t flags) {
    return (flags & STDIO_POLL_READABLE) && serial_bytes_available() > 0 ? STDIO_POLL_READABLE : 0;
}
