// The errno numbers Python sees: the RTOS C library's (newlib), written out
// so that a compiler built for any host folds errno.NAME to the board's
// number.  One list serves the parser's folding and the errno module.
#pragma once

// X(name qstr, number), in the module's table order.
#define QL_ERRNO_TABLE(X)           \
    X(QL_QSTR_EPERM, 1)             \
    X(QL_QSTR_ENOENT, 2)            \
    X(QL_QSTR_EIO, 5)               \
    X(QL_QSTR_EBADF, 9)             \
    X(QL_QSTR_EAGAIN, 11)           \
    X(QL_QSTR_ENOMEM, 12)           \
    X(QL_QSTR_EACCES, 13)           \
    X(QL_QSTR_EEXIST, 17)           \
    X(QL_QSTR_ENODEV, 19)           \
    X(QL_QSTR_EISDIR, 21)           \
    X(QL_QSTR_EINVAL, 22)           \
    X(QL_QSTR_ENOSPC, 28)           \
    X(QL_QSTR_EROFS, 30)            \
    X(QL_QSTR_EOPNOTSUPP, 95)       \
    X(QL_QSTR_EADDRINUSE, 112)      \
    X(QL_QSTR_ECONNABORTED, 113)    \
    X(QL_QSTR_ECONNRESET, 104)      \
    X(QL_QSTR_ENOBUFS, 105)         \
    X(QL_QSTR_ENOTCONN, 128)        \
    X(QL_QSTR_ETIMEDOUT, 116)       \
    X(QL_QSTR_ECONNREFUSED, 111)    \
    X(QL_QSTR_EHOSTUNREACH, 118)    \
    X(QL_QSTR_EALREADY, 120)        \
    X(QL_QSTR_EINPROGRESS, 119)

inline constexpr unsigned QL_ERRNO_TABLE_LEN = 0
#define QL_ERRNO_COUNT_ONE(name, number) +1
    QL_ERRNO_TABLE(QL_ERRNO_COUNT_ONE);
#undef QL_ERRNO_COUNT_ONE
