#include "shared/readline/readline.h"

#include <string.h>

#include "py/misc.h"
#include "shared/readline/readline_history.h"
#include "supervisor/shared/serial.h"

readline_completer_t readline_completer = nullptr;

namespace {

enum escape_state_t : int {
    ESEQ_NONE = 0,
    ESEQ_ESC = 1,              // after ESC
    ESEQ_ESC_BRACKET = 2,      // after ESC [
    ESEQ_ESC_BRACKET_DIGIT = 3, // after ESC [ digit, waiting for "~"
    ESEQ_ESC_O = 4,            // after ESC O
};

constexpr uint8_t INDENT_ENABLED = 0x01;
constexpr uint8_t INDENT_JUST_ADDED = 0x02; // four spaces were added and nothing typed yet

constexpr char CHAR_BACKSPACE = 0x08;
constexpr char CHAR_TAB = 0x09;
constexpr char CHAR_CR = 0x0D;
constexpr char CHAR_ESC = 0x1B;
constexpr char CHAR_DELETE = 0x7F;

constexpr size_t INDENT_WIDTH = 4;
constexpr char CLEAR_SCREEN[] = "\x1b[;H\x1b[2J"; // cursor to the top left, clear everything

// The line being edited.  `cursor_pos` is a byte index that always lies
// on a character boundary between `orig_line_len` and the end; the terminal
// cursor stands at the same place on screen.  A multi-byte character being
// typed sits in the buffer at the cursor, undrawn, until its last byte.
struct readline_t {
    vstr_t *line;
    size_t orig_line_len;
    int escape_seq;
    int hist_cur;
    size_t cursor_pos;
    uint8_t utf8_cont_chars;  // continuation bytes received for the character being typed
    uint8_t utf8_cont_needed; // how many it needs; 0 when none is being typed
    char escape_seq_buf[1];
    uint8_t auto_indent_state;
    const char *prompt;
};

readline_t rl;

void write_text(const char *text, size_t len) {
    if (len > 0) {
        ql_hal_stdout_tx_strn(text, len);
    }
}

char *buf() {
    return rl.line->buf;
}

size_t end() {
    return rl.line->len;
}

// Terminal columns of a byte range: continuation bytes take none.
size_t columns(size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to; i++) {
        n += !utf8_is_continuation((byte)buf()[i]);
    }
    return n;
}

size_t continuation_bytes_after(byte lead) {
    if (lead >= 0xC0 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF7) {
        return 3;
    }
    return 0;
}

size_t char_len_at(size_t pos) {
    size_t n = 1;
    while (pos + n < end() && utf8_is_continuation((byte)buf()[pos + n])) {
        n++;
    }
    return n;
}

size_t char_start_before(size_t pos) {
    do {
        pos--;
    } while (pos > rl.orig_line_len && utf8_is_continuation((byte)buf()[pos]));
    return pos;
}

// Brings the screen up to date after a change: steps back `step_back`
// columns, clears to the end of the line if it got shorter, writes the text
// from `draw_from` on and returns the terminal cursor to `new_cursor`.
void redraw(size_t step_back, bool shorter, size_t draw_from, size_t new_cursor) {
    ql_hal_move_cursor_back((unsigned)step_back);
    if (shorter) {
        write_text("\x1b[K", 3);
    }
    write_text(buf() + draw_from, end() - draw_from);
    ql_hal_move_cursor_back((unsigned)columns(new_cursor, end()));
    rl.cursor_pos = new_cursor;
}

void insert_at_cursor(const char *text, size_t len) {
    for (size_t i = 0; i < len; i++) {
        vstr_ins_byte(rl.line, rl.cursor_pos + i, (byte)text[i]);
    }
    redraw(0, false, rl.cursor_pos, rl.cursor_pos + len);
}

void remove_bytes(size_t pos, size_t len, size_t step_back) {
    vstr_cut_out_bytes(rl.line, pos, len);
    redraw(step_back, true, pos, pos);
}

void cursor_home() {
    ql_hal_move_cursor_back((unsigned)columns(rl.orig_line_len, rl.cursor_pos));
    rl.cursor_pos = rl.orig_line_len;
}

void cursor_end() {
    write_text(buf() + rl.cursor_pos, end() - rl.cursor_pos);
    rl.cursor_pos = end();
}

// Left and right move by whole characters, so the cursor never splits one.
void cursor_left() {
    if (rl.cursor_pos > rl.orig_line_len) {
        rl.cursor_pos = char_start_before(rl.cursor_pos);
        ql_hal_move_cursor_back(1);
    }
}

void cursor_right() {
    if (rl.cursor_pos < end()) {
        size_t n = char_len_at(rl.cursor_pos);
        write_text(buf() + rl.cursor_pos, n);
        rl.cursor_pos += n;
    }
}

void delete_at_cursor() {
    if (rl.cursor_pos < end()) {
        remove_bytes(rl.cursor_pos, char_len_at(rl.cursor_pos), 0);
    }
}

