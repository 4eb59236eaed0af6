// bytearray, array.array and memoryview: construction, growth, slicing and
// slice assignment, comparisons, views and casts, and the buffer protocol.
#include <cstring>

#include "bytearray_fixture.h"
#include "py/gc.h"
#include "py/mem.h"
#include "py/objint.h"
#include "py/runtime.h"

using namespace bytearray_test;

namespace {

// Loading, storing and deleting share one entry point, told apart by the value argument:
// QL_OBJ_SIGNAL loads, QL_OBJ_VOID deletes, and any other value is stored.
ql_obj_t subscr_load(ql_obj_t o, ql_obj_t index) {
    return ql_obj_subscr(o, index, QL_OBJ_SIGNAL);
}

// Returns the container instead of the stored value, so that a table row can change an object and
// show the result in a single expression.
ql_obj_t subscr_store(ql_obj_t o, ql_obj_t index, ql_obj_t value) {
    ql_obj_subscr(o, index, value);
    return o;
}

// Builds the slice start:stop, not a Python range object; the None step means 1.
ql_obj_t range(int start, int stop) {
    return slice(small(start), small(stop), QL_CONST_NONE);
}

ql_obj_t list_of(std::initializer_list<int> values) {
    ql_obj_t list = ql_obj_new_list(0, nullptr);
    for (int v : values) {
        ql_obj_list_append(list, small(v));
    }
    return list;
}

// A row holds a function rather than a finished object. The tables are built before any test has
// run, and the objects must be made while a test runs, on that test's heap.
struct outcome_case_t {
    const char *title;
    ql_obj_t (*run)();
    const char *expected;
};

// The title is added to a failure message, since the rows share a single check. A row's expected
// text is either the repr of the result or "Type: message" of what was raised.
void run_table(const outcome_case_t *cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(outcome(cases[i].run), cases[i].expected) << cases[i].title;
    }
}

// Some rows depend on little-endian storage: 258 is 0x0102, stored as 02 01, so a bytearray made
// from an 'H' array copies its bytes and doesn't convert elements. Likewise the bytes 01 80 read
// as 'h' are 0x8001, which is -32767. Element values outside the item's range raise instead of
// wrapping.
const outcome_case_t construction_cases[] = {
    {"bytearray(3)", [] { return make(&ql_type_bytearray, {small(3)}); }, "bytearray(b'\\x00\\x00\\x00')"},
    {"bytearray()", [] { return make(&ql_type_bytearray, {}); }, "bytearray(b'')"},
    {"bytearray(3, 1)", [] { return make(&ql_type_bytearray, {small(3), small(1)}); },
     "TypeError: wrong number of arguments"},
    {"bytearray(-1)", [] { return make(&ql_type_bytearray, {small(-1)}); }, "ValueError: negative count"},
    {"bytearray('abc')", [] { return make(&ql_type_bytearray, {s("abc")}); },
     "TypeError: string argument without an encoding"},
    {"bytearray('abc', 'utf-8')", [] { return make(&ql_type_bytearray, {s("abc"), s("utf-8")}); },
     "bytearray(b'abc')"},
    {"bytearray([1, 2, 255])", [] { return make(&ql_type_bytearray, {list_of({1, 2, 255})}); },
     "bytearray(b'\\x01\\x02\\xff')"},
    {"bytearray([256])", [] { return make(&ql_type_bytearray, {list_of({256})}); },
     "OverflowError: value must fit in 1 byte(s)"},
    {"bytearray(array('H', [258]))", [] { return make(&ql_type_bytearray, {array("H", list_of({258}))}); },
     "bytearray(b'\\x02\\x01')"},
    {"bytearray(iterator)", [] { return make(&ql_type_bytearray, {runtime_test::counting_iter(1, 4)}); },
     "bytearray(b'\\x01\\x02\\x03')"},
    {"array('H', [1, 2])", [] { return array("H", list_of({1, 2})); }, "array('H', [1, 2])"},
    {"array('b')", [] { return make(&ql_type_array, {s("b")}); }, "array('b')"},
    {"array('h', b'\\x01\\x80')", [] { return array("h", b("\x01\x80")); }, "array('h', [-32767])"},
    {"array('H', b'\\x01')", [] { return array("H", b("\x01")); },
     "ValueError: bytes length not a multiple of item size"},
    {"array('x')", [] { return make(&ql_type_array, {s("x")}); }, "ValueError: bad typecode"},
    {"array('e', [])", [] { return array("e", list_of({})); }, "ValueError: bad typecode"},
    {"array('z')", [] { return make(&ql_type_array, {s("z")}); }, "ValueError: bad typecode"},
    {"array('BB')", [] { return make(&ql_type_array, {s("BB")}); }, "ValueError: bad typecode"},
    {"array('B', [-1])", [] { return array("B", list_of({-1})); }, "OverflowError: value must fit in 1 byte(s)"},
    {"memoryview()", [] { return make(&ql_type_memoryview, {}); },
     "TypeError: function takes 1 positional arguments but 0 were given"},
    {"memoryview(1)", [] { return view(small(1)); }, "TypeError: object with buffer protocol required"},
};

