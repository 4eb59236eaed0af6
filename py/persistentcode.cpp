// Loading .qlx files.  The file is read once, front to back, through a
// reader; every value read is checked before anything relies on it (see
// persistentcode.h for the rules).
#include "py/persistentcode.h"
#include "py/persistentcode_check.h"
#include "py/persistentcode_ops.h"

#include <string.h>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/cstack.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/parsenum_float.h"
#include "py/qstr.h"
#include "py/runtime_raise.h"
#include "py/unicode.h"

namespace {

QL_NORETURN void raise_incompatible() { ql_qlx_refuse(); }

void check(bool ok) {
    if (!ok) {
        raise_incompatible();
    }
}

// Passed through all the read functions. The table counts in cm must be set before any raw code is
// read, because the index checks compare against them.
struct loader_t {
    ql_reader_t *reader;
    ql_compiled_module_t *cm;
};

// Past the end the reader gives end-of-input, read as 0xFF bytes: a
// truncated file turns into values that fail their checks.
byte read_byte(loader_t *ld) { return (byte)ld->reader->readbyte(ld->reader->data); }

void read_bytes(loader_t *ld, byte *buf, size_t len) {
    for (size_t i = 0; i < len; i++) {
        buf[i] = read_byte(ld);
    }
}

// Reads a varint, most significant group first, with bit 7 meaning that another byte follows: 0x81
// 0x05 gives 1 << 7 | 5 = 133. Past the end of the input the 0xFF bytes never end a varint, so the
// loop limit or the overflow check refuses the file.
size_t read_uint(loader_t *ld) {
    size_t value = 0;
    for (size_t n = 0; n < QL_VARINT_MAX_BYTES; n++) {
        byte b = read_byte(ld);
        // Checked before the shift, since a larger value would lose its top bits and come out as a
        // small, plausible number.
        check(value <= (SIZE_MAX >> 7));
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            return value;
        }
    }
    raise_incompatible();
}

// len bytes followed by a NUL that is not kept; the buffer has a NUL at len.
byte *read_text(loader_t *ld, size_t len) {
    // len + 1 would wrap to 0 for SIZE_MAX and yield a tiny buffer, so that length is requested as
    // it is.
    byte *buf = m_new(byte, len == SIZE_MAX ? len : len + 1);
    read_bytes(ld, buf, len);
    buf[len] = 0;
    read_byte(ld);
    return buf;
}

qstr read_qstr(loader_t *ld) {
    size_t v = read_uint(ld);
    // The low bit selects the form: 7 is static qstr 3, while 10 announces 5 bytes of text to be
    // interned.
    if (v & 1) {
        check((v >> 1) < QL_QSTRnumber_of_static);
        return v >> 1;
    }
    size_t len = v >> 1;
    check(len <= 0xFF);
    byte *text = read_text(ld, len);
    check(utf8_check(text, len));
    qstr q = qstr_from_strn((const char *)text, len);
    m_free(text);
    // The caller narrows the id to 16 bits, where 65536 would turn into 0 and name another string.
    // The file itself is well formed, so this is reported as a lack of memory and not as an
    // incompatible file.
    if (q > UINT16_MAX) {
        m_malloc_fail(len); // the table holds 16-bit ids
    }
    return q;
}

