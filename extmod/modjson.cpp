// The json module: values printed in the JSON print kind, and a small
// lenient reader that builds values from a byte source without recursion.
//
// The reader pulls one byte at a time and always holds the next byte
// (`cur`); byte 0 means the input has ended, so a NUL byte ends it too.
// Commas and colons are skipped wherever they appear.  Containers are
// placed into their parent as soon as they open, then filled; the open
// parents wait on a list used as a stack, so depth costs heap, not C stack.
#include <string.h>

#include "py/argcheck.h"
#include "py/print.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/stream.h"
#include "py/vstr.h"

// ---- writing ----------------------------------------------------------------

// The separators argument: None for the defaults, else two str objects.
static void json_set_separators(ql_print_ext_t *print, ql_obj_t separators) {
    print->item_separator = ", ";
    print->key_separator = ": ";
    if (separators == QL_CONST_NONE) {
        return;
    }
    ql_obj_t *items;
    ql_obj_get_array_fixed_n(separators, 2, &items);
    print->item_separator = ql_obj_str_get_str(ql_arg_validate_type(items[0], &ql_type_str, QL_QSTR_separators));
    print->key_separator = ql_obj_str_get_str(ql_arg_validate_type(items[1], &ql_type_str, QL_QSTR_separators));
}

static ql_obj_t json_dump(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_separators };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_obj, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_stream, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_separators, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_obj_t stream = args[ARG_stream].u_obj;
    ql_get_stream_raise(stream, QL_STREAM_OP_WRITE);
    ql_print_ext_t print;
    print.base = {QL_OBJ_TO_PTR(stream), ql_stream_write_adaptor};
    json_set_separators(&print, args[ARG_separators].u_obj);
    ql_obj_print_helper(&print.base, args[ARG_obj].u_obj, PRINT_JSON);
    return QL_CONST_NONE;
}
static QL_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

static ql_obj_t json_dumps(size_t n_args, const ql_obj_t *pos_args, ql_map_t *kw_args) {
    enum { ARG_obj, ARG_separators };
    static const ql_arg_t allowed_args[] = {
        {QL_QSTR_obj, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_CONST_NONE}},
        {QL_QSTR_separators, QL_ARG_OBJ | QL_ARG_KW_ONLY, {.u_obj = QL_CONST_NONE}},
    };
    ql_arg_val_t args[QL_ARRAY_SIZE(allowed_args)];
    ql_arg_parse_all(n_args, pos_args, kw_args, QL_ARRAY_SIZE(allowed_args), allowed_args, args);
    ql_print_ext_t print;
    json_set_separators(&print, args[ARG_separators].u_obj);
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &print.base);
    ql_obj_print_helper(&print.base, args[ARG_obj].u_obj, PRINT_JSON);
    return ql_obj_new_str_from_vstr(&vstr);
}
static QL_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

// ---- reading ----------------------------------------------------------------

// Where the bytes come from: the bytes from buf to buf_end first, then a
// native stream (stream_p) or, for other objects, their readinto method
// refilling a chunk; with neither, the end of the buffer ends the input.
struct json_source_t {
    ql_obj_t stream;
    const ql_stream_p_t *stream_p;
    ql_obj_t readinto[3]; // the method, self and the chunk as its argument
    const byte *buf;
    const byte *buf_end;
    byte cur;
};

static constexpr size_t JSON_CHUNK_BYTES = 64;

QL_NORETURN static void json_syntax_error() {
    ql_raise_ValueError(QL_ERROR_TEXT("syntax error in JSON"));
}

