// The execution driver on a real interpreter: return codes and the result
// record for each way a module can end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "py/cstack.h"
#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/runtime/pyexec.h"

namespace {

// Runs small Python sources through pyexec_text() on an interpreter rebuilt for each test, and
// checks both the returned code and the pyexec_result_t it fills. SetUp wipes the interpreter
// state and brings it up on the two static buffers, run() executes one source, and TearDown checks
// for a leftover handler before it closes the heap. The result record belongs to the fixture, so a
// test that runs several sources has to clear it in between.
alignas(16) uint8_t heap[256 * 1024];
alignas(16) uint8_t pystack[4096];

class PyexecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The wipe has to come first, or it would erase what the calls below store in this state.
        memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
        ql_stack_set_limit(256 * 1024);
        gc_init(heap, heap + sizeof(heap));
        ql_pystack_init(pystack, pystack + sizeof(pystack));
        ql_init();
    }
    void TearDown() override {
        EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
        gc_deinit();
    }

    // Runs source as a file named name; the collector scans from here down.
    __attribute__((noinline)) int run(const char *source, const char *name = "t.py") {
        ql_stack_ctrl_init();
        pyexec_text_t text = {name, source, strlen(source)};
        return pyexec_text(&text, &result);
    }

    pyexec_result_t result = {};
};

struct exit_case_t {
    const char *source;
    int return_code;
    int line; // of the innermost traceback entry, 0 for a normal end
};

TEST_F(PyexecTest, ReturnCodesAndTheLineWhereTheRunEnded) {
    // An exit value keeps its low bits, so 2 ** 40 + 5 gives 5; None or no value gives 0 and a
    // string gives 1. Subclasses count as their base. For the raise inside f() the line is 2,
    // where it happens, not 3, where f is called.
    const exit_case_t cases[] = {
        {"x = 1\n", 0, 0},
        {"x = 1\nraise ValueError('v')\n", PYEXEC_EXIT_EXCEPTION, 2},
        {"def f():\n    raise KeyboardInterrupt\nf()\n", PYEXEC_EXIT_INTERRUPTED, 2},
        {"class I(KeyboardInterrupt): pass\nraise I\n", PYEXEC_EXIT_INTERRUPTED, 2},
        {"x = = 1\n", PYEXEC_EXIT_EXCEPTION, 1},
        {"raise SystemExit\n", PYEXEC_FORCED_EXIT_FLAG, 1},
        {"raise SystemExit(None)\n", PYEXEC_FORCED_EXIT_FLAG, 1},
        {"raise SystemExit(7)\n", PYEXEC_FORCED_EXIT_FLAG | 7, 1},
        {"raise SystemExit(2 ** 40 + 5)\n", PYEXEC_FORCED_EXIT_FLAG | 5, 1},
        {"raise SystemExit('message')\n", PYEXEC_FORCED_EXIT_FLAG | 1, 1},
        {"class E(SystemExit): pass\nraise E(2)\n", PYEXEC_FORCED_EXIT_FLAG | 2, 2},
    };
    for (const exit_case_t &c : cases) {
        SCOPED_TRACE(c.source);
        // Without the reset a case could pass on values left by the one before.
        result = {};
        EXPECT_EQ(run(c.source), c.return_code);
        EXPECT_EQ(result.return_code, c.return_code);
        if (c.return_code == 0) {
            EXPECT_EQ(result.exception, QL_OBJ_VOID);
        } else {
            // SystemExit comes through here too: a requested exit also leaves its exception, line
            // and file in the record.
            EXPECT_NE(result.exception, QL_OBJ_VOID);
            EXPECT_EQ(result.exception_line, c.line);
            EXPECT_STREQ(result.exception_filename, "t.py");
        }
    }
}

TEST_F(PyexecTest, LongFileNamesAreCutAndTerminated) {
    std::string name(40, 'n');
    EXPECT_EQ(run("1/0\n", name.c_str()), PYEXEC_EXIT_EXCEPTION);
    // The field is read as a C string, so a missing terminator would show up as a longer name.
    EXPECT_EQ(std::string(result.exception_filename), name.substr(0, PYEXEC_FILENAME_MAX));
}

TEST_F(PyexecTest, AReloadRequestAtTheEndIsStillHonoured) {
    QL_STATE_THREAD(ql_pending_exception) = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception));
    EXPECT_EQ(run("x = 1\n"), PYEXEC_RELOAD_FLAG);
    EXPECT_EQ(result.exception, QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception)));
    // The request has to be taken out of the pending slot, or it would still be waiting for the
    // next run.
    EXPECT_EQ(QL_STATE_THREAD(ql_pending_exception), QL_OBJ_VOID);
}

TEST_F(PyexecTest, ModuleGlobalsNameTheFile) {
    // The checks are in the script itself: a failed assert raises, and the code is then no longer
    // 0.
    EXPECT_EQ(run("assert __file__ == 'prog.py'\nassert __name__ == '__main__'\n", "prog.py"), 0);
}

} // namespace
