// Functions for the interpreter written as bytecode by hand: a small
// assembler with labels, and the prelude and module context around it.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/objdict.h"
#include "py/qstr.h"
#include "py/vm.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace vm_test {

struct traceback_entry_t {
    ql_obj_t exc;
    qstr file;
    size_t line;
    qstr block;
};
extern std::vector<traceback_entry_t> traceback_log;

// Bytecode under construction.  Jumps always take the two-byte operand;
// labels are patched when the function is made.
class assembler_t {
public:
    assembler_t &op(uint8_t opcode) {
        code_.push_back(opcode);
        return *this;
    }
    assembler_t &uint(ql_uint_t value) {
        byte buf[QL_VARINT_MAX_BYTES];
        code_.insert(code_.end(), buf, buf + ql_encode_uint(value, buf));
        return *this;
    }
    assembler_t &op_uint(uint8_t opcode, ql_uint_t value) { return op(opcode).uint(value); }
    assembler_t &small_int(ql_int_t value) {
        byte buf[QL_VARINT_MAX_BYTES];
        op(QL_BC_LOAD_CONST_SMALL_INT);
        code_.insert(code_.end(), buf, buf + ql_encode_sint(value, buf));
        return *this;
    }
    assembler_t &jump(uint8_t opcode, int label) {
        op(opcode);
        fixups_.push_back({code_.size(), label, ql_bc_jump_is_signed(opcode)});
        code_.push_back(0x80);
        code_.push_back(0);
        return *this;
    }
    assembler_t &label(int label) {
        if (labels_.size() <= (size_t)label) {
            labels_.resize(label + 1);
        }
        labels_[label] = code_.size();
        return *this;
    }
    // The following instructions come from source line `line`.
    assembler_t &line(size_t line) {
        lines_.push_back({code_.size(), line});
        return *this;
    }
    std::vector<byte> code() const;
    const std::vector<std::pair<size_t, size_t>> &lines() const { return lines_; }

private:
    struct fixup_t {
        size_t at;
        int label;
        bool is_signed;
    };
    std::vector<byte> code_;
    std::vector<fixup_t> fixups_;
    std::vector<size_t> labels_;
    std::vector<std::pair<size_t, size_t>> lines_;
};

// Opcodes with the operand folded in.
constexpr uint8_t binop(ql_binary_op_t op) {
    return (uint8_t)(QL_BC_BINARY_OP_MULTI + (int)op);
}
constexpr uint8_t load_fast(unsigned slot) {
    return (uint8_t)(QL_BC_LOAD_FAST_MULTI + slot);
}
constexpr uint8_t store_fast(unsigned slot) {
    return (uint8_t)(QL_BC_STORE_FAST_MULTI + slot);
}
constexpr uint8_t small_op(int value) {
    return (uint8_t)(QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS + value);
}

struct fun_spec_t {
    size_t n_state = 8;
    size_t n_exc_stack = 4;
    size_t n_pos_args = 0;
    size_t n_def_pos_args = 0;
    unsigned scope_flags = 0;
    std::vector<uint8_t> cells = {};
};

} // namespace vm_test

// A module whose qstr table starts with the file and the function name
// (indices 0 and 1); further names are added with name().
class VmTest : public RuntimeTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The qstr index of text in the module's table.
    ql_uint_t name(const char *text);
    ql_uint_t const_obj(ql_obj_t o);
    // Function data (prelude and code), kept for the test's duration.
    const byte *make_data(const vm_test::assembler_t &a, const vm_test::fun_spec_t &spec = {});
    ql_obj_t make_fun(const vm_test::assembler_t &a, const vm_test::fun_spec_t &spec = {},
                      const void *const *children = nullptr);
    // Calls f; its exception as "Type: message", or "" when none.  The
    // arguments are initializer lists: nothing on the C++ heap may live
    // across a raise.
    std::string call_raises(ql_obj_t f, std::initializer_list<ql_obj_t> args = {});
    // The exception f raises, or null.
    ql_obj_t call_exception(ql_obj_t f, std::initializer_list<ql_obj_t> args = {});
    ql_obj_t call(ql_obj_t f, std::initializer_list<ql_obj_t> args = {});

    ql_module_context_t context_{};
    std::vector<uint16_t> qstrs_;
    std::vector<ql_obj_t> objs_;
    std::deque<std::vector<byte>> code_;
};
