/*
 * Converts between Python objects and MessagePack bytes on a stream. Packing picks a branch by the
 * object's type, writes a header in big-endian order, then the contents, recursing into
 * containers. Unpacking reads one code byte, which decides how many more bytes belong to the
 * value, and recurses likewise. Stream errors, end of data and bad codes leave as exceptions from
 * the lowest helpers, so the layers above carry no error results. Bytes already written or
 * consumed by then are not taken back.
 */
#include "shared-module/msgpack/__init__.h"

#include <bit>
#include <string.h>

#include "py/cstack.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/vstr.h"
#include "shared-bindings/msgpack/__init__.h"

namespace {

// Strings and binaries are read in pieces of at most this many bytes.
constexpr size_t MSGPACK_READ_PIECE = 256;

// ---- stream access ------------------------------------------------------------

void write_bytes(msgpack_stream_t *s, const void *data, size_t len) {
    const byte *p = (const byte *)data;
    while (len > 0) {
        // A stream may accept only part of the data: if it takes 4 of 10 bytes, the loop offers
        // the other 6.
        ql_uint_t n = s->stream_p->write(s->stream, p, len, &s->errcode);
        if (n == QL_STREAM_ERROR) {
            ql_raise_OSError(s->errcode);
        }
        // No progress counts as end of stream; retrying could loop forever.
        if (n == 0) {
            ql_raise_msg(&ql_type_EOFError, nullptr);
        }
        p += n;
        len -= n;
    }
}

void write_byte(msgpack_stream_t *s, byte b) { write_bytes(s, &b, 1); }

// A header byte followed by the low `size` bytes of value, big-endian.
void write_header(msgpack_stream_t *s, byte head, size_t size, uint32_t value) {
    byte buf[5] = {head};
    for (size_t i = 0; i < size; ++i) {
        // Most significant byte first: head 0xDC, size 2 and value 300 give DC 01 2C. The buffer
        // limits size to 4.
        buf[1 + i] = (byte)(value >> (8 * (size - 1 - i)));
    }
    write_bytes(s, buf, 1 + size);
}

// A length header for the formats with 8-, 16- and 32-bit lengths at base,
// base + 1 and base + 2.
void write_sized_header(msgpack_stream_t *s, byte base, size_t len) {
    // Takes the shortest form that fits: with base 0xD9, length 200 gives D9 C8 and length 300
    // gives DA 01 2C.
    if (len < 256) {
        write_header(s, base, 1, len);
    } else if (len <= 0xFFFF) {
        write_header(s, base + 1, 2, len);
    } else {
        write_header(s, base + 2, 4, len);
    }
}

// Exactly len bytes into buf.
void read_bytes(msgpack_stream_t *s, void *buf, size_t len) {
    // An empty read must not reach the stream, since a result of 0 is taken below as end of data.
    if (len == 0) {
        return;
    }
    // The stream is asked once: nothing at all raises EOFError, while a partial result raises
    // ValueError.
    ql_uint_t n = s->stream_p->read(s->stream, buf, len, &s->errcode);
    if (n == QL_STREAM_ERROR) {
        ql_raise_OSError(s->errcode);
    }
    if (n == 0) {
        ql_raise_msg(&ql_type_EOFError, nullptr);
    }
    if (n < len) {
        ql_raise_ValueError(QL_ERROR_TEXT("short read"));
    }
}

byte read_byte(msgpack_stream_t *s) {
    byte b;
    read_bytes(s, &b, 1);
    return b;
}

// A big-endian unsigned number of size bytes (1 to 8).
uint64_t read_uint(msgpack_stream_t *s, size_t size) {
    byte buf[8];
    read_bytes(s, buf, size);
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        // Earlier bytes move up as later ones arrive: 01 2C becomes 1 * 256 + 44 = 300.
        value = value << 8 | buf[i];
    }
    return value;
}