// Four spaces go at once while only spaces stand left of the cursor.
void backspace() {
    if (rl.cursor_pos == rl.orig_line_len) {
        return;
    }
    size_t typed = rl.cursor_pos - rl.orig_line_len;
    bool only_spaces = true;
    for (size_t i = rl.orig_line_len; i < rl.cursor_pos; i++) {
        only_spaces = only_spaces && buf()[i] == ' ';
    }
    if (only_spaces && typed >= INDENT_WIDTH) {
        remove_bytes(rl.cursor_pos - INDENT_WIDTH, INDENT_WIDTH, INDENT_WIDTH);
    } else {
        size_t start = char_start_before(rl.cursor_pos);
        remove_bytes(start, rl.cursor_pos - start, 1);
    }
}

void replace_line(const char *text) {
    size_t step_back = columns(rl.orig_line_len, rl.cursor_pos);
    size_t old_columns = columns(rl.orig_line_len, end());
    vstr_cut_tail_bytes(rl.line, end() - rl.orig_line_len);
    vstr_add_str(rl.line, text);
    redraw(step_back, columns(rl.orig_line_len, end()) < old_columns, rl.orig_line_len, end());
}

void history_back() {
    if (readline_history_entry((size_t)(rl.hist_cur + 1)) != nullptr) {
        rl.hist_cur++;
        replace_line(readline_history_entry((size_t)rl.hist_cur));
    }
}

void history_forward() {
    if (rl.hist_cur >= 0) {
        rl.hist_cur--;
        replace_line(rl.hist_cur >= 0 ? readline_history_entry((size_t)rl.hist_cur) : "");
    }
}

void write_prompt_and_line() {
    write_text(rl.prompt, strlen(rl.prompt));
    write_text(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len);
    redraw(0, false, rl.cursor_pos, rl.cursor_pos);
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void tab() {
    if (rl.cursor_pos > 0 && is_space(buf()[rl.cursor_pos - 1])) {
        insert_at_cursor("    ", INDENT_WIDTH);
        return;
    }
    if (readline_completer == nullptr) {
        return;
    }
    const char *completion = nullptr;
    size_t n = readline_completer(buf() + rl.orig_line_len, rl.cursor_pos - rl.orig_line_len, &ql_plat_print,
                                  &completion);
    if (n == (size_t)-1) {
        write_prompt_and_line(); // the candidates were printed below the line
    } else if (n > 0) {
        insert_at_cursor(completion, n);
    }
}

// Printable and UTF-8 bytes.  A character is drawn once it is whole; a
// byte that cannot continue the character being typed is dropped, so the
// buffer only ever holds whole characters.
void insert_byte(byte c) {
    if (utf8_is_continuation(c)) {
        if (rl.utf8_cont_needed == 0) {
            return;
        }
        vstr_ins_byte(rl.line, rl.cursor_pos + 1 + rl.utf8_cont_chars, c);
        if (++rl.utf8_cont_chars == rl.utf8_cont_needed) {
            rl.utf8_cont_needed = 0;
            redraw(0, false, rl.cursor_pos, rl.cursor_pos + 1 + rl.utf8_cont_chars);
        }
        return;
    }
    vstr_ins_byte(rl.line, rl.cursor_pos, c);
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = (uint8_t)continuation_bytes_after(c);
    if (rl.utf8_cont_needed == 0) {
        redraw(0, false, rl.cursor_pos, rl.cursor_pos + 1);
    }
}

// Drops a character left unfinished by a byte that is no continuation.
void drop_unfinished_char() {
    if (rl.utf8_cont_needed != 0) {
        vstr_cut_out_bytes(rl.line, rl.cursor_pos, 1 + rl.utf8_cont_chars);
        rl.utf8_cont_needed = 0;
    }
}

int process_plain(char c) {
    if (c >= CHAR_CTRL_A && c <= CHAR_CTRL_E && end() == rl.orig_line_len) {
        return c;
    }
    switch (c) {
        case CHAR_CTRL_A: cursor_home(); return -1;
        case CHAR_CTRL_C: return CHAR_CTRL_C;
        case CHAR_CTRL_E: cursor_end(); return -1;
        case CHAR_CTRL_L:
            write_text(CLEAR_SCREEN, sizeof CLEAR_SCREEN - 1);
            write_prompt_and_line();
            return -1;
        case CHAR_CR:
            write_text("\r\n", 2);
            readline_push_history(vstr_null_terminated_str(rl.line) + rl.orig_line_len);
            return 0;
        case CHAR_ESC: rl.escape_seq = ESEQ_ESC; return -1;
        case CHAR_BACKSPACE:
        case CHAR_DELETE: backspace(); return -1;
        default: break;
    }
    if (rl.auto_indent_state & INDENT_JUST_ADDED) {
        if (c == CHAR_TAB) {
            rl.auto_indent_state = 0;
            return -1;
        }
        if (c == ' ') {
            // A space right after the auto-indent asks for one space only.
            rl.auto_indent_state = 0;
            vstr_cut_tail_bytes(rl.line, INDENT_WIDTH - 1);
            redraw(INDENT_WIDTH - 1, true, end(), end());
            return -1;
        }
    }
    if (c == CHAR_TAB) {
        tab();
    } else if ((byte)c >= 0x20) {
        insert_byte((byte)c);
    }
    return -1;
}

void process_escape(char c) {
    int state = rl.escape_seq;
    rl.escape_seq = ESEQ_NONE;
    if (state == ESEQ_ESC) {
        if (c == '[') {
            rl.escape_seq = ESEQ_ESC_BRACKET;
        } else if (c == 'O') {
            rl.escape_seq = ESEQ_ESC_O;
        }
    } else if (state == ESEQ_ESC_BRACKET) {
        switch (c) {
            case 'A': history_back(); break;
            case 'B': history_forward(); break;
            case 'C': cursor_right(); break;
            case 'D': cursor_left(); break;
            case 'F': cursor_end(); break;
            case 'H': cursor_home(); break;
            default:
                if (c >= '0' && c <= '9') {
                    rl.escape_seq_buf[0] = c;
                    rl.escape_seq = ESEQ_ESC_BRACKET_DIGIT;
                }
                break;
        }
    } else if (state == ESEQ_ESC_BRACKET_DIGIT) {
        if (c == '~') {
            switch (rl.escape_seq_buf[0]) {
                case '1':
                case '7': cursor_home(); break;
                case '3': delete_at_cursor(); break;
                case '4':
                case '8': cursor_end(); break;
                default: break;
            }
        }
    } else if (state == ESEQ_ESC_O) {
        if (c == 'F') {
            cursor_end();
        } else if (c == 'H') {
            cursor_home();
        }
    }
}

size_t line_start(size_t newline) {
    while (newline > 0 && buf()[newline - 1] != '\n') {
        newline--;
    }
    return newline;
}

bool only_spaces(size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        if (buf()[i] != ' ') {
            return false;
        }
    }
    return true;
}

