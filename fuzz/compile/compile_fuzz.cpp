// libFuzzer target: any bytes go through the lexer, the parser and the
// compiler to raw code, or raise one of their exceptions.  Never a crash, a
// hang, a sanitizer report or a heap the verifier finds fault with; the
// code that comes out must be well formed: every instruction decodes inside
// its function data, every jump lands on an instruction, every child
// operand names a child and the prelude lies inside the data.
//
// The first byte picks the input kind (file, single, eval) when it is one of
// the control bytes 0x01-0x03, so mutated sources mostly stay file input.
// Built against the real object types by fuzz/compile/run.sh; built with
// FUZZ_PARSE_ONLY it stops after the parser (a faster parser-only target).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fresh_state.h"
#include "py/bc.h"
#include "py/bc0.h"
#include "py/compile.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/parse.h"
#include "py/qstr.h"
#include "py/state.h"

alignas(16) static uint8_t fuzz_heap[512 * 1024];

// The heap is made anew for every input: nothing is ever collected (the
// parse tree and the scopes are not roots).
void gc_collect() {}

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "malformed code: %s\n", what);
    abort();
}

void check(bool ok, const char *what) {
    if (!ok) {
        fail(what);
    }
}

// Length of the operand of op at ip (not counting op itself), within end.
const byte *skip_operand(byte op, const byte *ip, const byte *end) {
    auto varint = [&](const byte *p) {
        while (p < end && (*p & 0x80)) {
            p++;
        }
        check(p < end, "varint runs off the end");
        return p + 1;
    };
    if (op >= QL_BC_LOAD_CONST_SMALL_INT_MULTI) {
        return ip;
    }
    switch (op >> 4) {
        case 0x1:
            return varint(ip);
        case 0x2:
        case 0x3:
            ip = varint(ip);
            if (op == QL_BC_MAKE_CLOSURE || op == QL_BC_MAKE_CLOSURE_DEFARGS) {
                ip++;
            }
            return ip;
        case 0x4:
            check(ip < end, "jump runs off the end");
            ip += (*ip & 0x80) ? 2 : 1;
            if (op == QL_BC_UNWIND_JUMP) {
                ip++;
            }
            return ip;
        default:
            return ip;
    }
}

void check_raw_code(const ql_raw_code_t *rc, int depth) {
    check(depth < 1000, "children nest without end");
    check(rc->kind == QL_CODE_BYTECODE, "raw code never emitted");
    check(rc->proto_fun_indicator[0] == 0 && rc->proto_fun_indicator[1] == 0, "raw code marker");
    const byte *end = rc->fun_data + rc->fun_data_len;
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(rc->fun_data, &prelude);
    check(prelude.sig.n_state >= 1, "n_state below 1");
    check(prelude.code_info <= prelude.arg_names && prelude.arg_names <= prelude.line_info &&
              prelude.line_info <= prelude.line_info_top && prelude.line_info_top <= prelude.cells &&
              prelude.cells + prelude.n_cell == prelude.opcodes && prelude.opcodes <= end,
          "prelude outside the function data");
    size_t len = (size_t)(end - prelude.opcodes);
    // Pass 1: mark instruction starts.  Pass 2: check jump targets.
    uint8_t *starts = (uint8_t *)calloc(len + 1, 1);
    for (const byte *ip = prelude.opcodes; ip < end;) {
        starts[ip - prelude.opcodes] = 1;
        byte op = *ip++;
        ip = skip_operand(op, ip, end);
        check(ip <= end, "instruction runs off the end");
        (void)ql_bc_get_line(prelude.line_info, prelude.line_info_top, (size_t)(ip - prelude.opcodes));
    }
    starts[len] = 1; // a jump may land just past the last instruction only if nothing follows; checked below
    for (const byte *ip = prelude.opcodes; ip < end;) {
        byte op = *ip++;
        const byte *next = skip_operand(op, ip, end);
        if (op < QL_BC_LOAD_CONST_SMALL_INT_MULTI && (op >> 4) == 0x4) {
            bool is_long = (*ip & 0x80) != 0;
            ptrdiff_t value = is_long ? ((ip[0] & 0x7F) | ip[1] << 7) : ip[0];
            const byte *after = ip + (is_long ? 2 : 1);
            if (ql_bc_jump_is_signed(op)) {
                value -= is_long ? QL_BC_JUMP_BIAS_2 : QL_BC_JUMP_BIAS_1;
            }
            const byte *target = after + value;
            check(target >= prelude.opcodes && target < end, "jump outside the code");
            check(starts[target - prelude.opcodes], "jump into the middle of an instruction");
        } else if (op == QL_BC_MAKE_FUNCTION || op == QL_BC_MAKE_FUNCTION_DEFARGS || op == QL_BC_MAKE_CLOSURE ||
                   op == QL_BC_MAKE_CLOSURE_DEFARGS) {
            const byte *p = ip;
            check(ql_decode_uint(&p) < rc->n_children, "child operand beyond the children");
        }
        ip = next;
    }
    free(starts);
    for (size_t i = 0; i < rc->n_children; i++) {
        check(rc->children[i] != nullptr, "missing child");
        check_raw_code(rc->children[i], depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_fresh_state(fuzz_heap, sizeof(fuzz_heap), 512 * 1024);
    qstr_init();

    ql_parse_input_kind_t kind = QL_PARSE_FILE_INPUT;
    if (size > 0 && data[0] >= 1 && data[0] <= 3) {
        kind = (ql_parse_input_kind_t)(data[0] - 1);
        data++;
        size--;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr file = qstr_from_str("fuzz.py");
        ql_lexer_t *lex = ql_lexer_new_from_str_len(file, (const char *)data, size, 0);
        ql_parse_tree_t tree = ql_parse(lex, kind);
#ifdef FUZZ_PARSE_ONLY
        ql_parse_tree_clear(&tree);
        nlr_pop();
#else
        ql_module_context_t *context = m_new_obj(ql_module_context_t);
        memset(context, 0, sizeof(*context));
        ql_raw_code_t *rc = ql_compile_to_raw_code(&tree, file, kind == QL_PARSE_SINGLE_INPUT, context);
        nlr_pop();
        check_raw_code(rc, 0);
#endif
    } else {
        // Only the compiler's own exceptions may come out.
        // (RuntimeError covers "maximum recursion depth exceeded",
        // "bytecode overflow" and NotImplementedError "unicode name escapes".)
        ql_obj_t type = QL_OBJ_FROM_PTR(ql_obj_get_type((ql_obj_t)nlr.ret_val));
        check(ql_obj_is_subclass_fast(type, QL_OBJ_FROM_PTR(&ql_type_SyntaxError)) ||
                  ql_obj_is_subclass_fast(type, QL_OBJ_FROM_PTR(&ql_type_RuntimeError)) ||
                  type == QL_OBJ_FROM_PTR(&ql_type_MemoryError),
              "unexpected exception type");
    }
    check(QL_STATE_THREAD(nlr_top) == nullptr, "a handler was left installed");
    const char *what = nullptr;
    if (gc_verify(&what) != 0) {
        fail(what);
    }
    return 0;
}
