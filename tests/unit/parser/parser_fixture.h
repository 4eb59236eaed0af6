// Parses sources on a fresh heap and prints trees in a compact form for
// the golden tables:
//   (rule child ...)   struct node        x      identifier
//   7                  small integer      's'    interned string
//   +  KW:None         token              #obj   constant object
//   -                  null node
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../lexer/lexer_fixture.h"
#include "py/parse.h"

namespace parser_test {

std::string tree_text(ql_parse_node_t pn);
std::string obj_text(ql_obj_t o);

// The tree of source, or "Type: message @line" for what the parse raised.
std::string parse_text(const std::string &source, ql_parse_input_kind_t kind = QL_PARSE_FILE_INPUT);
// An expression's tree, without the eval_input wrapping.
std::string expr_text(const std::string &source);

struct case_t {
    const char *source;
    const char *tree;
};

template <size_t N>
void expect_cases(const case_t (&cases)[N], std::string (*parse)(const std::string &)) {
    for (const case_t &c : cases) {
        EXPECT_EQ(parse(c.source), c.tree) << "source: " << c.source;
    }
}

inline std::string file_text(const std::string &source) { return parse_text(source, QL_PARSE_FILE_INPUT); }
inline std::string single_text(const std::string &source) { return parse_text(source, QL_PARSE_SINGLE_INPUT); }

} // namespace parser_test

// The lexer tests' heap, with the interned-string pools on it.
class ParserTest : public LexerTest {
protected:
    void SetUp() override;

public:
    static void reset_heap();
};
