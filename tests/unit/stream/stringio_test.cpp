// io.StringIO and io.BytesIO, against what CPython does where the two agree.
#include <gtest/gtest.h>

#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/stream.h"
#include "tests/unit/str/str_fixture.h"

using namespace str_test;
using runtime_test::small;

namespace {

class StringIOTest : public RuntimeTest {
protected:
    // Calls the type's constructor slot directly with positional arguments only. The array has two
    // places, so callers may pass at most two arguments.
    ql_obj_t make(const ql_obj_type_t *type, std::initializer_list<ql_obj_t> args) {
        ql_obj_t argv[2] = {};
        std::copy(args.begin(), args.end(), argv);
        return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), 0, argv);
    }
    ql_obj_t bytesio(std::initializer_list<ql_obj_t> args = {}) { return make(&ql_type_bytesio, args); }
    ql_obj_t stringio(std::initializer_list<ql_obj_t> args = {}) { return make(&ql_type_stringio, args); }
    template <typename F>
    std::string run(F body) { return outcome(body); }
};

// Reads and writes share one position. After writing 11 bytes it stands at the end, so a read
// gives nothing until a seek moves it back. Seeking to -2 from the end lands on 11 - 2 = 9.
TEST_F(StringIOTest, WriteReadSeekTellGetvalue) {
    ql_obj_t f = bytesio();
    EXPECT_EQ(run([&] { return call(f, "write", {b("hello world")}); }), "11");
    EXPECT_EQ(run([&] { return call(f, "tell", {}); }), "11");
    EXPECT_EQ(run([&] { return call(f, "read", {}); }), "b''");
    EXPECT_EQ(run([&] { return call(f, "seek", {small(6)}); }), "6");
    EXPECT_EQ(run([&] { return call(f, "read", {small(3)}); }), "b'wor'");
    EXPECT_EQ(run([&] { return call(f, "seek", {small(-2), small(2)}); }), "9");
    EXPECT_EQ(run([&] { return call(f, "read", {}); }), "b'ld'");
    EXPECT_EQ(run([&] { return call(f, "seek", {small(0)}); }), "0");
    EXPECT_EQ(run([&] { return call(f, "write", {b("J")}); }), "1");
    // Writing "J" replaced one byte and moved the position to 1. The value is the whole content
    // whatever the position, and the read after it still starts at 1.
    EXPECT_EQ(run([&] { return call(f, "getvalue", {}); }), "b'Jello world'");
    EXPECT_EQ(run([&] { return call(f, "read", {small(100)}); }), "b'ello world'");

    ql_obj_t t = stringio({s("h\xc3\xa9llo")});
    // Two characters are three bytes here, since the second one takes two. Reading counts
    // characters while tell counts bytes.
    EXPECT_EQ(run([&] { return call(t, "read", {small(2)}); }), "'h\xc3\xa9'");
    EXPECT_EQ(run([&] { return call(t, "tell", {}); }), "3"); // a byte position
    EXPECT_EQ(run([&] { return call(t, "read", {}); }), "'llo'");
}