// Moves to the next byte; 0 at the end of the input.
static void json_next(json_source_t *src) {
    if (src->buf == src->buf_end && src->readinto[0] != QL_OBJ_VOID) {
        ql_obj_t args[3] = {src->readinto[0], src->readinto[1], src->readinto[2]};
        ql_obj_t got = ql_call_method_n_kw(1, 0, args);
        if (got == QL_CONST_NONE) {
            ql_raise_OSError(QL_EAGAIN);
        }
        ql_buffer_info_t chunk;
        ql_get_buffer_raise(src->readinto[2], &chunk, QL_BUFFER_READ);
        // A count below zero reads as the end of the input, one above the
        // chunk's size as the whole chunk.
        ql_int_t n = ql_obj_get_int(got);
        size_t used = n <= 0 ? 0 : (size_t)n < chunk.len ? (size_t)n : chunk.len;
        src->buf = (const byte *)chunk.buf;
        src->buf_end = src->buf + used;
    }
    if (src->stream_p == nullptr) {
        src->cur = src->buf < src->buf_end ? *src->buf++ : 0;
        return;
    }
    byte b;
    int errcode;
    ql_uint_t n = src->stream_p->read(src->stream, &b, 1, &errcode);
    if (n == QL_STREAM_ERROR) {
        ql_raise_OSError(errcode);
    }
    src->cur = n == 0 ? 0 : b;
}

// The current byte, advancing past it.
static byte json_take(json_source_t *src) {
    byte c = src->cur;
    json_next(src);
    return c;
}

