// The friendly REPL: a prompt with the line editor, statements that run as
// soon as they are complete, and paste mode.
//
// The line buffer is a vstr on the collected heap; it is reachable from
// this frame while statements run, and freed on every way out.
#include "py/nlr.h"
#include "py/pending.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/readline/autocomplete.h"
#include "shared/readline/continuation.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "shared/runtime/pyexec_console.h"
#include "supervisor/shared/banner.h"
#include "supervisor/shared/serial.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

static constexpr size_t LINE_BUFFER_START = 32;
static constexpr int ENDS_REPL = PYEXEC_FORCED_EXIT_FLAG | PYEXEC_RELOAD_FLAG;

enum class read_outcome_t : uint8_t { STATEMENT, DISCARDED, CONTROL, RAISED };

// Reads a whole statement into `line`: the first line, then continuation
// lines while it is incomplete.  CONTROL leaves the control key typed on the
// empty first line in *key.  An exception while waiting for keys (a memory
// error, a pending exception the console raised) is printed and the
// statement is dropped.
static read_outcome_t read_statement(vstr_t *line, int *key) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        ql_hal_stdout_tx_str("\r\n");
        ql_obj_print_exception(&ql_plat_print, (ql_obj_t)nlr.ret_val);
        return read_outcome_t::RAISED;
    }
    read_outcome_t outcome = read_outcome_t::STATEMENT;
    int ret = readline(line, ">>> ");
    if (ret != 0) {
        *key = ret;
        outcome = read_outcome_t::CONTROL;
    } else if (vstr_len(line) == 0) {
        outcome = read_outcome_t::DISCARDED;
    } else {
        while (ql_repl_continue_with_input(vstr_null_terminated_str(line))) {
            vstr_add_byte(line, '\n');
            ret = readline(line, "... ");
            if (ret == CHAR_CTRL_C) {
                ql_hal_stdout_tx_str("\r\n");
                outcome = read_outcome_t::DISCARDED;
                break;
            }
            if (ret == CHAR_CTRL_D) {
                break; // the statement ends here
            }
        }
    }
    nlr_pop();
    return outcome;
}

// Paste mode: bytes go into `line` unchanged until Ctrl-D; false when Ctrl-C
// cancelled the paste.
static bool read_paste(vstr_t *line) {
    ql_hal_stdout_tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    for (;;) {
        int c = pyexec_console_read_byte();
        if (c == CHAR_CTRL_C) {
            ql_hal_stdout_tx_str("\r\n");
            return false;
        }
        if (c == CHAR_CTRL_D) {
            ql_hal_stdout_tx_str("\r\n");
            return true;
        }
        char ch = (char)c;
        vstr_add_byte(line, (byte)c);
        if (ch == '\r') {
            ql_hal_stdout_tx_str("\r\n=== ");
        } else {
            ql_hal_stdout_tx_strn(&ch, 1);
        }
    }
}

static int run_text(vstr_t *line, ql_parse_input_kind_t kind) {
    pyexec_text_t text = {"<stdin>", vstr_str(line), vstr_len(line)};
    return parse_compile_execute(&text, kind, EXEC_REPL_MODE | EXEC_SOURCE_TEXT, nullptr);
}

int pyexec_friendly_repl() {
    vstr_t line;
    vstr_init(&line, LINE_BUFFER_START);
    readline_completer = ql_repl_autocomplete;
    int ret = 0;
    for (;;) {
        ql_hal_stdout_tx_str("\r\n" FERRULE_BANNER "\r\n");
        for (;;) {
            // A statement that failed with the collector locked must not
            // leave it locked for the rest of the session.
            if (QL_STATE_THREAD(gc_lock_depth) != 0) {
                QL_STATE_THREAD(gc_lock_depth) = 0;
            }
            vstr_reset(&line);
            int key = 0;
            read_outcome_t outcome = read_statement(&line, &key);
            if (outcome == read_outcome_t::CONTROL) {
                if (key == CHAR_CTRL_A) {
                    ql_hal_stdout_tx_str("\r\n");
                    pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                    ret = 0;
                    goto done;
                }
                if (key == CHAR_CTRL_B) {
                    ql_hal_stdout_tx_str("\r\n");
                    break; // the banner again
                }
                if (key == CHAR_CTRL_D) {
                    ql_hal_stdout_tx_str("\r\n");
                    ret = PYEXEC_FORCED_EXIT_FLAG;
                    goto done;
                }
                if (key == CHAR_CTRL_E) {
                    vstr_reset(&line);
                    if (!read_paste(&line)) {
                        continue;
                    }
                    ret = run_text(&line, QL_PARSE_FILE_INPUT);
                    if (ret & ENDS_REPL) {
                        goto done;
                    }
                    continue;
                }
                // Ctrl-C: the line is dropped.
                ql_hal_stdout_tx_str("\r\n");
                continue;
            }
            if (outcome != read_outcome_t::STATEMENT) {
                continue;
            }
            ret = run_text(&line, QL_PARSE_SINGLE_INPUT);
            if (ret & ENDS_REPL) {
                goto done;
            }
        }
    }
done:
    vstr_clear(&line);
    return ret;
}
