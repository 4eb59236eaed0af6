// The stream protocol: what every byte-oriented object (files, sockets, the
// console, in-memory files) offers through its type's protocol slot, the
// transfer loop over it, and the generic Python methods such types put in
// their method tables.
//
// Errors travel by an errno out-parameter: read and write return the number
// of bytes moved (0 from read is the end of the stream) or QL_STREAM_ERROR
// with *errcode set; ioctl returns its result or QL_STREAM_ERROR.  Errno
// values are the RTOS C library's.  QL_EAGAIN means a non-blocking stream
// has nothing to move now: callers turn it into None (nothing moved) or a
// short result (something moved), never into an exception.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/objfun.h"

inline constexpr ql_uint_t QL_STREAM_ERROR = (ql_uint_t)-1;

inline constexpr int QL_EAGAIN = 11;
inline constexpr int QL_EINVAL = 22;
inline constexpr int QL_EFBIG = 27;

// Control requests.
enum : ql_uint_t {
    QL_STREAM_FLUSH = 1,
    QL_STREAM_SEEK = 2,           // arg: ql_stream_seek_t *; offset becomes the new position
    QL_STREAM_POLL = 3,           // arg and result: QL_STREAM_POLL_* bits
    QL_STREAM_CLOSE = 4,
    QL_STREAM_GET_BUFFER_SIZE = 11,
};
enum : ql_uint_t {
    QL_STREAM_POLL_RD = 1,
    QL_STREAM_POLL_WR = 4,
};

struct ql_stream_seek_t {
    ql_int_t offset;
    int whence; // 0 start, 1 current position, 2 end
};

typedef ql_uint_t (*ql_stream_ioctl_fun_t)(ql_obj_t obj, ql_uint_t request, uintptr_t arg, int *errcode);

// One per stream type.  name is QL_QSTR_protocol_stream; read or write may
// be null for a one-way stream.
struct ql_stream_p_t {
    uint16_t name;
    uint8_t is_text; // results are str rather than bytes
    ql_uint_t (*read)(ql_obj_t obj, void *buf, ql_uint_t size, int *errcode);
    ql_uint_t (*write)(ql_obj_t obj, const void *buf, ql_uint_t size, int *errcode);
    ql_stream_ioctl_fun_t ioctl;
};

// What ql_get_stream_raise requires besides the record.
enum : int {
    QL_STREAM_OP_READ = 1,
    QL_STREAM_OP_WRITE = 2,
    QL_STREAM_OP_IOCTL = 4,
};

// Flags of the transfer loop.
enum : int {
    QL_STREAM_RW_READ = 0,
    QL_STREAM_RW_ONCE = 1,  // return after the first non-empty transfer
    QL_STREAM_RW_WRITE = 2,
};

// The stream record of o (or of its native part), or null.
const ql_stream_p_t *ql_get_stream(ql_obj_t o);
// The same, raising OSError "stream operation not supported" when there is
// none or it lacks an operation flags ask for.
const ql_stream_p_t *ql_get_stream_raise(ql_obj_t o, int flags);

// Moves up to size bytes, looping until all moved, a transfer returns 0 or
// an error.  EAGAIN after some bytes moved is cleared.  Returns the count.
ql_uint_t ql_stream_rw(ql_obj_t stream, void *buf, ql_uint_t size, int *errcode, int flags);

// Writes len bytes: the count as an int, None when the stream would block
// before anything was written; other errors raise OSError.
ql_obj_t ql_stream_write(ql_obj_t stream, const void *buf, size_t len, int flags);
// A print sink whose data is a stream object.
void ql_stream_write_adaptor(void *self, const char *buf, size_t len);
// Closes the stream, raising OSError on failure.
void ql_stream_close(ql_obj_t stream);
// The new position, or QL_STREAM_ERROR with *errcode set; *errcode is 0
// on success, which tells the last position (all ones) from a failure.
ql_uint_t ql_stream_seek(ql_obj_t stream, ql_int_t offset, int whence, int *errcode);

// Each step is readline(); an empty line ends the iteration.
ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self);

// The generic methods.
extern const ql_obj_fun_builtin_var_t ql_stream_read_obj;
extern const ql_obj_fun_builtin_var_t ql_stream_read1_obj;
extern const ql_obj_fun_builtin_var_t ql_stream_readinto_obj;
extern const ql_obj_fun_builtin_var_t ql_stream_unbuffered_readline_obj;
extern const ql_obj_fun_builtin_fixed_t ql_stream_unbuffered_readlines_obj;
extern const ql_obj_fun_builtin_var_t ql_stream_write_obj;
extern const ql_obj_fun_builtin_var_t ql_stream_write1_obj;
extern const ql_obj_fun_builtin_var_t ql_stream_seek_obj;
extern const ql_obj_fun_builtin_fixed_t ql_stream_tell_obj;
extern const ql_obj_fun_builtin_fixed_t ql_stream_flush_obj;
extern const ql_obj_fun_builtin_fixed_t ql_stream_close_obj;
extern const ql_obj_fun_builtin_var_t ql_stream___exit___obj;
extern const ql_obj_fun_builtin_var_t ql_stream_ioctl_obj;