// A bytearray or array may change its length in a slice assignment, and the sources must be arrays
// or byte strings, not lists. A memoryview can't resize what it looks at, so there the lengths
// have to match. A stop past the end is clipped, as in ba[1:9].
const outcome_case_t slice_cases[] = {
    {"ba[1:2] = b'xyz'", [] { return subscr_store(bytearray("abc"), range(1, 2), b("xyz")); },
     "bytearray(b'axyzc')"},
    {"ba[0:3] = b''", [] { return subscr_store(bytearray("abc"), range(0, 3), b("")); }, "bytearray(b'')"},
    {"ba[1:3] = b'Z'", [] { return subscr_store(bytearray("abcd"), range(1, 3), b("Z")); }, "bytearray(b'aZd')"},
    {"ba[4:4] = b'!'", [] { return subscr_store(bytearray("abcd"), range(4, 4), b("!")); },
     "bytearray(b'abcd!')"},
    {"ba[1:1] = ba", [] {
         // The source is the object being changed, and inserting moves its contents. The old
         // contents "abc" have to be used, which gives a + abc + bc.
         ql_obj_t ba = bytearray("abc");
         return subscr_store(ba, range(1, 1), ba);
     },
     "bytearray(b'aabcbc')"},
    {"ba[0:2] = memoryview(ba)[1:3]", [] {
         // Source and target overlap in the same memory: bytes 1 and 2, "bc", are written over
         // bytes 0 and 1, and the last byte stays, giving "bcc".
         ql_obj_t ba = bytearray("abc");
         return subscr_store(ba, range(0, 2), subscr_load(view(ba), range(1, 3)));
     },
     "bytearray(b'bcc')"},
    {"ba[::2]", [] { return subscr_load(bytearray("abc"), slice(QL_CONST_NONE, QL_CONST_NONE, small(2))); },
     "NotImplementedError: only slices with step=1 (aka None) are supported"},
    {"ba[1:] copies", [] { return subscr_load(bytearray("abc"), range(1, 9)); }, "bytearray(b'bc')"},
    {"ba[0:1] = [1]", [] { return subscr_store(bytearray("abc"), range(0, 1), list_of({1})); },
     "NotImplementedError: array/bytes required on right side"},
    {"a('H')[0:1] = b'xy'", [] { return subscr_store(array("H", list_of({1})), range(0, 1), b("xy")); },
     "ValueError: lhs and rhs should be compatible"},
    {"a('H')[0:1] = bytearray", [] { return subscr_store(array("H", list_of({1})), range(0, 1), bytearray("xy")); },
     "ValueError: lhs and rhs should be compatible"},
    {"a('H')[0:1] = a('h')", [] {
         // Types of equal item size are compatible, and their bytes are copied without conversion,
         // so -1 in 'h' is read back as 65535 in 'H'. One element is replaced by two, so the array
         // grows.
         return subscr_store(array("H", list_of({1, 2})), range(0, 1), array("h", list_of({-1, 7})));
     },
     "array('H', [65535, 7, 2])"},
    {"mv[0:2] = b'xyz'", [] { return subscr_store(view(bytearray("abc")), range(0, 2), b("xyz")); },
     "ValueError: lhs and rhs should be compatible"},
    {"memoryview(b'abc')[0:1] = b'x'", [] { return subscr_store(view(b("abc")), range(0, 1), b("x")); },
     "ValueError: lhs and rhs should be compatible"},
    {"memoryview(b'abc')[0] = 1", [] { return subscr_store(view(b("abc")), small(0), small(1)); },
     "TypeError: 'memoryview' object doesn't support item assignment"},
    {"del ba[0]", [] { return subscr_store(bytearray("abc"), small(0), QL_OBJ_VOID); },
     "TypeError: 'bytearray' object doesn't support item deletion"},
    {"ba[3]", [] { return subscr_load(bytearray("abc"), small(3)); }, "IndexError: index out of range"},
    {"ba[-1]", [] { return subscr_load(bytearray("abc"), small(-1)); }, "99"},
    {"ba[0] = 300 keeps ba", [] {
         ql_obj_t ba = bytearray("abc");
         // raised gives QL_OBJ_VOID when nothing was raised; the row then yields None and fails.
         // Otherwise it shows ba, which must not have been altered by the rejected value.
         ql_obj_t exc = obj_test::raised([&] { subscr_store(ba, small(0), small(300)); });
         return exc != QL_OBJ_VOID ? ba : QL_CONST_NONE;
     },
     "bytearray(b'abc')"},
};

