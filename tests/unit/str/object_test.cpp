// Records and interning: which representation a new text gets, hashes,
// shared data between str and bytes, iteration, repetition limits, UTF-8.
#include <cstring>

#include "py/objstr.h"
#include "py/unicode.h"
#include "str_fixture.h"

using namespace str_test;
using runtime_test::small;

TEST_F(StrTest, InternedTextsComeBackAsQstrs) {
    qstr q = qstr_from_str("interned text");
    // Comparing the object values themselves shows that the same qstr came back, not merely equal
    // text.
    EXPECT_EQ(s("interned text"), ql_obj_new_qstr(q));
    EXPECT_EQ(s(""), ql_obj_new_qstr(QL_QSTR_));
    // This text must not be interned anywhere else in the program, or a qstr would come back and
    // the checks below would fail.
    ql_obj_t fresh = s("never interned before");
    EXPECT_FALSE(ql_obj_is_qstr(fresh));
    EXPECT_TRUE(ql_obj_is_exact_type(fresh, &ql_type_str));
    // bytes are never interned; the empty one is the constant.
    EXPECT_FALSE(ql_obj_is_qstr(b("interned text")));
    EXPECT_EQ(b(""), QL_CONST_EMPTY_BYTES);
    EXPECT_EQ(ql_obj_new_bytes_of_zeros(0), QL_CONST_EMPTY_BYTES);
}

TEST_F(StrTest, HeapAndInternedFormsHashAndCompareAlike) {
    // heap_s gives the heap form even for text that has a qstr, so both forms of one text can be
    // compared. Equal hashes matter because a dict may be filled with one form and searched with
    // the other.
    for (const char *text : {"", "a", "abc", "h\303\251llo", "a longer text with spaces"}) {
        ql_obj_t heap = heap_s(text);
        ql_obj_t interned = ql_obj_new_qstr(qstr_from_str(text));
        EXPECT_EQ(ql_unary_op(QL_UNARY_OP_HASH, heap), ql_unary_op(QL_UNARY_OP_HASH, interned)) << text;
        EXPECT_TRUE(ql_obj_str_equal(heap, interned)) << text;
        EXPECT_TRUE(ql_obj_equal(heap, interned)) << text;
        EXPECT_EQ(ql_obj_str_get_qstr(heap), ql_obj_qstr_value(interned)) << text;
    }
    EXPECT_FALSE(ql_obj_str_equal(heap_s("abc"), heap_s("abd")));
    EXPECT_FALSE(ql_obj_equal(s("abc"), b("abc")));
}

TEST_F(StrTest, ConversionsShareTheData) {
    ql_obj_t text = s("shared between the two forms");
    // The text must not be interned, since the casts below read it as a heap record.
    ql_obj_t raw = call(text, "encode", {});
    const ql_obj_str_t *t = (const ql_obj_str_t *)QL_OBJ_TO_PTR(text);
    const ql_obj_str_t *r = (const ql_obj_str_t *)QL_OBJ_TO_PTR(raw);
    // Equal pointers show that encode made a new record over the same bytes instead of copying
    // them.
    EXPECT_EQ(r->data, t->data);
    EXPECT_EQ(r->hash, t->hash);
    ql_obj_t back = call(raw, "decode", {});
    EXPECT_EQ(((const ql_obj_str_t *)QL_OBJ_TO_PTR(back))->data, t->data);
    // Decoding text that is interned gives the qstr.
    qstr q = qstr_from_str("known");
    EXPECT_EQ(call(b("known"), "decode", {}), ql_obj_new_qstr(q));
}

TEST_F(StrTest, IterationYieldsInternedCharacters) {
    // Six bytes holding three characters, of one, two and three bytes.
    ql_obj_t it = ql_getiter(s("h\303\251\342\202\254"), nullptr);
    std::vector<std::string> chars;
    for (ql_obj_t c; (c = ql_iternext(it)) != QL_OBJ_EXHAUSTED;) {
        EXPECT_TRUE(ql_obj_is_qstr(c));
        chars.push_back(text(c));
    }
    EXPECT_EQ(chars, (std::vector<std::string>{"h", "\303\251", "\342\202\254"}));
    ql_obj_t bit = ql_getiter(b("\001\377"), nullptr);
    EXPECT_EQ(ql_iternext(bit), small(1));
    EXPECT_EQ(ql_iternext(bit), small(255));
    EXPECT_EQ(ql_iternext(bit), QL_OBJ_EXHAUSTED);
    // Indexing gives an interned character too, and -1 selects the whole two-byte character, not
    // its last byte.
    EXPECT_TRUE(ql_obj_is_qstr(ql_obj_subscr(s("xy\303\251"), small(-1), QL_OBJ_SIGNAL)));
}

