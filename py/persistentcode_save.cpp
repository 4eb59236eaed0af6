// Writing .qlx files (the host cross-compiler's side; the firmware only
// loads them).  The output is the compiled module exactly: its tables in
// index order and the raw code tree depth first.
#include <string.h>

#include "py/bc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/persistentcode.h"
#include "py/persistentcode_ops.h"
#include "py/qstr.h"
#include "py/runtime_raise.h"
#include "py/vstr.h"

namespace {

void write_bytes(const ql_print_t *print, const void *data, size_t len) {
    print->print_strn(print->data, (const char *)data, len);
}

void write_byte(const ql_print_t *print, byte b) { write_bytes(print, &b, 1); }

// The encoding has a variable length, so it is built in a buffer sized for the longest one and
// just the bytes used are written.
void write_uint(const ql_print_t *print, size_t value) {
    byte buf[QL_VARINT_MAX_BYTES];
    write_bytes(print, buf, ql_encode_uint(value, buf));
}

// A length, the bytes and a NUL.
void write_text(const ql_print_t *print, const byte *data, size_t len) {
    write_uint(print, len);
    write_bytes(print, data, len);
    write_byte(print, 0);
}

// The low bit of the first number tells the two forms apart. Static qstr 5 is written as 5 << 1 |
// 1 = 11 and nothing more, so the reader must number the static qstrs the same way. Any other qstr
// with a text of 3 bytes is written as 6, the bytes and a NUL.
void write_qstr(const ql_print_t *print, qstr q) {
    if (q < QL_QSTRnumber_of_static) {
        write_uint(print, q << 1 | 1);
        return;
    }
    size_t len;
    const byte *data = qstr_data(q, &len);
    write_uint(print, len << 1);
    write_bytes(print, data, len);
    write_byte(print, 0);
}

// A number as the text its repr gives (without a complex number's parentheses).
void write_number(const ql_print_t *print, byte type, ql_obj_t o) {
    vstr_t vstr;
    ql_print_t to_vstr;
    vstr_init_print(&vstr, 16, &to_vstr);
    ql_obj_print_helper(&to_vstr, o, PRINT_REPR);
    const byte *text = (const byte *)vstr.buf;
    size_t len = vstr.len;
    // Takes "(1+2j)" of 6 bytes down to "1+2j" of 4. Only the pointer and length move; text still
    // points into vstr, which therefore has to live until the bytes are written.
    if (len >= 2 && text[0] == '(' && text[len - 1] == ')') {
        text++;
        len -= 2;
    }
    write_byte(print, type);
    write_uint(print, len);
    write_bytes(print, text, len);
    vstr_clear(&vstr);
}

// Each constant starts with a byte for its kind, which decides what follows. The four singletons
// are compared by identity and need no more than that byte.
void write_obj(const ql_print_t *print, ql_obj_t o) {
    if (o == QL_CONST_NONE) {
        write_byte(print, QL_QLX_OBJ_NONE);
    } else if (o == QL_CONST_FALSE) {
        write_byte(print, QL_QLX_OBJ_FALSE);
    } else if (o == QL_CONST_TRUE) {
        write_byte(print, QL_QLX_OBJ_TRUE);
    } else if (o == QL_CONST_ELLIPSIS) {
        write_byte(print, QL_QLX_OBJ_ELLIPSIS);
    } else if (ql_obj_is_str(o) || ql_obj_is_type(o, &ql_type_bytes)) {
        size_t len;
        const byte *data = ql_obj_str_get_data(o, &len);
        write_byte(print, ql_obj_is_str(o) ? QL_QLX_OBJ_STR : QL_QLX_OBJ_BYTES);
        write_text(print, data, len);
    } else if (ql_obj_is_small_int(o) || ql_obj_is_type(o, &ql_type_int)) {
        write_number(print, QL_QLX_OBJ_INT, o);
    } else if (ql_obj_is_type(o, &ql_type_float)) {
        write_number(print, QL_QLX_OBJ_FLOAT, o);
    } else if (ql_obj_is_type(o, &ql_type_complex)) {
        write_number(print, QL_QLX_OBJ_COMPLEX, o);
    } else if (ql_obj_is_type(o, &ql_type_tuple)) {
        size_t n;
        ql_obj_t *items;
        ql_obj_tuple_get(o, &n, &items);
        write_byte(print, QL_QLX_OBJ_TUPLE);
        write_uint(print, n);
        // Items are written in the same form as top-level constants, so tuples may nest. An empty
        // tuple is its kind byte and a count of 0.
        for (size_t i = 0; i < n; i++) {
            write_obj(print, items[i]);
        }
    } else {
        // By now the header and the entries before this one have gone to print, so what was
        // written is not a complete file when this raises.
        ql_raise_ValueError(QL_ERROR_TEXT("constant has no .qlx form"));
    }
}

// The first number holds the length of fun_data above three low bits, of which bit 2 says that
// children follow. With 10 bytes it is 80 without children and 84 with them. The child count is
// written just in the second case, so a reader must test the bit before it reads a count.
void write_raw_code(const ql_print_t *print, const ql_raw_code_t *rc) {
    write_uint(print, rc->fun_data_len << 3 | (rc->n_children ? 4 : 0));
    write_bytes(print, rc->fun_data, rc->fun_data_len);
    if (rc->n_children) {
        write_uint(print, rc->n_children);
        for (size_t i = 0; i < rc->n_children; i++) {
            write_raw_code(print, rc->children[i]);
        }
    }
}

size_t max_size(size_t a, size_t b) { return a > b ? a : b; }

// Raises *n_qstr and *n_obj to one past the indices rc's prelude and
// instructions use, and recurses into the children.
void table_use(const ql_raw_code_t *rc, size_t *n_qstr, size_t *n_obj) {
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(rc->fun_data, &prelude);
    *n_qstr = max_size(*n_qstr, prelude.qstr_block_name_idx + 1);
    // The argument names are qstr indices stored one after the other, positional ones first, then
    // keyword-only ones.
    const byte *p = prelude.arg_names;
    for (size_t i = 0; i < prelude.sig.n_pos_args + prelude.sig.n_kwonly_args; i++) {
        *n_qstr = max_size(*n_qstr, ql_decode_uint(&p) + 1);
    }
    const byte *ip = prelude.opcodes;
    // The instructions run to the end of fun_data; there is no end marker. A wrong operand length
    // for one opcode would make the loop read operands as opcodes from there on.
    const byte *end = rc->fun_data + rc->fun_data_len;
    while (ip < end) {
        uint8_t form = ql_qlx_operand_form[*ip++];
        switch (form) {
            case QL_QLX_OP_QSTR:
                *n_qstr = max_size(*n_qstr, ql_decode_uint(&ip) + 1);
                break;
            case QL_QLX_OP_OBJ:
                *n_obj = max_size(*n_obj, ql_decode_uint(&ip) + 1);
                break;
            case QL_QLX_OP_UINT:
            case QL_QLX_OP_SINT:
            case QL_QLX_OP_SLOT:
            case QL_QLX_OP_CHILD:
                ip = ql_skip_uint(ip);
                break;
            case QL_QLX_OP_CLOSURE:
                // Skips the child index, then the single byte after it.
                ip = ql_skip_uint(ip) + 1;
                break;
            case QL_QLX_OP_JUMP:
            case QL_QLX_OP_UNWIND:
                // The top bit of the first byte says whether the jump offset takes two bytes or
                // one. An unwinding jump has one more byte after the offset, so it takes two or
                // three in all.
                ip += (*ip & 0x80) ? 2 : 1;
                ip += form == QL_QLX_OP_UNWIND;
                break;
            default:
                break;
        }
    }
    // Children index the same two tables as their parent, so the maxima carry on through the whole
    // tree.
    for (size_t i = 0; i < rc->n_children; i++) {
        table_use(rc->children[i], n_qstr, n_obj);
    }
}

} // namespace

