/*
 * Finds the stream record behind a Python object, runs byte transfers and control requests through
 * it, and wraps them as the generic methods that stream types share. Sized reads and writes go
 * through ql_stream_rw, while reading to the end and readline call the record's read directly.
 * Control goes through stream_ioctl, where a seek passes a struct whose offset comes back changed.
 * Failures travel as an errno beside the count and become OSError near the Python-facing methods,
 * with EAGAIN turned into None or a short result. No state is kept here between calls; any
 * position belongs to the stream object.
 */
#include "py/stream.h"

#include <string.h>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vstr.h"

// ---- finding the record ---------------------------------------------------------------------

// A Python class derived from a stream type has no record of its own: the
// stream functions of its native base serve it (they receive the instance).
static const ql_stream_p_t *type_stream(const ql_obj_type_t *type) {
    if (QL_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        const void *protocol = QL_OBJ_TYPE_GET_SLOT(type, protocol);
        // The slot can hold records of other protocols, so the leading uint16_t is compared before
        // the pointer is taken for a stream record; name must therefore stay the first field of
        // ql_stream_p_t.
        if (*(const uint16_t *)protocol == QL_QSTR_protocol_stream) {
            return (const ql_stream_p_t *)protocol;
        }
    }
    // Only user classes go on to their parents; a native type without a stream record of its own
    // ends the search here.
    if (!(type->flags & QL_TYPE_FLAG_USER_CLASS) || !QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return nullptr;
    }
    const ql_obj_base_t *parent = (const ql_obj_base_t *)QL_OBJ_TYPE_GET_SLOT(type, parent);
    // The parent slot holds either one base type or a tuple of bases, and the object's own type
    // tells which.
    if (parent->type != &ql_type_tuple) {
        return type_stream((const ql_obj_type_t *)parent);
    }
    const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)parent;
    // Several bases are searched depth first from left to right, and the first stream record found
    // wins.
    for (size_t i = 0; i < bases->len; i++) {
        const ql_stream_p_t *found = type_stream((const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]));
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// Values that are not heap-style objects, such as small ints, give null without a type lookup.
const ql_stream_p_t *ql_get_stream(ql_obj_t o) {
    return ql_obj_is_obj(o) ? type_stream(ql_obj_get_type(o)) : nullptr;
}

const ql_stream_p_t *ql_get_stream_raise(ql_obj_t o, int flags) {
    const ql_stream_p_t *stream = ql_get_stream(o);
    // A missing record and a missing operation raise the same error. With flags 0 only the record
    // is required.
    if (stream == nullptr || ((flags & QL_STREAM_OP_READ) && stream->read == nullptr) ||
        ((flags & QL_STREAM_OP_WRITE) && stream->write == nullptr) ||
        ((flags & QL_STREAM_OP_IOCTL) && stream->ioctl == nullptr)) {
        ql_raise_OSError_msg(QL_ERROR_TEXT("stream operation not supported"));
    }
    return stream;
}

// ---- C entry points -------------------------------------------------------------------------

ql_uint_t ql_stream_rw(ql_obj_t stream, void *buf, ql_uint_t size, int *errcode, int flags) {
    // Only the WRITE bit picks the direction, since QL_STREAM_RW_READ is 0 and cannot be tested
    // for.
    const ql_stream_p_t *s =
        ql_get_stream_raise(stream, (flags & QL_STREAM_RW_WRITE) ? QL_STREAM_OP_WRITE : QL_STREAM_OP_READ);
    byte *at = (byte *)buf;
    ql_uint_t done = 0;
    *errcode = 0;
    // A size of 0 returns 0 without calling the stream. For size 10, transfers of 4 and 6 return
    // 10, while 4 followed by EAGAIN returns 4 with *errcode 0.
    while (size > 0) {
        ql_uint_t moved = (flags & QL_STREAM_RW_WRITE) ? s->write(stream, at, size, errcode)
                                                       : s->read(stream, at, size, errcode);
        if (moved == QL_STREAM_ERROR) {
            // Once bytes have moved, EAGAIN is only a short transfer. Any other error stays in
            // *errcode even when done > 0, so callers must look at *errcode and not just at the
            // count.
            if (*errcode == QL_EAGAIN && done > 0) {
                *errcode = 0;
            }
            return done;
        }
        // Without this stop, a stream at its end would be called again forever.
        if (moved == 0) {
            return done;
        }
        done += moved;
        at += moved;
        size -= moved;
        if (flags & QL_STREAM_RW_ONCE) {
            return done;
        }
    }
    return done;
}

