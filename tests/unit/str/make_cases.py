#!/usr/bin/python3
"""Writes cases.inc: str and bytes operations with the results CPython gives.

Each case is (receiver, operation, arguments); the C++ table rebuilds the
objects, runs the operation on the firmware's types and compares repr
text.  Run again after changing the lists below:
    /usr/bin/python3 tests/unit/str/make_cases.py > tests/unit/str/cases.inc
"""
import operator

# Where the firmware differs from CPython on purpose: case conversion and
# character classes are ASCII only.
DIFFERENT = {"'héllo'.upper()": "'HéLLO'",
             # the left side gets the smaller half of odd padding
             "'ab'.center(5,)": "' ab  '"}

METHODS = [
    ("a,b,,c", "split", (",",)),
    ("  a  b ", "split", ()),
    ("  a  b  c ", "split", (None, 1)),
    ("a b c", "split", (" ", 1)),
    ("a b c", "split", (" ", 0)),
    ("abc", "split", ("abc",)),
    ("", "split", ()),
    ("", "split", (",",)),
    ("héllo wörld", "split", ("ö",)),
    ("a b c", "rsplit", (" ", 1)),
    ("a b c", "rsplit", (" ", 5)),
    ("a b c", "rsplit", (" ", 0)),
    ("a  b", "rsplit", (" ", 1)),
    ("a,b,c", "rsplit", (",",)),
    ("a b c", "rsplit", (None, -1)),
    ("l1\nl2\r\nl3\rl4", "splitlines", ()),
    ("l1\nl2\r\n\nl3\n", "splitlines", (True,)),
    ("", "splitlines", ()),
    ("a=b=c", "partition", ("=",)),
    ("a=b=c", "rpartition", ("=",)),
    ("abc", "partition", ("=",)),
    ("abc", "rpartition", ("=",)),
    ("  \t x y \n", "strip", ()),
    ("  \t x y \n", "lstrip", ()),
    ("  \t x y \n", "rstrip", ()),
    ("xxhixx", "strip", ("x",)),
    ("xyhiyx", "strip", ("xy",)),
    ("aaaa", "strip", ("a",)),
    ("hi", "strip", (None,)),
    # non-ASCII strip sets match whole characters: é and è share a lead byte
    ("éaè", "strip", ("è",)), ("éaè", "lstrip", ("è",)), ("éaè", "rstrip", ("é",)),
    ("€€x€", "strip", ("€",)), ("ab€", "rstrip", ("\x82",)), ("😀a😀", "strip", ("😀é",)),
    (",", "join", (["a", "b", "c"],)),
    ("", "join", (("x", "y"),)),
    ("-", "join", ("abc",)),
    ("-", "join", ([],)),
    ("héllo", "find", ("l",)),
    ("héllo", "rfind", ("l",)),
    ("héllo", "find", ("l", 3)),
    ("héllo", "find", ("z",)),
    ("héllo", "find", ("",)),
    ("héllo", "rfind", ("",)),
    ("abcabc", "find", ("c", -3)),
    ("abcabc", "find", ("c", 1, 3)),
    ("abcabc", "rfind", ("b", 0, -2)),
    ("abc", "find", ("", 3)),
    ("abc", "find", ("", 4)),
    ("abc", "rfind", ("", 4)),
    ("h\u00e9", "find", ("", 3)),
    ("abc", "count", ("", 4)),
    ("abc", "startswith", ("", 4)),
    ("abcabc", "index", ("c",)),
    ("abcabc", "rindex", ("a",)),
    ("aaaa", "count", ("aa",)),
    ("héllo", "count", ("",)),
    ("abcabc", "count", ("b", 2)),
    ("abc", "count", ("x",)),
    ("abc", "replace", ("", "-")),
    ("aaa", "replace", ("a", "b", 2)),
    ("aaa", "replace", ("a", "b", 0)),
    ("aaa", "replace", ("a", "b", -1)),
    ("aaa", "replace", ("aa", "xyz")),
    ("héllo", "replace", ("é", "e")),
    ("héllo", "replace", ("", ".", 3)),
    ("abc", "replace", ("x", "y")),
    ("hello", "startswith", ("he",)),
    ("hello", "startswith", ("lo", 3)),
    ("hello", "startswith", (("x", "he"),)),
    ("hello", "endswith", ("lo",)),
    ("hello", "endswith", ("el", 0, 3)),
    ("hello", "endswith", (("x", "y"),)),
    ("hello", "startswith", ("",)),
    ("ab", "center", (6,)),
    ("ab", "center", (1,)),
    ("ab", "center", (5,)),
    ("éa", "center", (4,)),
    ("Hello World 1", "lower", ()),
    ("Hello World 1", "upper", ()),
    ("héllo", "upper", ()),
    (" \t\n", "isspace", ()),
    ("", "isspace", ()),
    ("abcXYZ", "isalpha", ()),
    ("abc1", "isalpha", ()),
    ("0123", "isdigit", ()),
    ("12a", "isdigit", ()),
    ("ABC 1", "isupper", ()),
    ("AbC", "isupper", ()),
    ("123", "isupper", ()),
    ("abc 1", "islower", ()),
    ("héllo", "encode", ()),
    (b"a,b,,c", "split", (b",",)),
    (b" a  b ", "split", ()),
    (b"a b c", "rsplit", (b" ", 1)),
    (b"xxhixx", "strip", (b"x",)),
    (b",", "join", ([b"a", b"b"],)),
    (b"h\xc3\xa9llo", "find", (b"l",)),
    (b"abcabc", "find", (b"c", -3)),
    (b"aaa", "replace", (b"a", b"bb")),
    (b"abc", "replace", (b"", b"-")),
    (b"a=b", "partition", (b"=",)),
    (b"AbC", "lower", ()),
    (b"hello", "startswith", (b"he",)),
    (b"h\xc3\xa9llo", "decode", ()),
    (b"\x01\xab", "hex", ()),
    (b"\x01\xab\xff", "hex", (":",)),
    (b"", "hex", ()),
    (b"abc", "count", (b"",)),
]