static bool json_is_space(byte c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static bool json_is_digit(byte c) {
    return c >= '0' && c <= '9';
}

static int json_hex_value(byte c) {
    if (json_is_digit(c)) {
        return c - '0';
    }
    c |= 0x20;
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Four hexadecimal digits after "\u".
static unichar json_read_hex4(json_source_t *src) {
    unichar value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = json_hex_value(json_take(src));
        if (digit < 0) {
            json_syntax_error();
        }
        value = (value << 4) | (unichar)digit;
    }
    return value;
}

// The escape letters with a byte of their own; any other escaped byte
// stands for itself.
static byte json_escape_byte(byte c) {
    static const char letters[] = "bfnrt";
    static const char bytes[] = "\b\f\n\r\t";
    const char *at = strchr(letters, c);
    return at != nullptr ? (byte)bytes[at - letters] : c;
}

static bool json_is_high_surrogate(unichar c) {
    return c >= 0xd800 && c < 0xdc00;
}

static bool json_is_low_surrogate(unichar c) {
    return c >= 0xdc00 && c < 0xe000;
}

// A surrogate half has no UTF-8 form of its own: alone it becomes the
// replacement character, so the text stays valid UTF-8.
static void json_add_code_point(vstr_t *text, unichar c) {
    vstr_add_char(text, json_is_high_surrogate(c) || json_is_low_surrogate(c) ? 0xfffd : c);
}

// After a backslash.  "\u" gives a code point as UTF-8; a high surrogate
// followed by "\u" and a low one is joined into one code point, and a lone
// surrogate becomes U+FFFD.
static void json_read_escape(json_source_t *src, vstr_t *text) {
    byte escaped = json_take(src);
    if (escaped == 0) {
        json_syntax_error();
    }
    if (escaped != 'u') {
        vstr_add_byte(text, json_escape_byte(escaped));
        return;
    }
    unichar c = json_read_hex4(src);
    while (json_is_high_surrogate(c) && src->cur == '\\') {
        json_next(src);
        if (src->cur != 'u') {
            json_add_code_point(text, c);
            json_read_escape(src, text); // a plain escape: no deeper than this
            return;
        }
        json_next(src);
        unichar next = json_read_hex4(src);
        if (json_is_low_surrogate(next)) {
            c = 0x10000 + ((c - 0xd800) << 10) + (next - 0xdc00);
            break;
        }
        json_add_code_point(text, c);
        c = next;
    }
    json_add_code_point(text, c);
}

// After the opening quote, up to and past the closing one.
static ql_obj_t json_read_string(json_source_t *src, vstr_t *text) {
    for (;;) {
        byte c = json_take(src);
        if (c == 0) {
            json_syntax_error();
        }
        if (c == '"') {
            return ql_obj_new_str(text->buf, text->len);
        }
        if (c != '\\') {
            vstr_add_byte(text, c);
            continue;
        }
        json_read_escape(src, text);
    }
}

static bool json_is_number_byte(byte c) {
    return json_is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Skips the digits from *p; false when there are none.
static bool json_skip_digits(const char **p) {
    const char *start = *p;
    while (json_is_digit((byte)**p)) {
        ++*p;
    }
    return *p != start;
}

// Whether the text is -?digits(.digits)?([eE][+-]?digits)?, so that a
// malformed number gets the reader's own error.
static bool json_number_well_formed(const char *p, bool *is_float) {
    *is_float = false;
    if (*p == '-') {
        ++p;
    }
    if (!json_skip_digits(&p)) {
        return false;
    }
    if (*p == '.') {
        ++p;
        *is_float = true;
        if (!json_skip_digits(&p)) {
            return false;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        *is_float = true;
        if (*p == '+' || *p == '-') {
            ++p;
        }
        if (!json_skip_digits(&p)) {
            return false;
        }
    }
    return *p == '\0';
}

// From the first byte, already taken, while number bytes follow.
static ql_obj_t json_read_number(json_source_t *src, byte first, vstr_t *text) {
    vstr_add_byte(text, first);
    while (json_is_number_byte(src->cur)) {
        vstr_add_byte(text, json_take(src));
    }
    vstr_add_byte(text, 0);
    bool is_float;
    if (!json_number_well_formed(text->buf, &is_float)) {
        json_syntax_error();
    }
    size_t len = text->len - 1;
    return is_float ? ql_parse_num_decimal(text->buf, len, false, false, nullptr)
                    : ql_parse_num_integer(text->buf, len, 10, nullptr);
}

// true, false or null, from the first letter, already taken.
static ql_obj_t json_read_word(json_source_t *src, byte first, vstr_t *text) {
    vstr_add_byte(text, first);
    while ((src->cur | 0x20) >= 'a' && (src->cur | 0x20) <= 'z') {
        vstr_add_byte(text, json_take(src));
    }
    static const struct {
        const char *word;
        ql_obj_t value;
    } words[] = {
        {"true", QL_CONST_TRUE},
        {"false", QL_CONST_FALSE},
        {"null", QL_CONST_NONE},
    };
    for (const auto &w : words) {
        if (text->len == strlen(w.word) && memcmp(text->buf, w.word, text->len) == 0) {
            return w.value;
        }
    }
    json_syntax_error();
}

// The parse in progress: the open container (null at top level), the open
// ones around it, the key read in the current dict and waiting for its
// value (null when none), and the finished top-level value (null until
// then).
struct json_parser_t {
    ql_obj_t current;
    ql_obj_t stack;
    ql_obj_t pending_key;
    ql_obj_t result;
};

static bool json_is_container(ql_obj_t o) {
    return ql_obj_is_type(o, &ql_type_list) || ql_obj_is_type(o, &ql_type_dict);
}

// Puts a finished scalar or a just-opened container into place; a
// container becomes the current one.
static void json_place(json_parser_t *p, ql_obj_t value) {
    bool container = json_is_container(value);
    if (p->current == QL_OBJ_VOID) {
        p->result = value;
    } else if (ql_obj_is_type(p->current, &ql_type_list)) {
        ql_obj_list_append(p->current, value);
    } else if (p->pending_key == QL_OBJ_VOID) {
        if (container) {
            json_syntax_error(); // a container cannot be a key
        }
        p->pending_key = value;
        return;
    } else {
        ql_obj_dict_store(p->current, p->pending_key, value);
        p->pending_key = QL_OBJ_VOID;
    }
    if (container) {
        if (p->current != QL_OBJ_VOID) {
            if (p->stack == QL_OBJ_VOID) {
                p->stack = ql_obj_new_list(0, nullptr);
            }
            ql_obj_list_append(p->stack, p->current);
        }
        p->current = value;
    }
}

// ']' or '}': the enclosing container becomes current.  A key left without
// a value is an error, so it cannot pair with the parent's next value.
static void json_close(json_parser_t *p) {
    if (p->current == QL_OBJ_VOID || p->pending_key != QL_OBJ_VOID) {
        json_syntax_error();
    }
    size_t depth = 0;
    ql_obj_t *items;
    if (p->stack != QL_OBJ_VOID) {
        ql_obj_list_get(p->stack, &depth, &items);
    }
    if (depth == 0) {
        p->current = QL_OBJ_VOID;
    } else {
        p->current = ql_obj_list_pop(p->stack, depth - 1);
    }
}

// Reads one whole value; the source then holds the byte after it.
static ql_obj_t json_parse_value(json_source_t *src) {
    json_parser_t p = {QL_OBJ_VOID, QL_OBJ_VOID, QL_OBJ_VOID, QL_OBJ_VOID};
    vstr_t text;
    vstr_init(&text, 8);
    json_next(src);
    for (;;) {
        byte c = json_take(src);
        vstr_reset(&text);
        if (c == 0) {
            json_syntax_error();
        } else if (json_is_space(c) || c == ',' || c == ':') {
            continue;
        } else if (c == '-' || json_is_digit(c)) {
            json_place(&p, json_read_number(src, c, &text));
        } else if (c == '"') {
            json_place(&p, json_read_string(src, &text));
        } else if (c >= 'a' && c <= 'z') {
            json_place(&p, json_read_word(src, c, &text));
        } else if (c == '[') {
            json_place(&p, ql_obj_new_list(0, nullptr));
        } else if (c == '{') {
            json_place(&p, ql_obj_new_dict(0));
        } else if (c == ']' || c == '}') {
            json_close(&p);
        } else {
            json_syntax_error();
        }
        if (p.result != QL_OBJ_VOID && p.current == QL_OBJ_VOID) {
            vstr_clear(&text);
            return p.result;
        }
    }
}

// The value at the start of the stream; what follows it is left unread but
// for the one byte read ahead (or the rest of the chunk read through
// readinto).
static ql_obj_t json_load(ql_obj_t stream) {
    json_source_t src = {};
    src.stream = stream;
    src.stream_p = ql_get_stream(stream);
    if (src.stream_p == nullptr) {
        // The chunk is on the heap, not in this frame: readinto may keep
        // the bytearray it is given, and write to it after load returns.
        ql_load_method(stream, QL_QSTR_readinto, src.readinto);
        src.readinto[2] = ql_obj_new_bytearray_of_zeros(JSON_CHUNK_BYTES);
    } else if (src.stream_p->read == nullptr) {
        ql_get_stream_raise(stream, QL_STREAM_OP_READ); // raises
    }
    return json_parse_value(&src);
}
static QL_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

// The value of the whole text: only white space may follow it.
static ql_obj_t json_loads(ql_obj_t text) {
    ql_buffer_info_t info;
    ql_get_buffer_raise(text, &info, QL_BUFFER_READ);
    const byte *start = (const byte *)info.buf;
    json_source_t src = {};
    src.buf = start;
    src.buf_end = start + info.len;
    ql_obj_t value = json_parse_value(&src);
    while (json_is_space(src.cur)) {
        json_next(&src);
    }
    if (src.cur != 0) {
        json_syntax_error();
    }
    return value;
}
static QL_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

extern const ql_rom_map_elem_t json_module_globals_table[5];
extern const ql_obj_dict_t json_module_globals;

const ql_rom_map_elem_t json_module_globals_table[5] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_json)},
    {ql_obj_new_qstr(QL_QSTR_dump), QL_OBJ_FROM_PTR(&json_dump_obj)},
    {ql_obj_new_qstr(QL_QSTR_dumps), QL_OBJ_FROM_PTR(&json_dumps_obj)},
    {ql_obj_new_qstr(QL_QSTR_load), QL_OBJ_FROM_PTR(&json_load_obj)},
    {ql_obj_new_qstr(QL_QSTR_loads), QL_OBJ_FROM_PTR(&json_loads_obj)},
};
QL_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);
