// The raw REPL: a byte protocol for tools that upload and run code, with
// raw paste, in which the compiler reads the upload as it arrives and the
// host sends at most one window of bytes ahead of the device.
//
//   host: Ctrl-A                 device: "raw REPL; CTRL-B to exit\r\n>"
//   host: source, Ctrl-D         device: "OK", output, 0x04, error text, 0x04, ">"
//   host: 0x05 'A' 0x01          device: "R" 0x01, window (16-bit LE), 0x01 ...
//
// Nothing is echoed.
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/pending.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/pyexec_console.h"
#include "supervisor/shared/serial.h"

static constexpr size_t COMMAND_BUFFER_START = 32;
static constexpr char EOF_MARK = 0x04;
static constexpr char WINDOW_GRANT = 0x01;

int pyexec_console_read_byte() {
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            int c = ql_hal_stdin_rx_chr();
            nlr_pop();
            return c;
        }
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    }
}

static unichar stdin_readbyte(void *data) {
    ql_reader_stdin_t *state = (ql_reader_stdin_t *)data;
    if (state->eof) {
        return QL_LEXER_EOF;
    }
    int c = pyexec_console_read_byte();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        state->eof = true;
        ql_hal_stdout_tx_strn(&EOF_MARK, 1);
        if (c == CHAR_CTRL_D) {
            return QL_LEXER_EOF;
        }
        ql_obj_t kbd = QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_kbd_exception));
        ql_obj_exception_clear_traceback(kbd);
        nlr_jump(QL_OBJ_TO_PTR(kbd));
    }
    if (--state->window_remain == 0) {
        ql_hal_stdout_tx_strn(&WINDOW_GRANT, 1);
        state->window_remain = state->window_max;
    }
    return (unichar)c;
}

// The host stops uploading once it sees 0x04; what it had in flight is
// read and dropped up to its end mark.
static void stdin_close(void *data) {
    ql_reader_stdin_t *state = (ql_reader_stdin_t *)data;
    if (state->eof) {
        return;
    }
    state->eof = true;
    ql_hal_stdout_tx_strn(&EOF_MARK, 1);
    for (;;) {
        int c = pyexec_console_read_byte();
        if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
            return;
        }
    }
}

void ql_reader_new_stdin(ql_reader_t *reader, ql_reader_stdin_t *state, uint16_t window) {
    state->eof = false;
    state->window_max = window;
    state->window_remain = window;
    reader->data = state;
    reader->readbyte = stdin_readbyte;
    reader->close = stdin_close;
}

static int raw_paste() {
    static const char grant[] = {'R', 0x01, (char)(PYEXEC_RAW_PASTE_WINDOW & 0xFF),
                                 (char)(PYEXEC_RAW_PASTE_WINDOW >> 8), WINDOW_GRANT};
    ql_hal_stdout_tx_strn(grant, sizeof grant);
    ql_reader_stdin_t state;
    ql_reader_t reader;
    ql_reader_new_stdin(&reader, &state, PYEXEC_RAW_PASTE_WINDOW);
    return parse_compile_execute(&reader, QL_PARSE_FILE_INPUT, EXEC_SOURCE_READER | EXEC_EOF_MARKS, nullptr);
}

int pyexec_raw_repl() {
    vstr_t line;
    vstr_init(&line, COMMAND_BUFFER_START);
    int ret = 0;
reset:
    ql_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    for (;;) {
        vstr_reset(&line);
        ql_hal_stdout_tx_str(">");
        bool paste_request = false;
        for (;;) {
            int c = pyexec_console_read_byte();
            if (c == CHAR_CTRL_A) {
                if (vstr_len(&line) == 2 && vstr_str(&line)[0] == CHAR_CTRL_E) {
                    paste_request = true;
                    break;
                }
                vstr_reset(&line);
                goto reset;
            }
            if (c == CHAR_CTRL_B) {
                ql_hal_stdout_tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            }
            if (c == CHAR_CTRL_C) {
                vstr_reset(&line);
            } else if (c == CHAR_CTRL_D) {
                break;
            } else {
                vstr_add_byte(&line, (byte)c);
            }
        }
        if (paste_request) {
            if (vstr_str(&line)[1] != 'A') {
                static const char refused[] = {'R', 0x00};
                ql_hal_stdout_tx_strn(refused, sizeof refused);
                continue;
            }
            ret = raw_paste();
            // A reload stops only the pasted code; the tool stays in the
            // raw REPL.
            if (ret & PYEXEC_FORCED_EXIT_FLAG) {
                break;
            }
            continue;
        }
        ql_hal_stdout_tx_str("OK");
        if (vstr_len(&line) == 0) {
            ql_hal_stdout_tx_str("\r\n");
            ret = PYEXEC_FORCED_EXIT_FLAG;
            break;
        }
        pyexec_text_t text = {"<stdin>", vstr_str(&line), vstr_len(&line)};
        ret = parse_compile_execute(&text, QL_PARSE_FILE_INPUT, EXEC_SOURCE_TEXT | EXEC_EOF_MARKS, nullptr);
        if (ret & (PYEXEC_FORCED_EXIT_FLAG | PYEXEC_RELOAD_FLAG)) {
            break;
        }
    }
    vstr_clear(&line);
    return ret;
}