// len bytes as str or bytes, collected piece by piece so that a length the
// stream cannot back costs no more memory than the bytes that did arrive.
ql_obj_t read_text(msgpack_stream_t *s, uint32_t len, bool is_str) {
    vstr_t text;
    vstr_init(&text, len < MSGPACK_READ_PIECE ? len : MSGPACK_READ_PIECE);
    while (len > 0) {
        size_t piece = len < MSGPACK_READ_PIECE ? len : MSGPACK_READ_PIECE;
        // The buffer grows by one piece just before that piece is read, so a length of 600 arrives
        // as 256, 256 and 88 bytes.
        read_bytes(s, vstr_add_len(&text, piece), piece);
        len -= piece;
    }
    return is_str ? ql_obj_new_str_from_vstr(&text) : ql_obj_new_bytes_from_vstr(&text);
}

// ---- packing --------------------------------------------------------------------

void pack_int(msgpack_stream_t *s, ql_int_t x) {
    if (x >= -31 && x <= 127) {
        // The byte is its own header here: 5 is written as 05 and -1 as FF, which unpack_obj
        // recognises by range.
        write_byte(s, (byte)x);
    } else if (x >= -128 && x <= 127) {
        write_header(s, 0xD0, 1, (uint32_t)x);
    } else if (x >= -32768 && x <= 32767) {
        write_header(s, 0xD1, 2, (uint32_t)x);
    } else {
        write_header(s, 0xD2, 4, (uint32_t)x);
    }
}

// Tests run from specific to general. The buffer test comes after str, ext and the containers, so
// just the objects those branches did not claim are written as binaries, and default_handler sees
// only what is left after that.
void pack_obj(msgpack_stream_t *s, ql_obj_t obj, ql_obj_t default_handler) {
    ql_cstack_check(); // nested containers, or a container holding itself
    ql_buffer_info_t info;
    if (ql_obj_is_small_int(obj)) {
        pack_int(s, ql_obj_small_int_value(obj));
    } else if (ql_obj_is_str(obj)) {
        size_t len;
        const byte *data = ql_obj_str_get_data(obj, &len);
        if (len <= 31) {
            // Lengths up to 31 fit in the code's low five bits, so a 5-byte string starts with A5.
            write_byte(s, (byte)(0xA0 | len));
        } else {
            write_sized_header(s, 0xD9, len);
        }
        write_bytes(s, data, len);
    } else if (ql_obj_is_float(obj)) {
        // Floats are narrowed to single precision, and the raw bits are sent rather than a
        // converted number.
        write_header(s, 0xCA, 4, std::bit_cast<uint32_t>((float)ql_obj_float_get(obj)));
    } else if (obj == QL_CONST_NONE) {
        write_byte(s, 0xC0);
    } else if (obj == QL_CONST_FALSE) {
        write_byte(s, 0xC2);
    } else if (obj == QL_CONST_TRUE) {
        write_byte(s, 0xC3);
    } else if (ql_obj_is_type(obj, &msgpack_ext_type_type)) {
        msgpack_ext_type_obj_t *ext = (msgpack_ext_type_obj_t *)QL_OBJ_TO_PTR(obj);
        ql_get_buffer_raise(ext->data, &info, QL_BUFFER_READ);
        // Five sizes have codes of their own and need no length field. Any other size carries one:
        // 3 bytes of data start with C7 03.
        switch (info.len) {
            case 1: write_byte(s, 0xD4); break;
            case 2: write_byte(s, 0xD5); break;
            case 4: write_byte(s, 0xD6); break;
            case 8: write_byte(s, 0xD7); break;
            case 16: write_byte(s, 0xD8); break;
            default: write_sized_header(s, 0xC7, info.len); break;
        }
        // The type code sits between the length and the data. It goes out as one byte, -1 as FF,
        // and unpack_ext sign-extends it back.
        write_byte(s, (byte)ext->code);
        write_bytes(s, info.buf, info.len);
    } else if (ql_obj_is_type(obj, &ql_type_tuple) || ql_obj_is_type(obj, &ql_type_list)) {
        size_t len;
        ql_obj_t *items;
        ql_obj_get_array(obj, &len, &items);
        if (len <= 15) {
            write_byte(s, (byte)(0x90 | len));
        } else if (len <= 0xFFFF) {
            // Arrays have no 8-bit length form, so 16 items already need DC 00 10.
            write_header(s, 0xDC, 2, len);
        } else {
            write_header(s, 0xDD, 4, len);
        }
        // Index each time: default may shrink a list while it is packed.
        for (size_t i = 0; i < len; ++i) {
            ql_obj_get_array(obj, &len, &items);
            if (i >= len) {
                break;
            }
            pack_obj(s, items[i], default_handler);
        }
    } else if (ql_obj_is_dict_or_ordereddict(obj)) {
        ql_obj_dict_t *dict = ql_obj_dict_native(obj);
        size_t len = dict->map.used;
        if (len < 16) {
            // Up to 15 pairs fit in the low four bits; maps also lack an 8-bit form, so 20 pairs
            // start with DE 00 14.
            write_byte(s, (byte)(0x80 | len));
        } else if (len <= 0xFFFF) {
            write_header(s, 0xDE, 2, len);
        } else {
            write_header(s, 0xDF, 4, len);
        }
        size_t cur = 0;
        for (ql_map_elem_t *slot; (slot = ql_obj_dict_next(dict, &cur)) != nullptr;) {
            pack_obj(s, slot->key, default_handler);
            pack_obj(s, slot->value, default_handler);
        }
    } else if (ql_get_buffer(obj, &info, QL_BUFFER_READ)) {
        write_sized_header(s, 0xC4, info.len);
        write_bytes(s, info.buf, info.len);
    } else if (default_handler == QL_OBJ_VOID) {
        ql_raise_ValueError(QL_ERROR_TEXT("no default packer"));
    } else {
        // The replacement is packed without a handler, and so is everything nested in it. A
        // handler that returns another unsupported object therefore gets the ValueError above
        // instead of being called endlessly.
        pack_obj(s, ql_call_function_1(default_handler, obj), QL_OBJ_VOID);
    }
}