// A continuation line starts at the indentation of the line before, one
// level deeper after a ":"; two blank lines in a row end the block.
void auto_indent() {
    if (!(rl.auto_indent_state & INDENT_ENABLED) || end() < 2 || buf()[end() - 1] != '\n') {
        return;
    }
    size_t prev_end = end() - 1;
    size_t prev_start = line_start(prev_end);
    size_t spaces = 0;
    while (prev_start + spaces < prev_end && buf()[prev_start + spaces] == ' ') {
        spaces++;
    }
    if (prev_start > 0 && prev_start + spaces == prev_end) {
        size_t before_end = prev_start - 1;
        if (only_spaces(line_start(before_end), before_end)) {
            return;
        }
    }
    size_t levels = spaces / INDENT_WIDTH + (prev_end > prev_start && buf()[prev_end - 1] == ':');
    for (size_t i = 0; i < levels; i++) {
        vstr_add_strn(rl.line, "    ", INDENT_WIDTH);
        write_text("    ", INDENT_WIDTH);
        rl.cursor_pos += INDENT_WIDTH;
        rl.auto_indent_state |= INDENT_JUST_ADDED;
    }
}

} // namespace

void ql_hal_move_cursor_back(unsigned n) {
    if (n <= 4) {
        write_text("\b\b\b\b", n);
        return;
    }
    char seq[16] = "\x1b[";
    char digits[10];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    size_t len = 2;
    while (count > 0) {
        seq[len++] = digits[--count];
    }
    seq[len++] = 'D';
    write_text(seq, len);
}

void readline_start(vstr_t *line, const char *prompt) {
    rl.line = line;
    rl.orig_line_len = line->len;
    rl.cursor_pos = line->len;
    rl.escape_seq = ESEQ_NONE;
    rl.escape_seq_buf[0] = 0;
    rl.hist_cur = -1;
    rl.utf8_cont_chars = 0;
    rl.utf8_cont_needed = 0;
    rl.prompt = prompt;
    write_text(prompt, strlen(prompt));
    if (line->len == 0) {
        rl.auto_indent_state = INDENT_ENABLED;
    }
    auto_indent();
}

int readline_process_char(int c) {
    int result = -1;
    if (rl.escape_seq != ESEQ_NONE) {
        process_escape((char)c);
    } else {
        if (!utf8_is_continuation((byte)c)) {
            drop_unfinished_char();
        }
        result = process_plain((char)c);
    }
    rl.auto_indent_state &= (uint8_t)~INDENT_JUST_ADDED;
    return result;
}

int readline(vstr_t *line, const char *prompt) {
    readline_start(line, prompt);
    for (;;) {
        int result = readline_process_char(ql_hal_stdin_rx_chr());
        if (result >= 0) {
            return result;
        }
    }
}
