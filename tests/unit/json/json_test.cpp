// json.loads, json.load and json.dumps, against CPython where the two agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "tests/unit/classes/classes_fixture.h"
#include "tests/unit/str/str_fixture.h"

extern const ql_obj_dict_t json_module_globals;

using namespace str_test;
using runtime_test::small;

namespace {

const char kSyntax[] = "ValueError: syntax error in JSON";

class JsonTest : public ClassesTest {
protected:
    // Looks the function up in the module's globals by name, the same table an attribute access on
    // the module would use.
    static ql_obj_t fun(qstr name) {
        return ql_obj_dict_get(QL_OBJ_FROM_PTR(&json_module_globals), ql_obj_new_qstr(name));
    }
    // The size is passed along with the data so that a 0 byte inside the text reaches the reader
    // instead of cutting the string here.
    static std::string loads(const std::string &text) {
        return outcome([&] { return ql_call_function_1(fun(QL_QSTR_loads), s(text.data(), text.size())); });
    }
    static std::string loads_bytes(const std::string &text) {
        return outcome([&] { return ql_call_function_1(fun(QL_QSTR_loads), b(text.data(), text.size())); });
    }
    // dumps(obj) or dumps(obj, separators=seps).
    static std::string dumps(ql_obj_t obj, ql_obj_t seps = QL_OBJ_VOID) {
        // The outcome is one string for either result: the repr of the returned object, or the
        // exception's type and message. That is why expected JSON text appears inside quotes.
        return outcome([&] {
            ql_obj_t args[3] = {obj, ql_obj_new_qstr(QL_QSTR_separators), seps};
            // The comparison supplies the keyword count: without separators it is 0, and the name
            // and QL_OBJ_VOID left in args are not part of the call.
            return ql_call_function_n_kw(fun(QL_QSTR_dumps), 1, seps != QL_OBJ_VOID, args);
        });
    }
    static ql_obj_t bytesio(const std::string &text) {
        ql_obj_t arg = b(text.data(), text.size());
        return QL_OBJ_TYPE_GET_SLOT(&ql_type_bytesio, make_new)(&ql_type_bytesio, 1, 0, &arg);
    }
};

struct Case {
    const char *text;
    const char *expected;
};

TEST_F(JsonTest, LoadsEveryValueKind) {
    // The expected texts are reprs, so they also tell the types apart: 1E+2 must give the float
    // 100.0, while -0 and the 30-digit number must stay integers.
    static const Case cases[] = {
        {"[1, 2.5, -3e2, true, null]", "[1, 2.5, -300.0, True, None]"},
        {"[1 2.5 -3e2 true null]", "[1, 2.5, -300.0, True, None]"}, // commas are optional
        {"{\"a\": [1, {\"b\": false}], \"c\": {}}", "{'a': [1, {'b': False}], 'c': {}}"},
        {"{\"a\" 1 \"b\" 2}", "{'a': 1, 'b': 2}"}, // so are colons
        {"{1: \"x\"}", "{1: 'x'}"},
        {"[1}", "[1]"}, // either bracket closes
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-98765432109876543210", "-98765432109876543210"},
        {"-0", "0"},
        {"1E+2", "100.0"},
        {"25e-1", "2.5"},
        {"[[[[]]], []]", "[[[[]]], []]"},
        {" \t\r\n7 \n", "7"},
        {"\"\"", "''"},
        {"false", "False"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(loads(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(loads_bytes("[\"x\"]"), "['x']");
}

TEST_F(JsonTest, StringEscapes) {
    // The raw literals keep the JSON backslashes as written, while the expected side is a repr
    // written as a C++ string, so its backslashes are doubled once more.
    static const Case cases[] = {
        {R"("\b\f\n\r\t")", "'\\x08\\x0c\\n\\r\\t'"},
        {R"("\"\\\/")", "'\"\\\\/'"},
        {R"("\q")", "'q'"}, // any other escaped byte stands for itself
        {R"("\u00e9")", "'\xc3\xa9'"},
        {R"("\u00C9\u20ac")", "'\xc3\x89\xe2\x82\xac'"},
        {R"("\ud83d\ude00")", "'\xf0\x9f\x98\x80'"}, // a surrogate pair is one code point
        {R"("a\u0041b")", "'aAb'"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(loads(c.text), c.expected) << c.text;
    }
    // U+00E9 is one character of two bytes.
    ql_obj_t e = ql_call_function_1(fun(QL_QSTR_loads), s("\"\\u00e9\""));
    size_t len;
    ql_obj_str_get_data(e, &len);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(ql_obj_get_int(ql_obj_len(e)), 1);
}

TEST_F(JsonTest, LoneSurrogatesBecomeTheReplacementCharacter) {
    // A surrogate half has no UTF-8 form: each lone one is U+FFFD, and the
    // escape after a lone high surrogate is read as usual.
    ql_obj_t lone = ql_call_function_1(fun(QL_QSTR_loads), s("\"\\ud800\\n\\udc00\\ud800\\u0041\\udbff\""));
    size_t len;
    const byte *data = ql_obj_str_get_data(lone, &len);
    // The bytes are compared directly, in order: U+FFFD, newline, U+FFFD, U+FFFD, A, U+FFFD. The
    // literal is split before A because A is a hex digit and would otherwise extend the \xbd
    // escape.
    EXPECT_EQ(std::string((const char *)data, len), "\xef\xbf\xbd\n\xef\xbf\xbd\xef\xbf\xbd" "A\xef\xbf\xbd");
}

TEST_F(JsonTest, SyntaxErrors) {
    // Commas and colons are optional to this reader, so the cases concentrate on what it still
    // insists on: one complete value, finished numbers and escapes, a value for each key, and no
    // list or dict as a key.
    static const char *const bad[] = {
        "", "   ", "[1] x", "[1", "{\"a\": 1", "\"abc", "\"ab\\", "]", "[1]]", "tru", "True", "nul",
        "[1, nonsense]", "-", "1.", ".5", "1e", "1-2", "--1", "1.2.3", "\"\\u12\"", "\"\\u12g4\"",
        "{\"a\" }", "{\"a\"]", "{[1]: 2}", "{{}: 2}", "@", "[1] [2]", "1 2",
        // the key left open must not pair with the parent's next value
        "{\"k\": {\"a\"}, \"b\": 1}",
    };
    for (const char *text : bad) {
        EXPECT_EQ(loads(text), kSyntax) << text;
    }
}

TEST_F(JsonTest, NulEndsTheInput) {
    // The explicit counts keep the embedded 0 byte, at which a plain C string would end. In the
    // first text the value is complete before it; in the second the closing bracket comes too
    // late.
    EXPECT_EQ(loads(std::string("[1]\0garbage", 11)), "[1]");
    EXPECT_EQ(loads(std::string("[1\0]", 4)), kSyntax);
}

TEST_F(JsonTest, DeepNestingNeedsNoRecursion) {
    // A C stack of a few kilobytes beyond what the test already uses:
    // reading needs no more, printing (which recurses) runs out.
    char here;
    // The limit is counted from stack_top, so the distance to a local variable gives what is in
    // use now, and 6 KB are added to that.
    QL_STATE_THREAD(stack_limit) = (size_t)((char *)QL_STATE_THREAD(stack_top) - &here) + 6 * 1024;
    const int depth = 300;
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    ql_obj_t value = QL_OBJ_VOID;
    // The value leaves the lambda through a captured variable, because raised returns the
    // exception, or QL_OBJ_VOID when there was none.
    ql_obj_t exc = obj_test::raised([&] { value = ql_call_function_1(fun(QL_QSTR_loads), s(text.data(), text.size())); });
    ASSERT_EQ(exc, QL_OBJ_VOID) << obj_test::exc_text(exc);
    ql_obj_t outer = value;
    // 300 brackets make 299 lists holding one item each and an empty innermost one, so the walk
    // stops one step short of the depth. It also moves value inward, which is why outer keeps the
    // whole structure for dumps.
    for (int i = 0; i < depth - 1; ++i) {
        size_t len;
        ql_obj_t *items;
        ql_obj_list_get(value, &len, &items);
        ASSERT_EQ(len, 1u);
        value = items[0];
    }
    EXPECT_EQ(dumps(outer), "RuntimeError: maximum recursion depth exceeded");
}

TEST_F(JsonTest, LoadStopsAfterTheValue) {
    ql_obj_t f = bytesio("[1, 2]x{");
    // The x after the bracket is consumed as the byte read ahead, so the stream continues at the
    // opening brace.
    EXPECT_EQ(outcome([&] { return ql_call_function_1(fun(QL_QSTR_load), f); }), "[1, 2]");
    // One byte is read ahead of the value.
    EXPECT_EQ(outcome([&] { return call(f, "read", {}); }), "b'{'");
    ql_obj_t g = bytesio("\"ab\" 3");
    // Here the byte read ahead is the space after the string, so a second load on the same stream
    // still finds the 3 intact.
    EXPECT_EQ(outcome([&] { return ql_call_function_1(fun(QL_QSTR_load), g); }), "'ab'");
    EXPECT_EQ(outcome([&] { return ql_call_function_1(fun(QL_QSTR_load), g); }), "3");
    EXPECT_EQ(outcome([&] { return ql_call_function_1(fun(QL_QSTR_load), bytesio("[1")); }), kSyntax);
}

// A reader with only a readinto method, fed from `feed`; each call's
// buffer size is logged.  With feed_would_block it answers None, as a
// non-blocking reader with nothing to give yet does.
std::string feed;
size_t feed_pos;
bool feed_would_block;
std::string chunk_sizes;

// Entry 0 of args is the reader object itself and entry 1 the buffer to fill.
ql_obj_t feed_readinto(size_t, const ql_obj_t *args) {
    ql_buffer_info_t buf;
    ql_get_buffer_raise(args[1], &buf, QL_BUFFER_WRITE);
    chunk_sizes += std::to_string(buf.len) + " ";
    if (feed_would_block) {
        return QL_CONST_NONE;
    }
    // At most what is left of the feed is copied, so once it is used up the answer is 0, which
    // tells the caller that the input has ended.
    size_t n = std::min(buf.len, feed.size() - feed_pos);
    memcpy(buf.buf, feed.data() + feed_pos, n);
    feed_pos += n;
    return small(n);
}

TEST_F(JsonTest, LoadThroughReadinto) {
    using classes_test::call;
    using classes_test::make_class;
    using classes_test::method;
    ql_obj_t reader_class = make_class(QL_QSTR_Reader, {}, {{QL_QSTR_readinto, method(feed_readinto)}});
    ql_obj_t load = fun(QL_QSTR_load);
    feed = "{\"k\": \"" + std::string(100, 'v') + "\"} tail";
    feed_pos = 0;
    feed_would_block = false;
    chunk_sizes.clear();
    EXPECT_EQ(outcome([&] { return ql_call_function_1(load, call(reader_class, {})); }),
              "{'k': '" + std::string(100, 'v') + "'}");
    // The feed is 7 + 100 + 7 = 114 bytes: the first call fills all 64, the second delivers the
    // remaining 50. The value closes within those, so no third call is made.
    EXPECT_EQ(chunk_sizes, "64 64 ");
    // The list is left open, so the end of the feed must surface as a syntax error rather than as
    // a shortened list.
    feed = "[1, 2";
    feed_pos = 0;
    EXPECT_EQ(outcome([&] { return ql_call_function_1(load, call(reader_class, {})); }), kSyntax);
    // None must be told apart from a count of 0: it gives an OSError with the would-block number
    // and not a syntax error.
    feed_would_block = true;
    EXPECT_EQ(outcome([&] { return ql_call_function_1(load, call(reader_class, {})); }), "OSError: 11");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(outcome([&] { return ql_call_function_1(load, small(1)); }).rfind("AttributeError", 0), 0u);
}

TEST_F(JsonTest, Dumps) {
    using runtime_test::list;
    using runtime_test::tuple;
    ql_obj_t d = ql_obj_new_dict(0);
    ql_obj_dict_store(d, s("a"), list({small(1), tuple({QL_CONST_TRUE, QL_CONST_NONE})}));
    ql_obj_dict_store(d, s("b"), s("x\"\n\xc3\xa9"));
    // The JSON text is seen through its repr, so each backslash that dumps wrote appears twice,
    // while the two bytes of the accented letter are written unescaped.
    EXPECT_EQ(dumps(d), "'{\"a\": [1, [true, null]], \"b\": \"x\\\\\"\\\\n\xc3\xa9\"}'");
    EXPECT_EQ(dumps(d, tuple({s(","), s(":")})), "'{\"a\":[1,[true,null]],\"b\":\"x\\\\\"\\\\n\xc3\xa9\"}'");
    EXPECT_EQ(dumps(list({small(1), small(2)}), list({s(" ; "), s("=")})), "'[1 ; 2]'");
    // An integer needs no separators, yet a wrong pair is refused all the same, so the check does
    // not depend on the value being written.
    EXPECT_EQ(dumps(small(5), tuple({s(",")})), "ValueError: requested length 2 but object has length 1");
    EXPECT_EQ(dumps(small(5), tuple({b(","), s(":")})), "TypeError: separators must be of type str, not bytes");
    EXPECT_EQ(dumps(small(-7)), "'-7'");
    EXPECT_EQ(dumps(QL_CONST_FALSE), "'false'");
}

TEST_F(JsonTest, DumpWritesToTheStream) {
    using runtime_test::list;
    ql_obj_t f = bytesio("");
    // The two positional arguments, object and stream, come first, and the keyword's name and
    // value follow them.
    ql_obj_t args[4] = {list({small(1), s("a")}), f, ql_obj_new_qstr(QL_QSTR_separators), list({s("|"), s("=")})};
    EXPECT_EQ(outcome([&] { return ql_call_function_n_kw(fun(QL_QSTR_dump), 2, 1, args); }), "None");
    EXPECT_EQ(outcome([&] { return call(f, "getvalue", {}); }), "b'[1|\"a\"]'");
    ql_obj_t not_a_stream[2] = {small(1), small(2)};
    EXPECT_EQ(outcome([&] { return ql_call_function_n_kw(fun(QL_QSTR_dump), 2, 0, not_a_stream); }),
              "OSError: stream operation not supported");
}

TEST_F(JsonTest, RoundTrips) {
    static const char *const texts[] = {
        "[1, -2, 3.5, true, false, null, \"s\", [], {}]",
        "{\"k\": [{\"n\": [\"\\u00e9\"]}]}",
        "123456789012345678901234567890",
    };
    for (const char *text : texts) {
        ql_obj_t value = ql_call_function_1(fun(QL_QSTR_loads), s(text));
        ql_obj_t again = QL_OBJ_VOID;
        ql_obj_t exc = obj_test::raised([&] {
            ql_obj_t dumped = ql_call_function_1(fun(QL_QSTR_dumps), value);
            again = ql_call_function_1(fun(QL_QSTR_loads), dumped);
        });
        ASSERT_EQ(exc, QL_OBJ_VOID) << obj_test::exc_text(exc);
        // The second load builds new objects, so the values are compared by repr, which covers
        // nesting, types and the order of keys.
        EXPECT_EQ(repr(again), repr(value)) << text;
    }
}

} // namespace
