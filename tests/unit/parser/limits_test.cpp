// Deep nesting, long sources and random token streams: the parser never
// overflows the C stack, keeps its memory in proportion and never crashes.
#include <random>

#include "parser_fixture.h"
#include "py/gc.h"
#include "py/nlr.h"

using namespace parser_test;

// The tree of a source that must parse; a null root if it raised.
static ql_parse_tree_t parse_tree(const std::string &source) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_lexer_t *lex = ql_lexer_new_from_str_len(QL_QSTR__lt_stdin_gt_, source.data(), source.size(), 0);
        ql_parse_tree_t tree = ql_parse(lex, QL_PARSE_FILE_INPUT);
        nlr_pop();
        return tree;
    }
    return {QL_PARSE_NODE_NULL, nullptr};
}

static size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// Nesting depth costs rule-stack entries on the heap, not C frames: deep
// sources parse, deeper ones fail with MemoryError once the heap is full.
TEST_F(ParserTest, DeepNestingUsesTheHeapNotTheCStack) {
    std::string source = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(expr_text(source), "1");
    source = std::string(150, '[') + "x" + std::string(150, ']');
    EXPECT_EQ(expr_text(source).substr(0, 26), "(atom_bracket (atom_bracke");
    std::string minus(3000, '-');
    EXPECT_EQ(expr_text(minus + "1"), "1");
    std::string deepest = std::string(20000, '(') + "1" + std::string(20000, ')');
    std::string result = expr_text(deepest);
    EXPECT_TRUE(result == "1" || result.rfind("MemoryError", 0) == 0) << result.substr(0, 80);
}

TEST_F(ParserTest, DeepIndentationParses) {
    std::string source;
    for (int depth = 0; depth < 60; depth++) {
        source += std::string((size_t)depth, ' ') + "if x:\n";
    }
    source += std::string(60, ' ') + "pass\n";
    std::string tree = file_text(source);
    EXPECT_EQ(tree.rfind("(if_stmt x (if_stmt x", 0), 0u) << tree.substr(0, 80);
}

// A long module: the tree's memory grows with the source, and clearing the
// tree gives it all back.
TEST_F(ParserTest, LongSourceHasBoundedHeapGrowth) {
    std::string source;
    for (int i = 0; i < 1000; i++) {
        source += "v" + std::to_string(i % 50) + " = f(a, b[i], c + 1)\n";
    }
    // Warm the interned names so that only the parse itself is measured.
    file_text(source);
    size_t before = heap_used();
    ql_parse_tree_t tree = parse_tree(source);
    ASSERT_TRUE(ql_parse_node_is_struct_kind(tree.root, RULE_file_input_2));
    size_t with_tree = heap_used();
    // Each statement holds a few small struct nodes.
    EXPECT_LT(with_tree - before, 1000u * 160);
    ql_parse_tree_clear(&tree);
    EXPECT_LE(heap_used(), before + 64);
}

// Random streams of tokens: every one parses or raises a SyntaxError (or
// IndentationError, or MemoryError), and nothing crashes.
TEST_F(ParserTest, RandomTokenStreamsNeverCrash) {
    static const char *const pieces[] = {
        "x", "1", "2.5", "'s'", "b'b'", "(", ")", "[", "]", "{", "}", ",", ":", ";", ".", "=", "+", "-",
        "*", "**", "/", "//", "%", "@", "<<", "|", "&", "~", "<", "==", "not", "in", "is", "and", "or",
        "if", "else", "elif", "for", "while", "def", "class", "lambda", "return", "yield", "from",
        "import", "as", "try", "except", "finally", "with", "async", "await", "del", "pass", "global",
        "const", "errno", "...", "None", "True", ":=", "->", "\n", "\n    ", "\n", "\n  ",
    };
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<size_t> pick(0, sizeof(pieces) / sizeof(pieces[0]) - 1);
    std::uniform_int_distribution<int> length(1, 40);
    int parsed = 0;
    for (int run = 0; run < 3000; run++) {
        ParserTest::reset_heap();
        std::string source;
        for (int n = length(rng); n > 0; n--) {
            source += pieces[pick(rng)];
            source += ' ';
        }
        for (ql_parse_input_kind_t kind : {QL_PARSE_FILE_INPUT, QL_PARSE_SINGLE_INPUT, QL_PARSE_EVAL_INPUT}) {
            std::string result = parse_text(source, kind);
            bool raised = result.rfind("SyntaxError: ", 0) == 0 || result.rfind("IndentationError: ", 0) == 0 ||
                          result.rfind("MemoryError", 0) == 0;
            parsed += !raised;
            ASSERT_TRUE(raised || result.find("Error") == std::string::npos) << source << " -> " << result;
        }
    }
    EXPECT_GT(parsed, 0);
}