// ---- unpacking ------------------------------------------------------------------

ql_obj_t unpack_obj(msgpack_stream_t *s, ql_obj_t ext_hook, bool use_list);

// count items, appended as they arrive rather than into storage sized by a
// count the stream may not back.
ql_obj_t unpack_array(msgpack_stream_t *s, uint32_t count, ql_obj_t ext_hook, bool use_list) {
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        ql_obj_list_append(list, unpack_obj(s, ext_hook, use_list));
    }
    if (use_list) {
        return list;
    }
    size_t len;
    ql_obj_t *items;
    ql_obj_list_get(list, &len, &items);
    // The tuple is made only at the end, when the number of items is certain.
    return ql_obj_new_tuple(len, items);
}

ql_obj_t unpack_map(msgpack_stream_t *s, uint32_t count, ql_obj_t ext_hook, bool use_list) {
    ql_obj_t dict = ql_obj_new_dict(0);
    for (uint32_t i = 0; i < count; ++i) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which call arguments are evaluated, and the key comes first in the stream.
        ql_obj_t key = unpack_obj(s, ext_hook, use_list);
        ql_obj_t value = unpack_obj(s, ext_hook, use_list);
        // When a key repeats, the later value replaces the earlier one.
        ql_obj_dict_store(dict, key, value);
    }
    return dict;
}

ql_obj_t unpack_ext(msgpack_stream_t *s, uint32_t len, ql_obj_t ext_hook) {
    // The code byte comes before the data and is not counted in len.
    ql_int_t code = (int8_t)read_byte(s);
    ql_obj_t data = read_text(s, len, false);
    if (ext_hook != QL_OBJ_VOID) {
        // The hook's return value stands in for the whole item, so no ext object is made.
        return ql_call_function_2(ext_hook, ql_obj_new_small_int(code), data);
    }
    return common_hal_msgpack_new_ext_type(code, data);
}

