// The generic stream methods over a scripted stream: each read hands out
// at most one chunk of the script, and a chunk may instead be an errno.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "py/objstr.h"
#include "py/stream.h"
#include "tests/unit/str/str_fixture.h"

using namespace str_test;
using runtime_test::small;
using runtime_test::raised_text;

namespace {

// A step with a nonzero err hands out no data, whatever its data field holds.
struct Step {
    std::string data; // handed out (split by size) when err is 0
    int err;
};

struct ScriptedStream {
    ql_obj_base_t base;
};

// Reads consume the script from the front, so what is left in it afterwards shows how far a method
// read.
std::deque<Step> script;
std::string written;
size_t write_limit; // bytes one write accepts
int write_err;      // reported once write_limit is used up
int read_calls;

// An empty script returns 0, which the stream methods take as the end of the stream.
ql_uint_t scripted_read(ql_obj_t, void *buf, ql_uint_t size, int *errcode) {
    read_calls++;
    if (script.empty()) {
        return 0;
    }
    Step &step = script.front();
    if (step.err != 0) {
        *errcode = step.err;
        // The error is reported once; the next read goes on with the step behind it.
        script.pop_front();
        return QL_STREAM_ERROR;
    }
    // A read never crosses into the next step. With "defgh" in front and a size of 3, it hands out
    // "def" and leaves "gh" for the next read.
    ql_uint_t n = size < step.data.size() ? size : step.data.size();
    memcpy(buf, step.data.data(), n);
    step.data.erase(0, n);
    if (step.data.empty()) {
        script.pop_front();
    }
    return n;
}

ql_uint_t scripted_write(ql_obj_t, const void *buf, ql_uint_t size, int *errcode) {
    if (write_limit == 0) {
        *errcode = write_err;
        return QL_STREAM_ERROR;
    }
    ql_uint_t n = size < write_limit ? size : write_limit;
    written.append((const char *)buf, n);
    // The limit is a budget that successive writes share. With 3 left, a five-byte write takes 3
    // bytes and the write after it fails with write_err.
    write_limit -= n;
    return n;
}

// Seeking pretends that the current position is 100 and the end is 200, so an offset of -7 from
// the end gives 193. It refuses no offset itself, so a seek that fails was turned down by the
// generic method. Flush gets an error code of its own, which tells it apart from the requests that
// are not supported.
ql_uint_t scripted_ioctl(ql_obj_t, ql_uint_t request, uintptr_t arg, int *errcode) {
    if (request == QL_STREAM_SEEK) {
        auto *seek = (ql_stream_seek_t *)arg;
        seek->offset += 100 * seek->whence;
        return 0;
    }
    *errcode = request == QL_STREAM_FLUSH ? 5 : QL_EINVAL; // EIO
    return QL_STREAM_ERROR;
}

const ql_stream_p_t binary_p = {QL_QSTR_protocol_stream, 0, scripted_read, scripted_write, scripted_ioctl};
// The text stream has neither write nor ioctl, so methods that need them must fail on it.
const ql_stream_p_t text_p = {QL_QSTR_protocol_stream, 1, scripted_read, nullptr, nullptr};

// Both stream types share this table, so a method that behaves differently on them does so because
// of the protocol struct.
const ql_rom_map_elem_t scripted_locals_table[] = {
    {ql_obj_new_qstr(QL_QSTR_read), QL_OBJ_FROM_PTR(&ql_stream_read_obj)},
    {ql_obj_new_qstr(QL_QSTR_read1), QL_OBJ_FROM_PTR(&ql_stream_read1_obj)},
    {ql_obj_new_qstr(QL_QSTR_readinto), QL_OBJ_FROM_PTR(&ql_stream_readinto_obj)},
    {ql_obj_new_qstr(QL_QSTR_readline), QL_OBJ_FROM_PTR(&ql_stream_unbuffered_readline_obj)},
    {ql_obj_new_qstr(QL_QSTR_write), QL_OBJ_FROM_PTR(&ql_stream_write_obj)},
    {ql_obj_new_qstr(QL_QSTR_seek), QL_OBJ_FROM_PTR(&ql_stream_seek_obj)},
    {ql_obj_new_qstr(QL_QSTR_tell), QL_OBJ_FROM_PTR(&ql_stream_tell_obj)},
    {ql_obj_new_qstr(QL_QSTR_flush), QL_OBJ_FROM_PTR(&ql_stream_flush_obj)},
    {ql_obj_new_qstr(QL_QSTR_close), QL_OBJ_FROM_PTR(&ql_stream_close_obj)},
    {ql_obj_new_qstr(QL_QSTR_ioctl), QL_OBJ_FROM_PTR(&ql_stream_ioctl_obj)},
};
QL_DEFINE_CONST_DICT(scripted_locals, scripted_locals_table);

QL_DEFINE_CONST_OBJ_TYPE(binary_stream_type, QL_QSTR_stream, QL_TYPE_FLAG_NONE, protocol, &binary_p, locals_dict,
                         &scripted_locals);
QL_DEFINE_CONST_OBJ_TYPE(text_stream_type, QL_QSTR_stream, QL_TYPE_FLAG_NONE, protocol, &text_p, locals_dict,
                         &scripted_locals);
ScriptedStream binary_stream = {{&binary_stream_type}};
ScriptedStream text_stream = {{&text_stream_type}};

// A writable six-byte buffer for readinto.
char scratch[6];
// The access flags are ignored and every request succeeds, so readinto can get a writable buffer
// here.
int scratch_get_buffer(ql_obj_t, ql_buffer_info_t *info, ql_uint_t) {
    info->buf = scratch;
    info->len = sizeof scratch;
    info->typecode = 'B';
    return 0;
}
QL_DEFINE_CONST_OBJ_TYPE(scratch_type, QL_QSTR_stream, QL_TYPE_FLAG_NONE, buffer, scratch_get_buffer);
ql_obj_base_t scratch_buffer = {&scratch_type};

// The script, the write log and the counters are globals shared by the tests. SetUp resets them so
// that no test sees what an earlier one left behind.
class GenericStreamTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        script.clear();
        written.clear();
        write_limit = 1000;
        write_err = QL_EAGAIN;
        read_calls = 0;
    }
    ql_obj_t bin = QL_OBJ_FROM_PTR(&binary_stream);
    ql_obj_t txt = QL_OBJ_FROM_PTR(&text_stream);
};