// The trailing underscore keeps the parameter from hiding the helper b(), which builds bytes
// objects.
ql_obj_t compare(ql_binary_op_t op, ql_obj_t a, ql_obj_t b_) {
    return ql_binary_op(op, a, b_);
}

// 256 is stored as 00 01 and 1 as 01 00, so a bytewise comparison would order them the wrong way;
// the first rows pin comparison by value. Ordering is not implemented for 'h', though equality is,
// and for 'f' neither is. In the row that adds three bytes to an 'H' array, only the whole element
// 01 00 is appended and the odd byte is dropped.
const outcome_case_t operator_cases[] = {
    {"array('H', [256]) < array('H', [1])",
     [] { return compare(QL_BINARY_OP_LESS, array("H", list_of({256})), array("H", list_of({1}))); }, "False"},
    {"array('H', [256]) > array('H', [1])",
     [] { return compare(QL_BINARY_OP_MORE, array("H", list_of({256})), array("H", list_of({1}))); }, "True"},
    {"array('I', [1, 2]) <= array('I', [1, 2, 0])",
     [] { return compare(QL_BINARY_OP_LESS_EQUAL, array("I", list_of({1, 2})), array("I", list_of({1, 2, 0}))); },
     "True"},
    {"array('I', [1, 2]) >= array('I', [1, 2])",
     [] { return compare(QL_BINARY_OP_MORE_EQUAL, array("I", list_of({1, 2})), array("I", list_of({1, 2}))); },
     "True"},
    {"bytearray(b'ab') == b'ab'", [] { return compare(QL_BINARY_OP_EQUAL, bytearray("ab"), b("ab")); }, "True"},
    {"b'ab' == bytearray(b'ab')", [] { return compare(QL_BINARY_OP_EQUAL, b("ab"), bytearray("ab")); }, "True"},
    {"memoryview(b'ab') == b'ab'", [] { return compare(QL_BINARY_OP_EQUAL, view(b("ab")), b("ab")); }, "True"},
    {"bytearray(b'ab') != b'ac'", [] { return compare(QL_BINARY_OP_NOT_EQUAL, bytearray("ab"), b("ac")); }, "True"},
    {"bytearray(b'\\xff') > b'a'", [] { return compare(QL_BINARY_OP_MORE, bytearray("\xff"), b("a")); }, "True"},
    {"bytearray(b'ab') < 1", [] { return compare(QL_BINARY_OP_LESS, bytearray("ab"), small(1)); }, "False"},
    {"array('h') < array('h')",
     [] { return compare(QL_BINARY_OP_LESS, array("h", list_of({1})), array("h", list_of({2}))); },
     "NotImplementedError: "},
    {"array('h') == array('h')",
     [] { return compare(QL_BINARY_OP_EQUAL, array("h", list_of({1})), array("h", list_of({1}))); }, "True"},
    {"array('f') == array('f')",
     [] { return compare(QL_BINARY_OP_EQUAL, array("f", list_of({1})), array("f", list_of({1}))); },
     "NotImplementedError: "},
    {"array('H') == array('h')",
     [] { return compare(QL_BINARY_OP_EQUAL, array("H", list_of({1})), array("h", list_of({1}))); }, "True"},
    {"1 in bytearray", [] { return compare(QL_BINARY_OP_IN, small(1), bytearray("abc")); }, "NotImplementedError: "},
    {"b'bc' in bytearray", [] { return compare(QL_BINARY_OP_IN, b("bc"), bytearray("abc")); }, "True"},
    {"b'cb' in bytearray", [] { return compare(QL_BINARY_OP_IN, b("cb"), bytearray("abc")); }, "False"},
    {"b'a' in array('B')", [] { return compare(QL_BINARY_OP_IN, b("a"), array("B", list_of({97}))); }, "False"},
    {"bytearray + b''", [] { return compare(QL_BINARY_OP_ADD, bytearray("ab"), b("cd")); }, "bytearray(b'abcd')"},
    {"array('H') + b'\\x01\\x00\\x02'",
     [] { return compare(QL_BINARY_OP_ADD, array("H", list_of({7})), b("\x01\x00\x02", 3)); }, "array('H', [7, 1])"},
    {"bytearray += array", [] {
         // 0x6362 is stored as the bytes 62 63, "bc". The array's raw bytes are appended, so one
         // 'H' element adds two bytes.
         ql_obj_t ba = bytearray("a");
         return compare(QL_BINARY_OP_INPLACE_ADD, ba, array("H", list_of({0x6362})));
     },
     "bytearray(b'abc')"},
    {"array * 3", [] { return compare(QL_BINARY_OP_MULTIPLY, array("h", list_of({1, -2})), small(3)); },
     "array('h', [1, -2, 1, -2, 1, -2])"},
    {"bytearray *= 0", [] { return compare(QL_BINARY_OP_INPLACE_MULTIPLY, bytearray("ab"), small(0)); },
     "bytearray(b'')"},
    {"bytearray *= 3", [] { return compare(QL_BINARY_OP_INPLACE_MULTIPLY, bytearray("ab"), small(3)); },
     "bytearray(b'ababab')"},
    {"memoryview + b''", [] { return compare(QL_BINARY_OP_ADD, view(b("ab")), b("c")); },
     "TypeError: unsupported types for __add__: 'memoryview', 'bytes'"},
};

} // namespace

