// Console output with newline translation: every "\n" not already preceded
// by "\r" goes out as "\r\n".  Kept apart from the console itself so that a
// program can put its own sink under the printer and still link the rest of
// the console.
#include "supervisor/shared/serial.h"

void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t run_start = 0;
    for (size_t i = 0; i < len; i++) {
        if (str[i] == '\n' && (i == 0 || str[i - 1] != '\r')) {
            ql_hal_stdout_tx_strn(str + run_start, i - run_start);
            ql_hal_stdout_tx_strn("\r", 1);
            run_start = i; // the newline starts the next run
        }
    }
    ql_hal_stdout_tx_strn(str + run_start, len - run_start);
}