// EAGAIN before any data gives None, while EAGAIN after data gives the data read so far. Any other
// error raises even when bytes have already arrived, so the "ab" of the error case is not
// returned.
TEST_F(GenericStreamTest, ReadsAcrossShortChunksEagainAndErrors) {
    struct Case {
        const char *name;
        std::deque<Step> steps;
        std::initializer_list<ql_obj_t> args;
        const char *result;
    } cases[] = {
        {"short chunks joined", {{"ab", 0}, {"cd", 0}, {"ef", 0}}, {small(5)}, "b'abcde'"},
        {"end of stream", {{"ab", 0}}, {small(5)}, "b'ab'"},
        {"eagain first", {{"", QL_EAGAIN}}, {small(10)}, "None"},
        {"eagain after data", {{"12345", 0}, {"", QL_EAGAIN}}, {small(10)}, "b'12345'"},
        {"error", {{"ab", 0}, {"", 5}}, {small(10)}, "OSError: 5"},
        {"to end", {{std::string(300, 'x'), 0}, {"y", 0}}, {}, ""},
        {"to end eagain first", {{"", QL_EAGAIN}}, {}, "None"},
        {"to end eagain after data", {{"abc", 0}, {"", QL_EAGAIN}}, {small(-1)}, "b'abc'"},
        {"to end error", {{"abc", 0}, {"", 5}}, {}, "OSError: 5"},
    };
    for (Case &c : cases) {
        script = c.steps;
        std::string result = outcome([&] { return call(bin, "read", c.args); });
        // An empty expected result marks the one case whose text is built here: 300 times x, then
        // y.
        std::string expected = *c.result ? c.result : "b'" + std::string(300, 'x') + "y'";
        EXPECT_EQ(result, expected) << c.name;
    }
}

