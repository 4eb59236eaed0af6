// A console for the driver and the REPLs: input comes from a queue the test
// fills, output is collected.  Running out of input is a test fault.
#include "console_double.h"

#include <gtest/gtest.h>


namespace pyexec_test {
std::string input;
std::string output;
std::vector<size_t> consumed_at_grant;
size_t consumed = 0;
} // namespace pyexec_test

using namespace pyexec_test;

void ql_hal_stdout_tx_strn(const char *str, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (str[i] == 0x01) {
            consumed_at_grant.push_back(consumed);
        }
    }
    output.append(str, len);
}

void ql_hal_stdout_tx_str(const char *str) {
    ql_hal_stdout_tx_strn(str, strlen(str));
}

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            output += '\r';
        }
        output += str[i];
    }
}

// With no input left, Ctrl-C then Ctrl-D end any REPL state.
int ql_hal_stdin_rx_chr() {
    static bool next_is_ctrl_d = false;
    if (input.empty()) {
        if (!next_is_ctrl_d) {
            ADD_FAILURE() << "the console wants more input; output so far: " << output;
        }
        next_is_ctrl_d = !next_is_ctrl_d;
        return next_is_ctrl_d ? 0x03 : 0x04;
    }
    int c = (unsigned char)input[0];
    input.erase(0, 1);
    consumed++;
    return c;
}

// sys.stdin asks whether input is waiting: the queue (or the Ctrl-C and
// Ctrl-D that end it) always is, and output always goes.
uintptr_t ql_hal_stdio_poll(uintptr_t flags) {
    return flags;
}
