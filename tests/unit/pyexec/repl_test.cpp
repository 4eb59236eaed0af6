// The friendly and raw REPLs on a scripted console, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_double.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/shared/banner.h"

using namespace pyexec_test;

namespace {

// Feeds scripted keystrokes to the friendly and raw REPLs and compares everything they write with
// the exact expected bytes. friendly() and raw() load the console's input queue and run one REPL
// until it returns; the test then looks at the return code, the collected output and
// pyexec_mode_kind. The script has to match what the REPL reads: the console reports a failure
// when it runs dry, and TearDown reports bytes left over. Output builds up across calls, so tests
// with several sessions clear it between them.
alignas(16) uint8_t heap[256 * 1024];
alignas(16) uint8_t pystack[4096];

const std::string BANNER_LINES = "\r\n" FERRULE_BANNER "\r\n";
const std::string RAW_BANNER = "raw REPL; CTRL-B to exit\r\n";

class Repl : public ::testing::Test {
  protected:
    void SetUp() override {
        memset(&ql_state_ctx, 0, sizeof(ql_state_ctx));
        ql_stack_set_limit(256 * 1024);
        gc_init(heap, heap + sizeof(heap));
        ql_pystack_init(pystack, pystack + sizeof(pystack));
        ql_init();
        readline_init0();
        output.clear();
        consumed_at_grant.clear();
        consumed = 0;
        // The mode is a global that the REPLs change, so a test that ended in raw mode would
        // otherwise affect the next one.
        pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
    }
    void TearDown() override {
        // Sees only what the last session left: each friendly() or raw() call replaces the queue,
        // along with any rest of the one before.
        EXPECT_EQ(input, "") << "input left unread";
        EXPECT_EQ(QL_STATE_THREAD(nlr_top), nullptr) << "a handler was left installed";
        gc_deinit();
    }

