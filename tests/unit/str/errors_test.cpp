// The exceptions str and bytes raise, with the firmware's own messages.
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "str_fixture.h"

using namespace str_test;
using runtime_test::small;

namespace {

struct error_case_t {
    // Only a label for the failure message, mostly in Python notation. What a row tests is decided
    // by run alone.
    const char *title;
    // A plain function pointer, so the lambdas in the table cannot capture and each must build its
    // own operands. They are built when the row runs, inside the fixture's lifetime, and not
    // during static initialisation.
    ql_obj_t (*run)();
    // The exception's type, a colon and a space, then the whole message. The text is compared in
    // full, so rewording a message in the firmware breaks its row. An exception without a message
    // still keeps the separator, as in "UnicodeError: ".
    const char *expected;
};

ql_obj_t none() {
    return QL_CONST_NONE;
}

// Passes positional arguments only, which is why a named field such as {x} ends in a KeyError for
// its name.
ql_obj_t fmt(const char *f, std::initializer_list<ql_obj_t> args) {
    return call(s(f), "format", args);
}

// args is the right operand as it stands. A tuple supplies one value for each conversion, a dict
// serves the %(key) forms, and another object counts as a single value, so "x" % 1 has one value
// too many.
ql_obj_t percent(const char *f, ql_obj_t args) {
    return ql_binary_op(QL_BINARY_OP_MODULO, s(f), args);
}

// bytes.fromhex, called the way the class method binds it.
ql_obj_t fromhex(std::initializer_list<ql_obj_t> args) {
    // The lookup function takes a non-const map, while the table of bytes methods is const.
    // Casting is acceptable because QL_MAP_LOOKUP only searches and does not insert.
    ql_map_t *methods = const_cast<ql_map_t *>(&ql_bytes_locals_dict.map);
    // The result is dereferenced at once, so fromhex has to be present in the table of bytes
    // methods.
    ql_obj_t method = ql_map_lookup(methods, ql_obj_new_qstr(QL_QSTR_fromhex), QL_MAP_LOOKUP)->value;
    // The table holds a static class method wrapper rather than the function itself, so the
    // callable is taken out of its fun field.
    ql_obj_t fun = ((const ql_obj_static_class_method_t *)QL_OBJ_TO_PTR(method))->fun;
    // The class goes in as the first argument, as a class method expects. Only the first element
    // of args is used, so the list must not be empty.
    return ql_call_function_2(fun, QL_OBJ_FROM_PTR(&ql_type_bytes), *args.begin());
}

ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
    // Calls the type's constructor slot directly, with zero keyword arguments. The pointer from
    // args.begin() stays valid for the call, because the list's array lives until the caller's
    // full expression ends.
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
}

