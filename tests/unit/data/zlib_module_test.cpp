// zlib.decompress as Python calls it, on the test's small heap: outputs
// that fill most of the heap, exhaustion, and the failure statuses.
#include "bindings_fixture.h"
#include "hex.h"

#include "py/objarray.h"
#include "shared-bindings/zlib/__init__.h"

using namespace runtime_test;
using data_test::buffer;
using data_test::call;

namespace {

// A raw fixed-code block: "a", then `copies` back-references of 258 bytes
// at distance 1, then "b".  The stream is a few bytes per KiB of output.
std::vector<uint8_t> run_of_a(size_t copies) {
    std::vector<uint8_t> out;
    unsigned acc = 0, n = 0;
    auto put = [&](unsigned value, unsigned bits, bool msb_first) {
        for (unsigned i = 0; i < bits; i++) {
            unsigned bit = msb_first ? (value >> (bits - 1 - i)) & 1 : (value >> i) & 1;
            acc |= bit << n;
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = n = 0;
            }
        }
    };
    put(1, 1, false);                 // BFINAL
    put(1, 2, false);                 // fixed codes
    put(0x30 + 'a', 8, true);
    for (size_t i = 0; i < copies; i++) {
        put(0xC5, 8, true);           // length symbol 285: 258 bytes
        put(0, 5, true);              // distance symbol 0: 1 back
    }
    put(0x30 + 'b', 8, true);
    put(0, 7, true);                  // end of block
    if (n != 0) {
        out.push_back(uint8_t(acc));
    }
    return out;
}

class ZlibModule : public RuntimeTest {
protected:
    // The stream goes in as a buffer object made beforehand: the call may
    // raise, and a jump out would skip a vector's destructor.
    ql_obj_t decompress(ql_obj_t stream, ql_int_t wbits) {
        return call(zlib_module_globals, QL_QSTR_decompress, {stream, small(wbits)});
    }
    static size_t free_bytes() {
        gc_info_t info;
        gc_info(&info);
        return info.free;
    }
};

TEST_F(ZlibModule, OutputOfMostOfTheHeapFits) {
    // About three quarters of the heap: a growth that moved the buffer would
    // need room for two copies of it.
    size_t copies = kHeapBytes * 3 / 4 / 258;
    size_t expected = 2 + copies * 258;
    ASSERT_GT(expected * 2, free_bytes());
    ql_obj_t stream = buffer(run_of_a(copies));
    ql_obj_t out = QL_OBJ_VOID;
    EXPECT_EQ(raised_text([&] { out = decompress(stream, -15); return QL_CONST_NONE; }), "");
    ASSERT_TRUE(ql_obj_is_type(out, &ql_type_bytearray));
    ql_buffer_info_t info;
    ql_get_buffer_raise(out, &info, QL_BUFFER_READ);
    ASSERT_EQ(info.len, expected);
    const uint8_t *bytes = (const uint8_t *)info.buf;
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(bytes[expected - 2], 'a');
    EXPECT_EQ(bytes[expected - 1], 'b');
}

TEST_F(ZlibModule, OutputLargerThanTheHeapRaisesMemoryError) {
    ql_obj_t large = buffer(run_of_a(kHeapBytes * 2 / 258));
    ql_obj_t small_stream = buffer(run_of_a(kHeapBytes / 2 / 258));
    heap_test::roots = {QL_OBJ_TO_PTR(large), QL_OBJ_TO_PTR(small_stream)};
    EXPECT_EQ(raised_text([&] { return decompress(large, -15); }).rfind("MemoryError: ", 0), 0u);
    // Nothing of the attempt stays reachable: after a collection an output
    // of half the heap fits again.
    collect_roots_only();
    EXPECT_EQ(raised_text([&] { return decompress(small_stream, -15); }), "");
}

TEST_F(ZlibModule, FailuresCarryTheStatus) {
    const struct {
        const char *stream;
        ql_int_t wbits;
        const char *error;
    } cases[] = {
        {"789d0300", 0, "ValueError: -1"},
        {"07", -1, "ValueError: -3"},
        {"0105000000", -15, "ValueError: -4"},
        {"", 31, "ValueError: -8"},
        {"789ccb48cdc9c90700062c0216", 15, "ValueError: -9"},
    };
    for (const auto &c : cases) {
        ql_obj_t stream = buffer(hex(c.stream));
        EXPECT_EQ(raised_text([&] { return decompress(stream, c.wbits); }), c.error) << c.stream;
    }
    ql_obj_t block_type_3 = buffer(hex("07"));
    ql_obj_t exc = obj_test::raised([&] { return decompress(block_type_3, -15); });
    ql_obj_t args = ql_load_attr(exc, QL_QSTR_args);
    std::vector<ql_obj_t> items = items_of(args);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], small(-3));
}

} // namespace