// The result of a transfer: the count, None when it would block before
// moving anything, else OSError.
static ql_obj_t transfer_result(ql_uint_t moved, int errcode) {
    if (errcode != 0) {
        if (errcode == QL_EAGAIN) {
            return QL_CONST_NONE;
        }
        // An error after a partial transfer raises too, so the bytes already moved are not
        // reported to Python code.
        ql_raise_OSError(errcode);
    }
    return ql_obj_new_int_from_uint(moved);
}

// The WRITE bit is added here, so callers need to pass no more than QL_STREAM_RW_ONCE. The
// const_cast is needed because ql_stream_rw takes one buffer type for both directions; on this
// path it hands the bytes to write as const again.
ql_obj_t ql_stream_write(ql_obj_t stream, const void *buf, size_t len, int flags) {
    ql_get_stream_raise(stream, QL_STREAM_OP_WRITE);
    int errcode;
    ql_uint_t moved = ql_stream_rw(stream, const_cast<void *>(buf), len, &errcode, flags | QL_STREAM_RW_WRITE);
    return transfer_result(moved, errcode);
}

// Has the shape of a print sink: self must be the stream object's pointer, and the returned count
// is ignored.
void ql_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ql_stream_write(QL_OBJ_FROM_PTR(self), buf, len, QL_STREAM_RW_WRITE);
}

// Clears *errcode before the call, so an ioctl function need only store to it on failure and
// callers can rely on 0 after success.
static ql_uint_t stream_ioctl(ql_obj_t stream, ql_uint_t request, uintptr_t arg, int *errcode) {
    const ql_stream_p_t *s = ql_get_stream_raise(stream, QL_STREAM_OP_IOCTL);
    *errcode = 0;
    return s->ioctl(stream, request, arg, errcode);
}

// Runs a request that yields nothing, raising OSError on failure.
static void stream_request(ql_obj_t stream, ql_uint_t request) {
    int errcode;
    if (stream_ioctl(stream, request, 0, &errcode) == QL_STREAM_ERROR) {
        ql_raise_OSError(errcode);
    }
}

void ql_stream_close(ql_obj_t stream) {
    stream_request(stream, QL_STREAM_CLOSE);
}

ql_uint_t ql_stream_seek(ql_obj_t stream, ql_int_t offset, int whence, int *errcode) {
    // The request reads the offset and whence from this struct and writes the new position back
    // into offset. The struct lives on the stack, so the pointer is good only during the call.
    ql_stream_seek_t seek = {offset, whence};
    ql_uint_t result = stream_ioctl(stream, QL_STREAM_SEEK, (uintptr_t)&seek, errcode);
    return result == QL_STREAM_ERROR ? QL_STREAM_ERROR : (ql_uint_t)seek.offset;
}

// ---- reading --------------------------------------------------------------------------------

// The bytes read as the stream's result type.
static ql_obj_t stream_result(const ql_stream_p_t *s, vstr_t *vstr) {
    return s->is_text ? ql_obj_new_str_from_vstr(vstr) : ql_obj_new_bytes_from_vstr(vstr);
}

// The length of the UTF-8 sequence a lead byte starts; 5 for a byte that
// cannot start one, so that a text read never stops inside garbage.
static ql_uint_t utf8_sequence_length(byte lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        return 2;
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        return 3;
    }
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    // Reached by 0x80 to 0xBF and by 0xF8 to 0xFF.
    return 5;
}

// A read that failed with errcode after collecting vstr: raises unless it
// is EAGAIN; true (with vstr freed) when nothing was read, so the caller
// returns None; false when the caller returns the bytes it has.
static bool read_blocked_empty(vstr_t *vstr, int errcode) {
    if (errcode != QL_EAGAIN) {
        ql_raise_OSError(errcode);
    }
    if (vstr->len == 0) {
        vstr_clear(vstr);
        return true;
    }
    return false;
}

