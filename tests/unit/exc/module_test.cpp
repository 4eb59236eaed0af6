// The traceback module: its output equals CPython's for the same frames,
// its options, and its argument errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "exc_fixture.h"
#include "shared-bindings/traceback/__init__.h"

namespace {

using exc_test::new_exc;
using exc_test::with_frames;
using runtime_test::items_of;
using runtime_test::q;
using runtime_test::small;

// Frames and exceptions of this program, run by CPython under a file name
// that does not exist (so that it shows no source lines).
#define CODE_FILE "/no/such/dir/code.py"
const char *const kCode =
    "def g():\n"                              // 1
    "    raise ValueError('bad')\n"           // 2
    "def f():\n"                              // 3
    "    g()\n"                               // 4
    "def plain():\n"                          // 5
    "    f()\n"                               // 6
    "def context():\n"                        // 7
    "    try:\n"                              // 8
    "        f()\n"                           // 9
    "    except ValueError:\n"                // 10
    "        raise TypeError('t')\n"          // 11
    "def cause():\n"                          // 12
    "    try:\n"                              // 13
    "        f()\n"                           // 14
    "    except ValueError as e:\n"           // 15
    "        raise TypeError('t') from e\n"   // 16
    "def catch(fn):\n"                        // 17
    "    try:\n"                              // 18
    "        fn()\n"                          // 19
    "    except Exception as e:\n"            // 20
    "        return e\n";                     // 21

// The outputs of CPython's traceback.format_exception for the cases below,
// in order.
const char *const kOracle =
    "import traceback\n"
    "ns = {}\n"
    "exec(compile(CODE, '" CODE_FILE "', 'exec'), ns)\n"
    "p = ns['catch'](ns['plain'])\n"
    "c = ns['catch'](ns['context'])\n"
    "k = ns['catch'](ns['cause'])\n"
    "for out in [traceback.format_exception(p), traceback.format_exception(p, limit=1),\n"
    "            traceback.format_exception(p, limit=-1), traceback.format_exception(p, limit=0),\n"
    "            traceback.format_exception(type(p), p, None), traceback.format_exception(c),\n"
    "            traceback.format_exception(c, chain=False), traceback.format_exception(k)]:\n"
    "    print(''.join(out), end='\\x01')\n";

// Writes a script holding kCode and kOracle, runs it and cuts its output into one string per case.
// The script builds its whole list before printing, so a missing python3, or one whose
// format_exception refuses a lone exception, yields no output; the empty result makes the test
// skip.
std::vector<std::string> cpython_outputs() {
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char dir[] = "/tmp/exc_oracle_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return {};
    }
    std::string script = std::string(dir) + "/oracle.py";
    {
        // The inner block closes the file, and so flushes it, before the command below reads it.
        std::ofstream out(script);
        out << "CODE = '''" << kCode << "'''\n" << kOracle;
    }
    std::string command = std::string("cd ") + dir + " && /usr/bin/python3 oracle.py";
    FILE *pipe = popen(command.c_str(), "r");
    std::string text;
    char buf[512];
    size_t n;
    while (pipe != nullptr && (n = fread(buf, 1, sizeof(buf), pipe)) > 0) {
        text.append(buf, n);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    std::remove(script.c_str());
    rmdir(dir);
    std::vector<std::string> outputs;
    // Each output ends in the byte \x01: in "a\x01b\x01" the search finds positions 1 and 3,
    // giving "a" and "b", and stops from start 4. Text after the last separator is dropped.
    for (size_t start = 0, end; (end = text.find('\x01', start)) != std::string::npos; start = end + 1) {
        outputs.push_back(text.substr(start, end - start));
    }
    return outputs;
}

ql_obj_t fun(const ql_obj_fun_builtin_var_t *f) {
    return QL_OBJ_FROM_PTR(f);
}

// A call's argument array: the positional values, then keyword pairs.
struct call_t {
    std::vector<ql_obj_t> args;
    size_t n_pos;
    size_t n_kw;
};

call_t make_call(std::vector<ql_obj_t> positional, std::vector<std::pair<qstr, ql_obj_t>> keywords) {
    // Both counts come from the inputs before the pairs are appended: p with limit=1 gives args
    // {p, limit, 1}, n_pos 1 and n_kw 1. A pair counts once but takes two slots.
    call_t call{positional, positional.size(), keywords.size()};
    for (const auto &kw : keywords) {
        call.args.push_back(q(kw.first));
        call.args.push_back(kw.second);
    }
    return call;
}

// Nothing with a destructor may be alive in a frame a raise crosses: the
// call itself is all that runs under a handler.
ql_obj_t call_format_exception(const call_t &call) {
    return ql_call_function_n_kw(fun(&traceback_format_exception_obj), call.n_pos, call.n_kw, call.args.data());
}

// format_exception(*positional, **keywords) as the text of its one string.
std::string format_exception(std::vector<ql_obj_t> positional, std::vector<std::pair<qstr, ql_obj_t>> keywords = {}) {
    // A raise would cross the live vectors of this frame, so use this only for calls that must
    // succeed; the argument error test calls call_format_exception itself.
    ql_obj_t result = call_format_exception(make_call(positional, keywords));
    EXPECT_TRUE(ql_obj_is_exact_type(result, &ql_type_list));
    std::vector<ql_obj_t> items = items_of(result);
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? "" : obj_test::str_text(items[0]);
}

// The frames of kCode, innermost first.
ql_obj_t bad_in_g(std::initializer_list<exc_test::frame_t> outer) {
    ql_obj_t exc = with_frames(new_exc(&ql_type_ValueError, "bad"), {{CODE_FILE, 2, "g"}, {CODE_FILE, 4, "f"}});
    return with_frames(exc, outer);
}

ql_obj_t type_error_handling(ql_obj_t first, size_t line, const char *block) {
    ql_obj_t exc = with_frames(new_exc(&ql_type_TypeError, "t"), {{CODE_FILE, line, block}, {CODE_FILE, 19, "catch"}});
    // No interpreter raise links the two exceptions here, so the context is stored by hand.
    ql_store_attr(exc, QL_QSTR___context__, first);
    return exc;
}

TEST_F(ExcTest, FormatExceptionMatchesCPython) {
    std::vector<std::string> expected = cpython_outputs();
    if (expected.empty()) {
        GTEST_SKIP() << "CPython is not available";
    }
    // The indexes below follow the order of the calls in kOracle, so a case added there needs a
    // check here and a new count.
    ASSERT_EQ(expected.size(), 8u);

    ql_obj_t p = bad_in_g({{CODE_FILE, 6, "plain"}, {CODE_FILE, 19, "catch"}});
    ql_obj_t c = type_error_handling(bad_in_g({{CODE_FILE, 9, "context"}}), 11, "context");
    ql_obj_t k = type_error_handling(bad_in_g({{CODE_FILE, 14, "cause"}}), 16, "cause");
    // In Python, "raise ... from e" inside the handler leaves e as both cause and context, so the
    // context just stored is reused as the cause.
    ql_store_attr(k, QL_QSTR___cause__, ql_load_attr(k, QL_QSTR___context__));

    EXPECT_EQ(format_exception({p}), expected[0]);
    EXPECT_EQ(format_exception({p}, {{QL_QSTR_limit, small(1)}}), expected[1]);
    EXPECT_EQ(format_exception({p}, {{QL_QSTR_limit, small(-1)}}), expected[2]);
    EXPECT_EQ(format_exception({p}, {{QL_QSTR_limit, small(0)}}), expected[3]);
    EXPECT_EQ(format_exception({QL_OBJ_FROM_PTR(&ql_type_ValueError), p, QL_CONST_NONE}), expected[4]);
    EXPECT_EQ(format_exception({c}), expected[5]);
    EXPECT_EQ(format_exception({c}, {{QL_QSTR_chain, QL_CONST_FALSE}}), expected[6]);
    EXPECT_EQ(format_exception({k}), expected[7]);
}

// What the options change lasts only for the print.
TEST_F(ExcTest, FormatOptionsLeaveTheExceptionAsItWas) {
    ql_obj_t first = bad_in_g({});
    ql_obj_t exc = type_error_handling(first, 11, "context");
    ql_obj_t other = with_frames(new_exc(&ql_type_OSError, "o"), {{"lib.py", 5, "h"}});
    ql_obj_t other_tb = ql_load_attr(other, QL_QSTR___traceback__);
    // A copy by value, to hold the fields as they were; after, below, is a reference and so also
    // shows the state following the failed print.
    const ql_obj_exception_t before = *ql_obj_exception_get_native(exc);

    EXPECT_EQ(format_exception({exc}, {{QL_QSTR_tb, other_tb}, {QL_QSTR_chain, QL_CONST_FALSE}}),
              "Traceback (most recent call last):\n  File \"lib.py\", line 5, in h\nTypeError: t\n");
    EXPECT_EQ(format_exception({exc}, {{QL_QSTR_tb, QL_CONST_NONE}, {QL_QSTR_chain, QL_CONST_FALSE}}),
              "TypeError: t\n");

    const ql_obj_exception_t &after = *ql_obj_exception_get_native(exc);
    EXPECT_EQ(after.traceback, before.traceback);
    EXPECT_EQ(after.cause, before.cause);
    EXPECT_EQ(after.context, before.context);
    EXPECT_EQ(after.suppress_context, before.suppress_context);

    // Also when printing raises: here the file cannot be written.
    ql_obj_t args[] = {exc, q(QL_QSTR_tb), other_tb, q(QL_QSTR_chain), QL_CONST_FALSE, q(QL_QSTR_file), small(1)};
    // One positional value and three pairs make the seven entries of args. It is a plain array, so
    // the raise out of the lambda skips no destructor.
    EXPECT_EQ(runtime_test::raised_text([&] { ql_call_function_n_kw(fun(&traceback_print_exception_obj), 1, 3, args); }),
              "OSError: stream operation not supported");
    EXPECT_EQ(after.traceback, before.traceback);
    EXPECT_EQ(after.context, before.context);
}

TEST_F(ExcTest, PrintExceptionWritesToTheConsoleOrAFile) {
    ql_obj_t exc = with_frames(new_exc(&ql_type_ValueError, "bad"), {{"code.py", 3, "<module>"}});
    const std::string text = "Traceback (most recent call last):\n  File \"code.py\", line 3, in <module>\nValueError: bad\n";
    EXPECT_EQ(ql_call_function_n_kw(fun(&traceback_print_exception_obj), 1, 0, &exc), QL_CONST_NONE);
    EXPECT_EQ(obj_test::console, text);

    ql_obj_t args[] = {exc, q(QL_QSTR_file), exc_test::new_capture_stream()};
    ql_call_function_n_kw(fun(&traceback_print_exception_obj), 1, 1, args);
    EXPECT_EQ(exc_test::written, text);
    EXPECT_EQ(obj_test::console, text) << "nothing more on the console";
}

TEST_F(ExcTest, TracebackModuleArgumentErrors) {
    ql_obj_t exc = new_exc(&ql_type_ValueError, "bad");
    const struct {
        std::vector<ql_obj_t> positional;
        std::vector<std::pair<qstr, ql_obj_t>> keywords;
        const char *text;
    } cases[] = {
        {{small(5)}, {}, "TypeError: invalid exception"},
        {{exc}, {{QL_QSTR_value, small(5)}}, "TypeError: invalid exception"},
        {{exc}, {{QL_QSTR_tb, small(5)}}, "TypeError: tb must be of type traceback, not int"},
        {{exc}, {{QL_QSTR_file, QL_CONST_NONE}}, "TypeError: unexpected keyword argument 'file'"},
        {{}, {}, "TypeError: function missing 1 required positional arguments"},
    };
    // In the cases with a keyword, exc itself is valid, so the keyword alone causes the error.
    // file is refused here although print_exception takes it.
    for (const auto &c : cases) {
        call_t call = make_call(c.positional, c.keywords);
        EXPECT_EQ(runtime_test::raised_text([&] { call_format_exception(call); }), c.text);
    }
}

TEST_F(ExcTest, ModuleTableNamesTheFunctions) {
    const struct {
        qstr name;
        ql_obj_t value;
    } expected[] = {
        {QL_QSTR___name__, q(QL_QSTR_traceback)},
        {QL_QSTR_format_exception, fun(&traceback_format_exception_obj)},
        {QL_QSTR_print_exception, fun(&traceback_print_exception_obj)},
    };
    // ql_map_lookup takes a non-const map; QL_MAP_LOOKUP only searches and adds nothing, so the
    // constant table is not written.
    ql_map_t *map = const_cast<ql_map_t *>(&traceback_module_globals.map);
    // With the count equal and each of the three names found, the table can hold no further entry.
    EXPECT_EQ(map->used, QL_ARRAY_SIZE(expected));
    for (const auto &e : expected) {
        ql_map_elem_t *slot = ql_map_lookup(map, q(e.name), QL_MAP_LOOKUP);
        ASSERT_NE(slot, nullptr) << qstr_str(e.name);
        EXPECT_EQ(slot->value, e.value);
    }
}

} // namespace
