// Every error the parser raises, with its message and line.
#include <vector>

#include "parser_fixture.h"
#include "py/gc.h"

#include "py/mem.h"
#include "py/nlr.h"
#include "py/objexcept.h"

using namespace parser_test;

TEST_F(ParserTest, SyntaxErrorsNameTheLineOfTheOffendingToken) {
    static const case_t cases[] = {
        {"  x = 1\n", "IndentationError: unexpected indent @1"},
        {"if x:\n    a\n  b\n", "IndentationError: unindent doesn't match any outer indent level @3"},
        {"x = 1\n    y = 2\n", "IndentationError: unexpected indent @2"},
        {"if x:\npass\n", "SyntaxError: invalid syntax @2"},
        // A block header with nothing after it: end of input belongs to the
        // last line, with or without a final line feed or blank lines.
        {"if x:", "SyntaxError: invalid syntax @1"},
        {"if x:\n", "SyntaxError: invalid syntax @1"},
        {"x = 1\nwhile x:\n\n\n", "SyntaxError: invalid syntax @4"},
        {"def f():\n    if x:", "SyntaxError: invalid syntax @2"},
        {"class C:\n    def f(self):\n", "SyntaxError: invalid syntax @2"},
        {"x = 'abc\n", "SyntaxError: invalid syntax @1"},
        {"x = '''abc\n\n", "SyntaxError: invalid syntax @1"},
        {"x = $\n", "SyntaxError: invalid syntax @1"},
        // Input that ends inside brackets is reported at the unclosed bracket.
        {"x = (1,\n2\n", "SyntaxError: invalid syntax @1"},
        {"x = (", "SyntaxError: invalid syntax @1"},
        {"x = [\n\n\n", "SyntaxError: invalid syntax @1"},
        {"a = 1\nf(a,\n  (b)", "SyntaxError: invalid syntax @2"},
        {"a = [\n1,\n]\nb = {1:\n", "SyntaxError: invalid syntax @4"},
        {"x = (1))\ny = (", "SyntaxError: invalid syntax @1"},
        {"x = 1 +\n", "SyntaxError: invalid syntax @1"},
        {"def f(:\n", "SyntaxError: invalid syntax @1"},
        {"a b\n", "SyntaxError: invalid syntax @1"},
        {"x = 1\ny = 2 3\n", "SyntaxError: invalid syntax @2"},
        {"import a.\n", "SyntaxError: invalid syntax @1"},
        {"global a,\n", "SyntaxError: invalid syntax @1"},
        {"for x in y\n", "SyntaxError: invalid syntax @1"},
        {"lambda x: \n", "SyntaxError: invalid syntax @1"},
        {"@f\nx = 1\n", "SyntaxError: invalid syntax @2"},
        {"async x\n", "SyntaxError: invalid syntax @1"},
        {"x = )\n", "SyntaxError: invalid syntax @1"},
        {"else: pass\n", "SyntaxError: invalid syntax @1"},
        {"X = const(y)\n", "SyntaxError: not a constant @1"},
    };
    expect_cases(cases, file_text);
}