// Grows the buffer by STEP bytes a round and cuts off what the read did not fill, so vstr.len is
// the number of bytes collected after each round. A stream already at its end gives an empty
// result, whereas one that would block at once gives None.
static ql_obj_t read_to_end(ql_obj_t self, const ql_stream_p_t *s) {
    constexpr ql_uint_t STEP = 256;
    vstr_t vstr;
    vstr_init(&vstr, STEP);
    for (;;) {
        int errcode;
        char *at = vstr_add_len(&vstr, STEP);
        ql_uint_t got = s->read(self, at, STEP, &errcode);
        if (got == QL_STREAM_ERROR) {
            // The reserved bytes go first, because read_blocked_empty judges by vstr.len whether
            // anything was read.
            vstr_cut_tail_bytes(&vstr, STEP);
            if (read_blocked_empty(&vstr, errcode)) {
                return QL_CONST_NONE;
            }
            break;
        }
        vstr_cut_tail_bytes(&vstr, STEP - got);
        if (got == 0) {
            break;
        }
    }
    return stream_result(s, &vstr);
}

// Reads size characters of a text stream: each round asks for one byte per
// character still wanted plus the missing tail of a character cut at the
// end, so the read never goes past the characters asked for.
static ql_obj_t read_text(ql_obj_t self, const ql_stream_p_t *s, ql_uint_t chars, int flags) {
    vstr_t vstr;
    vstr_init(&vstr, chars);
    // An offset rather than a pointer, as adding to vstr can move its buffer. It may run past
    // vstr.len when the last character is still incomplete.
    ql_uint_t walked = 0; // byte offset of the next character start
    ql_uint_t need = chars;
    while (need > 0) {
        int errcode;
        char *at = vstr_add_len(&vstr, need);
        ql_uint_t got = ql_stream_rw(self, at, need, &errcode, flags);
        vstr_cut_tail_bytes(&vstr, need - got);
        if (errcode != 0) {
            if (read_blocked_empty(&vstr, errcode)) {
                return QL_CONST_NONE;
            }
            break;
        }
        // Also taken when EAGAIN cut a transfer short after some bytes, or when a ONCE transfer
        // delivered less than asked; the bytes collected so far are the result.
        if (got < need) {
            break; // end of stream
        }
        // Steps from lead byte to lead byte, counting a character as soon as its first byte is
        // here, even if its tail is not.
        while (walked < vstr.len && chars > 0) {
            walked += utf8_sequence_length((byte)vstr.buf[walked]);
            chars--;
        }
        // For 2 characters of the bytes C3 A9 E2 82 AC: the first round reads 2 bytes, giving
        // walked 2, chars 1, need 1. The second reads E2, giving walked 5, chars 0 and need 0 + (5
        // - 3) = 2. The third reads the tail and need becomes 0. The subtraction cannot wrap: a
        // full round brings vstr.len to the old walked plus the old chars, and each character
        // advances walked by at least 1.
        need = chars + (walked - vstr.len);
    }
    return stream_result(s, &vstr);
}

// Shared by read and read1. A missing or negative size reads to the end, where flags are not used;
// otherwise size counts characters for a text stream and bytes for a binary one.
static ql_obj_t read_generic(size_t n_args, const ql_obj_t *args, int flags) {
    ql_obj_t self = args[0];
    const ql_stream_p_t *s = ql_get_stream_raise(self, QL_STREAM_OP_READ);
    ql_int_t size = n_args > 1 ? ql_obj_get_int(args[1]) : -1;
    if (size < 0) {
        return read_to_end(self, s);
    }
    if (s->is_text) {
        return read_text(self, s, (ql_uint_t)size, flags);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)size);
    int errcode;
    ql_uint_t got = ql_stream_rw(self, vstr.buf, (ql_uint_t)size, &errcode, flags);
    // A short read that ended in EAGAIN has errcode 0 and does not come here, so None means that
    // no byte was read.
    if (errcode != 0) {
        vstr_clear(&vstr);
        return transfer_result(got, errcode); // None or OSError
    }
    // The buffer was made at full size; this trims the result to the bytes that arrived.
    vstr.len = got;
    return stream_result(s, &vstr);
}

