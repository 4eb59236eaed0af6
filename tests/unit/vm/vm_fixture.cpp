/*
 * Turns the assembler's output into function objects and runs them, handing exceptions back as
 * values. name and const_obj fill the module's tables and return the indices that bytecode
 * operands use. make_data lays out prelude and code, and make_fun binds them to context_, whose
 * globals SetUp also installs in the thread state.
 */
#include "vm_fixture.h"

#include "py/state.h"

namespace vm_test {

std::vector<byte> assembler_t::code() const {
    std::vector<byte> code = code_;
    for (const fixup_t &f : fixups_) {
        // Offsets count from the end of the two-byte operand. An unsigned offset of 200 is stored
        // as 0xC8, the low seven bits with the continuation bit, then 1.
        ptrdiff_t offset = (ptrdiff_t)labels_.at(f.label) - (ptrdiff_t)(f.at + 2);
        ptrdiff_t value = offset + (f.is_signed ? QL_BC_JUMP_BIAS_2 : 0);
        code[f.at] = (byte)(0x80 | (value & 0x7F));
        code[f.at + 1] = (byte)(value >> 7);
    }
    return code;
}

} // namespace vm_test

void VmTest::SetUp() {
    RuntimeTest::SetUp();
    vm_test::traceback_log.clear();
    qstrs_ = {(uint16_t)qstr_from_str("test.py"), (uint16_t)QL_QSTR_f};
    objs_.assign(1, QL_OBJ_VOID);
    context_.globals = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_new_dict(0));
    QL_STATE_THREAD(dict_globals) = context_.globals;
    QL_STATE_THREAD(dict_locals) = context_.globals;
    heap_test::roots.push_back(context_.globals);
}

void VmTest::TearDown() {
    vm_test::traceback_log.clear();
    RuntimeTest::TearDown();
}

ql_uint_t VmTest::name(const char *text) {
    qstrs_.push_back((uint16_t)qstr_from_str(text));
    // Growing the vector may move its storage, so the context must be pointed at it again.
    context_.qstr_table = qstrs_.data();
    return qstrs_.size() - 1;
}

ql_uint_t VmTest::const_obj(ql_obj_t o) {
    objs_.push_back(o);
    heap_test::roots.push_back((void *)o);
    return objs_.size() - 1;
}

const byte *VmTest::make_data(const vm_test::assembler_t &a, const vm_test::fun_spec_t &spec) {
    context_.qstr_table = qstrs_.data();
    context_.obj_table = objs_.data();
    std::vector<byte> info;
    // Positional arguments reuse index 1 below, so they all carry the function's name.
    info.push_back(1); // simple name: qstr index 1
    for (size_t i = 0; i < spec.n_pos_args; i++) {
        info.push_back(1);
    }
    size_t at = 0, line = 1;
    for (auto [offset, to_line] : a.lines()) {
        // Lines start at 1 and never go backwards: a smaller line number adds no step. The encoder
        // reduces b and l itself, so a large step may take several entries.
        size_t b = offset - at, l = to_line > line ? to_line - line : 0;
        while (b > 0 || l > 0) {
            byte buf[2];
            info.insert(info.end(), buf, buf + ql_bc_encode_line_entry(&b, &l, buf));
        }
        at = offset;
        line = to_line > line ? to_line : line;
    }
    ql_bc_signature_t sig{spec.n_state, spec.n_exc_stack, spec.scope_flags, spec.n_pos_args, 0, spec.n_def_pos_args};
    byte head[QL_BC_SIGNATURE_MAX_BYTES + QL_BC_SIZE_MAX_BYTES];
    size_t n = ql_bc_encode_signature(&sig, head);
    // The sizes go ahead of the data they measure, so info must be complete by now.
    n += ql_bc_encode_size(info.size(), spec.cells.size(), head + n);
    std::vector<byte> data(head, head + n);
    data.insert(data.end(), info.begin(), info.end());
    data.insert(data.end(), spec.cells.begin(), spec.cells.end());
    std::vector<byte> code = a.code();
    data.insert(data.end(), code.begin(), code.end());
    // A deque keeps earlier elements in place as it grows, so functions already made keep valid
    // data pointers.
    code_.push_back(std::move(data));
    return code_.back().data();
}

ql_obj_t VmTest::make_fun(const vm_test::assembler_t &a, const vm_test::fun_spec_t &spec,
                          const void *const *children) {
    ql_obj_t f = ql_obj_new_fun_bc(nullptr, make_data(a, spec), &context_, children);
    heap_test::roots.push_back((void *)f);
    return f;
}

// An unexpected exception fails the test (and gives null).
ql_obj_t VmTest::call(ql_obj_t f, std::initializer_list<ql_obj_t> args) {
    ql_obj_t result = QL_OBJ_VOID;
    // If f raises, the assignment never happens and result stays void.
    ql_obj_t exc = obj_test::raised([&] { result = ql_call_function_n_kw(f, args.size(), 0, args.begin()); });
    if (exc != QL_OBJ_VOID) {
        ADD_FAILURE() << "raised " << obj_test::exc_text(exc);
    }
    return result;
}

ql_obj_t VmTest::call_exception(ql_obj_t f, std::initializer_list<ql_obj_t> args) {
    return obj_test::raised([&] { ql_call_function_n_kw(f, args.size(), 0, args.begin()); });
}

std::string VmTest::call_raises(ql_obj_t f, std::initializer_list<ql_obj_t> args) {
    return obj_test::exc_text(call_exception(f, args));
}
