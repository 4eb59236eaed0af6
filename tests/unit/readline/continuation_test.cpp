// When the prompt asks for another line.
#include <gtest/gtest.h>

#include "shared/readline/continuation.h"

namespace {

struct Case {
    const char *input;
    bool more;
};

// Neighbouring rows often differ in one detail. "iffy = 1" and "classy = 2" start with the letters
// of a keyword yet are complete, while "if(x): y" is not, so the whole word has to match. A block
// wants more until its input ends in a newline: "while 1:\n  pass" goes on, "if x:\n    y\n" is
// done.
const Case cases[] = {
    {"", false},
    {"x = 1", false},
    {"print(1", true},
    {"f((1,\n2)", true},
    {"f((1,\n2))", false},
    {"a = [1,", true},
    {"d = {1: 2", true},
    {"x = )(", false},          // counts, not pairs: the compiler reports it
    {"x = ())", false},
    {"x = '('", false},
    {"x = \"[\"", false},
    {"x = '\\'('", false},
    {"x = \"\\\"(\"", false},
    {"x = '\\\\' + (", true},
    {"s = '''abc", true},
    {"s = '''abc\nd'''", false},
    {"s = \"\"\"a'''b", true},
    {"s = \"\"\"a\"\"\" + (", true},
    {"s = \"a'''b\"", false},
    {"s = '(", false},          // an open one-line string is the compiler's to report
    {"x = 1 + \\", true},
    {"if x:", true},
    {"if x:\n    y\n", false},
    {"if(x): y", true},
    {"iffy = 1", false},
    {"for i in x: pass", true},
    {"while 1:\n  pass", true},
    {"try:", true},
    {"with a:", true},
    {"def f():", true},
    {"class C:", true},
    {"async def f():", true},
    {"@decorator", true},
    {"@decorator\ndef f(): pass\n", false},
    {"classy = 2", false},
    {"x = 1 if y else 2", false},
    {"if", true},
};

TEST(Continuation, Table) {
    for (const Case &c : cases) {
        // PrintToString escapes newlines and quotes, so a failing row is readable on one line of
        // the report.
        EXPECT_EQ(ql_repl_continue_with_input(c.input), c.more) << testing::PrintToString(std::string(c.input));
    }
}

} // namespace
