// Compiles sources on a fresh heap and shows the result as the
// disassembler's listing, or as "SyntaxError: message @line".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "py/emitglue.h"
#include "py/parse.h"

struct compile_case_t {
    const char *source;
    const char *expected;
};

class CompileTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The listing of every code unit of source, or the error raised.
    std::string compile(const std::string &source, bool is_repl = false);
    // Compiles without listing: "" or the error.
    std::string compile_only(const std::string &source);
    // An expression, as eval compiles it.
    std::string compile_eval(const std::string &source);
    // The module's raw code of the last successful compile (null after an
    // error); it lives on the test heap until the next SetUp.
    const ql_raw_code_t *last_raw_code() const { return last_rc_; }

    template <size_t N>
    void expect_cases(const compile_case_t (&cases)[N]) {
        for (const compile_case_t &c : cases) {
            EXPECT_EQ(compile(c.source), c.expected) << "source: " << c.source;
        }
    }

  private:
    const ql_raw_code_t *last_rc_ = nullptr;
    std::string run(const std::string &source, int input_kind, bool list);
};

