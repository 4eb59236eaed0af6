// The errno module's constants as the parser folds them: errno.NAME in
// source becomes the number at compile time.  The numbers are the RTOS C
// library's, whatever the compiling host uses.
#include <errno.h>
#include <string.h>

#include "py/parse_state.h"

static const struct {
    char name[14];
    uint8_t value;
} errno_constants[] = {
    {"EPERM", EPERM},
    {"ENOENT", ENOENT},
    {"EIO", EIO},
    {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},
    {"EEXIST", EEXIST},
    {"ENODEV", ENODEV},
    {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},
    {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"EADDRINUSE", EADDRINUSE},
    {"ECONNABORTED", ECONNABORTED},
    {"ECONNRESET", ECONNRESET},
    {"ENOBUFS", ENOBUFS},
    {"ENOTCONN", ENOTCONN},
    {"ETIMEDOUT", ETIMEDOUT},
    {"ECONNREFUSED", ECONNREFUSED},
    {"EHOSTUNREACH", EHOSTUNREACH},
    {"EALREADY", EALREADY},
    {"EINPROGRESS", EINPROGRESS},
};
static_assert(ETIMEDOUT == 116 && EINPROGRESS == 119 && EOPNOTSUPP == 95, "errno numbers must be the RTOS C library's");

bool ql_parse_errno_lookup(qstr name, ql_int_t *value) {
    const char *text = qstr_str(name);
    for (const auto &c : errno_constants) {
        if (strcmp(c.name, text) == 0) {
            *value = c.value;
            return true;
        }
    }
    return false;
}
