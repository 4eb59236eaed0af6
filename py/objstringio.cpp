/*
 * Keeps a text or byte file in memory and serves it through the stream protocol. The generic
 * stream methods in the locals table reach stringio_read, stringio_write and stringio_ioctl
 * through the two protocol records, and these work on the record's shared buffer and position. The
 * constructor decides whether that buffer is borrowed or owned; a non-empty write makes it owned
 * first. Closing clears the buffer pointer, which stringio_open tests before handing the record
 * on.
 */
#include "py/objstringio.h"

#include <string.h>

#include "py/mem.h"
#include "py/objdict.h"
#include "py/objnative.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

// Accepts a closed file too, because printing and closing go through here; operations that touch
// the contents use stringio_open instead.
ql_obj_stringio_t *stringio_native(ql_obj_t self) {
    auto *o = (ql_obj_stringio_t *)ql_obj_native_of(self, &ql_type_stringio, &ql_type_bytesio);
    if (o == nullptr || !ql_obj_is_obj(QL_OBJ_FROM_PTR(o)) ||
        (o->base.type != &ql_type_stringio && o->base.type != &ql_type_bytesio)) {
        ql_raise_self_type_error(QL_QSTR_BytesIO, self);
    }
    return o;
}

// The open file behind self; ValueError once it is closed.
ql_obj_stringio_t *stringio_open(ql_obj_t self) {
    ql_obj_stringio_t *o = stringio_native(self);
    if (o->vstr == nullptr) {
        ql_raise_ValueError(QL_ERROR_TEXT("I/O operation on closed file"));
    }
    return o;
}

bool stringio_is_text(const ql_obj_stringio_t *o) {
    return o->base.type == &ql_type_stringio;
}

ql_uint_t stringio_read(ql_obj_t self, void *buf, ql_uint_t size, int *errcode) {
    (void)errcode;
    ql_obj_stringio_t *o = stringio_open(self);
    // Must come before the subtraction: with pos beyond the end, len - pos would wrap to a huge
    // count.
    if (o->pos >= o->vstr->len) {
        return 0;
    }
    ql_uint_t left = o->vstr->len - o->pos;
    // A read near the end is cut short: with 10 bytes, pos 8 and size 5, left is 2 and 2 bytes are
    // moved.
    ql_uint_t moved = size < left ? size : left;
    memcpy(buf, o->vstr->buf + o->pos, moved);
    o->pos += moved;
    return moved;
}

// Copy on first write: a borrowed buffer becomes one of our own.
void stringio_own_buffer(ql_obj_stringio_t *o) {
    if (o->ref_obj == QL_OBJ_VOID) {
        return;
    }
    // The copy is finished before ref_obj is cleared, since until then ref_obj keeps the source
    // bytes alive.
    vstr_t *owned = vstr_new(o->vstr->len);
    vstr_add_strn(owned, o->vstr->buf, o->vstr->len);
    o->vstr = owned;
    o->ref_obj = QL_OBJ_VOID;
}

ql_uint_t stringio_write(ql_obj_t self, const void *buf, ql_uint_t size, int *errcode) {
    ql_obj_stringio_t *o = stringio_open(self);
    if (size == 0) {
        return 0; // an empty write neither extends nor copies the file
    }
    ql_uint_t end = o->pos + size;
    // An unsigned sum that wraps ends up below pos. Failing here, ahead of the copy and the
    // growth, leaves the file as it was.
    if (end < o->pos) {
        *errcode = QL_EFBIG;
        return QL_STREAM_ERROR;
    }
    // Has to run before o->vstr is read below, because it may put a different vstr in the record.
    stringio_own_buffer(o);
    vstr_t *vstr = o->vstr;
    if (end > vstr->len) {
        size_t old_len = vstr->len;
        vstr_add_len(vstr, end - old_len);
        // Bytes between the old end and pos get no data from buf, so they are cleared. With length
        // 3, pos 5 and size 2, the buffer grows by 4 to 7, bytes 3 and 4 become zero and bytes 5
        // and 6 are written.
        if (o->pos > old_len) {
            memset(vstr->buf + old_len, 0, o->pos - old_len);
        }
    }
    memcpy(vstr->buf + o->pos, buf, size);
    o->pos = end;
    return size;
}

