// The line editor on a fake console, with a collected heap for the
// history.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "py/state.h"
#include "shared/readline/readline.h"

namespace readline_test {

extern std::string keys;   // what the console will deliver
extern std::string screen; // what the editor wrote

// The cursor keys as terminals send them.
inline const std::string UP = "\x1b[A";
inline const std::string DOWN = "\x1b[B";
inline const std::string RIGHT = "\x1b[C";
inline const std::string LEFT = "\x1b[D";

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&ql_state_ctx, 0, sizeof ql_state_ctx);
        heap_.assign(16 * 1024 / sizeof(uint64_t), 0);
        gc_init(heap_.data(), heap_.data() + heap_.size());
        readline_init0();
        readline_completer = nullptr;
        // A fixed buffer, so that collections in the tests leave it alone.
        line_storage_.assign(1024, '\0');
        vstr_init_fixed_buf(&line_, line_storage_.size(), line_storage_.data());
        keys.clear();
        screen.clear();
    }
    void TearDown() override {
        EXPECT_EQ(keys, "") << "keys left unread";
        readline_completer = nullptr;
        gc_deinit();
    }

    // Types `typed` at a prompt after `before` is already in the buffer;
    // returns the editor's result.  screen and text() show the outcome.
    int edit(const std::string &typed, const std::string &before = "", const char *prompt = ">>> ") {
        vstr_reset(&line_);
        vstr_add_strn(&line_, before.data(), before.size());
        keys = typed;
        screen.clear();
        return readline(&line_, prompt);
    }
    std::string text() { return std::string(line_.buf, line_.len); }

    vstr_t line_;
    std::vector<char> line_storage_;
    std::vector<uint64_t> heap_;
};

} // namespace readline_test
