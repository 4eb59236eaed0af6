// Integer operators against CPython: a table of the cases that matter
// (small-int boundaries, signs of floor division, shifts, two's-complement
// bit operations) and a few thousand random operations.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "int_fixture.h"
#include "py/parsenum.h"
#include "py/qstr.h"

using namespace int_test;

namespace {

struct op_t {
    bool unary;
    int code; // ql_binary_op_t or ql_unary_op_t
};

const std::map<std::string, op_t> ops = {
    {"add", {false, QL_BINARY_OP_ADD}},
    {"sub", {false, QL_BINARY_OP_SUBTRACT}},
    {"mul", {false, QL_BINARY_OP_MULTIPLY}},
    {"floordiv", {false, QL_BINARY_OP_FLOOR_DIVIDE}},
    {"mod", {false, QL_BINARY_OP_MODULO}},
    {"pow", {false, QL_BINARY_OP_POWER}},
    {"lshift", {false, QL_BINARY_OP_LSHIFT}},
    {"rshift", {false, QL_BINARY_OP_RSHIFT}},
    {"and", {false, QL_BINARY_OP_AND}},
    {"or", {false, QL_BINARY_OP_OR}},
    {"xor", {false, QL_BINARY_OP_XOR}},
    {"divmod", {false, QL_BINARY_OP_DIVMOD}},
    {"lt", {false, QL_BINARY_OP_LESS}},
    {"le", {false, QL_BINARY_OP_LESS_EQUAL}},
    {"eq", {false, QL_BINARY_OP_EQUAL}},
    {"ne", {false, QL_BINARY_OP_NOT_EQUAL}},
    {"gt", {false, QL_BINARY_OP_MORE}},
    {"ge", {false, QL_BINARY_OP_MORE_EQUAL}},
    {"neg", {true, QL_UNARY_OP_NEGATIVE}},
    {"invert", {true, QL_UNARY_OP_INVERT}},
    {"abs", {true, QL_UNARY_OP_ABS}},
};

// The result in the oracle's notation.
std::string describe(ql_obj_t r) {
    if (ql_obj_is_bool(r)) {
        return r == QL_CONST_TRUE ? "True" : "False";
    }
    if (ql_obj_is_exact_type(r, &ql_type_tuple)) {
        const ql_obj_tuple_t *t = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(r);
        return text(t->items[0], 16) + "," + text(t->items[1], 16);
    }
    // Results in the small range must be small ints.
    if (ql_obj_is_exact_type(r, &ql_type_int)) {
        ql_int_t v;
        if (mpz_as_int_checked(&((const ql_obj_int_t *)QL_OBJ_TO_PTR(r))->mpz, &v) && ql_small_int_fits(v)) {
            return "not normalised: " + text(r, 16);
        }
    }
    return text(r, 16);
}

// The result of op through the int type's slot, or through the small-int
// path when small is set (and both operands are small).
std::string evaluate_by(const std::string &op, const std::string &a, const std::string &b, bool small) {
    ql_obj_t result = QL_OBJ_VOID;
    ql_obj_t exc = raised([&] {
        ql_obj_t lhs = num(a.c_str());
        ql_obj_t rhs = num(b.c_str());
        const op_t &o = ops.at(op);
        if (o.unary) {
            result = ql_obj_int_unary_op((ql_unary_op_t)o.code, lhs);
        } else if (small) {
            result = ql_obj_int_small_binary_op((ql_binary_op_t)o.code, ql_obj_small_int_value(lhs),
                                                ql_obj_small_int_value(rhs));
        } else {
            result = ql_obj_int_binary_op((ql_binary_op_t)o.code, lhs, rhs);
        }
    });
    if (exc != QL_OBJ_VOID) {
        return std::string("!") + ql_obj_get_type_str(exc);
    }
    return describe(result);
}

// Text in a base, read back; two's-complement bytes.  Only plain data
// lives across the handler (a jump skips destructors).
std::string convert(const std::string &op, const std::string &a, const std::string &b) {
    const char *digits = nullptr;
    size_t len = 0;
    bool reads_back = true;
    byte bytes[32];
    ql_obj_t exc = raised([&] {
        ql_obj_t value = num(a.c_str());
        ql_int_t arg = ql_obj_get_int(num(b.c_str()));
        if (op == "text") {
            char *buf = nullptr;
            size_t buf_size = 0;
            digits = ql_obj_int_formatted(&buf, &buf_size, &len, value, (int)arg, nullptr, 'a', 0);
            ql_obj_t back = ql_parse_num_integer(digits, len, (int)arg, nullptr);
            reads_back = ql_obj_int_binary_op(QL_BINARY_OP_EQUAL, back, value) == QL_CONST_TRUE;
        } else {
            len = (size_t)arg >> 2;
            ql_obj_int_to_bytes(value, !(arg & 1), (arg & 2) != 0, len, bytes);
        }
    });
    if (exc != QL_OBJ_VOID) {
        return std::string("!") + ql_obj_get_type_str(exc);
    }
    if (op == "text") {
        return std::string(digits, len) + (reads_back ? "" : " does not read back");
    }
    std::string hex;
    for (size_t i = 0; i < len; i++) {
        static const char hex_digits[] = "0123456789abcdef";
        hex += hex_digits[bytes[i] >> 4];
        hex += hex_digits[bytes[i] & 15];
    }
    return hex;
}

// Both paths must agree where both apply.
std::string evaluate(const std::string &op, const std::string &a, const std::string &b) {
    if (op == "text" || op == "bytes") {
        return convert(op, a, b);
    }
    std::string result = evaluate_by(op, a, b, false);
    if (ql_obj_is_small_int(num(a.c_str())) && ql_obj_is_small_int(num(b.c_str()))) {
        std::string small = evaluate_by(op, a, b, true);
        if (small != result) {
            return result + " but the small-int path gives " + small;
        }
    }
    return result;
}

std::string oracle_path() {
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/int_oracle.py";
}

std::vector<std::string> run_oracle(const std::string &args, const std::string &input) {
    // Test programs may run side by side: the files are this process's own.
    std::string stem = testing::TempDir() + "int_oracle_" + std::to_string(getpid());
    std::string in_path = stem + ".in";
    std::string out_path = stem + ".out";
    std::ofstream(in_path) << input;
    std::string command = "/usr/bin/python3 " + oracle_path() + " " + args + " < " + in_path + " > " + out_path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(out_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    return lines;
}

// op, a, b: the edges of the small-int range, and the cases where signs and
// representations meet.
const char *const edge_cases[] = {
    "add 0x3fffffff 1",      "add 0x3fffffff 0",        "sub -0x40000000 1",     "add -0x40000000 0",
    "sub 0x40000000 1",      "add 0x7fffffff 1",        "sub -0x80000000 1",     "mul 0x8000 0x8000",
    "mul -0x8000 0x8000",    "mul 0xffffffff 0xffffffff", "mul -0x10000000000 0x10000000000",
    "mul 0x100000000 0",     "floordiv -7 2",           "mod -7 2",              "floordiv 7 -2",
    "mod 7 -2",              "floordiv -7 -2",          "mod -7 -2",             "floordiv -0x70000000000 0x20000000000",
    "mod -0x70000000000 0x20000000000", "floordiv 0x70000000000 -0x20000000000",
    "mod 0x70000000000 -0x20000000000", "floordiv -7 0x20000000000", "mod -7 0x20000000000",
    "mod 7 -0x20000000000",  "divmod -0x10000000000000000000 3", "divmod 0x123456789abcdef0123 -0x10001",
    "floordiv 0x10000000000000000 0x10000000000000000", "divmod -0x40000000 -1",
    "floordiv 1 0",          "mod 0x100000000000000000 0", "divmod -5 0",
    "divmod 0xfffffffffffffffffffffffffffffffe 0xffffffffffffffff",
    "divmod 0x800000000000000000000000 0x800000000001",
    // Quotient digits whose first estimate is one too big after correction.
    "divmod 0x760600919df9224c03a734c9 0x8000468a400678f5", "divmod -0x50e0d057179b91172ff0a0b2 0x80007f26b040bed1",
    "rshift -1 100",         "rshift -5 1",             "rshift -0x40000000 31", "rshift 0x3fffffff 40",
    "rshift -0x100000000000000000 64", "rshift -0x100000000000000001 64", "lshift 1 100",
    "lshift 1 29",           "lshift 1 30",             "lshift -1 30",          "lshift -1 31",
    "lshift 0x3fffffff 2",   "lshift 5 -1",             "rshift 5 -1",           "rshift 0x10000000000 -1",
    "and -0x400000000000000000 0xffff", "and -1 -0x10000", "or -0x100000000 0xffffffff",
    "xor -0x400000000000000000 0x400000000000000000", "xor -0xffffffff 1", "and -0x10001 -0x10001",
    "or 0x3fffffff -0x40000000", "invert 0 0",          "invert 0x3fffffff 0",   "invert -0x40000000 0",
    "neg -0x40000000 0",     "abs -0x40000000 0",       "neg 0x40000000 0",      "pow 2 30",
    "pow 2 29",              "pow -2 30",               "pow -3 41",             "pow 0 0",
    "pow 0 5",               "pow 0x10000000000000000 3", "pow -1 0x10000000000000000",
    "lt -0x10000000000 0x10",  "ge 0x40000000 0x3fffffff", "eq 0x10000000000 0x10000000000",
    "lt -0x10000000001 -0x10000000000", "ne 0 0x10000000000",
    // Small operands whose results leave the small range.
    "floordiv -0x40000000 -1", "mul -0x40000000 -0x40000000", "lshift 1 31", "lshift -2 29",
    "lshift 3 29",           "lshift 0x20000000 1",     "rshift -0x40000000 32", "rshift 0x3fffffff 31",
    "pow 3 19",              "pow 3 20",                "pow -3 39",             "pow 0x3fffffff 3",
    "pow -2 63",             "pow 2 64",                "pow 1 0x3fffffff",      "pow -1 0x3ffffffe",
    "mod -0x40000000 0x3fffffff", "divmod 0x3fffffff -0x40000000",
};

} // namespace

TEST_F(IntTest, EdgeCasesMatchCPython) {
    std::string input;
    for (const char *c : edge_cases) {
        input += std::string(c) + "\n";
    }
    std::vector<std::string> expected = run_oracle("eval", input);
    ASSERT_EQ(expected.size(), QL_ARRAY_SIZE(edge_cases));
    for (size_t i = 0; i < expected.size(); i++) {
        std::istringstream fields(edge_cases[i]);
        std::string op, a, b;
        fields >> op >> a >> b;
        EXPECT_EQ(evaluate(op, a, b), expected[i]) << edge_cases[i];
    }
}

// Runs "op a b expected" lines, a fresh heap every batch.
static void expect_cases_match(const std::vector<std::string> &cases, size_t batch) {
    int failures = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        if (i % batch == 0) {
            reset_interpreter(); // nothing survives a batch: a fresh heap
        }
        std::istringstream fields(cases[i]);
        std::string op, a, b, expected;
        fields >> op >> a >> b >> expected;
        std::string got = evaluate(op, a, b);
        if (got != expected && ++failures <= 20) {
            ADD_FAILURE() << cases[i].substr(0, 300) << "\n  got " << got.substr(0, 300);
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(IntTest, RandomOperationsMatchCPython) {
    std::vector<std::string> cases = run_oracle("random 4000 20261220", "");
    ASSERT_EQ(cases.size(), 4000u);
    expect_cases_match(cases, 200);
}

// Long numbers take many division sweeps, each several chunks of digits at
// a time: zeros and nines across chunk boundaries, and every base; and the
// arithmetic that takes two digits a step, on operands of both parities.
TEST_F(IntTest, LongNumbersMatchCPython) {
    std::vector<std::string> cases = run_oracle("long 300 20261221", "");
    ASSERT_EQ(cases.size(), 300u);
    expect_cases_match(cases, 20);
}