// Works out the new position from the start, the current position (whence 1) or the end (whence
// 2), and hands it back in seek->offset. On an error pos stays unchanged.
ql_uint_t stringio_seek(ql_obj_stringio_t *o, ql_stream_seek_t *seek, int *errcode) {
    ql_uint_t ref = seek->whence == 1 ? o->pos : seek->whence == 2 ? (ql_uint_t)o->vstr->len : 0;
    ql_uint_t new_pos = ref + (ql_uint_t)seek->offset;
    if (seek->offset < 0 && seek->whence != 0) {
        // Negating as unsigned also works for the lowest ql_int_t, which has no positive
        // counterpart. From ref 3, an offset of -5 gives 5 > 3 and so 0, while -2 lets the sum
        // wrap round to 1.
        if ((ql_uint_t)0 - (ql_uint_t)seek->offset > ref) {
            new_pos = 0; // seeking back past the start stops at it
        }
    } else if (new_pos < ref || seek->offset < 0) {
        *errcode = QL_EINVAL;
        return QL_STREAM_ERROR;
    }
    o->pos = new_pos;
    seek->offset = (ql_int_t)new_pos;
    return 0;
}

ql_uint_t stringio_ioctl(ql_obj_t self, ql_uint_t request, uintptr_t arg, int *errcode) {
    // Taken without the closed check, so that flush and close also reach a closed file; seek makes
    // the check itself through stringio_open.
    ql_obj_stringio_t *o = stringio_native(self);
    switch (request) {
        case QL_STREAM_SEEK:
            return stringio_seek(stringio_open(self), (ql_stream_seek_t *)arg, errcode);
        case QL_STREAM_FLUSH:
            return 0;
        case QL_STREAM_CLOSE:
            vstr_free(o->vstr); // a borrowed buffer is a fixed one: only the record goes
            o->vstr = nullptr;
            // Lets go of the borrowed object, so that a closed file does not keep it alive.
            o->ref_obj = QL_OBJ_VOID;
            return 0;
        default:
            *errcode = QL_EINVAL;
            return QL_STREAM_ERROR;
    }
}

void stringio_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_obj_stringio_t *o = stringio_native(self);
    ql_printf(print, stringio_is_text(o) ? "<io.StringIO 0x%x>" : "<io.BytesIO 0x%x>", (unsigned)(uintptr_t)o);
}

// A str for StringIO, anything else with a buffer for BytesIO (but not a
// str: text and bytes do not mix, as for the files on the drive).
void stringio_check_data(bool is_text, ql_obj_t data) {
    if (is_text && !ql_obj_is_str(data)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("string argument expected, got '%q'"),
                                (qstr)ql_obj_get_type(data)->name);
    }
    if (!is_text && ql_obj_is_str(data)) {
        ql_raise_TypeError(QL_ERROR_TEXT("a bytes-like object is required, not 'str'"));
    }
}

ql_obj_t stringio_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, false));
    ql_obj_stringio_t *o = m_new_obj(ql_obj_stringio_t);
    o->base.type = type;
    o->pos = 0;
    o->ref_obj = QL_OBJ_VOID;
    size_t initial = 16;
    // A small int sets the starting capacity, not the contents: the file is still empty and pos is
    // 0.
    if (n_args > 0 && ql_obj_is_small_int(args[0])) {
        ql_int_t capacity = ql_obj_get_int(args[0]);
        if (capacity < 0) {
            ql_raise_ValueError(QL_ERROR_TEXT("negative size"));
        }
        initial = (size_t)capacity;
    } else if (n_args > 0) {
        stringio_check_data(type == &ql_type_stringio, args[0]);
        ql_buffer_info_t info;
        ql_get_buffer_raise(args[0], &info, QL_BUFFER_READ);
        if (ql_obj_is_str_or_bytes(args[0])) {
            // Borrowed until the first write.
            o->vstr = m_new_obj(vstr_t);
            vstr_init_fixed_buf(o->vstr, info.len, (char *)info.buf);
            // The length is set by hand, so that the borrowed bytes count as contents and not as
            // free room.
            o->vstr->len = info.len;
            o->ref_obj = args[0];
            return QL_OBJ_FROM_PTR(o);
        }
        // Other buffers, such as a bytearray, can change after this call, so their bytes are
        // copied at once and ref_obj stays void.
        o->vstr = vstr_new(info.len);
        vstr_add_strn(o->vstr, (const char *)info.buf, info.len);
        return QL_OBJ_FROM_PTR(o);
    }
    o->vstr = vstr_new(initial);
    return QL_OBJ_FROM_PTR(o);
}