TEST_F(StringIOTest, Readline) {
    ql_obj_t f = stringio({s("ab\ncdef\n\nlast")});
    EXPECT_EQ(run([&] { return call(f, "readline", {}); }), "'ab\\n'");
    // A limit cuts the line after two characters, and the next call carries on inside the same
    // line. A limit of -1 means no limit.
    EXPECT_EQ(run([&] { return call(f, "readline", {small(2)}); }), "'cd'");
    EXPECT_EQ(run([&] { return call(f, "readline", {small(-1)}); }), "'ef\\n'");
    // A blank line comes back as its newline, so it differs from the empty string that marks the
    // end. The last line is returned even though no newline ends it.
    EXPECT_EQ(run([&] { return call(f, "readlines", {}); }), "['\\n', 'last']");
    EXPECT_EQ(run([&] { return call(f, "readline", {}); }), "''");

    ql_obj_t g = bytesio({b("x\ny")});
    std::string lines;
    ql_obj_t iter = ql_getiter(g, nullptr);
    // Iteration gives the same lines as readline, newlines included, and then the exhausted marker
    // instead of an empty line.
    for (ql_obj_t line; (line = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        lines += repr(line) + ";";
    }
    EXPECT_EQ(lines, "b'x\\n';b'y';");
}

TEST_F(StringIOTest, ClosedFileRaisesValueErrorButFlushAndCloseDoNot) {
    ql_obj_t f = bytesio({b("abc")});
    // The close comes first because each check below depends on the closed state. Closing again or
    // leaving a with block must still work, since a file may be closed inside the block.
    EXPECT_EQ(run([&] { return call(f, "close", {}); }), "None");
    const char *closed = "ValueError: I/O operation on closed file";
    EXPECT_EQ(run([&] { return call(f, "read", {}); }), closed);
    EXPECT_EQ(run([&] { return call(f, "readline", {}); }), closed);
    EXPECT_EQ(run([&] { return call(f, "write", {b("x")}); }), closed);
    EXPECT_EQ(run([&] { return call(f, "seek", {small(0)}); }), closed);
    EXPECT_EQ(run([&] { return call(f, "tell", {}); }), closed);
    EXPECT_EQ(run([&] { return call(f, "getvalue", {}); }), closed);
    EXPECT_EQ(run([&] { return call(f, "flush", {}); }), "None");
    EXPECT_EQ(run([&] { return call(f, "close", {}); }), "None");
    EXPECT_EQ(run([&] { return call(f, "__exit__", {QL_CONST_NONE, QL_CONST_NONE, QL_CONST_NONE}); }), "None");
}

TEST_F(StringIOTest, TextAndBytesDoNotMix) {
    ql_obj_t t = stringio();
    ql_obj_t f = bytesio();
    EXPECT_EQ(run([&] { return call(t, "write", {b("x")}); }), "TypeError: string argument expected, got 'bytes'");
    EXPECT_EQ(run([&] { return call(f, "write", {s("x")}); }),
              "TypeError: a bytes-like object is required, not 'str'");
    EXPECT_EQ(run([&] { return stringio({b("x")}); }), "TypeError: string argument expected, got 'bytes'");
    EXPECT_EQ(run([&] { return bytesio({s("x")}); }), "TypeError: a bytes-like object is required, not 'str'");
    // The refused write left nothing behind.
    EXPECT_EQ(run([&] { return call(t, "getvalue", {}); }), "''");
}

// Negative results are clamped to 0 when seeking from the current position or the end: 2 - 5 and
// 10 - 30 both give 0. A negative offset from the start is an error instead. Seeking past the end
// is allowed, so 20 is accepted for ten bytes.
TEST_F(StringIOTest, SeekWhenceAndNegativeOffsets) {
    ql_obj_t f = bytesio({b("0123456789")});
    struct Case {
        int before, offset, whence;
        const char *result;
    } cases[] = {
        {2, -5, 1, "0"},  {2, 3, 1, "5"},   {0, -3, 2, "7"},  {0, -30, 2, "0"},
        {0, 20, 0, "20"}, {4, 0, 1, "4"},   {0, -1, 0, "OSError: 22"},
    };
    for (const Case &c : cases) {
        // Sets the position that the whence 1 cases count from; without it they would start where
        // the previous case ended.
        call(f, "seek", {small(c.before)});
        EXPECT_EQ(run([&] { return call(f, "seek", {small(c.offset), small(c.whence)}); }), c.result)
            << c.before << " " << c.offset << " " << c.whence;
    }
    EXPECT_EQ(run([&] { return call(f, "seek", {small(-1)}); }), "OSError: 22");
}

// Writing past the end of a borrowed buffer: the gap is zeros, and the
// bytes object given to the constructor is left alone.
TEST_F(StringIOTest, WriteBeyondEndOfBorrowedBytes) {
    ql_obj_t source = b("abc");
    ql_obj_t f = bytesio({source});
    // The content ends at 3 and the write lands at 10, so seven zero bytes fill the gap and the
    // position ends at 11.
    call(f, "seek", {small(10)});
    EXPECT_EQ(run([&] { return call(f, "write", {b("Z")}); }), "1");
    EXPECT_EQ(run([&] { return call(f, "getvalue", {}); }),
              "b'abc\\x00\\x00\\x00\\x00\\x00\\x00\\x00Z'");
    // The buffer may start out on the storage of the source, so a write has to move to a copy
    // first. Changing the source would break the rule that bytes objects never change.
    EXPECT_EQ(repr(source), "b'abc'");
    EXPECT_EQ(run([&] { return call(f, "tell", {}); }), "11");
}

TEST_F(StringIOTest, EmptyWriteBeyondEndAndCSeekBeforeStart) {
    ql_obj_t f = bytesio({b("abc")});
    call(f, "seek", {small(10)});
    // A write of no bytes must not fill the gap up to position 10, so the content keeps its three
    // bytes.
    EXPECT_EQ(run([&] { return call(f, "write", {b("")}); }), "0");
    EXPECT_EQ(run([&] { return call(f, "getvalue", {}); }), "b'abc'");
    int errcode = 0;
    // The C function reports failure through its return value and errcode and does not raise. From
    // the end, 3 + 1 gives 4.
    EXPECT_EQ(ql_stream_seek(f, -1, 0, &errcode), QL_STREAM_ERROR);
    EXPECT_EQ(errcode, QL_EINVAL);
    EXPECT_EQ(ql_stream_seek(f, 1, 2, &errcode), 4u);
}

// Positions are unsigned words: a seek or a write whose end wraps fails
// instead of landing at the start.
TEST_F(StringIOTest, PositionOverflowFails) {
    ql_obj_t f = bytesio({b("abc")});
    // Four steps of 1073741823 reach 4294967292, and 3 more reach 4294967295, the largest 32-bit
    // word. One step further would wrap to 0.
    ql_obj_t big_step = small((1 << 30) - 1);
    for (int i = 0; i < 4; i++) {
        call(f, "seek", {big_step, small(1)});
    }
    EXPECT_EQ(run([&] { return call(f, "seek", {small(3), small(1)}); }), "4294967295");
    EXPECT_EQ(run([&] { return call(f, "seek", {small(1), small(1)}); }), "OSError: 22");
    // Two bytes from the last position would also wrap. The write fails with a different error
    // from the seek and leaves the content as it was.
    EXPECT_EQ(run([&] { return call(f, "write", {b("ab")}); }), "OSError: 27");
    EXPECT_EQ(run([&] { return call(f, "getvalue", {}); }), "b'abc'");
}

TEST_F(StringIOTest, GrowsPastInitialSize) {
    // An integer argument sets a starting size and adds no content: the value at the end is just
    // the 350 bytes written.
    ql_obj_t f = bytesio({small(2)});
    std::string expected;
    for (int i = 0; i < 50; i++) {
        call(f, "write", {b("abcdefg")});
        expected += "abcdefg";
    }
    EXPECT_EQ(repr(call(f, "getvalue", {})), "b'" + expected + "'");
    ql_obj_t g = bytesio();
    call(g, "write", {b("hello")});
    call(g, "seek", {small(1)});
    // Overwriting in the middle replaces bytes 1 and 2 and keeps the "lo" behind them.
    call(g, "write", {b("EL")});
    EXPECT_EQ(repr(call(g, "getvalue", {})), "b'hELlo'");
}

TEST_F(StringIOTest, ReadintoAndPrint) {
    ql_obj_t f = bytesio({b("abcdef")});
    ql_obj_t target = ql_obj_new_bytes_of_zeros(4);
    // bytes offers no writable buffer.
    EXPECT_NE(run([&] { return call(f, "readinto", {target}); }).find("Error"), std::string::npos);
    std::string shown = text(f);
    // The address differs from run to run, so only the text before it is compared; rfind with
    // position 0 matches at the start of the string or not at all.
    EXPECT_EQ(shown.rfind("<io.BytesIO 0x", 0), 0u) << shown;
    EXPECT_EQ(text(stringio()).rfind("<io.StringIO 0x", 0), 0u);
}

} // namespace
