// The execution driver: turns a source into a running module and sorts the
// way it ended into a return code and a result record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "py/parse.h"
#include "py/reader.h"

// Return codes.  SystemExit gives the forced-exit flag ORed with its value
// (0 for None, the integer truncated, 1 for anything else).
inline constexpr int PYEXEC_EXIT_EXCEPTION = 1;
inline constexpr int PYEXEC_EXIT_INTERRUPTED = 130;
inline constexpr int PYEXEC_FORCED_EXIT_FLAG = 0x100;
inline constexpr int PYEXEC_RELOAD_FLAG = 0x800;

// Execution flags: where the source comes from and how it is compiled.
enum : unsigned {
    EXEC_EOF_MARKS = 0x01,     // a 0x04 after the output and one after any error text
    EXEC_REPL_MODE = 0x04,     // expression statements print their value
    EXEC_SOURCE_TEXT = 0x10,   // a pyexec_text_t
    EXEC_SOURCE_FILE = 0x20,   // a NUL-terminated file name
    EXEC_SOURCE_READER = 0x40, // a ql_reader_t
    EXEC_SOURCE_COMPILED = 0x80, // a pyexec_text_t holding a .qlx file
};

inline constexpr size_t PYEXEC_FILENAME_MAX = 32;

// How a run ended.  exception is null and exception_line -1 unless the run
// ended by an exception; the file name is that of the innermost traceback
// entry, cut to PYEXEC_FILENAME_MAX characters, always NUL-terminated.
struct pyexec_result_t {
    int return_code;
    ql_obj_t exception;
    int exception_line;
    char exception_filename[PYEXEC_FILENAME_MAX + 1];
};

// A text source: its bytes and the name its traceback entries carry.
struct pyexec_text_t {
    const char *name;
    const char *data;
    size_t len;
};

// Lexes, parses, compiles and runs source (of the kind the flags name),
// prints what escapes with its traceback to the console and returns the
// return code.  result may be null.
int parse_compile_execute(const void *source, ql_parse_input_kind_t input_kind, unsigned exec_flags,
                          pyexec_result_t *result);

// Runs a file for the run cycle.
int pyexec_file(const char *filename, pyexec_result_t *result);
// Runs a whole module held in memory under the given file name.
int pyexec_text(const pyexec_text_t *text, pyexec_result_t *result);
// The same for a compiled module (the bytes of a .qlx file).
int pyexec_compiled(const pyexec_text_t *module, pyexec_result_t *result);

// Which REPL the run cycle enters; survives soft reboots.
enum pyexec_mode_kind_t : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};
extern pyexec_mode_kind_t pyexec_mode_kind;

// The interactive prompt.  Returns 0 when the user switched to the raw
// REPL (Ctrl-A), 0x100 for Ctrl-D on an empty line, or the return code of
// a statement that exited (sys.exit) or was stopped by a reload.
int pyexec_friendly_repl();
// The machine protocol for tools: source text, Ctrl-D, "OK", output, 0x04,
// error text, 0x04.  Returns 0 when the tool switched back (Ctrl-B), 0x100
// for Ctrl-D on an empty command, or a forced exit or reload code.
int pyexec_raw_repl();

// The raw-paste reader's state: the host may send window_remain more bytes
// before it must wait for the next window grant (one 0x01).
struct ql_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};
inline constexpr uint16_t PYEXEC_RAW_PASTE_WINDOW = 128;

// A reader that pulls the pasted source from the console with flow control.
void ql_reader_new_stdin(ql_reader_t *reader, ql_reader_stdin_t *state, uint16_t window);