TEST_F(ParserTest, EachInputKindNeedsItsWholeForm) {
    EXPECT_EQ(parse_text("", QL_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
    EXPECT_EQ(parse_text("1 2", QL_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
    EXPECT_EQ(parse_text("x = 1", QL_PARSE_EVAL_INPUT), "SyntaxError: invalid syntax @1");
    EXPECT_EQ(parse_text("x = 1\ny = 2\n", QL_PARSE_SINGLE_INPUT), "SyntaxError: invalid syntax @2");
    EXPECT_EQ(parse_text("\n", QL_PARSE_SINGLE_INPUT), "NL");
    EXPECT_EQ(parse_text("if x:\n    y\n\n", QL_PARSE_SINGLE_INPUT), "(if_stmt x (expr_stmt y -) - -)");
}

// A reader over a text that counts how often it is closed.
struct counting_reader_t {
    const char *text;
    size_t pos;
    int closes;
};

static unichar counting_readbyte(void *data) {
    counting_reader_t *r = (counting_reader_t *)data;
    return r->text[r->pos] != 0 ? (byte)r->text[r->pos++] : QL_LEXER_EOF;
}

static void counting_close(void *data) {
    ((counting_reader_t *)data)->closes++;
}

// True when the parse succeeds, false when it raises MemoryError.
static bool parses_or_runs_out(ql_lexer_t *lex) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        nlr_pop();
        ql_parse_tree_clear(&tree);
        return true;
    }
    EXPECT_TRUE(ql_obj_exception_match((ql_obj_t)nlr.ret_val, &ql_type_MemoryError));
    return false;
}

static int closes_after_parse(const char *source) {
    counting_reader_t state = {source, 0, 0};
    ql_lexer_t *lex = ql_lexer_new(QL_QSTR__lt_stdin_gt_, {&state, counting_readbyte, counting_close});
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        nlr_pop();
        ql_parse_tree_clear(&tree);
    }
    return state.closes;
}

// The parser frees its lexer, and so closes the reader, on every way out.
TEST_F(ParserTest, EveryExitFreesTheLexer) {
    for (const char *source : {"x = 1\n", "x = (\n", "  x\n", "X = const(y)\n", "x = 'abc\n"}) {
        EXPECT_EQ(closes_after_parse(source), 1) << source;
    }
}

// With no room even for the smallest stacks the parse fails at once, and
// the lexer is still freed.
TEST_F(ParserTest, NoRoomForTheStacksIsAMemoryError) {
    counting_reader_t state = {"x = 1\n", 0, 0};
    ql_lexer_t *lex = ql_lexer_new(QL_QSTR__lt_stdin_gt_, {&state, counting_readbyte, counting_close});
    for (size_t n = 64 * 1024; n > 0; n /= 2) {
        while (m_malloc_maybe(n) != nullptr) {
        }
    }
    nlr_buf_t nlr;
    ql_obj_t raised = QL_OBJ_VOID;
    if (nlr_push(&nlr) == 0) {
        ql_parse(lex, QL_PARSE_FILE_INPUT);
        nlr_pop();
    } else {
        raised = (ql_obj_t)nlr.ret_val;
    }
    ASSERT_NE(raised, QL_OBJ_VOID);
    EXPECT_TRUE(ql_obj_exception_match(raised, &ql_type_MemoryError));
    EXPECT_EQ(state.closes, 1);
}

// Takes every free byte of the heap, and of the memory it could grow into.
static std::vector<void *> fill_heap() {
    std::vector<void *> blocks;
    for (size_t n = 64 * 1024; n > 0; n /= 2) {
        while (void *p = m_malloc_maybe(n)) {
            blocks.push_back(p);
        }
    }
    return blocks;
}

// Whichever allocation fails, the parse ends in a tree or a MemoryError,
// and the lexer is freed exactly once.
TEST_F(ParserTest, RunningOutOfMemoryAnywhereIsClean) {
    static const char source[] =
        "X = const(1 << 40)\n"
        "def f(a, *b, c=(1, 2, 'three'), **d):\n"
        "    'a doc string that is long enough'\n"
        "    return [x * X for x in (a, b) if x or 2 ** 40], b'bytes', 2.5 + 1\n"
        "class C(f(1)):\n"
        "    y: int = errno.ENOENT\n";
    int parsed = 0;
    int out_of_memory = 0;
    for (size_t spare = 0; spare <= 6144; spare += 32) {
        ParserTest::reset_heap();
        counting_reader_t state = {source, 0, 0};
        ql_lexer_t *lex = ql_lexer_new(QL_QSTR__lt_stdin_gt_, {&state, counting_readbyte, counting_close});
        std::vector<void *> blocks = fill_heap();
        // Give back the smallest blocks, the last taken, until spare bytes are free.
        for (size_t freed = 0; freed < spare && !blocks.empty(); blocks.pop_back()) {
            freed += gc_nbytes(blocks.back());
            m_free(blocks.back());
        }
        if (parses_or_runs_out(lex)) {
            parsed++;
        } else {
            out_of_memory++;
        }
        EXPECT_EQ(state.closes, 1) << "with " << spare << " bytes to spare";
    }
    EXPECT_GT(parsed, 0);
    EXPECT_GT(out_of_memory, 0);
}