// Gives table sizes, not highest indices: if the highest qstr index used is 7, *n_qstr becomes 8.
// Earlier contents of both outputs are discarded. Without any constant object *n_obj stays 0,
// while *n_qstr is at least 1.
void ql_raw_code_table_use(const ql_raw_code_t *rc, size_t *n_qstr, size_t *n_obj) {
    *n_qstr = 1; // the source file name
    *n_obj = 0;
    table_use(rc, n_qstr, n_obj);
}

// Both counts precede the tables, and the tables precede the code that indexes them. cm->n_qstr
// and cm->n_obj must cover the indices the bytecode uses, since no entry past them is written.
void ql_raw_code_save(const ql_compiled_module_t *cm, const ql_print_t *print) {
    const byte header[4] = {QL_QLX_MAGIC, QL_QLX_VERSION, 0, QL_QLX_SMALL_INT_BITS};
    write_bytes(print, header, sizeof(header));
    write_uint(print, cm->n_qstr);
    write_uint(print, cm->n_obj);
    for (size_t i = 0; i < cm->n_qstr; i++) {
        write_qstr(print, cm->context->qstr_table[i]);
    }
    for (size_t i = 0; i < cm->n_obj; i++) {
        write_obj(print, cm->context->obj_table[i]);
    }
    write_raw_code(print, cm->rc);
}