// Some rows sit right on a limit. "h\303\251" is three bytes but two characters, so index 2 is
// already outside, and -4 on "abc" resolves to -1. '%*d' spends its only value, 5, on the width
// and has none left to print. In "a%y" the bad character is at index 2, after 'a' and '%'.
// 0x110000 is one past the last code point, 0x10FFFF. bytes.fromhex('abc') has only hex digits,
// but their odd number gives the same error as a bad digit.
const error_case_t error_cases[] = {
    // indexing
    {"'abc'[::2]", [] { return ql_obj_subscr(s("abc"), slice(none(), none(), small(2)), QL_OBJ_SIGNAL); },
     "NotImplementedError: only slices with step=1 (aka None) are supported"},
    {"b'abc'[::-1]", [] { return ql_obj_subscr(b("abc"), slice(none(), none(), small(-1)), QL_OBJ_SIGNAL); },
     "NotImplementedError: only slices with step=1 (aka None) are supported"},
    {"'abc'['x']", [] { return ql_obj_subscr(s("abc"), s("x"), QL_OBJ_SIGNAL); },
     "TypeError: string indices must be integers, not str"},
    {"'h\303\251'[2]", [] { return ql_obj_subscr(s("h\303\251"), small(2), QL_OBJ_SIGNAL); },
     "IndexError: string index out of range"},
    {"'abc'[-4]", [] { return ql_obj_subscr(s("abc"), small(-4), QL_OBJ_SIGNAL); },
     "IndexError: string index out of range"},
    {"''[0]", [] { return ql_obj_subscr(s(""), small(0), QL_OBJ_SIGNAL); }, "IndexError: string index out of range"},
    // methods
    {"split('')", [] { return call(s("a"), "split", {s("")}); }, "ValueError: empty separator"},
    {"rsplit('', 1)", [] { return call(s("a"), "rsplit", {s(""), small(1)}); }, "ValueError: empty separator"},
    {"partition('')", [] { return call(s("a"), "partition", {s("")}); }, "ValueError: empty separator"},
    {"rpartition(b'')", [] { return call(b("a"), "rpartition", {b("")}); }, "ValueError: empty separator"},
    {"rsplit(None, 1)", [] { return call(s("a b"), "rsplit", {none(), small(1)}); },
     "NotImplementedError: rsplit(None,n)"},
    {"index('z')", [] { return call(s("abc"), "index", {s("z")}); }, "ValueError: substring not found"},
    {"rindex(b'z')", [] { return call(b("abc"), "rindex", {b("z")}); }, "ValueError: substring not found"},
    {"','.join(['a', 1])", [] { return call(s(","), "join", {runtime_test::list({s("a"), small(1)})}); },
     "TypeError: join expects a list of str/bytes objects consistent with self object"},
    {"b','.join(['a'])", [] { return call(b(","), "join", {runtime_test::list({s("a")})}); },
     "TypeError: join expects a list of str/bytes objects consistent with self object"},
    {"'a'.find(b'a')", [] { return call(s("a"), "find", {b("a")}); },
     "TypeError: can't convert 'bytes' object to str implicitly"},
    {"b'a'.find('a')", [] { return call(b("a"), "find", {s("a")}); },
     "TypeError: can't convert 'str' object to bytes implicitly"},
    {"'a'.strip(1)", [] { return call(s("a"), "strip", {small(1)}); },
     "TypeError: can't convert 'int' object to str implicitly"},
    {"b'a' in 'abc'", [] { return ql_binary_op(QL_BINARY_OP_IN, b("a"), s("abc")); },
     "TypeError: can't convert 'bytes' object to str implicitly"},
    // construction
    {"bytes([256])", [] { return make(&ql_type_bytes, {runtime_test::list({small(1), small(256)})}); },
     "ValueError: bytes value out of range"},
    {"bytes([-1])", [] { return make(&ql_type_bytes, {runtime_test::list({small(-1)})}); },
     "ValueError: bytes value out of range"},
    {"bytes('abc')", [] { return make(&ql_type_bytes, {s("abc")}); },
     "TypeError: string argument without an encoding"},
    {"bytes('a', 'utf-8', 'strict', 'x')", [] { return make(&ql_type_bytes, {s("a"), s("utf-8"), s("s"), s("x")}); },
     "TypeError: wrong number of arguments"},
    {"bytes.fromhex('0g')", [] { return fromhex({s("0g")}); },
     "ValueError: non-hex digit"},
    {"bytes.fromhex('abc')", [] { return fromhex({s("abc")}); },
     "ValueError: non-hex digit"},
    {"str(b'\\xc3', 'utf-8')", [] { return make(&ql_type_str, {b("\303"), s("utf-8")}); }, "UnicodeError: "},
    {"str(b'\\xff\\x80')", [] { return ql_obj_new_str("\377\200", 2); }, "UnicodeError: "},
    // str.format
    {"'{} {}'.format(1)", [] { return fmt("{} {}", {small(1)}); }, "IndexError: tuple index out of range"},
    {"'{0} {}'.format(1, 2)", [] { return fmt("{0} {}", {small(1), small(2)}); },
     "ValueError: can't switch from manual field specification to automatic field numbering"},
    {"'{} {0}'.format(1, 2)", [] { return fmt("{} {0}", {small(1), small(2)}); },
     "ValueError: can't switch from automatic field numbering to manual field specification"},
    {"'a{'.format()", [] { return fmt("a{", {}); }, "ValueError: unmatched '{' in format"},
    {"'{:>5'.format(1)", [] { return fmt("{:>5", {small(1)}); }, "ValueError: unmatched '{' in format"},
    {"'a}b'.format()", [] { return fmt("a}b", {}); }, "ValueError: unmatched '}' in format"},
    {"'{!x}'.format(1)", [] { return fmt("{!x}", {small(1)}); }, "ValueError: bad conversion specifier"},
    {"'{!rx}'.format(1)", [] { return fmt("{!rx}", {small(1)}); },
     "ValueError: expected ':' after format specifier"},
    {"'{0.real}'.format(1)", [] { return fmt("{0.real}", {small(1)}); },
     "NotImplementedError: attributes not supported"},
    {"'{0[0]}'.format(1)", [] { return fmt("{0[0]}", {small(1)}); },
     "NotImplementedError: attributes not supported"},
    {"'{x}'.format()", [] { return fmt("{x}", {}); }, "KeyError: x"},
    {"'%(z)s' % {}", [] { return percent("%(z)s", ql_obj_new_dict(0)); }, "KeyError: z"},
    {"'{:+s}'.format('a')", [] { return fmt("{:+s}", {s("a")}); },
     "ValueError: sign not allowed in string format specifier"},
    {"'{:+c}'.format(65)", [] { return fmt("{:+c}", {small(65)}); },
     "ValueError: sign not allowed with integer format specifier 'c'"},
    {"'{:=5}'.format('a')", [] { return fmt("{:=5}", {s("a")}); },
     "ValueError: '=' alignment not allowed in string format specifier"},
    {"'{:d}'.format('a')", [] { return fmt("{:d}", {s("a")}); },
     "ValueError: unknown format code 'd' for object of type 'str'"},
    {"'{:s}'.format(1)", [] { return fmt("{:s}", {small(1)}); },
     "ValueError: unknown format code 's' for object of type 'int'"},
    {"'{:s}'.format(True)", [] { return fmt("{:s}", {QL_CONST_TRUE}); },
     "ValueError: unknown format code 's' for object of type 'bool'"},
    {"'{:5q}'.format(1)", [] { return fmt("{:5q}", {small(1)}); }, "ValueError: invalid format specifier"},
    {"'{:.}'.format(1)", [] { return fmt("{:.}", {small(1)}); }, "ValueError: invalid format specifier"},
    {"'{:,,}'.format(1)", [] { return fmt("{:,,}", {small(1)}); }, "ValueError: invalid format specifier"},
    // % formatting
    {"'%d %d' % (1,)", [] { return percent("%d %d", runtime_test::tuple({small(1)})); },
     "TypeError: format string needs more arguments"},
    {"'%*d' % (5,)", [] { return percent("%*d", runtime_test::tuple({small(5)})); },
     "TypeError: format string needs more arguments"},
    {"'%d' % (1, 2)", [] { return percent("%d", runtime_test::tuple({small(1), small(2)})); },
     "TypeError: format string didn't convert all arguments"},
    {"'x' % 1", [] { return percent("x", small(1)); }, "TypeError: format string didn't convert all arguments"},
    {"'abc%' % ()", [] { return percent("abc%", runtime_test::tuple({})); }, "ValueError: incomplete format"},
    {"'%5' % 1", [] { return percent("%5", small(1)); }, "ValueError: incomplete format"},
    {"'%(a' % {}", [] { return percent("%(a", ql_obj_new_dict(0)); }, "ValueError: incomplete format key"},
    {"'%(a)s' % 1", [] { return percent("%(a)s", small(1)); }, "TypeError: format needs a dict"},
    {"'a%y' % 1", [] { return percent("a%y", small(1)); },
     "ValueError: unsupported format character 'y' (0x79) at index 2"},
    {"'%c' % 'ab'", [] { return percent("%c", s("ab")); }, "TypeError: %c needs int or char"},
    {"'%c' % 0x110000", [] { return percent("%c", small(0x110000)); },
     "OverflowError: %c arg not in range(0x110000)"},
    {"'{:c}'.format(-1)", [] { return fmt("{:c}", {small(-1)}); }, "OverflowError: %c arg not in range(0x110000)"},
    {"'%99999999999d' % 1", [] { return percent("%99999999999d", small(1)); },
     "ValueError: too many decimal digits in format string"},
    {"'{:99999999999}'.format(1)", [] { return fmt("{:99999999999}", {small(1)}); },
     "ValueError: too many decimal digits in format string"},
    {"'%c' % 1.5", [] { return percent("%c", ql_obj_new_float(1.5f)); }, "TypeError: %c needs int or char"},
};

} // namespace

TEST_F(StrTest, ErrorsCarryTheirMessages) {
    // Every row runs even after one fails, because EXPECT_EQ records the failure and goes on.
    for (const error_case_t &c : error_cases) {
        // outcome() yields a std::string, so this compares the characters and not the pointer held
        // in expected.
        EXPECT_EQ(outcome(c.run), c.expected) << c.title;
    }
}

// Mixing str and bytes where Python refuses is left to the runtime's
// unsupported-operand error.
TEST_F(StrTest, StrDoesNotTakeBytesOperands) {
    // One arithmetic and one ordering operator. Equality is left out because comparing str with
    // bytes gives false rather than an error.
    for (ql_binary_op_t op : {QL_BINARY_OP_ADD, QL_BINARY_OP_LESS}) {
        // Unlike the table rows, this lambda captures op, so outcome() has to accept more than
        // plain function pointers.
        std::string text = outcome([&] { return ql_binary_op(op, s("a"), b("b")); });
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the message belongs to the runtime and is left open, and the full text is printed on
        // failure.
        EXPECT_EQ(text.rfind("TypeError: ", 0), 0u) << text;
    }
}