TEST_F(ArrayTest, Construction) {
    run_table(construction_cases, std::size(construction_cases));
}

TEST_F(ArrayTest, SlicingAndSliceAssignment) {
    run_table(slice_cases, std::size(slice_cases));
}

TEST_F(ArrayTest, Operators) {
    run_table(operator_cases, std::size(operator_cases));
}

TEST_F(ArrayTest, AppendGrowsByEightElements) {
    ql_obj_t ba = make(&ql_type_bytearray, {});
    size_t growths = 0;
    for (int i = 0; i < 9; i++) {
        // Checked before the append, because an append that finds no free slot is the one that
        // must grow the storage. That happens at i = 0 and at i = 8.
        if (record(ba)->free == 0) {
            growths++;
        }
        call(ba, "append", {small('a' + i)});
    }
    EXPECT_EQ(growths, 2u);
    // Two growths of eight give room for 16 elements, of which 9 are used.
    EXPECT_EQ(record(ba)->free, 7u);
    EXPECT_EQ(repr(ba), "bytearray(b'abcdefghi')");
    // Extending by itself reads the source after the storage has moved.
    call(ba, "extend", {ba});
    // The source is the array itself, so its length has to be taken as the original nine bytes and
    // not as the length while it grows.
    EXPECT_EQ(repr(ba), "bytearray(b'abcdefghiabcdefghi')");
    // The value -2^40 doesn't fit in 32 bits, so this checks that 'q' elements keep their full
    // width through append and repr.
    ql_obj_t a = array("q", list_of({}));
    call(a, "append", {ql_obj_new_int_from_ll(-(1LL << 40))});
    call(a, "extend", {list_of({1, 2})});
    EXPECT_EQ(repr(a), "array('q', [-1099511627776, 1, 2])");
    EXPECT_EQ(outcome([&] { return call(a, "append", {s("x")}); }), "TypeError: can't convert str to int");
    // The rejected append must leave neither a changed length nor a stray element behind.
    EXPECT_EQ(repr(a), "array('q', [-1099511627776, 1, 2])");
}