TEST_F(StrTest, LengthCountsCodePointsForStrAndBytesForBytes) {
    EXPECT_EQ(ql_obj_len(s("h\303\251llo")), small(5));
    EXPECT_EQ(ql_obj_len(call(s("h\303\251llo"), "encode", {})), small(6));
    // A four-byte sequence is a single code point.
    EXPECT_EQ(ql_obj_len(s("\360\235\204\236")), small(1));
}

TEST_F(StrTest, EmptyOperandsReturnTheOtherObject) {
    ql_obj_t text = heap_s("not empty");
    // These checks compare identity: when nothing changes, the operand itself must come back and
    // no copy is made.
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_ADD, s(""), text), text);
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_ADD, text, s("")), text);
    EXPECT_EQ(call(text, "strip", {}), text);
    EXPECT_EQ(call(text, "replace", {s("zz"), s("y")}), text);
    // The count of 0 forbids any replacement, although "n" does occur in the text.
    EXPECT_EQ(call(text, "replace", {s("n"), s("y"), small(0)}), text);
    ql_obj_t raw = b("bytes");
    EXPECT_EQ(ql_binary_op(QL_BINARY_OP_ADD, raw, b("")), raw);
}

TEST_F(StrTest, HugeRepetitionFailsCleanly) {
    // Counts whose product overflows the size or exceeds the heap raise
    // MemoryError instead of allocating a wrapped-around size.
    for (ql_int_t n : {QL_SMALL_INT_MAX, (ql_int_t)0x20000000, (ql_int_t)0x10000001}) {
        for (ql_obj_t text : {s("abcdefgh"), b("abcdefgh")}) {
            // The text is 8 bytes long, so 0x20000000 repeats make 2^32 bytes, which wraps to 0 in
            // a 32-bit size. 0x10000001 repeats make 0x80000008, which still fits in 32 bits and
            // must be refused for its size alone.
            std::string got = outcome([&] { return ql_binary_op(QL_BINARY_OP_MULTIPLY, text, small(n)); });
            EXPECT_EQ(got.rfind("MemoryError", 0), 0u) << got;
        }
    }
    std::string got = outcome([] { return call(s("ab"), "replace", {s("a"), ql_binary_op(QL_BINARY_OP_MULTIPLY, s("x"), small(1000))}); });
    // The replaced text is 1000 x's and the remaining b, and outcome() adds two quotes around it.
    EXPECT_EQ(got.size(), 1000u + 3u);
}

TEST_F(StrTest, ConstructorsFollowTheirArguments) {
    auto make = [](const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
        return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, args.begin());
    };
    EXPECT_EQ(repr(make(&ql_type_str, {})), "''");
    EXPECT_EQ(repr(make(&ql_type_str, {small(42)})), "'42'");
    // Without an encoding, str() of bytes gives their repr. That text contains single quotes, so
    // the outer repr switches to double quotes.
    EXPECT_EQ(repr(make(&ql_type_str, {b("ab")})), "\"b'ab'\"");
    EXPECT_EQ(repr(make(&ql_type_str, {b("h\303\251"), s("utf-8")})), "'h\303\251'");
    EXPECT_EQ(repr(make(&ql_type_bytes, {})), "b''");
    EXPECT_EQ(repr(make(&ql_type_bytes, {small(3)})), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(repr(make(&ql_type_bytes, {s("h\303\251"), s("utf-8")})), "b'h\\xc3\\xa9'");
    EXPECT_EQ(repr(make(&ql_type_bytes, {runtime_test::list({small(0), small(65), small(255)})})),
              "b'\\x00A\\xff'");
    // The iterator stops before 100, so the values are 97, 98 and 99.
    EXPECT_EQ(repr(make(&ql_type_bytes, {runtime_test::counting_iter(97, 100)})), "b'abc'");
    EXPECT_EQ(outcome([&] { return make(&ql_type_bytes, {small(-1)}); }).rfind("ValueError", 0), 0u);
}

