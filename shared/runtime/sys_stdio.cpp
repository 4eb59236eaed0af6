// sys.stdin, sys.stdout and sys.stderr: the console as three text streams.
//
// Output is cooked (a "\n" not preceded by "\r" in the same write goes out
// as "\r\n"); input blocks byte by byte and turns "\r" into "\n".  The
// wrong direction fails with EPERM; ioctl answers poll and close.
#include "py/map.h"
#include "py/objdict.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/shared/serial.h"

namespace {

constexpr int NEWLIB_EPERM = 1;
constexpr int NEWLIB_EINVAL = 22;

// The three stream objects carry no descriptor of their own, so the address decides. Whatever is
// neither stdin nor stdout counts as 2, so callers must pass one of the three.
int fd_of(ql_obj_t self) {
    const void *p = QL_OBJ_TO_PTR(self);
    return p == &ql_sys_stdin_obj ? 0 : p == &ql_sys_stdout_obj ? 1 : 2;
}

void stdio_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ql_printf(print, "<io.%s %d>", qstr_str(ql_obj_get_type(self)->name), fd_of(self));
}

// Returns only when the whole buffer is filled: a read of 10 waits for 10 bytes and never reports
// a short count. A size of 0 on stdin returns 0 without waiting.
ql_uint_t stdio_read(ql_obj_t self, void *buf, ql_uint_t size, int *errcode) {
    if (fd_of(self) != 0) {
        *errcode = NEWLIB_EPERM;
        return QL_STREAM_ERROR;
    }
    char *out = (char *)buf;
    for (ql_uint_t i = 0; i < size; i++) {
        int c = ql_hal_stdin_rx_chr();
        out[i] = c == '\r' ? '\n' : (char)c;
    }
    return size;
}

// stdout and stderr go through the same console call, and the full size is reported, counted
// before newlines are expanded.
ql_uint_t stdio_write(ql_obj_t self, const void *buf, ql_uint_t size, int *errcode) {
    if (fd_of(self) == 0) {
        *errcode = NEWLIB_EPERM;
        return QL_STREAM_ERROR;
    }
    ql_hal_stdout_tx_strn_cooked((const char *)buf, size);
    return size;
}

// The stream is ignored, so all three get the same poll answer. Close succeeds without changing
// anything, and the stream still works afterwards.
ql_uint_t stdio_ioctl(ql_obj_t, ql_uint_t request, uintptr_t arg, int *errcode) {
    if (request == QL_STREAM_POLL) {
        return ql_hal_stdio_poll(arg);
    }
    if (request == QL_STREAM_CLOSE) {
        return 0;
    }
    *errcode = NEWLIB_EINVAL;
    return QL_STREAM_ERROR;
}

const ql_stream_p_t stdio_stream_p = {QL_QSTR_protocol_stream, 1, stdio_read, stdio_write, stdio_ioctl};

// The unbuffered readline matters because stdio_read waits for its whole request: asking for more
// than the line holds would block past the newline.
const ql_rom_map_elem_t stdio_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_read), QL_OBJ_FROM_PTR(&ql_stream_read_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&ql_stream_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_readline), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&ql_stream_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_flush), QL_OBJ_FROM_PTR(&ql_stream_flush_obj)},
    {ql_obj_new_qstr(QL_QSTR_close), QL_OBJ_FROM_PTR(&ql_stream_close_obj)},
};
QL_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_sys_stdio, QL_QSTR_FileIO, QL_TYPE_FLAG_ITER_STREAM, print, stdio_print, protocol,
                         &stdio_stream_p, locals_dict, &stdio_locals_dict);

// These have identical contents and differ only in address, which fd_of compares; a copy of the
// stdin record would be taken for descriptor 2.
const ql_obj_base_t ql_sys_stdin_obj = {&ql_type_sys_stdio};
const ql_obj_base_t ql_sys_stdout_obj = {&ql_type_sys_stdio};
const ql_obj_base_t ql_sys_stderr_obj = {&ql_type_sys_stdio};
