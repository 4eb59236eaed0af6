// A console for the editor: keys come from a queue the test fills, output
// is collected.
#include "readline_fixture.h"

namespace readline_test {
std::string keys;
std::string screen;
} // namespace readline_test

void ql_hal_stdout_tx_strn(const char *str, size_t len) {
    readline_test::screen.append(str, len);
}

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    readline_test::screen.append(str, len);
}

// Running out of keys is a test fault; Ctrl-C ends any line.
int ql_hal_stdin_rx_chr() {
    if (readline_test::keys.empty()) {
        ADD_FAILURE() << "the editor wants more keys";
        return 0x03;
    }
    int c = (unsigned char)readline_test::keys[0];
    readline_test::keys.erase(0, 1);
    return c;
}