static ql_obj_t stream_read(size_t n_args, const ql_obj_t *args) {
    return read_generic(n_args, args, QL_STREAM_RW_READ);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_read_obj, 1, 2, stream_read);

// Stops after the first non-empty transfer for bytes. For text, read_text goes on only while each
// transfer delivers all it asked for.
static ql_obj_t stream_read1(size_t n_args, const ql_obj_t *args) {
    return read_generic(n_args, args, QL_STREAM_RW_ONCE);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_read1_obj, 1, 2, stream_read1);

static ql_obj_t stream_readinto(size_t n_args, const ql_obj_t *args) {
    ql_get_stream_raise(args[0], QL_STREAM_OP_READ);
    ql_buffer_info_t info;
    ql_get_buffer_raise(args[1], &info, QL_BUFFER_WRITE);
    size_t len = info.len;
    if (n_args > 2) {
        ql_int_t limit = ql_obj_get_int(args[2]);
        // A negative limit counts as 0, and a limit beyond the buffer is clipped: for a 10-byte
        // buffer, 4 gives 4 and 20 gives 10.
        len = limit < 0 ? 0 : ((size_t)limit < len ? (size_t)limit : len);
    }
    int errcode;
    ql_uint_t got = ql_stream_rw(args[0], info.buf, len, &errcode, QL_STREAM_RW_READ);
    return transfer_result(got, errcode);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_readinto_obj, 2, 3, stream_readinto);

// Byte by byte, so that nothing after the newline is consumed.
static ql_obj_t stream_unbuffered_readline(size_t n_args, const ql_obj_t *args) {
    ql_obj_t self = args[0];
    const ql_stream_p_t *s = ql_get_stream_raise(self, QL_STREAM_OP_READ);
    ql_int_t limit = n_args > 1 ? ql_obj_get_int(args[1]) : -1;
    vstr_t vstr;
    vstr_init(&vstr, 16);
    // The limit counts bytes, also on a text stream, and a limit of 0 gives an empty line without
    // reading. A negative one means no limit.
    while (limit < 0 || vstr.len < (size_t)limit) {
        int errcode;
        char *at = vstr_add_len(&vstr, 1);
        ql_uint_t got = s->read(self, at, 1, &errcode);
        if (got == QL_STREAM_ERROR) {
            vstr_cut_tail_bytes(&vstr, 1);
            if (read_blocked_empty(&vstr, errcode)) {
                return QL_CONST_NONE;
            }
            break;
        }
        if (got == 0) {
            // Drops the byte reserved for this read. With nothing collected the result is empty,
            // which marks the end of the stream for readlines and the iterator.
            vstr_cut_tail_bytes(&vstr, 1);
            break;
        }
        // The newline is already in vstr and stays part of the line, so a blank line is "\n" and
        // not mistaken for the end.
        if (*at == '\n') {
            break;
        }
    }
    return stream_result(s, &vstr);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);

static ql_obj_t stream_unbuffered_readlines(ql_obj_t self) {
    ql_obj_t lines = ql_obj_new_list(0, nullptr);
    for (;;) {
        ql_obj_t line = stream_unbuffered_readline(1, &self);
        // Both an empty line and None are false, so a stream that would block ends the list just
        // as the end of the stream does.
        if (!ql_obj_is_true(line)) {
            return lines;
        }
        ql_obj_list_append(lines, line);
    }
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self) {
    ql_obj_t line = stream_unbuffered_readline(1, &self);
    // None from a stream that would block ends the iteration too.
    return ql_obj_is_true(line) ? line : QL_OBJ_EXHAUSTED;
}

// ---- writing --------------------------------------------------------------------------------

