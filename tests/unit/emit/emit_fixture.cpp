/*
 * Runs a body of emit calls through the emitter's passes on a freshly reset runtime and keeps the
 * resulting raw code for inspection. A test first sets up ids and scope, then calls compile; the
 * accessors for function data, opcodes, prelude and listing read what that compile left in scope,
 * so they can't be used before it. The name and constant tables belong to the fixture and carry
 * over from one compile to the next within a test.
 */
#include "emit_fixture.h"

#include <cstring>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/showbc.h"
#include "py/state.h"

alignas(16) static uint8_t test_heap[512 * 1024];

print_capture_t::print_capture_t()
    : print{&text, [](void *data, const char *str, size_t len) { static_cast<std::string *>(data)->append(str, len); }} {}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    char buf[4];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof(buf), out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

void EmitTest::SetUp() {
    memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
    // The test body runs in a different frame from this one, so the top is set some way above the
    // current frame to leave room.
    ql_stack_set_top((char *)__builtin_frame_address(0) + 8192);
    ql_stack_set_limit(256 * 1024);
    gc_init(test_heap, test_heap + sizeof(test_heap));
    QL_STATE_MEM(gc_auto_collect_enabled) = 0; // nothing here is a root
    qstr_init();
    scope.simple_name = q("f");
    // These two names hold indices 0 and 1 in every test, so new names start at 2.
    module_qstrs = {q("test.py"), scope.simple_name};
    tables.ctx = this;
    tables.use_qstr = [](void *ctx, qstr qst) { return static_cast<EmitTest *>(ctx)->qstr_index(qst); };
    tables.use_const_obj = [](void *ctx, ql_obj_t o) {
        auto &objs = static_cast<EmitTest *>(ctx)->module_objs;
        // The body runs once per pass, so the same object must get the same index each time.
        // Appending without this search would grow the table and change the operands between
        // passes.
        for (size_t i = 0; i < objs.size(); i++) {
            if (objs[i] == o) {
                return i;
            }
        }
        objs.push_back(o);
        return objs.size() - 1;
    };
}

void EmitTest::TearDown() { EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed"; }

qstr EmitTest::q(const char *text) { return qstr_from_str(text); }

size_t EmitTest::qstr_index(qstr qst) {
    for (size_t i = 0; i < module_qstrs.size(); i++) {
        if (module_qstrs[i] == qst) {
            return i;
        }
    }
    module_qstrs.push_back(qst);
    return module_qstrs.size() - 1;
}

std::vector<uint16_t> EmitTest::qstr_table() const { return {module_qstrs.begin(), module_qstrs.end()}; }

void EmitTest::add_id(const char *name, uint8_t kind, uint8_t flags, uint16_t local_num) {
    ids.push_back({kind, flags, local_num, q(name)});
}

namespace {
// Only plain pointers and numbers are held here, so an exception that jumps out of run_passes
// skips no destructor of this struct.
struct compile_run_t {
    EmitTest *test;
    const std::function<void(emit_t *)> *body;
    ql_emit_scope_t *scope;
    size_t num_labels;
    bool line_numbers;
    size_t emit_passes;
    const ql_emit_tables_t *tables;
};

void run_passes(compile_run_t *run) {
    emit_t *emit = emit_bc_new(run->tables);
    emit_bc_set_max_num_labels(emit, run->num_labels);
    emit_bc_set_line_numbers(emit, run->line_numbers);
    // These passes run once each and in order, before any EMIT pass.
    for (int pass = QL_PASS_SCOPE; pass <= QL_PASS_CODE_SIZE; pass++) {
        ql_emit_bc_start_pass(emit, pass, run->scope);
        (*run->body)(emit);
        ql_emit_bc_end_pass(emit);
    }
    bool done = false;
    // EMIT is repeated until the emitter reports that it is finished; the limit of 50 stops a body
    // that never settles from looping forever.
    while (!done && run->emit_passes < 50) {
        ql_emit_bc_start_pass(emit, QL_PASS_EMIT, run->scope);
        (*run->body)(emit);
        done = ql_emit_bc_end_pass(emit);
        run->emit_passes++;
    }
    emit_bc_free(emit);
}
} // namespace

std::string EmitTest::compile(const std::function<void(emit_t *)> &body) {
    scope.raw_code = ql_emit_glue_new_raw_code();
    // The scope borrows the vector's storage, so ids must be complete before compile: a later
    // add_id may move it.
    scope.id_info = ids.data();
    scope.id_info_len = (uint16_t)ids.size();
    compile_run_t run = {this, &body, &scope, num_labels, line_numbers, 0, &tables};
    nlr_buf_t nlr;
    ql_obj_t exc = QL_OBJ_VOID;
    if (nlr_push(&nlr) == 0) {
        run_passes(&run);
        nlr_pop();
    } else {
        exc = (ql_obj_t)nlr.ret_val;
    }
    // The count is kept in run, so it can be read here after an exception too.
    emit_passes = run.emit_passes;
    if (exc == QL_OBJ_VOID) {
        return "";
    }
    print_capture_t out;
    ql_obj_print_helper(&out.print, exc, PRINT_EXC);
    return out.text;
}

std::vector<uint8_t> EmitTest::fun_data() const {
    const ql_raw_code_t *rc = scope.raw_code;
    return {rc->fun_data, rc->fun_data + rc->fun_data_len};
}

ql_bc_prelude_t EmitTest::prelude() const {
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(scope.raw_code->fun_data, &prelude);
    return prelude;
}

std::vector<uint8_t> EmitTest::opcodes() const {
    const ql_raw_code_t *rc = scope.raw_code;
    // The decoded prelude is a temporary, but its opcodes pointer leads into the raw code's data,
    // which outlives it.
    return {prelude().opcodes, rc->fun_data + rc->fun_data_len};
}

std::string EmitTest::listing() const {
    print_capture_t out;
    std::vector<uint16_t> table = qstr_table();
    ql_showbc_print_raw_code(&out.print, scope.raw_code, table.data());
    return out.text;
}





