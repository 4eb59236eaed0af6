// The code format's corner cases, reached from source: operand encodings,
// jump forms and their limit, and the line-number table.
#include "compile_fixture.h"

#include <cstdio>

#include "py/bc.h"

namespace {

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(buf, sizeof(buf), i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

ql_bc_prelude_t prelude_of(const ql_raw_code_t *rc) {
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(rc->fun_data, &prelude);
    return prelude;
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    while (n-- > 0) {
        out += s;
    }
    return out;
}

} // namespace

TEST_F(CompileTest, SmallIntegerOperandsFromSource) {
    // x = N: the load, then STORE_NAME (0x16) with the qstr index of x.
    static const struct {
        const char *source;
        const char *load;
    } cases[] = {
        {"x = -16\n", "70"}, {"x = 47\n", "AF"},       {"x = 48\n", "22 30"},
        {"x = -17\n", "22 6F"}, {"x = 64\n", "22 80 40"}, {"x = -65\n", "22 FF 3F"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(compile_only(c.source), "") << c.source;
        ql_bc_prelude_t p = prelude_of(last_raw_code());
        std::string load = c.load;
        size_t n = (load.size() + 1) / 3;
        EXPECT_EQ(hex(p.opcodes, n), load) << c.source;
        EXPECT_EQ(p.opcodes[n], 0x16) << c.source;
    }
}

TEST_F(CompileTest, JumpFormsFromSource) {
    // f(a) is 7 bytes of code: LOAD_NAME f, LOAD_NAME a, CALL_FUNCTION 1, POP_TOP.
    auto if_body = [](int statements) { return "if x:\n" + repeat("    f(a)\n", statements); };
    struct {
        int statements;
        const char *jump;
    } cases[] = {
        {9, "44 7F"},      // 63 bytes to skip: the one-byte form's largest forward offset
        {10, "44 C6 80"},  // 70 + bias 0x4000: two bytes
        {2340, "44 FC FF"}, // 16380: near the two-byte form's end
    };
    for (const auto &c : cases) {
        ASSERT_EQ(compile_only(if_body(c.statements)), "") << c.statements;
        ql_bc_prelude_t p = prelude_of(last_raw_code());
        std::string jump = c.jump;
        // LOAD_NAME x (2 bytes), then POP_JUMP_IF_FALSE.
        EXPECT_EQ(hex(p.opcodes + 2, (jump.size() + 1) / 3), jump) << c.statements;
    }
    // A body over 16383 bytes cannot be jumped over.
    EXPECT_EQ(compile_only(if_body(2341)), "RuntimeError: bytecode overflow @1");
    // A backward jump of a while loop over a long body takes the two-byte form.
    std::string out = compile("while x:\n" + repeat("    f(a)\n", 20));
    EXPECT_NE(out.find("   145 POP_JUMP_IF_TRUE 3\n   148 LOAD_CONST_NONE\n"), std::string::npos) << out;
}

TEST_F(CompileTest, LineTableFromSource) {
    // Statements on lines 1, 101 and 3101: +100 lines in one two-byte entry,
    // +3000 in two.
    std::string source = "a = 1\n" + repeat("\n", 99) + "b = 2\n" + repeat("# c\n", 2999) + "c = 3\n";
    std::string out = compile(source);
    EXPECT_NE(out.find("  line 101\n     3 LOAD_CONST_SMALL_INT_MULTI 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  line 3101\n     6 LOAD_CONST_SMALL_INT_MULTI 3\n"), std::string::npos) << out;
    ql_bc_prelude_t p = prelude_of(last_raw_code());
    // 3 bytes at line 1, then +100 lines; 3 bytes, then +3000 (2047 + 953).
    EXPECT_EQ(hex(p.line_info, (size_t)(p.line_info_top - p.line_info)), "83 64 F3 FF B0 B9");
}