ql_obj_t read_obj(loader_t *ld) {
    byte type = read_byte(ld);
    switch (type) {
        case QL_QLX_OBJ_NONE:
            return QL_CONST_NONE;
        case QL_QLX_OBJ_FALSE:
            return QL_CONST_FALSE;
        case QL_QLX_OBJ_TRUE:
            return QL_CONST_TRUE;
        case QL_QLX_OBJ_ELLIPSIS:
            return QL_CONST_ELLIPSIS;
        case QL_QLX_OBJ_TUPLE: {
            // Tuples nest by recursion and the file decides how deep, so each level checks the C
            // stack first.
            ql_cstack_check();
            size_t n = read_uint(ld);
            ql_obj_t *items = m_new(ql_obj_t, n);
            for (size_t i = 0; i < n; i++) {
                items[i] = read_obj(ld);
            }
            ql_obj_t tuple = ql_obj_new_tuple(n, items);
            m_free(items);
            return tuple;
        }
        default:
            break;
    }
    // The range tests here and below rely on the order of the type codes: STR to COMPLEX are
    // contiguous, and STR and BYTES, the two whose text is followed by a NUL, come first. A new
    // code must keep that order.
    check(type >= QL_QLX_OBJ_STR && type <= QL_QLX_OBJ_COMPLEX);
    size_t len = read_uint(ld);
    byte *text = type <= QL_QLX_OBJ_BYTES ? read_text(ld, len) : m_new(byte, len);
    if (type > QL_QLX_OBJ_BYTES) {
        read_bytes(ld, text, len);
    }
    ql_obj_t o;
    switch (type) {
        case QL_QLX_OBJ_STR:
            check(utf8_check(text, len));
            o = ql_obj_new_str((const char *)text, len);
            break;
        case QL_QLX_OBJ_BYTES:
            o = len == 0 ? QL_CONST_EMPTY_BYTES : ql_obj_new_bytes(text, len);
            break;
        case QL_QLX_OBJ_INT:
            // Numbers are stored as text. With a null lexer, malformed digits raise the parser's
            // own ValueError instead of the loader's message.
            o = ql_parse_num_integer((const char *)text, len, 10, nullptr);
            break;
        default:
            // Only the complex type accepts a trailing j, and force_complex is off, so "2j" loads
            // but "1+2j" is refused.
            o = ql_parse_num_decimal((const char *)text, len, type == QL_QLX_OBJ_COMPLEX, false, nullptr);
            break;
    }
    m_free(text);
    return o;
}

// ---- function data ---------------------------------------------------------------------------

// A bounded view of the function data while it is checked.
struct span_t {
    const byte *p;
    const byte *end;
};

// The counterpart of read_uint for data already in memory: it advances p and refuses a varint that
// is still unfinished at end.
size_t span_uint(span_t *s) {
    size_t value = 0;
    for (size_t n = 0; n < QL_VARINT_MAX_BYTES && s->p < s->end; n++) {
        byte b = *s->p++;
        check(value <= (SIZE_MAX >> 7));
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            return value;
        }
    }
    raise_incompatible();
}

// Skips bytes up to one without bit 7 (a prelude header or a varint), at
// most max_bytes of them.
void span_skip_header(span_t *s, size_t max_bytes) {
    for (size_t n = 0; n < max_bytes && s->p < s->end; n++) {
        if (!(*s->p++ & 0x80)) {
            return;
        }
    }
    raise_incompatible();
}

// Enough for every field of a 16-bit frame size; longer headers are not
// written by any compiler and would overflow the decoders' shifts.
constexpr size_t SIGNATURE_MAX_BYTES = 12;
constexpr size_t SIZE_MAX_BYTES = 6;

// Fills *prelude from data, which the caller then passes on to check_bytecode. The order matters:
// both headers must be known to end inside the data before they are decoded, and the section sizes
// must fit before pointers are built from them.
void check_prelude(const byte *data, size_t len, size_t n_qstr, ql_bc_prelude_t *prelude) {
    span_t s = {data, data + len};
    span_skip_header(&s, SIGNATURE_MAX_BYTES);
    span_skip_header(&s, SIZE_MAX_BYTES);
    // The sizes must fit the data before the full decode forms pointers
    // from them.
    const byte *header = data;
    ql_bc_decode_signature(&header, &prelude->sig);
    size_t n_info, n_cell;
    ql_bc_decode_size(&header, &n_info, &n_cell);
    size_t rest = (size_t)(s.end - s.p);
    // The second test subtracts instead of adding n_info and n_cell, because the sum of two huge
    // values could wrap and appear to fit.
    check(n_info <= rest && n_cell <= rest - n_info);
    ql_bc_prelude_decode(data, prelude);
    const ql_bc_signature_t &sig = prelude->sig;
    check(sig.n_state <= UINT16_MAX && sig.n_exc_stack <= UINT16_MAX);
    check(sig.n_def_pos_args <= sig.n_pos_args);
    // Each argument takes one slot, and so do the collectors of extra positional and keyword
    // arguments: 2 positional, 1 keyword-only and a varargs flag need 4 slots, so n_state must be
    // at least 4.
    size_t n_arg_slots = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & QL_SCOPE_FLAG_VARARGS) != 0) +
                         ((sig.scope_flags & QL_SCOPE_FLAG_VARKEYWORDS) != 0);
    check(n_arg_slots <= sig.n_state);
    // The info section starts with one qstr index, followed by one for each positional and
    // keyword-only argument. Bounding the span by n_info keeps these reads from running past the
    // section.
    span_t info = {s.p, s.p + prelude->n_info};
    check(span_uint(&info) < n_qstr);
    for (size_t i = 0; i < sig.n_pos_args + sig.n_kwonly_args; i++) {
        check(span_uint(&info) < n_qstr);
    }
    for (const byte *c = prelude->cells; c < prelude->opcodes; c++) {
        check(*c < sig.n_state);
    }
}