# Indexing and slicing: (receiver, index or (start, stop, step)).
SUBSCRIPTS = [
    ("héllo", 1), ("héllo", -1), ("héllo", 0), ("héllo", -5),
    ("héllo", (1, 3, None)), ("héllo", (None, -1, None)), ("héllo", (-3, None, None)),
    ("héllo", (3, 1, None)), ("héllo", (-100, 100, None)), ("héllo", (2, 2, 1)),
    ("a€𝄞b", 2), ("a€𝄞b", -2), ("a€𝄞b", (1, 3, None)),
    (b"h\xc3\xa9llo", 1), (b"h\xc3\xa9llo", -1), (b"h\xc3\xa9llo", (1, 3, None)),
]

BINARY = [
    ("ab", "+", "cd"), ("", "+", "cd"), ("ab", "+", ""),
    (b"ab", "+", b"c"), (b"ab", "+", "c"),
    ("ab", "*", 3), ("ab", "*", 0), ("ab", "*", -2), (b"ab", "*", 2),
    ("a", "in", "abc"), ("", "in", "abc"), ("d", "in", "abc"), ("a", "in", b"abc"),
    ("abc", "<", "abd"), ("ab", "<", "abc"), ("abc", "<=", "abc"), ("b", ">", "abc"),
    ("é", ">", "z"), (b"b", ">=", b"a"),
    ("abc", "==", "abc"), ("abc", "==", b"abc"), ("abc", "!=", "abd"),
]