// Checks the kind of data before the generic write, which sees just a buffer and could not tell
// text from bytes. stringio_open runs first, so a closed file raises ValueError even when the data
// is of the wrong kind.
ql_obj_t stringio_write_method(size_t n_args, const ql_obj_t *args) {
    stringio_check_data(stringio_is_text(stringio_open(args[0])), args[1]);
    return ql_stream_write_obj.fun.var(n_args, args);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stringio_write_obj, 2, 4, stringio_write_method);

// Copies the whole contents, wherever pos stands, and does not move pos.
ql_obj_t stringio_getvalue(ql_obj_t self) {
    ql_obj_stringio_t *o = stringio_open(self);
    const byte *data = (const byte *)o->vstr->buf;
    return stringio_is_text(o) ? ql_obj_new_str((const char *)data, o->vstr->len)
                               : ql_obj_new_bytes(data, o->vstr->len);
}
QL_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

ql_obj_t stringio___enter__(ql_obj_t self) {
    return self;
}
QL_DEFINE_CONST_FUN_OBJ_1(stringio___enter___obj, stringio___enter__);

const ql_rom_map_elem_t stringio_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_read), QL_OBJ_FROM_PTR(&ql_stream_read_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&ql_stream_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_readline), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {ql_obj_new_qstr(QL_QSTR_readlines), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readlines_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&stringio_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_seek), QL_OBJ_FROM_PTR(&ql_stream_seek_obj)},
    {ql_obj_new_qstr(QL_QSTR_tell), QL_OBJ_FROM_PTR(&ql_stream_tell_obj)},
    {ql_obj_new_qstr(QL_QSTR_flush), QL_OBJ_FROM_PTR(&ql_stream_flush_obj)},
    {ql_obj_new_qstr(QL_QSTR_close), QL_OBJ_FROM_PTR(&ql_stream_close_obj)},
    {ql_obj_new_qstr(QL_QSTR_getvalue), QL_OBJ_FROM_PTR(&stringio_getvalue_obj)},
    {ql_obj_new_qstr(QL_QSTR___enter__), QL_OBJ_FROM_PTR(&stringio___enter___obj)},
    {ql_obj_new_qstr(QL_QSTR___exit__), QL_OBJ_FROM_PTR(&ql_stream___exit___obj)},
};
QL_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

// The number is the text flag, 1 here and 0 for the byte file below; the three functions are the
// same.
const ql_stream_p_t stringio_stream_p = {QL_QSTR_protocol_stream, 1, stringio_read, stringio_write, stringio_ioctl};
const ql_stream_p_t bytesio_stream_p = {QL_QSTR_protocol_stream, 0, stringio_read, stringio_write, stringio_ioctl};

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_stringio, QL_QSTR_StringIO, QL_TYPE_FLAG_ITER_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &stringio_stream_p, locals_dict, &stringio_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_bytesio, QL_QSTR_BytesIO, QL_TYPE_FLAG_ITER_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &bytesio_stream_p, locals_dict, &stringio_locals_dict);

// The io module's globals; `open` joins them with the file systems.
extern const ql_rom_map_elem_t io_module_globals_table[3];
const ql_rom_map_elem_t io_module_globals_table[3] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_io)},
    {ql_obj_new_qstr(QL_QSTR_StringIO), QL_OBJ_FROM_PTR(&ql_type_stringio)},
    {ql_obj_new_qstr(QL_QSTR_BytesIO), QL_OBJ_FROM_PTR(&ql_type_bytesio)},
};
QL_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);