TEST_F(GenericStreamTest, Read1StopsAfterOneTransfer) {
    script = {{"ab", 0}, {"cd", 0}};
    // Ten bytes are wanted and "cd" is ready, yet only the first chunk comes back.
    EXPECT_EQ(outcome([&] { return call(bin, "read1", {small(10)}); }), "b'ab'");
}

// Each character wanted costs one byte; a character cut at the end costs
// its missing bytes; nothing past the last character is read.
TEST_F(GenericStreamTest, TextReadCountsCharacters) {
    // The literal is split because a hex escape takes in every hex digit that follows, and a and b
    // are hex digits.
    script = {{"\xe2\x82\xac" "ab", 0}};
    // The first character takes three bytes. Two characters ask for two bytes, which cut it short;
    // the second read asks for its missing byte plus one for the next character, so "b" stays
    // unread.
    EXPECT_EQ(outcome([&] { return call(txt, "read", {small(2)}); }), "'\xe2\x82\xac" "a'");
    EXPECT_EQ(script.front().data, "b");
    EXPECT_EQ(read_calls, 2); // two bytes, then the cut tail and one more
    script = {{"x\xf0\x9f\x98\x80y", 0}};
    // Here the first two bytes are x and the start of a four-byte character, so the second read
    // asks for just the three missing bytes.
    EXPECT_EQ(outcome([&] { return call(txt, "read", {small(2)}); }), "'x\xf0\x9f\x98\x80'");
    EXPECT_EQ(script.front().data, "y");
    script = {{"", QL_EAGAIN}};
    EXPECT_EQ(outcome([&] { return call(txt, "read", {small(3)}); }), "None");
    script = {{"ab", 0}};
    EXPECT_EQ(outcome([&] { return call(txt, "read", {small(3)}); }), "'ab'");
}

TEST_F(GenericStreamTest, ReadlineStopsAtNewlineLimitAndEagain) {
    script = {{"one\ntwo", 0}};
    EXPECT_EQ(outcome([&] { return call(txt, "readline", {}); }), "'one\\n'");
    EXPECT_EQ(script.front().data, "two"); // nothing after the newline consumed
    // The limit ends the line before any newline is seen, and "o" stays in the script.
    EXPECT_EQ(outcome([&] { return call(txt, "readline", {small(2)}); }), "'tw'");
    script = {{"", QL_EAGAIN}};
    EXPECT_EQ(outcome([&] { return call(bin, "readline", {}); }), "None");
    script = {{"par", 0}, {"", QL_EAGAIN}, {"t\n", 0}};
    // The part before EAGAIN is returned as it stands; "t\n" is left for a later call.
    EXPECT_EQ(outcome([&] { return call(bin, "readline", {}); }), "b'par'");
    script = {{"x", 0}, {"", 5}};
    EXPECT_EQ(outcome([&] { return call(bin, "readline", {}); }), "OSError: 5");
}

TEST_F(GenericStreamTest, ReadintoFillsAWritableBuffer) {
    memset(scratch, '.', sizeof scratch);
    ql_obj_t buf = QL_OBJ_FROM_PTR(&scratch_buffer);
    script = {{"abc", 0}, {"defgh", 0}};
    // Six of the eight scripted bytes fit: "abc" and then "def". The "gh" that remains feeds the
    // next call, whose size of 1 replaces only the first byte of the buffer.
    EXPECT_EQ(outcome([&] { return call(bin, "readinto", {buf}); }), "6");
    EXPECT_EQ(std::string(scratch, 6), "abcdef");
    EXPECT_EQ(outcome([&] { return call(bin, "readinto", {buf, small(1)}); }), "1");
    EXPECT_EQ(std::string(scratch, 6), "gbcdef");
    script = {{"", QL_EAGAIN}};
    EXPECT_EQ(outcome([&] { return call(bin, "readinto", {buf}); }), "None");
    script = {{"", 5}};
    EXPECT_EQ(outcome([&] { return call(bin, "readinto", {buf}); }), "OSError: 5");
    // Counting starts afresh so that the check below covers the refused call alone.
    read_calls = 0;
    // bytes offers no writable buffer: refused before any read.
    EXPECT_NE(outcome([&] { return call(bin, "readinto", {b("xyz")}); }).find("Error"), std::string::npos);
    EXPECT_EQ(read_calls, 0);
}