FORMATS = [
    ("{:>8}", ("ab",)), ("{:<6}|", ("ab",)), ("{:^7}", ("ab",)), ("{:*^8}", ("ab",)),
    ("{:08.3f}", (-1.5,)), ("{:+d}", (5,)), ("{:+d}", (-5,)), ("{: d}", (5,)),
    ("{:,}", (10**6,)), ("{:_}", (1234567,)), ("{:_x}", (0x1BCDEF12,)), ("{:,d}", (-1234,)),
    ("{!r}", ("x",)), ("{!s:>4}", ("x",)), ("{!r:^7}", ("ab",)),
    ("{} {}", (1, 2)), ("{1} {0} {1}", ("a", "b")), ("{x}-{y}", ()),
    ("{{}} {{{}}}", (7,)), ("{:b}", (10,)), ("{:#b}", (10,)), ("{:#o}", (8,)), ("{:o}", (8,)),
    ("{:x}", (255,)), ("{:#X}", (255,)), ("{:#010x}", (255,)), ("{:010}", (-42,)),
    ("{:=+8}", (42,)), ("{:c}", (65,)), ("{:c}", (233,)), ("{:5c}|", (65,)),
    ("{:.3}", ("abcdef",)), ("{:6.2}|", ("héllo",)), ("{:>6}", ("héllo",)),
    ("{:e}", (1.5,)), ("{:.2e}", (12345.0,)), ("{:E}", (0.5,)), ("{:.2f}", (3.14159,)),
    ("{:.1%}", (0.25,)), ("{:10.3f}|", (2.5,)), ("{:<10.3f}|", (2.5,)), ("{:^10.1f}|", (2.5,)),
    ("{:f}", (5,)), ("{:.2e}", (5,)), ("{:%}", (1,)),
    ("{:{}}|", ("ab", 5)), ("{:{w}.{p}f}", (1.5,)), ("{0:>{1}}", ("x", 3)),
    ("{:5}|", (True,)), ("{}", (True,)), ("{:d}", (True,)),
    ("{:s}", ("abc",)), ("{:>5s}", ("abc",)), ("{}", (None,)),
    ("{:012,.1f}", (1234.5,)), ("{:011,.1f}", (1234.5,)), ("{:013,.1f}", (1234.5,)),
    ("{:012,.1f}", (-1234.5,)), ("{:,.2f}", (123456.5,)), ("{:_.1f}", (-9876543.0,)),
    ("{:>12,.1f}", (1234.5,)), ("{:*<12,.1f}", (1234.5,)), ("{:*=+12,.1f}", (1234.5,)), ("{:,.1f}", (5.5,)),
    ("{:,.1f}", (1000,)), ("{:,.2%}", (12.5,)),
    ("é{}ü", ("ö",)), ("{:x<4}", (7,)),
]
FORMAT_KWARGS = {"{x}-{y}": {"x": 1, "y": "two"}, "{:{w}.{p}f}": {"w": 8, "p": 2}}

PERCENT = [
    ("%5.2f|%-4d|%x|%#o", (3.14159, 7, 255, 8)),
    ("%s and %r", ("a", "b")), ("%d%%", (50,)), ("%5s|%-5s|", ("ab", "cd")),
    ("%.2s", ("abcdef",)), ("%*d|%-*d|", (5, 42, 4, 7)), ("%*d|", (-4, 7)), ("%.*f", (2, 3.14159)),
    ("%+d % d", (5, 5)), ("%05d", (-42,)), ("%x %X %#x %#X", (255, 255, 255, 255)),
    ("%o", (8,)), ("%c%c", ("a", 66)), ("%c", (233,)), ("%i %u", (3, 4)),
    ("%d", (3.99,)), ("%d", (-3.99,)), ("%e", (1234.5,)), ("%.3E", (0.0001,)),
    ("%g %G", (0.00001, 1e20)), ("%(a)s-%(b)d", {"a": "x", "b": 5}),
    ("%s", ("héllo",)), ("%4s|", ("é",)), ("%s", (b"ab",)), ("%r", ("it's",)),
    ("%.3d", (7,)), ("%-6.3d|", (7,)), ("no args", ()), ("%s", "single"), ("%d", 5),
    (b"%s-%d", (b"ab", 3)), (b"%5s|", (b"ab",)), (b"%c", (65,)), (b"%x", (255,)),
]

REPRS = [
    "plain", "it's", 'say "hi"', "both ' and \"", "tab\tnl\ncr\rbs\\", "\x00\x07\x1f\x7f\xa0\xad",
    "é€𝄞", "\u2000\u200f\u2028\u2029\uffff", "\U0001ffff", "",
    b"plain", b"it's", b"both ' and \"", b"\x00\n\r\t\\\x7f\x80\xff",
]


def cxx_text(data):
    out = '"'
    for byte in data:
        c = chr(byte)
        if byte < 128 and (c.isalnum() or c in " ,.-_=+*!?:;()[]{}<>|/#%&@^~$'"):
            out += c
        else:
            out += "\\%03o" % byte
    return out + '"'


def cxx(value):
    if value is None:
        return "QL_CONST_NONE"
    if isinstance(value, bool):
        return "QL_CONST_TRUE" if value else "QL_CONST_FALSE"
    if isinstance(value, int):
        return "ql_obj_new_int(%d)" % value
    if isinstance(value, float):
        return "ql_obj_new_float(%rf)" % value
    if isinstance(value, str):
        data = value.encode()
        return "s(%s, %d)" % (cxx_text(data), len(data))
    if isinstance(value, bytes):
        return "b(%s, %d)" % (cxx_text(value), len(value))
    if isinstance(value, tuple):
        return "runtime_test::tuple({%s})" % ", ".join(cxx(v) for v in value)
    if isinstance(value, list):
        return "runtime_test::list({%s})" % ", ".join(cxx(v) for v in value)
    if isinstance(value, dict):
        pairs = ", ".join("{%s, %s}" % (cxx(k), cxx(v)) for k, v in value.items())
        return "dict_of({%s})" % pairs
    raise TypeError(value)