TEST_F(ArrayTest, ViewsShareMemory) {
    ql_obj_t ba = bytearray("abcdef");
    // The window covers bytes 2 and 3, "cd". Index 0 of the view is therefore byte 2 of ba, and
    // the store below turns "abcdef" into "abXdef".
    ql_obj_t part = subscr_load(view(ba), range(2, 4));
    subscr_store(part, small(0), small('X'));
    EXPECT_EQ(repr(ba), "bytearray(b'abXdef')");
    EXPECT_EQ(contents(part), "Xd");
    EXPECT_EQ(repr(subscr_load(part, small(1))), "100");
    // A view of a view keeps the window.
    EXPECT_EQ(contents(view(part)), "Xd");
    // Slicing a view of a view adds up the offsets: 0 to 2 here is again bytes 2 and 3 of ba. The
    // lengths match, as a view requires.
    subscr_store(view(part), range(0, 2), b("12"));
    EXPECT_EQ(repr(ba), "bytearray(b'ab12ef')");
    // Iteration starts at the window.
    ql_obj_t it = ql_getiter(part, nullptr);
    EXPECT_EQ(repr(ql_iternext(it)), "49");
    EXPECT_EQ(repr(ql_iternext(it)), "50");
    // The end of iteration is reported by a sentinel value, not by an exception.
    EXPECT_EQ(ql_iternext(it), QL_OBJ_EXHAUSTED);
    EXPECT_EQ(repr(ql_unary_op(QL_UNARY_OP_LEN, part)), "2");
    EXPECT_EQ(repr(call(part, "hex", {})), "'3132'");
}

