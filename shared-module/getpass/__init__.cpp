/*
 * Prompts, then gathers typed bytes in a growable buffer until Enter, handling editing and
 * interrupt keys itself because it reads raw console bytes. Nothing typed is echoed.
 */
#include "shared-module/getpass/__init__.h"

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"
#include "py/vstr.h"
#include "supervisor/shared/serial.h"

namespace {
constexpr int CHAR_CTRL_C = 3;
constexpr int CHAR_CTRL_D = 4;
constexpr int CHAR_BACKSPACE = 8;
constexpr int CHAR_CR = 13;
constexpr int CHAR_DELETE = 127;
} // namespace

ql_obj_t shared_module_getpass_getpass(const char *prompt, size_t len, const ql_print_t *print) {
    if (print != nullptr) {
        print->print_strn(print->data, prompt, len);
    } else {
        ql_hal_stdout_tx_strn(prompt, len);
    }
    vstr_t password;
    vstr_init(&password, 16);
    for (;;) {
        int c = ql_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            ql_raise_msg(&ql_type_KeyboardInterrupt, nullptr);
        } else if (c == CHAR_CTRL_D) {
            // With something already typed, Ctrl-D is swallowed and reading goes on.
            if (password.len == 0) {
                ql_raise_msg(&ql_type_EOFError, nullptr);
            }
        } else if (c == CHAR_BACKSPACE || c == CHAR_DELETE) {
            if (password.len > 0) {
                // Removes one byte, not one character, so a two-byte UTF-8 letter takes two
                // presses.
                vstr_cut_tail_bytes(&password, 1);
            }
        } else if (c == CHAR_CR) {
            ql_hal_stdout_tx_strn("\r\n", 2);
            // Enter with nothing typed returns an empty string.
            return ql_obj_new_str_from_vstr(&password);
        } else if (c >= 32) {
            vstr_add_byte(&password, (byte)c);
        }
    }
}