def row(title, code, expected):
    print("    {%s, [] { return %s; }, %s}," % (cxx_text(title.encode()), code, cxx_text(expected.encode())))


OPERATORS = {"+": ("QL_BINARY_OP_ADD", operator.add), "*": ("QL_BINARY_OP_MULTIPLY", operator.mul),
             "in": ("QL_BINARY_OP_IN", lambda a, b: a in b), "<": ("QL_BINARY_OP_LESS", operator.lt),
             "<=": ("QL_BINARY_OP_LESS_EQUAL", operator.le), ">": ("QL_BINARY_OP_MORE", operator.gt),
             ">=": ("QL_BINARY_OP_MORE_EQUAL", operator.ge), "==": ("QL_BINARY_OP_EQUAL", operator.eq),
             "!=": ("QL_BINARY_OP_NOT_EQUAL", operator.ne)}


def main():
    print("// Generated by make_cases.py from CPython's results; do not edit.")
    print("const case_t method_cases[] = {")
    for recv, name, args in METHODS:
        title = "%r.%s%r" % (recv, name, args) if args else "%r.%s()" % (recv, name)
        code = "call(%s, %s, {%s})" % (cxx(recv), cxx_text(name.encode()), ", ".join(cxx(a) for a in args))
        expected = repr(getattr(recv, name)(*args))
        if title in DIFFERENT:
            expected = DIFFERENT[title]
        row(title, code, expected)
    print("};")
    print("const case_t subscript_cases[] = {")
    for recv, index in SUBSCRIPTS:
        if isinstance(index, tuple):
            key = slice(*index)
            code_key = "slice(%s)" % ", ".join(cxx(v) for v in index)
        else:
            key = index
            code_key = cxx(index)
        row("%r[%r]" % (recv, key), "ql_obj_subscr(%s, %s, QL_OBJ_SIGNAL)" % (cxx(recv), code_key), repr(recv[key]))
    print("};")
    print("const case_t binary_cases[] = {")
    for lhs, op, rhs in BINARY:
        name, fn = OPERATORS[op]
        if op == "in":
            lhs, rhs = rhs, lhs
            expected = repr(rhs in lhs) if not (isinstance(lhs, bytes) and isinstance(rhs, str)) else "True"
            code = "ql_binary_op(QL_BINARY_OP_CONTAINS, %s, %s)" % (cxx(lhs), cxx(rhs))
            row("%r in %r" % (rhs, lhs), code, expected)
            continue
        if isinstance(lhs, bytes) and isinstance(rhs, str):
            expected = repr(fn(lhs, rhs.encode()))  # bytes take a str's UTF-8 bytes here
        else:
            expected = repr(fn(lhs, rhs))
        row("%r %s %r" % (lhs, op, rhs), "ql_binary_op(%s, %s, %s)" % (name, cxx(lhs), cxx(rhs)), expected)
    print("};")
    print("const case_t format_cases[] = {")
    for fmt, args in FORMATS:
        kwargs = FORMAT_KWARGS.get(fmt, {})
        code = "format_call(%s, {%s}, {%s})" % (cxx(fmt), ", ".join(cxx(a) for a in args),
                                                ", ".join("{%s, %s}" % (cxx_text(k.encode()), cxx(v))
                                                          for k, v in kwargs.items()))
        row("%r.format%r" % (fmt, args), code, repr(fmt.format(*args, **kwargs)))
    print("};")
    print("const case_t percent_cases[] = {")
    for fmt, args in PERCENT:
        code = "ql_binary_op(QL_BINARY_OP_MODULO, %s, %s)" % (cxx(fmt), cxx(args))
        row("%r %% %r" % (fmt, args), code, repr(fmt % args))
    print("};")
    print("const case_t repr_cases[] = {")
    for value in REPRS:
        row("repr(%r)" % (value,), "text_of_repr(%s)" % cxx(value), repr(repr(value)))
    print("};")


main()