TEST_F(ArrayTest, CastsKeepTheWindow) {
    // The length is passed explicitly because the text contains zero bytes. In little-endian order
    // these are the 'I' elements 1 and 2.
    ql_obj_t ba = bytearray("\x01\0\0\0\x02\0\0\0", 8);
    ql_obj_t words = call(view(ba), "cast", {s("I")});
    EXPECT_EQ(repr(ql_unary_op(QL_UNARY_OP_LEN, words)), "2");
    EXPECT_EQ(repr(subscr_load(words, small(1))), "2");
    // Six bytes don't divide into 4-byte elements, so the cast is refused instead of dropping the
    // last two.
    EXPECT_EQ(outcome([] { return call(view(bytearray("abcdef")), "cast", {s("I")}); }),
              "TypeError: memoryview: length is not a multiple of itemsize");
    // A window starting at byte 4 is element 1 of 'I'.
    ql_obj_t tail = call(subscr_load(view(ba), range(4, 8)), "cast", {s("I")});
    EXPECT_EQ(contents(tail), std::string("\x02\0\0\0", 4));
    // Element 0 of the tail is element 1 of the whole, at byte 4 of ba, so the 9 lands there and
    // the first word keeps its value.
    subscr_store(tail, small(0), small(9));
    EXPECT_EQ(contents(ba), std::string("\x01\0\0\0\x09\0\0\0", 8));
    // A window at byte 2 is no whole number of 'I' elements from the start.
    EXPECT_EQ(outcome([&] { return call(subscr_load(view(ba), range(2, 6)), "cast", {s("I")}); }),
              "TypeError: memoryview: offset is not a multiple of itemsize");
    // The writable bit carries over; a read-only view stays read-only.
    EXPECT_EQ(outcome([] { return subscr_store(call(view(b("abcd")), "cast", {s("H")}), small(0), small(1)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
}

TEST_F(ArrayTest, ViewOffsetsFitTheirField) {
    // Four bytes stand behind views that claim many megabytes, so nothing here may load, store or
    // print an element.
    static byte storage[4];
    // Only the offsets are computed: no element is read.
    ql_obj_t big = ql_obj_new_memoryview('B', 0x2000000, storage);
    // In a view's record the free field holds the window's offset in elements. 0xFFFFFF is the
    // largest that fits; the next check asks for one more and gets an error instead of a wrapped
    // offset.
    EXPECT_EQ(record(subscr_load(big, range(0xFFFFFF, 0x1000000)))->free, 0xFFFFFFu);
    EXPECT_EQ(outcome([&] { return subscr_load(big, range(0x1000000, 0x1000001)); }),
              "OverflowError: memoryview offset too large");
    // Each offset fits by itself, but a nested slice adds them: 0xFFFFFF + 1 = 0x1000000 is too
    // large.
    EXPECT_EQ(outcome([&] { return subscr_load(subscr_load(big, range(0xFFFFFF, 0x1000010)), range(1, 2)); }),
              "OverflowError: memoryview offset too large");
    ql_obj_t words = ql_obj_new_memoryview('I', 0x800000, storage);
    ql_obj_t late = subscr_load(words, range(0x400000, 0x400001));
    // A cast rescales the offset to the new item size. 0x400000 elements of four bytes are
    // 0x1000000 elements of one byte, which is too many, while as 'H' they are 0x800000, which
    // fits.
    EXPECT_EQ(outcome([&] { return call(late, "cast", {s("B")}); }), "OverflowError: memoryview offset too large");
    EXPECT_EQ(record(call(late, "cast", {s("H")}))->free, 0x800000u);
}

TEST_F(ArrayTest, BufferProtocol) {
    // `len` counts bytes, not elements, so three 'h' elements give 6. A view reports the type code
    // of what it looks at until a cast changes it.
    struct buffer_case_t {
        ql_obj_t o;
        int typecode;
        size_t len;
        bool writable;
    };
    ql_obj_t ba = bytearray("abcd");
    const buffer_case_t cases[] = {
        {b("abcd"), 'B', 4, false},
        {ba, QL_BYTEARRAY_TYPECODE, 4, true},
        {array("h", list_of({1, 2, 3})), 'h', 6, true},
        {view(ba), QL_BYTEARRAY_TYPECODE, 4, true},
        {call(view(ba), "cast", {s("H")}), 'H', 4, true},
        {view(b("ab")), 'B', 2, false},
    };
    for (const buffer_case_t &c : cases) {
        ql_buffer_info_t info;
        ASSERT_TRUE(ql_get_buffer(c.o, &info, QL_BUFFER_READ)) << repr(c.o);
        EXPECT_EQ(info.typecode, c.typecode) << repr(c.o);
        EXPECT_EQ(info.len, c.len) << repr(c.o);
        // A write request is refused by the return value, without raising. The call reuses `info`,
        // so the fields from the read request are checked before it.
        EXPECT_EQ(ql_get_buffer(c.o, &info, QL_BUFFER_WRITE), c.writable) << repr(c.o);
    }
}

TEST_F(ArrayTest, ByteStringMethods) {
    ql_obj_t ba = bytearray("a,b");
    // The string methods return a new bytes object, not a bytearray, and leave ba as it was for
    // the following checks.
    EXPECT_EQ(repr(call(ba, "upper", {})), "b'A,B'");
    EXPECT_EQ(repr(call(ba, "decode", {})), "'a,b'");
    EXPECT_EQ(repr(call(ba, "find", {b(",")})), "1");
    EXPECT_EQ(repr(call(ba, "hex", {})), "'612c62'");
    EXPECT_EQ(outcome([&] { return call(ba, "encode", {}); }),
              "AttributeError: 'bytearray' object has no attribute 'encode'");
    // The byte-string methods belong to bytearray: an array lacks hex even with one-byte elements.
    // A memoryview has hex, as ViewsShareMemory shows, but not upper.
    EXPECT_EQ(outcome([] { return call(array("B", list_of({1})), "hex", {}); }),
              "AttributeError: 'array' object has no attribute 'hex'");
    EXPECT_EQ(outcome([] { return call(view(b("a")), "upper", {}); }),
              "AttributeError: 'memoryview' object has no attribute 'upper'");
}

TEST_F(ArrayTest, ByReferenceStorageIsCopiedToGrow) {
    static byte storage[3] = {'x', 'y', 'z'};
    ql_obj_t ba = ql_obj_new_bytearray_by_ref(3, storage);
    subscr_store(ba, small(0), small('X'));
    // No copy was made on construction, so the store is visible in the caller's array.
    EXPECT_EQ(storage[0], 'X');
    call(ba, "append", {small('!')});
    EXPECT_EQ(repr(ba), "bytearray(b'Xyz!')");
    EXPECT_EQ(storage[0], 'X');
    // The static array has no room for a fourth byte, so appending moves the contents to new
    // storage. From then on ba and the caller's array are separate.
    EXPECT_NE(record(ba)->items, (void *)storage);
}

TEST_F(ArrayTest, AViewInsideAHeapBlockKeepsTheBlockAlive) {
    byte *block = m_new(byte, 64);
    // Each byte holds its own index, so the contents of a view tell where in the block it starts:
    // 0x14 is byte 20.
    for (int i = 0; i < 64; i++) {
        block[i] = (byte)i;
    }
    ql_obj_t bytes_view = ql_obj_new_memoryview('B', 4, block + 20);
    // The view records the start of the block and the distance to the data, not the inner pointer,
    // so that the collector finds a reference to the block itself.
    EXPECT_EQ(record(bytes_view)->items, (void *)block);
    EXPECT_EQ(record(bytes_view)->free, 20u);
    EXPECT_EQ(contents(bytes_view), std::string("\x14\x15\x16\x17"));
    // The offsets add up: 20 + 1 starts at byte 21, which is 0x15.
    EXPECT_EQ(contents(subscr_load(view(bytes_view), range(1, 3))), std::string("\x15\x16"));
    ql_obj_t words = ql_obj_new_memoryview('I', 2, block + 16);
    // The offset is counted in elements: 16 bytes are four 'I' elements. The cast below doubles it
    // to eight 'H' elements and keeps the same 8 bytes.
    EXPECT_EQ(record(words)->free, 4u);
    EXPECT_EQ(contents(call(words, "cast", {s("H")})), std::string((const char *)block + 16, 8));
    // Memory that is no whole number of elements from the block's start is
    // viewed as it is.
    EXPECT_EQ(record(ql_obj_new_memoryview('I', 1, block + 18))->items, (void *)(block + 18));

    // Collected with only the view as a root, the block stays; one nothing
    // refers to goes.
    void *unreferenced = m_new(byte, 64);
    // The collector is given this single pointer, so it can reach the block only through the
    // view's record. The C++ locals `block` and `unreferenced` don't count as references.
    void *root = QL_OBJ_TO_PTR(bytes_view);
    // The three calls form one collection: start, then mark from the given root, then free what
    // was not reached. Other objects made in this test may be gone afterwards, so the code below
    // uses only bytes_view and the block it keeps.
    gc_collect_start();
    gc_collect_root(&root, 1);
    gc_collect_end();
    // A nonzero size means the block is still allocated; a freed one reports 0.
    EXPECT_GT(gc_nbytes(block), 0u);
    EXPECT_EQ(gc_nbytes(unreferenced), 0u);
    EXPECT_EQ(contents(bytes_view), std::string("\x14\x15\x16\x17"));
}
