// The errno module's constants as the parser folds them: errno.NAME in
// source becomes the number at compile time.  The numbers are the RTOS C
// library's, written out so that a compiler built for any host (the
// simulator, a host-side module compiler) gives the board's numbers.
#include <string.h>

#include "py/parse_state.h"

static const struct {
    char name[14];
    uint8_t value;
} errno_constants[] = {
    {"EPERM", 1},
    {"ENOENT", 2},
    {"EIO", 5},
    {"EBADF", 9},
    {"EAGAIN", 11},
    {"ENOMEM", 12},
    {"EACCES", 13},
    {"EEXIST", 17},
    {"ENODEV", 19},
    {"EISDIR", 21},
    {"EINVAL", 22},
    {"ENOSPC", 28},
    {"EROFS", 30},
    {"EOPNOTSUPP", 95},
    {"EADDRINUSE", 112},
    {"ECONNABORTED", 113},
    {"ECONNRESET", 104},
    {"ENOBUFS", 105},
    {"ENOTCONN", 128},
    {"ETIMEDOUT", 116},
    {"ECONNREFUSED", 111},
    {"EHOSTUNREACH", 118},
    {"EALREADY", 120},
    {"EINPROGRESS", 119},
};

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
