// Traceback entries: recorded innermost first, printed outermost first,
// chosen by limit, and never a failure when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "exc_fixture.h"
#include "py/gc.h"

namespace {

using exc_test::new_exc;
using exc_test::printed;
using exc_test::with_frames;

ql_obj_t three_frames() {
    return with_frames(new_exc(&ql_type_ValueError, "bad"),
                       {{"lib/m.py", 3, "g"}, {"code.py", 6, "f"}, {"code.py", 8, "<module>"}});
}

TEST_F(ExcTest, EntriesPrintMostRecentCallLast) {
    EXPECT_EQ(printed(three_frames()),
              "Traceback (most recent call last):\n"
              "  File \"code.py\", line 8, in <module>\n"
              "  File \"code.py\", line 6, in f\n"
              "  File \"lib/m.py\", line 3, in g\n"
              "ValueError: bad\n");

    // A frame without a name (the parser's, say) shows no "in".
    EXPECT_EQ(printed(with_frames(new_exc(&ql_type_SyntaxError, "invalid syntax"), {{"<stdin>", 1, nullptr}})),
              "Traceback (most recent call last):\n"
              "  File \"<stdin>\", line 1\n"
              "SyntaxError: invalid syntax\n");

    // No entries: only the exception line.
    EXPECT_EQ(printed(new_exc(&ql_type_KeyError, nullptr)), "KeyError: \n");
}

TEST_F(ExcTest, LimitChoosesEntries) {
    const std::string module = "  File \"code.py\", line 8, in <module>\n";
    const std::string f = "  File \"code.py\", line 6, in f\n";
    const std::string g = "  File \"lib/m.py\", line 3, in g\n";
    const struct {
        ql_int_t limit;
        std::string entries;
    } cases[] = {
        {0, module + f + g},  {1, module},      {2, module + f},  {3, module + f + g},
        {9, module + f + g},  {-1, g},          {-2, g + f},      {-9, g + f + module},
        {INT32_MIN, g + f + module},
    };
    ql_obj_t exc = three_frames();
    for (const auto &c : cases) {
        EXPECT_EQ(printed(exc, c.limit), "Traceback (most recent call last):\n" + c.entries + "ValueError: bad\n")
            << "limit " << c.limit;
    }
}

TEST_F(ExcTest, EntriesAreWordTriplesGrowingThreeAtATime) {
    ql_obj_t exc = new_exc(&ql_type_ValueError, nullptr);
    size_t n;
    size_t *values;
    ql_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ql_load_attr(exc, QL_QSTR___traceback__), QL_CONST_NONE);

    for (size_t line = 1; line <= 10; line++) {
        ql_obj_exception_add_traceback(exc, QL_QSTR_traceback, line, line % 2 ? QL_QSTR_value : QL_QSTRnull);
    }
    ql_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 30u);
    for (size_t i = 0; i < 10; i++) {
        EXPECT_EQ(values[3 * i], (size_t)QL_QSTR_traceback);
        EXPECT_EQ(values[3 * i + 1], i + 1) << "in the order added";
        EXPECT_EQ(values[3 * i + 2], (size_t)((i + 1) % 2 ? QL_QSTR_value : QL_QSTRnull));
    }
    const ql_obj_traceback_t *tb = ql_obj_exception_get_native(exc)->traceback;
    EXPECT_EQ(tb->alloc, 30u);
    EXPECT_EQ(tb->len, 30u);

    ql_obj_t tb_obj = ql_load_attr(exc, QL_QSTR___traceback__);
    EXPECT_EQ(QL_OBJ_TO_PTR(tb_obj), tb);
    char expected[64];
    snprintf(expected, sizeof(expected), "<traceback object at %p>", (const void *)tb);
    EXPECT_EQ(obj_test::print_to_string(tb_obj, PRINT_REPR), expected);
}