// The jump's offset from the end of its operand.
ptrdiff_t span_jump(span_t *s, uint8_t op) {
    check(s->p < s->end);
    ptrdiff_t value = *s->p++;
    ptrdiff_t bias = QL_BC_JUMP_BIAS_1;
    if (value & 0x80) {
        check(s->p < s->end);
        // In the two-byte form the low 7 bits come first, the opposite of a varint: 0x85 0x02
        // gives 5 | 2 << 7 = 261, before any bias is taken off.
        value = (value & 0x7F) | (ptrdiff_t)*s->p++ << 7;
        bias = QL_BC_JUMP_BIAS_2;
    }
    return ql_bc_jump_is_signed(op) ? value - bias : value;
}

size_t max_size(size_t a, size_t b) { return a > b ? a : b; }

// Walks the instructions: every operand lies inside the code and indexes a
// table entry that exists, every jump lands on an instruction, and the last
// instruction never falls through past the end.  Then the stack check
// follows every path, with the slots below the locals as the stack's room.
void check_bytecode(const ql_bc_prelude_t *prelude, const byte *end, size_t n_children, const ql_compiled_module_t *cm) {
    const byte *code = prelude->opcodes;
    size_t code_len = (size_t)(end - code);
    check(code_len > 0);
    // One flag for each code byte, set where an instruction begins. The jump checks in the second
    // pass and the stack check both use it.
    byte *is_start = m_new(byte, code_len);
    memset(is_start, 0, code_len);
    const ql_bc_signature_t &sig = prelude->sig;
    // Locals are the argument slots and every slot an instruction or the
    // cell list names.
    size_t n_locals = sig.n_pos_args + sig.n_kwonly_args + ((sig.scope_flags & QL_SCOPE_FLAG_VARARGS) != 0) +
                      ((sig.scope_flags & QL_SCOPE_FLAG_VARKEYWORDS) != 0);
    for (const byte *c = prelude->cells; c < prelude->opcodes; c++) {
        n_locals = max_size(n_locals, (size_t)*c + 1);
    }
    // A forward jump may target code not yet walked, so the first pass marks all instruction
    // starts and the second tests the targets against them.
    for (int pass = 0; pass < 2; pass++) {
        span_t s = {code, end};
        uint8_t last_op = 0;
        while (s.p < s.end) {
            uint8_t op = *s.p;
            is_start[s.p - code] = 1;
            s.p++;
            last_op = op;
            switch (ql_qlx_operand_form[op]) {
                case QL_QLX_OP_UNDEFINED:
                    raise_incompatible();
                case QL_QLX_OP_NONE:
                    break;
                case QL_QLX_OP_QSTR:
                    check(span_uint(&s) < cm->n_qstr);
                    break;
                case QL_QLX_OP_UINT:
                    span_uint(&s);
                    break;
                case QL_QLX_OP_SINT:
                    span_skip_header(&s, QL_VARINT_MAX_BYTES); // any value is valid
                    break;
                case QL_QLX_OP_OBJ:
                    check(span_uint(&s) < cm->n_obj);
                    break;
                case QL_QLX_OP_SLOT: {
                    size_t slot = span_uint(&s);
                    check(slot < sig.n_state);
                    n_locals = max_size(n_locals, slot + 1);
                    break;
                }
                case QL_QLX_OP_MULTI_SLOT:
                    // The slot number is in the low four bits of the opcode itself, so 0xB3 names
                    // slot 3 and no operand follows.
                    check((op & 0xF) < sig.n_state);
                    n_locals = max_size(n_locals, (size_t)(op & 0xF) + 1);
                    break;
                case QL_QLX_OP_CHILD:
                case QL_QLX_OP_CLOSURE:
                    check(span_uint(&s) < n_children);
                    // A closure carries one more byte after the child index, which must also lie
                    // inside the code.
                    if (ql_qlx_operand_form[op] == QL_QLX_OP_CLOSURE) {
                        check(s.p++ < s.end);
                    }
                    break;
                default: { // OP_JUMP, OP_UNWIND
                    ptrdiff_t offset = span_jump(&s, op);
                    // The offset counts from the end of the jump operand, so the target is
                    // computed before the extra byte of an unwind instruction is skipped.
                    ptrdiff_t target = (s.p - code) + offset;
                    check(target >= 0 && (size_t)target < code_len);
                    if (pass == 1) {
                        check(is_start[target]);
                    }
                    if (ql_qlx_operand_form[op] == QL_QLX_OP_UNWIND) {
                        check(s.p++ < s.end);
                    }
                    break;
                }
            }
        }
        check(s.p == s.end && ql_bc_ends_block(last_op));
    }
    // The subtraction cannot wrap: the argument slots were checked against n_state in
    // check_prelude, and every slot that raised n_locals was checked to be below it. With n_state
    // 10 and slot 3 the highest in use, 6 entries remain for the stack.
    ql_qlx_check_stack(code, code_len, is_start, sig.n_state - n_locals, sig.n_exc_stack);
    m_free(is_start);
}

