// The console's line editor: cursor keys, home and end, delete, a history
// of eight lines, UTF-8 input, auto-indent of continuation lines and a tab
// completion hook.
//
// The editor appends one line to a buffer that may already hold earlier
// lines of the statement; it never edits left of where this line started.
// It only talks to the console through ql_hal_stdin_rx_chr and
// ql_hal_stdout_tx_strn, so it works the same over USB and the web
// workflow.
#pragma once

#include <stddef.h>

#include "py/print.h"
#include "py/vstr.h"

// Console characters the editor gives meaning to.
inline constexpr char CHAR_CTRL_A = 0x01;
inline constexpr char CHAR_CTRL_B = 0x02;
inline constexpr char CHAR_CTRL_C = 0x03;
inline constexpr char CHAR_CTRL_D = 0x04;
inline constexpr char CHAR_CTRL_E = 0x05;
inline constexpr char CHAR_CTRL_L = 0x0C;

// Reads one line after writing `prompt`, and appends it (without a newline)
// to `line`.  Returns 0 for Enter; the control character 1 to 5 typed
// while nothing has been typed on the line; 3 for Ctrl-C on any line.  A
// pending exception raised while waiting for a key passes through.
int readline(vstr_t *line, const char *prompt);

// The same as a state machine, for callers that own the input loop:
// readline_start writes the prompt and any auto-indent, then each byte goes
// to readline_process_char, which returns -1 until the line is finished and
// then what readline returns.
void readline_start(vstr_t *line, const char *prompt);
int readline_process_char(int c);

// Forgets the history; at every interpreter start.
void readline_init0();
// Adds a copy of `line` as the newest entry, unless it is empty or equal
// to the newest; silently not when the heap is full.
void readline_push_history(const char *line);

// Tab completion of the text typed on the line so far (`len` bytes at
// `str`): returns 0 for none; (size_t)-1 when it printed several
// candidates to `print` on lines of their own; otherwise the number of
// bytes at `*compl_str` to insert.  The runtime sets it; null completes
// nothing.
typedef size_t (*readline_completer_t)(const char *str, size_t len, const ql_print_t *print,
                                       const char **compl_str);
extern readline_completer_t readline_completer;

// Moves the terminal cursor n columns left: backspaces for up to four,
// else one ESC [ n D sequence.
void ql_hal_move_cursor_back(unsigned n);