// Dispatches on the first byte. The ranges tested before the switch hold a small value or length
// inside the code itself; the switch handles codes that are complete alone or are followed by a
// length or number. Each nested item comes back through here.
ql_obj_t unpack_obj(msgpack_stream_t *s, ql_obj_t ext_hook, bool use_list) {
    ql_cstack_check(); // nesting is bounded by the C stack, not by the data
    byte code = read_byte(s);
    if (code <= 0x7F || code >= 0xE0) {
        // The signed cast covers both ranges: 05 stays 5, and FF becomes -1.
        return ql_obj_new_small_int((int8_t)code);
    }
    if (code <= 0x8F) {
        return unpack_map(s, code & 0x0F, ext_hook, use_list);
    }
    if (code <= 0x9F) {
        return unpack_array(s, code & 0x0F, ext_hook, use_list);
    }
    if (code <= 0xBF) {
        // Masking leaves the length, so A5 means 5 bytes of text.
        return read_text(s, code & 0x1F, true);
    }
    switch (code) {
        case 0xC0: return QL_CONST_NONE;
        case 0xC2: return QL_CONST_FALSE;
        case 0xC3: return QL_CONST_TRUE;
        case 0xC4:
        case 0xC5:
        // Consecutive codes double the width of the length field: C4, C5 and C6 read 1, 2 and 4
        // bytes.
        case 0xC6: return read_text(s, (uint32_t)read_uint(s, 1u << (code - 0xC4)), false);
        case 0xC7:
        case 0xC8:
        case 0xC9: return unpack_ext(s, (uint32_t)read_uint(s, 1u << (code - 0xC7)), ext_hook);
        case 0xCA: return ql_obj_new_float(std::bit_cast<float>((uint32_t)read_uint(s, 4)));
        case 0xCB: return ql_obj_new_float((ql_float_t)std::bit_cast<double>(read_uint(s, 8)));
        case 0xCC:
        case 0xCD: return ql_obj_new_small_int((ql_int_t)read_uint(s, code - 0xCC + 1));
        // Values from here on may be too large for a small int, so the general constructors are
        // used for the wide forms.
        case 0xCE: return ql_obj_new_int_from_uint((uint32_t)read_uint(s, 4));
        case 0xCF: return ql_obj_new_int_from_ull(read_uint(s, 8));
        case 0xD0: return ql_obj_new_small_int((int8_t)read_uint(s, 1));
        // The narrowing cast restores the sign: FF 38 reads as 65336 and becomes -200.
        case 0xD1: return ql_obj_new_small_int((int16_t)read_uint(s, 2));
        case 0xD2: return ql_obj_new_int((int32_t)read_uint(s, 4));
        case 0xD3: return ql_obj_new_int_from_ll((int64_t)read_uint(s, 8));
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        // The code alone gives the data size, 1, 2, 4, 8 or 16 bytes, so no length is read.
        case 0xD8: return unpack_ext(s, 1u << (code - 0xD4), ext_hook);
        case 0xD9:
        case 0xDA:
        case 0xDB: return read_text(s, (uint32_t)read_uint(s, 1u << (code - 0xD9)), true);
        case 0xDC:
        // The count field starts at two bytes here: DC reads 2 and DD reads 4.
        case 0xDD: return unpack_array(s, (uint32_t)read_uint(s, 2u << (code - 0xDC)), ext_hook, use_list);
        case 0xDE:
        case 0xDF: return unpack_map(s, (uint32_t)read_uint(s, 2u << (code - 0xDE)), ext_hook, use_list);
        default: ql_raise_ValueError(QL_ERROR_TEXT("Invalid format")); // 0xC1
    }
}

} // namespace

ql_obj_t common_hal_msgpack_new_ext_type(ql_int_t code, ql_obj_t data) {
    msgpack_ext_type_obj_t *self =
        (msgpack_ext_type_obj_t *)ql_obj_malloc_helper(sizeof(msgpack_ext_type_obj_t), &msgpack_ext_type_type);
    self->code = code;
    self->data = data;
    return QL_OBJ_FROM_PTR(self);
}

void common_hal_msgpack_pack(msgpack_stream_t *s, ql_obj_t obj, ql_obj_t default_handler) {
    pack_obj(s, obj, default_handler);
}

// Reads a single top-level object and asks the stream for nothing beyond it, so repeated calls can
// take several objects from one stream.
ql_obj_t common_hal_msgpack_unpack(msgpack_stream_t *s, ql_obj_t ext_hook, bool use_list) {
    return unpack_obj(s, ext_hook, use_list);
}