// Reads one function and, by recursion, the functions nested in it. The bytecode is checked only
// after the children are read, since its child operands are tested against n_children.
const ql_raw_code_t *read_raw_code(loader_t *ld) {
    ql_cstack_check();
    size_t kind_len = read_uint(ld);
    check((kind_len & 3) == 0);
    // The low three bits are the kind and the children flag. For example, 84 means kind 0,
    // children present and 10 bytes of function data.
    size_t len = kind_len >> 3;
    byte *data = m_new(byte, len);
    read_bytes(ld, data, len);
    ql_bc_prelude_t prelude;
    check_prelude(data, len, ld->cm->n_qstr, &prelude);
    size_t n_children = 0;
    const ql_raw_code_t **children = nullptr;
    if (kind_len & 4) {
        n_children = read_uint(ld);
        children = m_new(const ql_raw_code_t *, n_children);
        // Reading a child allocates memory while this array is only partly filled, so entries not
        // yet read hold null instead of leftover data.
        for (size_t i = 0; i < n_children; i++) {
            children[i] = nullptr;
        }
        for (size_t i = 0; i < n_children; i++) {
            children[i] = read_raw_code(ld);
        }
    }
    check_bytecode(&prelude, data + len, n_children, ld->cm);
    ql_raw_code_t *rc = ql_emit_glue_new_raw_code();
    ql_emit_glue_assign_bytecode(rc, data, len, children, n_children, prelude.sig.scope_flags);
    return rc;
}