TEST_F(StrTest, JsonQuotingEscapesControlCharacters) {
    // sizeof counts the terminating zero, hence the - 1 below. Only quotes, backslashes and
    // control characters are escaped, so the two-byte character passes through as UTF-8.
    const char text[] = "a\"b\\c\nd\re\tf\001g\303\251";
    EXPECT_EQ(obj_test::print_to_string(s(text, sizeof(text) - 1), PRINT_JSON),
              "\"a\\\"b\\\\c\\nd\\re\\tf\\u0001g\303\251\"");
}

TEST(Utf8, CheckAcceptsWellFormedSequencesOnly) {
    // The rejected rows cover a lead byte with nothing after it, a continuation byte with no lead,
    // a three-byte sequence cut short, a five-byte form, the byte 0xFF, and a lead byte followed
    // by ASCII.
    struct {
        const char *bytes;
        bool valid;
    } cases[] = {
        {"", true},          {"abc", true},          {"\303\251", true},   {"\342\202\254", true},
        {"\360\235\204\236", true}, {"\303", false},  {"\200", false},      {"a\277b", false},
        {"\342\202", false}, {"\370\210\200\200\200", false}, {"\377", false}, {"\303a", false},
    };
    for (const auto &c : cases) {
        // strlen is enough for the length because no row contains a zero byte.
        EXPECT_EQ(utf8_check((const byte *)c.bytes, strlen(c.bytes)), c.valid) << c.bytes;
    }
    const byte *euro = (const byte *)"\342\202\254x";
    EXPECT_EQ(utf8_get_char(euro), 0x20ACu);
    EXPECT_EQ(utf8_next_char(euro), euro + 3);
    // Four bytes hold two characters, the three-byte one and the x.
    EXPECT_EQ(utf8_charlen(euro, 4), 2u);
    EXPECT_EQ(utf8_ptr_to_index(euro, euro + 3), 1u);
}

TEST_F(StrTest, VstrTextBecomesTheRecordOrTheQstr) {
    qstr q = qstr_from_str("from a vstr");
    vstr_t known;
    vstr_init(&known, 32);
    vstr_add_str(&known, "from a vstr");
    // The text already has a qstr, so that is returned and no record is made.
    EXPECT_EQ(ql_obj_new_str_from_vstr(&known), ql_obj_new_qstr(q));

    vstr_t fresh;
    vstr_init(&fresh, 64);
    vstr_add_str(&fresh, "text nobody interned");
    ql_obj_t o = ql_obj_new_str_from_vstr(&fresh);
    const ql_obj_str_t *rec = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
    EXPECT_EQ(text(o), "text nobody interned");
    // The data is zero-terminated just past len, so it can also be read as a C string.
    EXPECT_EQ(rec->data[rec->len], 0);
    EXPECT_EQ(fresh.buf, nullptr); // the record took the buffer over

    char fixed[16];
    vstr_t on_stack;
    vstr_init_fixed_buf(&on_stack, sizeof(fixed), fixed);
    vstr_add_str(&on_stack, "stack text");
    ql_obj_t copied = ql_obj_new_bytes_from_vstr(&on_stack);
    // A fixed buffer belongs to the caller's stack frame, so its text must be copied instead of
    // taken over.
    EXPECT_NE(((const ql_obj_str_t *)QL_OBJ_TO_PTR(copied))->data, (const byte *)fixed);
    EXPECT_EQ(repr(copied), "b'stack text'");

    vstr_t bad;
    vstr_init(&bad, 4);
    // \303 announces a two-byte character, but "(" is not a continuation byte, so the conversion
    // must raise.
    vstr_add_strn(&bad, "\303(", 2);
    EXPECT_EQ(outcome([&] { return ql_obj_new_str_from_vstr(&bad); }), "UnicodeError: ");
}