// When the traceback cannot grow the newest entries are dropped and no
// MemoryError replaces the exception being raised.
TEST_F(ExcTest, FullHeapDropsEntriesSilently) {
    // The traceback record has room for three entries; the fourth needs an
    // allocation of its own.
    ql_obj_t exc = with_frames(new_exc(&ql_type_RuntimeError, "deep"),
                               {{"code.py", 2, "f"}, {"code.py", 3, "f"}, {"code.py", 4, "f"}});
    // Without any heap an exception gets no traceback record either.
    ql_obj_t bare = new_exc(&ql_type_RuntimeError, "bare");
    gc_lock();
    ql_obj_t raised = obj_test::raised([&] { with_frames(exc, {{"code.py", 6, "f"}, {"code.py", 9, "<module>"}}); });
    ql_obj_t raised_bare = obj_test::raised([&] { with_frames(bare, {{"code.py", 1, "<module>"}}); });
    gc_unlock();
    EXPECT_EQ(raised, QL_OBJ_VOID);
    EXPECT_EQ(raised_bare, QL_OBJ_VOID);
    EXPECT_EQ(printed(exc),
              "Traceback (most recent call last):\n"
              "  File \"code.py\", line 4, in f\n"
              "  File \"code.py\", line 3, in f\n"
              "  File \"code.py\", line 2, in f\n"
              "RuntimeError: deep\n");
    EXPECT_EQ(printed(bare), "RuntimeError: bare\n");

    // Deep recursion fills the heap: recording stops where memory ends and
    // the traceback prints what it has.
    ql_obj_t deep = new_exc(&ql_type_RuntimeError, "maximum recursion depth exceeded");
    raised = obj_test::raised([&] {
        for (size_t line = 1; line <= 5000; line++) {
            ql_obj_exception_add_traceback(deep, QL_QSTR_traceback, line, QL_QSTR_value);
        }
    });
    EXPECT_EQ(raised, QL_OBJ_VOID);
    size_t n;
    size_t *values;
    ql_obj_exception_get_traceback(deep, &n, &values);
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 3u * 5000) << "the 16 KB heap cannot hold every entry";
    std::string text = printed(deep);
    const std::string header = "Traceback (most recent call last):\n";
    const std::string last = "RuntimeError: maximum recursion depth exceeded\n";
    ASSERT_GT(text.size(), header.size() + last.size());
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    size_t entries = 0;
    for (size_t at = text.find("  File "); at != std::string::npos; at = text.find("  File ", at + 1)) {
        entries++;
    }
    EXPECT_EQ(entries, n / 3);
}

// No room even for the traceback record: the shared emergency one takes
// its place, and with no room for entries nothing is recorded.
TEST_F(ExcTest, EmergencyTracebackWhenNoRecordFits) {
    ql_obj_t exc = new_exc(&ql_type_MemoryError, nullptr);
    gc_lock();
    ql_obj_exception_add_traceback(exc, QL_QSTR_traceback, 1, QL_QSTRnull);
    gc_unlock();
    const ql_obj_traceback_t *tb = ql_obj_exception_get_native(exc)->traceback;
    EXPECT_EQ(tb, &QL_STATE_VM(ql_emergency_traceback_obj));
    EXPECT_EQ(tb->base.type, &ql_type_traceback);
    EXPECT_EQ(tb->len, 0u);
    EXPECT_EQ(printed(exc), "MemoryError: \n");

    // Once memory is back, the emergency record takes entries again.
    ql_obj_exception_add_traceback(exc, qstr_from_str("code.py"), 7, QL_QSTRnull);
    EXPECT_EQ(printed(exc), "Traceback (most recent call last):\n  File \"code.py\", line 7\nMemoryError: \n");
}

} // namespace

namespace {

// The word counts are 16 bits: a traceback stops at 65535 words rather than
// wrapping round to a small allocation.
class BigHeapExcTest : public ExcTest {
protected:
    void SetUp() override {
        ExcTest::SetUp();
        gc_deinit();
        memory_.assign(320 * 1024, 0);
        gc_init(memory_.data(), memory_.data() + memory_.size());
        ql_init();
    }
};

TEST_F(BigHeapExcTest, TracebackStopsAtItsWordLimit) {
    ql_obj_t exc = exc_test::new_exc(&ql_type_RuntimeError, "deep");
    for (size_t line = 1; line <= 21900; line++) {
        ql_obj_exception_add_traceback(exc, QL_QSTR_traceback, line, QL_QSTR_value);
    }
    const ql_obj_traceback_t *tb = ql_obj_exception_get_native(exc)->traceback;
    EXPECT_EQ(tb->alloc, 65535u);
    EXPECT_EQ(tb->len, 65535u);
    EXPECT_EQ(tb->data[65535 - 2], 21845u) << "the last entry that fits";
    EXPECT_EQ(exc_test::printed(exc, 1),
              "Traceback (most recent call last):\n  File \"traceback\", line 21845, in value\nRuntimeError: deep\n");
}

} // namespace
