// Typing, moving and deleting: the bytes the editor sends for each key.
#include "readline_fixture.h"

namespace readline_test {
namespace {

TEST_F(Editor, EnterAppendsTheLine) {
    EXPECT_EQ(edit("abc\r"), 0);
    EXPECT_EQ(screen, ">>> abc\r\n");
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(edit("def\r", "x = (\n", "... "), 0);
    EXPECT_EQ(text(), "x = (\ndef") << "earlier lines of the statement stay";
    EXPECT_EQ(screen, "... def\r\n");
}

// Ctrl-A to Ctrl-E return at once while nothing is typed on the line.
TEST_F(Editor, ControlKeysOnAnEmptyLine) {
    for (int c = 1; c <= 5; c++) {
        SCOPED_TRACE(c);
        EXPECT_EQ(edit(std::string(1, char(c))), c);
        EXPECT_EQ(screen, ">>> ");
        EXPECT_EQ(edit(std::string(1, char(c)), "x = (\n", "... "), c) << "on a continuation line too";
    }
}

TEST_F(Editor, ControlKeysOnATypedLine) {
    EXPECT_EQ(edit("ab\x03"), 3) << "Ctrl-C ends any line";
    EXPECT_EQ(edit("ab\x02\x04\n\x07\x1f\r"), 0) << "Ctrl-B, Ctrl-D and other controls are ignored";
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(screen, ">>> ab\r\n");
    EXPECT_EQ(edit("abc\x01X\x05Y\r"), 0) << "Ctrl-A home, Ctrl-E end";
    EXPECT_EQ(text(), "XabcY");
}

TEST_F(Editor, InsertInTheMiddleRedrawsTheRest) {
    EXPECT_EQ(edit("ac" + LEFT + "b\r"), 0);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(screen, ">>> ac\bbc\b\r\n");
}

TEST_F(Editor, CursorStopsAtBothEnds) {
    EXPECT_EQ(edit("ab" + RIGHT + LEFT + LEFT + LEFT + "<" + RIGHT + RIGHT + RIGHT + ">\r", "x\n", "... "), 0);
    EXPECT_EQ(text(), "x\n<ab>");
    EXPECT_EQ(screen, "... ab\b\b<ab\b\bab>\r\n");
}

TEST_F(Editor, BackspaceAndDelete) {
    EXPECT_EQ(edit("abc\x7f\r"), 0);
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(screen, ">>> abc\b\x1b[K\r\n");

    EXPECT_EQ(edit("abc" + LEFT + "\x08\r"), 0) << "backspace in the middle";
    EXPECT_EQ(text(), "ac");
    EXPECT_EQ(screen, ">>> abc\b\b\x1b[Kc\b\r\n");

    EXPECT_EQ(edit("abc\x01\x1b[3~\r"), 0) << "delete under the cursor";
    EXPECT_EQ(text(), "bc");
    EXPECT_EQ(screen, ">>> abc\b\b\b\x1b[Kbc\b\b\r\n");

    EXPECT_EQ(edit("ab\x1b[3~\x01\x7f\r", "x\n", "... "), 0) << "nothing to delete at either end";
    EXPECT_EQ(text(), "x\nab");
    EXPECT_EQ(screen, "... ab\b\b\r\n");
}

// Spaces go four at a time while only spaces stand left of the cursor.
TEST_F(Editor, BackspaceOverIndentation) {
    EXPECT_EQ(edit("      \x7f\x7f\x7f\r"), 0);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(screen, ">>>       \b\b\b\b\x1b[K\b\x1b[K\b\x1b[K\r\n");
    EXPECT_EQ(edit("  x     \x7f\r"), 0) << "not after other text";
    EXPECT_EQ(text(), "  x    ");
}

struct KeyCase {
    const char *name;
    const char *keys;
};

const KeyCase home_keys[] = {
    {"ESC [ H", "\x1b[H"}, {"ESC [ 1 ~", "\x1b[1~"}, {"ESC [ 7 ~", "\x1b[7~"},
    {"ESC O H", "\x1bOH"}, {"Ctrl-A", "\x01"},
};
const KeyCase end_keys[] = {
    {"ESC [ F", "\x1b[F"}, {"ESC [ 4 ~", "\x1b[4~"}, {"ESC [ 8 ~", "\x1b[8~"},
    {"ESC O F", "\x1bOF"}, {"Ctrl-E", "\x05"},
};

TEST_F(Editor, HomeAndEndInEveryForm) {
    for (const KeyCase &home : home_keys) {
        for (const KeyCase &end : end_keys) {
            SCOPED_TRACE(std::string(home.name) + " then " + end.name);
            EXPECT_EQ(edit(std::string("abcdef") + LEFT + home.keys + "<" + end.keys + ">\r"), 0);
            EXPECT_EQ(text(), "<abcdef>");
            EXPECT_EQ(screen, ">>> abcdef\b\x1b[5D<abcdef\x1b[6Dabcdef>\r\n");
        }
    }
}

// Unknown sequences are swallowed whole and change nothing.
TEST_F(Editor, UnknownEscapeSequencesAreIgnored) {
    EXPECT_EQ(edit("a\x1bxb\x1b[Zc\x1b[2~d\x1b[5xe\x1bOPf\x1b[9~g\r"), 0);
    EXPECT_EQ(text(), "abcdefg");
    EXPECT_EQ(screen, ">>> abcdefg\r\n");
}

TEST_F(Editor, ClearScreenRedrawsPromptAndLine) {
    EXPECT_EQ(edit("ab" + LEFT + "\x0c\r"), 0);
    EXPECT_EQ(screen, ">>> ab\b\x1b[;H\x1b[2J>>> ab\b\r\n");
}

TEST_F(Editor, CursorBackSequences) {
    struct {
        unsigned n;
        const char *sent;
    } const cases[] = {{0, ""}, {1, "\b"}, {4, "\b\b\b\b"}, {5, "\x1b[5D"}, {123, "\x1b[123D"}};
    for (const auto &c : cases) {
        screen.clear();
        ql_hal_move_cursor_back(c.n);
        EXPECT_EQ(screen, c.sent) << c.n;
    }
}

// The editor knows nothing of the terminal's width: a long line moves with
// one sequence.
TEST_F(Editor, LineLongerThanTheTerminal) {
    std::string long_text(300, 'x');
    EXPECT_EQ(edit(long_text + "\x01" + "<\r"), 0);
    EXPECT_EQ(text(), "<" + long_text);
    EXPECT_EQ(screen, ">>> " + long_text + "\x1b[300D<" + long_text + "\x1b[300D\r\n");
}

// A character is drawn when its last byte arrives and moves as one column.
TEST_F(Editor, Utf8CharactersStayWhole) {
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", grin = "\xF0\x9F\x98\x80";
    EXPECT_EQ(edit("a" + e_acute + euro + grin + "\r"), 0);
    EXPECT_EQ(text(), "a" + e_acute + euro + grin);
    EXPECT_EQ(screen, ">>> a" + e_acute + euro + grin + "\r\n");

    EXPECT_EQ(edit(e_acute + euro + LEFT + LEFT + "x" + RIGHT + "y\x01\x1b[3~\r"), 0);
    EXPECT_EQ(text(), e_acute + "y" + euro);
    EXPECT_EQ(screen, ">>> " + e_acute + euro + "\b\b"    // two columns left
                          + "x" + e_acute + euro + "\b\b"    // x inserted
                          + e_acute                          // right over the whole character
                          + "y" + euro + "\b"                // y inserted
                          + "\b\b\b"                         // home: three columns
                          + "\x1b[K" + e_acute + "y" + euro + "\b\b\b" // x deleted
                          + "\r\n");

    EXPECT_EQ(edit("a" + euro + "\x7f\r"), 0) << "backspace takes the whole character";
    EXPECT_EQ(text(), "a");
}

TEST_F(Editor, BrokenUtf8IsDropped) {
    // A lone continuation byte, and a lead byte whose character never
    // finishes, leave nothing behind.
    EXPECT_EQ(edit("a\xA9" "b\xE2\x82" "c\xC3\r"), 0);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(screen, ">>> abc\r\n");
}

} // namespace
} // namespace readline_test