void read_header(loader_t *ld) {
    byte header[4];
    read_bytes(ld, header, sizeof(header));
    // Tested before the general header check, which would otherwise refuse such a file with the
    // less helpful message.
    if (header[0] == QL_QLX_FOREIGN_MAGIC) {
        ql_raise_ValueError(QL_ERROR_TEXT("Quillon .qlx file; use Ferrule qlx-cross"));
    }
    // The third byte packs two fields: 11 is sub-version 3 with arch 2. The sub-version counts
    // only when arch is not 0, so a native file passes the check with the expected one and is then
    // refused with its own message.
    unsigned sub_version = header[2] & 3, arch = header[2] >> 2;
    check(header[0] == QL_QLX_MAGIC && header[1] == QL_QLX_VERSION && header[3] <= QL_QLX_SMALL_INT_BITS_MAX &&
          (arch == 0 || sub_version == QL_QLX_NATIVE_SUB_VERSION));
    if (arch != 0) {
        ql_raise_ValueError(QL_ERROR_TEXT("native code in .qlx unsupported"));
    }
}

// The qstr table (16-bit ids, padded to whole words) and the object table
// share one block.
void alloc_tables(ql_compiled_module_t *cm) {
    size_t qstr_bytes = m_array_bytes(cm->n_qstr, sizeof(uint16_t));
    size_t obj_bytes = m_array_bytes(cm->n_obj, sizeof(ql_obj_t));
    // Rounds up so that the objects behind the ids are aligned: with 4-byte objects, 3 ids take 6
    // bytes and are padded to 8. Sizes that would overflow become SIZE_MAX, so the request cannot
    // wrap round to a block that is too small.
    size_t qstr_words =
        qstr_bytes > SIZE_MAX - sizeof(ql_obj_t) ? SIZE_MAX : (qstr_bytes + sizeof(ql_obj_t) - 1) & ~(sizeof(ql_obj_t) - 1);
    size_t total = qstr_words > SIZE_MAX - obj_bytes ? SIZE_MAX : qstr_words + obj_bytes;
    byte *block = (byte *)m_malloc(total);
    memset(block, 0, total);
    cm->context->qstr_table = (const uint16_t *)block;
    cm->context->obj_table = (const ql_obj_t *)(block + qstr_words);
}

// node must stay the first member, because close_reader receives a pointer to it and casts that
// back to the whole structure.
struct close_node_t {
    nlr_jump_callback_node_t node;
    ql_reader_t *reader;
};

void close_reader(void *node) {
    ql_reader_t *reader = ((close_node_t *)node)->reader;
    reader->close(reader->data);
}

} // namespace

// Defined outside the unnamed namespace so that checks in other source files can refuse a file
// with the same error.
void ql_qlx_refuse() { ql_raise_ValueError(QL_ERROR_TEXT("incompatible .qlx file")); }

void ql_raw_code_load(ql_reader_t *reader, ql_compiled_module_t *cm) {
    close_node_t close_node;
    close_node.reader = reader;
    // Registered before the first read, so that an exception from any later step, a failed check
    // or a failed allocation alike, still closes the reader.
    nlr_push_jump_callback(&close_node.node, close_reader);
    loader_t ld = {reader, cm};
    read_header(&ld);
    // Both counts precede the entries, which lets alloc_tables size the shared block in one go.
    cm->n_qstr = read_uint(&ld);
    cm->n_obj = read_uint(&ld);
    check(cm->n_qstr >= 1); // entry 0 names the source file
    alloc_tables(cm);
    // The context exposes its tables as const; the casts here and for the objects are for filling
    // them during the load.
    uint16_t *qstrs = (uint16_t *)cm->context->qstr_table;
    for (size_t i = 0; i < cm->n_qstr; i++) {
        qstrs[i] = (uint16_t)read_qstr(&ld);
    }
    ql_obj_t *objs = (ql_obj_t *)cm->context->obj_table;
    for (size_t i = 0; i < cm->n_obj; i++) {
        objs[i] = read_obj(&ld);
    }
    cm->rc = read_raw_code(&ld);
    // Passing true runs the callback as it is removed, which closes the reader on the normal path
    // too.
    nlr_pop_jump_callback(true);
}

void ql_raw_code_load_mem(const byte *buf, size_t len, ql_compiled_module_t *cm) {
    ql_reader_t reader;
    // The buffer remains the caller's and must stay valid until the load returns.
    ql_reader_new_mem(&reader, buf, len, QL_READER_MEM_NOT_OWNED);
    ql_raw_code_load(&reader, cm);
}
