// History, auto-indent and the tab key.
#include "readline_fixture.h"

namespace readline_test {
namespace {

TEST_F(Editor, HistoryWalksBackAndForth) {
    ASSERT_EQ(edit("one\r"), 0);
    ASSERT_EQ(edit("two\r"), 0);
    EXPECT_EQ(edit(UP + UP + UP + DOWN + "!\r"), 0) << "a third UP finds nothing older";
    EXPECT_EQ(text(), "two!");
    EXPECT_EQ(screen, ">>> two\b\b\bone\b\b\btwo!\r\n");
    EXPECT_EQ(edit("abcdef" + UP + DOWN + "\r"), 0) << "DOWN past the newest gives an empty line";
    EXPECT_EQ(text(), "");
    EXPECT_EQ(screen, ">>> abcdef\x1b[6D\x1b[Ktwo!\b\b\b\b\x1b[K\r\n");
    EXPECT_EQ(edit(DOWN + "x\r"), 0) << "DOWN on the line being typed does nothing";
    EXPECT_EQ(screen, ">>> x\r\n");
}

// The history keeps eight entries, skips empty lines and a repeat of the
// newest, and recalls only the text of this line.
TEST_F(Editor, HistoryDepthAndWhatIsKept) {
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(edit("line" + std::to_string(i) + "\r"), 0);
    }
    ASSERT_EQ(edit("line9\r"), 0);
    ASSERT_EQ(edit("\r"), 0);
    std::string ups;
    for (int i = 0; i < 9; i++) {
        ups += UP;
    }
    EXPECT_EQ(edit(ups + "\r"), 0);
    EXPECT_EQ(text(), "line2") << "the eighth newest; the ninth press finds nothing";
    EXPECT_EQ(edit("more\r", "x = (\n", "... "), 0);
    EXPECT_EQ(edit(UP + "\r"), 0);
    EXPECT_EQ(text(), "more");
}

TEST_F(Editor, HistoryCanBeForgotten) {
    ASSERT_EQ(edit("one\r"), 0);
    readline_init0();
    EXPECT_EQ(edit(UP + "\r"), 0);
    EXPECT_EQ(text(), "");
}

TEST_F(Editor, HistorySurvivesACollection) {
    ASSERT_EQ(edit("kept\r"), 0);
    gc_collect();
    // Fresh blocks are zeroed: had the entry been freed, filling the heap
    // would take its block and blank it.
    QL_STATE_MEM(gc_auto_collect_enabled) = 0;
    while (m_malloc_maybe(1) != nullptr) {
    }
    EXPECT_EQ(edit(UP + "\r"), 0);
    EXPECT_EQ(text(), "kept");
}

struct IndentCase {
    const char *before;  // the statement so far
    const char *indent;  // what the new line starts with
};

const IndentCase indent_cases[] = {
    {"if x:\n", "    "},
    {"if x:\n    if y:\n", "        "},
    {"if x:\n    pass\n", "    "},
    {"if x:\n      pass\n", "    "},         // six spaces are one level
    {"if x:\n    pass\n    \n", "    "},     // one blank line keeps the level
    {"if x:\n    pass\n    \n    \n", ""},   // two end it
    {"if x:\n\n", ""},                       // a blank line after the first counts as blank
    {"x = (\n", ""},
    {"if x:  \n", ""},                       // only a ":" at the very end opens a block
};

TEST_F(Editor, AutoIndentOfContinuationLines) {
    for (const IndentCase &c : indent_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.before)));
        // The first line of the statement enables the indent.
        ASSERT_EQ(edit("\r"), 0);
        EXPECT_EQ(edit("z\r", c.before, "... "), 0);
        EXPECT_EQ(text(), std::string(c.before) + c.indent + "z");
        EXPECT_EQ(screen, std::string("... ") + c.indent + "z\r\n");
    }
}