// One extra argument is a maximum length; two are an offset and a maximum length. Offset 3 of
// "hello" leaves "lo", and offset 9 lies past the end and writes nothing. The log therefore reads
// "hello", "he", "lo" run together.
TEST_F(GenericStreamTest, WriteCountsBlocksAndLimits) {
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("hello")}); }), "5");
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("hello"), small(2)}); }), "2");
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("hello"), small(3), small(10)}); }), "2");
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("hello"), small(9), small(10)}); }), "0");
    EXPECT_EQ(written, "hellohelo");
    written.clear();
    write_limit = 3;
    // The first write stops after 3 bytes and reports them. The next can write nothing, and EAGAIN
    // turns that into None rather than an exception.
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("hello")}); }), "3"); // blocked after some
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("hello")}); }), "None");
    write_err = 28; // ENOSPC
    EXPECT_EQ(outcome([&] { return call(bin, "write", {b("x")}); }), "OSError: 28");
    EXPECT_EQ(written, "hel");
}

TEST_F(GenericStreamTest, MissingOperationsRaiseBeforeAnyTransfer) {
    const char *unsupported = "OSError: stream operation not supported";
    EXPECT_EQ(outcome([&] { return call(txt, "write", {b("x")}); }), unsupported);
    EXPECT_EQ(outcome([&] { return call(txt, "flush", {}); }), unsupported);
    EXPECT_EQ(outcome([&] { return call(txt, "tell", {}); }), unsupported);
    // A small int is no stream at all, and it raises the same message as a stream that lacks the
    // operation.
    EXPECT_EQ(raised_text([&] { ql_get_stream_raise(small(1), QL_STREAM_OP_READ); }), unsupported);
    // The lookup that does not raise reports a missing stream as null, so its callers have to
    // check.
    EXPECT_EQ(ql_get_stream(s("text")), nullptr);
}

TEST_F(GenericStreamTest, ControlRequests) {
    EXPECT_EQ(outcome([&] { return call(bin, "seek", {small(7)}); }), "7");
    EXPECT_EQ(outcome([&] { return call(bin, "seek", {small(-7), small(2)}); }), "193");
    // A negative offset from the start is refused before the ioctl, which would have accepted it.
    EXPECT_EQ(outcome([&] { return call(bin, "seek", {small(-7)}); }), "OSError: 22");
    // Tell is a seek by 0 from the current position, which the scripted ioctl puts at 100.
    EXPECT_EQ(outcome([&] { return call(bin, "tell", {}); }), "100");
    EXPECT_EQ(outcome([&] { return call(bin, "flush", {}); }), "OSError: 5");
    EXPECT_EQ(outcome([&] { return call(bin, "close", {}); }), "OSError: 22");
    EXPECT_EQ(outcome([&] { return call(bin, "ioctl", {small(99), small(0)}); }), "OSError: 22");
}

TEST_F(GenericStreamTest, WriteAdaptorPrintsToTheStream) {
    // The adaptor takes the stream object as the printer's data pointer, so formatted text ends up
    // in the write log.
    ql_print_t print = {&binary_stream, ql_stream_write_adaptor};
    ql_printf(&print, "n=%d", 42);
    EXPECT_EQ(written, "n=42");
}

} // namespace