// write(buf[, max_len]) or write(buf, off, max_len).
static ql_obj_t write_generic(size_t n_args, const ql_obj_t *args, int flags) {
    ql_get_stream_raise(args[0], QL_STREAM_OP_WRITE);
    ql_buffer_info_t info;
    ql_get_buffer_raise(args[1], &info, QL_BUFFER_READ);
    size_t start = 0;
    size_t len = info.len;
    if (n_args == 4) {
        // With four arguments the offset is applied first and the maximum then limits what
        // remains: for 10 bytes, offset 3 and maximum 20 write 7 bytes from index 3. An offset
        // past the end leaves nothing to write.
        ql_int_t off = ql_obj_get_int(args[2]);
        start = off < 0 ? 0 : ((size_t)off < len ? (size_t)off : len);
        len -= start;
    }
    if (n_args >= 3) {
        // The maximum is the last argument in both forms, hence n_args - 1.
        ql_int_t limit = ql_obj_get_int(args[n_args - 1]);
        len = limit < 0 ? 0 : ((size_t)limit < len ? (size_t)limit : len);
    }
    return ql_stream_write(args[0], (const byte *)info.buf + start, len, flags);
}

static ql_obj_t stream_write(size_t n_args, const ql_obj_t *args) {
    return write_generic(n_args, args, QL_STREAM_RW_WRITE);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_write_obj, 2, 4, stream_write);

static ql_obj_t stream_write1(size_t n_args, const ql_obj_t *args) {
    return write_generic(n_args, args, QL_STREAM_RW_WRITE | QL_STREAM_RW_ONCE);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_write1_obj, 2, 4, stream_write1);

// ---- control --------------------------------------------------------------------------------

static ql_obj_t stream_seek(size_t n_args, const ql_obj_t *args) {
    ql_int_t offset = ql_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)ql_obj_get_int(args[2]) : 0;
    // A position counted from the start cannot be negative, so this fails before the stream is
    // asked. With whence 1 or 2 a negative offset is a normal step back.
    if (whence == 0 && offset < 0) {
        ql_raise_OSError(QL_EINVAL);
    }
    int errcode;
    ql_uint_t pos = ql_stream_seek(args[0], offset, whence, &errcode);
    // Both tests are needed: a valid position with all bits set equals QL_STREAM_ERROR, and only
    // errcode tells them apart.
    if (pos == QL_STREAM_ERROR && errcode != 0) {
        ql_raise_OSError(errcode);
    }
    return ql_obj_new_int_from_uint(pos);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_seek_obj, 2, 3, stream_seek);

static ql_obj_t stream_tell(ql_obj_t self) {
    // Seeking by 0 from the current position moves nothing and returns where the stream stands.
    ql_obj_t args[3] = {self, ql_obj_new_small_int(0), ql_obj_new_small_int(1)};
    return stream_seek(3, args);
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_tell_obj, stream_tell);

static ql_obj_t stream_flush(ql_obj_t self) {
    stream_request(self, QL_STREAM_FLUSH);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_flush_obj, stream_flush);

static ql_obj_t stream_close(ql_obj_t self) {
    ql_stream_close(self);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(ql_stream_close_obj, stream_close);

// Closes whether or not the block raised. Returning None, which is false, lets an exception from
// the with block go on.
static ql_obj_t stream___exit__(size_t n_args, const ql_obj_t *args) {
    (void)n_args;
    return stream_close(args[0]);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream___exit___obj, 1, 4, stream___exit__);

// ioctl(request[, arg]): an int argument is passed as its value, anything
// else as the address of its writable buffer.
static ql_obj_t stream_ioctl_method(size_t n_args, const ql_obj_t *args) {
    uintptr_t arg = 0;
    if (n_args > 2) {
        ql_int_t value;
        // Integers are tried first; an object that is neither an integer nor a writable buffer
        // raises in ql_get_buffer_raise.
        if (ql_obj_get_int_maybe(args[2], &value)) {
            arg = (uintptr_t)value;
        } else {
            ql_buffer_info_t info;
            ql_get_buffer_raise(args[2], &info, QL_BUFFER_WRITE);
            arg = (uintptr_t)info.buf;
        }
    }
    int errcode;
    ql_uint_t result = stream_ioctl(args[0], (ql_uint_t)ql_obj_get_int(args[1]), arg, &errcode);
    if (result == QL_STREAM_ERROR) {
        ql_raise_OSError(errcode);
    }
    return ql_obj_new_int_from_uint(result);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ql_stream_ioctl_obj, 2, 3, stream_ioctl_method);