TEST_F(Editor, KeysRightAfterTheAutoIndent) {
    ASSERT_EQ(edit("\r"), 0);
    EXPECT_EQ(edit(" z\r", "if x:\n", "... "), 0) << "a space leaves one space";
    EXPECT_EQ(text(), "if x:\n z");
    EXPECT_EQ(screen, "...     \b\b\b\x1b[Kz\r\n");

    ASSERT_EQ(edit("\r"), 0);
    EXPECT_EQ(edit("\tz\r", "if x:\n", "... "), 0) << "a tab keeps the indent and is dropped";
    EXPECT_EQ(text(), "if x:\n    z");

    ASSERT_EQ(edit("\r"), 0);
    EXPECT_EQ(edit("z  \r", "if x:\n", "... "), 0) << "later spaces are plain";
    EXPECT_EQ(text(), "if x:\n    z  ");

    ASSERT_EQ(edit("\r"), 0);
    EXPECT_EQ(edit("\x04\x7f\x04", "if x:\n", "... "), 4)
        << "the indent counts as typed text until backspace removes it";
    EXPECT_EQ(text(), "if x:\n");
    EXPECT_EQ(screen, "...     \b\b\b\b\x1b[K");
}

// The indent is off for the rest of a statement once a space undid it.
TEST_F(Editor, SpaceDisablesIndentForTheStatement) {
    ASSERT_EQ(edit("\r"), 0);
    ASSERT_EQ(edit(" pass\r", "if x:\n", "... "), 0);
    EXPECT_EQ(edit("z\r", "if x:\n pass\n", "... "), 0);
    EXPECT_EQ(text(), "if x:\n pass\nz");
}

// ---- tab ---------------------------------------------------------------

struct FakeCompleter {
    static std::string asked;
    static size_t answer;
    static const char *completion;
    static size_t complete(const char *str, size_t len, const ql_print_t *print, const char **compl_str) {
        asked.assign(str, len);
        if (answer == (size_t)-1) {
            ql_print_str(print, "\nprint  property\n");
        }
        *compl_str = completion;
        return answer;
    }
};
std::string FakeCompleter::asked;
size_t FakeCompleter::answer = 0;
const char *FakeCompleter::completion = "";

TEST_F(Editor, TabAfterWhiteSpaceIndents) {
    EXPECT_EQ(edit("x = \tz\r"), 0);
    EXPECT_EQ(text(), "x =     z");
    EXPECT_EQ(edit("x\t\r"), 0) << "after other text it asks the completer, here none";
    EXPECT_EQ(text(), "x");
    EXPECT_EQ(edit("\t\r", "x = (\n", "... "), 0) << "at the start of a continuation line";
    EXPECT_EQ(text(), "x = (\n    ");
    EXPECT_EQ(edit("\t\r"), 0) << "at the start of the buffer there is nothing to indent after";
    EXPECT_EQ(text(), "");
}

TEST_F(Editor, TabAsksTheCompleter) {
    readline_completer = FakeCompleter::complete;
    FakeCompleter::answer = 2;
    FakeCompleter::completion = "nt(";
    EXPECT_EQ(edit("pri)" "\x1b[D" "\t\r", "x = (\n", "... "), 0);
    EXPECT_EQ(FakeCompleter::asked, "pri") << "the text of this line up to the cursor";
    EXPECT_EQ(text(), "x = (\nprint)");
    EXPECT_EQ(screen, "... pri)\bnt)\b\r\n");

    FakeCompleter::answer = 0;
    EXPECT_EQ(edit("zz\t\r"), 0);
    EXPECT_EQ(text(), "zz");
    EXPECT_EQ(screen, ">>> zz\r\n");

    FakeCompleter::answer = (size_t)-1;
    EXPECT_EQ(edit("pr\t\r"), 0) << "candidates listed, then the line again";
    EXPECT_EQ(text(), "pr");
    EXPECT_EQ(screen, ">>> pr\nprint  property\n>>> pr\r\n");
}

} // namespace
} // namespace readline_test