    __attribute__((noinline)) int friendly(const std::string &typed) {
        ql_stack_ctrl_init();
        input = typed;
        return pyexec_friendly_repl();
    }
    __attribute__((noinline)) int raw(const std::string &sent) {
        ql_stack_ctrl_init();
        input = sent;
        return pyexec_raw_repl();
    }
};

TEST_F(Repl, CtrlDOnAnEmptyLineIsASoftReboot) {
    EXPECT_EQ(friendly("\x04"), PYEXEC_FORCED_EXIT_FLAG);
    EXPECT_EQ(output, BANNER_LINES + ">>> \r\n");
}

TEST_F(Repl, ExpressionsPrintTheirValueAndErrorsKeepTheReplGoing) {
    // The assignment x = 5 echoes no value; the x after it prints 5, which shows that names
    // survive both the error and the end of a statement.
    EXPECT_EQ(friendly("1+2\r1/0\rx = 5\rx\r\x04"), PYEXEC_FORCED_EXIT_FLAG);
    EXPECT_EQ(output, BANNER_LINES + ">>> 1+2\r\n3\r\n>>> 1/0\r\n"
                                     "Traceback (most recent call last):\r\n"
                                     "  File \"<stdin>\", line 1, in <module>\r\n"
                                     "ZeroDivisionError: division by zero\r\n"
                                     ">>> x = 5\r\n>>> x\r\n5\r\n>>> \r\n");
}

TEST_F(Repl, ABlockContinuesWithAutoIndentUntilAnEmptyLine) {
    // Two blank lines in a row under the block stop the indent; the empty
    // line after them ends the statement.
    EXPECT_EQ(friendly("for i in range(2):\rprint(i)\r\r\r\r\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // The typed print(i) has no indent, so the four spaces before it come from the REPL. The first
    // two blank lines still show them, the third prompt is bare, and the Return there runs the
    // loop.
    EXPECT_EQ(output, BANNER_LINES + ">>> for i in range(2):\r\n... " + "    print(i)\r\n...     \r\n"
                                     "...     \r\n... \r\n0\r\n1\r\n>>> \r\n");
}

TEST_F(Repl, OpenBracketsContinueAndCtrlCDiscardsTheStatement) {
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows:
    // "\x037" would be the single character 0x37, a plain 7, and no Ctrl-C would be sent.
    EXPECT_EQ(friendly("print((1,\r2))\rprint((\r\x03" "7\r\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // The Ctrl-C at the second continuation prompt drops the open print(( without an error
    // message, and the 7 after it is read as a new statement.
    EXPECT_EQ(output, BANNER_LINES + ">>> print((1,\r\n... 2))\r\n(1, 2)\r\n>>> print((\r\n... \r\n"
                                     ">>> 7\r\n7\r\n>>> \r\n");
}

TEST_F(Repl, ExitAndReloadEndTheRepl) {
    EXPECT_EQ(friendly("import sys\rsys.exit(3)\r"), PYEXEC_FORCED_EXIT_FLAG | 3);
    output.clear();
    // Exit values keep their low eight bits only: none looks like the
    // reload flag.
    EXPECT_EQ(friendly("import sys\rsys.exit(0x800)\r"), PYEXEC_FORCED_EXIT_FLAG);
    // -1 has all bits set, so its low eight give 0xFF.
    EXPECT_EQ(friendly("raise SystemExit(-1)\r"), PYEXEC_FORCED_EXIT_FLAG | 0xFF);
}

TEST_F(Repl, PasteModeRunsTheTextAsAModule) {
    // The first Ctrl-D ends the paste and runs it; the second finds an empty line and leaves the
    // REPL. The indent is part of the sent text here, as paste mode adds none.
    EXPECT_EQ(friendly("\x05" "def f():\r    return 2\rprint(f())\r\x04\x04"), PYEXEC_FORCED_EXIT_FLAG);
    EXPECT_EQ(output, BANNER_LINES + ">>> \r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n"
                                     "=== def f():\r\n===     return 2\r\n=== print(f())\r\n=== \r\n"
                                     "2\r\n>>> \r\n");
    output.clear();
    EXPECT_EQ(friendly("\x05" "print(1)\x03\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // The cancelled text is echoed, but no 1 follows it: nothing was run.
    EXPECT_EQ(output, BANNER_LINES + ">>> \r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n"
                                     "=== print(1)\r\n>>> \r\n");
}

TEST_F(Repl, CtrlASwitchesToRawAndCtrlBBack) {
    // Switching modes is a plain return of 0 with pyexec_mode_kind changed. The REPL does not
    // start the other one itself, so the test calls raw() next, as a caller would.
    EXPECT_EQ(friendly("\x01"), 0);
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_RAW_REPL);
    output.clear();
    EXPECT_EQ(raw("\x02"), 0);
    EXPECT_EQ(output, RAW_BANNER + ">\r\n");
    EXPECT_EQ(pyexec_mode_kind, PYEXEC_MODE_FRIENDLY_REPL);
    output.clear();
    // Ctrl-B in the friendly REPL shows the banner again.
    EXPECT_EQ(friendly("\x02\x04"), PYEXEC_FORCED_EXIT_FLAG);
    EXPECT_EQ(output, BANNER_LINES + ">>> \r\n" + BANNER_LINES + ">>> \r\n");
}

TEST_F(Repl, RawCommandsAnswerWithOkOutputAndTwoMarks) {
    // Four commands, each ended by Ctrl-D. In the third, Ctrl-C throws away the x typed so far, so
    // only print(2) runs; the fourth is empty and asks for the soft reboot.
    EXPECT_EQ(raw("print(1)\x04" "1/0\x04" "x\x03print(2)\x04\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // Each answer is OK, the program's output, 0x04, the error text, 0x04 and a new prompt.
    // print(1) therefore has nothing between its marks, while 1/0 has its traceback there. The
    // empty command gets OK and a line end but no marks.
    EXPECT_EQ(output, RAW_BANNER + ">OK1\r\n\x04\x04>"
                                   "OK\x04Traceback (most recent call last):\r\n"
                                   "  File \"<stdin>\", line 1, in <module>\r\n"
                                   "ZeroDivisionError: division by zero\r\n\x04>"
                                   "OK2\r\n\x04\x04>OK\r\n");
}

TEST_F(Repl, RawExitsEndTheRawReplWithBothMarks) {
    EXPECT_EQ(raw("import sys\nsys.exit(5)\x04"), PYEXEC_FORCED_EXIT_FLAG | 5);
    // There is no traceback between the marks and no > after them, because the REPL returns
    // instead of prompting again.
    EXPECT_EQ(output, RAW_BANNER + ">OK\x04\x04");
    output.clear();
    // An exit value whose str() raises is dropped; the marks still come.
    EXPECT_EQ(raw("class V:\n def __str__(self): raise ValueError\nraise SystemExit(V())\x04"),
              PYEXEC_FORCED_EXIT_FLAG | 1);
    EXPECT_EQ(output, RAW_BANNER + ">OK\x04\x04");
}

TEST_F(Repl, CtrlAMidCommandResetsTheRawRepl) {
    EXPECT_EQ(raw("junk\x01\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // The second banner shows the restart. Had junk been kept, the Ctrl-D would have run it and
    // the answer would hold marks and an error, not the bare OK of an empty command.
    EXPECT_EQ(output, RAW_BANNER + ">" + RAW_BANNER + ">OK\r\n");
}

TEST_F(Repl, RawPasteGrantsAWindowPer128BytesConsumed) {
    std::string source = "x = 0\n";
    for (int i = 0; i < 40; i++) {
        source += "x += 1\n";
    }
    // 6 bytes for the first line, 40 * 7 = 280 for the additions, 9 for the print and 5 for the
    // comment make 300: two full windows of 128 and 44 bytes more, so exactly two further grants
    // are due.
    source += "print(x)\n#####"; // 300 bytes in all
    ASSERT_EQ(source.size(), 300u);
    EXPECT_EQ(raw(std::string("\x05" "A\x01") + source + "\x04" + "\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // R and 0x01 accept the request, 0x80 0x00 is the window size 128 with the low byte first, and
    // the last 0x01 is the first grant. The zero byte is added as a std::string because a literal
    // would end there.
    const std::string header = RAW_BANNER + ">R\x01\x80" + std::string(1, '\0') + "\x01";
    ASSERT_EQ(output.substr(0, header.size()), header);
    // The three bytes of the request come first; the grants follow the
    // 128th and 256th source byte.
    const size_t before = 3;
    ASSERT_EQ(consumed_at_grant.size(), 4u); // R 0x01, the initial window, two more
    // The console notes its read count whenever a 0x01 goes out, so this is 3 + 128 = 131 and the
    // next 3 + 256 = 259. A grant sent early or late would change the number even though the
    // output looked the same.
    EXPECT_EQ(consumed_at_grant[2], before + 128);
    EXPECT_EQ(consumed_at_grant[3], before + 256);
    // The two later grants, then 0x04 for the end of the upload, the program's 40, both marks and
    // a prompt; the last Ctrl-D is an empty command.
    EXPECT_EQ(output.substr(header.size()), "\x01\x01\x04" "40\r\n\x04\x04>OK\r\n");
}

TEST_F(Repl, RawPasteInterruptedOrFailedStillSendsBothMarks) {
    // Ctrl-C from the host mid-upload: 0x04 at once, then KeyboardInterrupt.
    EXPECT_EQ(raw(std::string("\x05" "A\x01") + "x = (1,\n\x03" "\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // Skips the banner and the six bytes that accept the request: the prompt, R, 0x01, the two
    // size bytes and the first grant.
    std::string after = output.substr(RAW_BANNER.size() + 6);
    // The first 0x04 ends the upload and the second ends the empty program output. After an
    // interrupt nothing more of the upload is read, so the Ctrl-D that follows in the queue is
    // already the next command.
    EXPECT_EQ(after, "\x04\x04KeyboardInterrupt: \r\n\x04>OK\r\n");
    output.clear();
    // A syntax error before the end: 0x04 tells the host to stop, and the
    // rest of its upload is read and dropped up to its Ctrl-D.
    EXPECT_EQ(raw(std::string("\x05" "A\x01") + "x = = 1\nmore text\n\x04" "\x04"), PYEXEC_FORCED_EXIT_FLAG);
    after = output.substr(RAW_BANNER.size() + 6);
    // The error text comes only after both bytes: the first stops the host, the second closes the
    // empty program output.
    EXPECT_EQ(after.substr(0, 2), "\x04\x04");
    EXPECT_NE(after.find("SyntaxError"), std::string::npos);
    EXPECT_EQ(after.substr(after.size() - 6), "\x04>OK\r\n");
}

TEST_F(Repl, RawPasteRequestWithAnotherLetterIsRefused) {
    EXPECT_EQ(raw("\x05" "B\x01\x04"), PYEXEC_FORCED_EXIT_FLAG);
    // R and a zero byte refuse the request. The 0x01 after the B is read as part of it; taken as a
    // Ctrl-A it would have brought a second banner.
    EXPECT_EQ(output, RAW_BANNER + ">R" + std::string(1, '\0') + ">OK\r\n");
}

} // namespace
