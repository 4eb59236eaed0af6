// The serial console: one text channel over every console output and input.
//
// Output goes to each enabled channel in turn; input is read from whichever
// channel has a byte.  The keyboard-interrupt character never gets here: the
// receive paths recognise it as it arrives.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Board and port hooks that must run before anything is printed.  Once.
void serial_early_init();
// Picks up the USB console channel; after the USB device has started.
void serial_init();

// Writes to every enabled channel; returns `length`.  A length of 0 writes
// nothing.
uint32_t serial_write_substring(const char *text, uint32_t length);
void serial_write(const char *text);

// The next input byte, or 255 when nothing is waiting.
char serial_read();
uint32_t serial_bytes_available();
bool serial_connected();

// Each stores its flag and returns the previous value, for restoring it.
// Console writes off: output reaches only the on-screen terminal.  Display
// writes off: output skips the on-screen terminal.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// While boot.py runs, every console write through ql_hal_stdout_tx_strn is
// also appended here, null otherwise.  Once the text would pass
// BOOT_OUTPUT_LIMIT bytes, what fits goes in, then the truncation note and a
// newline, and capturing stops (boot_output becomes null).
inline constexpr size_t BOOT_OUTPUT_LIMIT = 512;
inline constexpr char BOOT_OUTPUT_TRUNCATED[] = "[truncated due to length]";
struct boot_output_t {
    size_t len;
    // The limit, the note and its newline can come to one byte more.
    char buf[BOOT_OUTPUT_LIMIT + 1];
};
extern boot_output_t *boot_output;
void boot_output_capture(const char *str, size_t len);

// The interpreter's console primitives.
void ql_hal_stdout_tx_strn(const char *str, size_t len);
void ql_hal_stdout_tx_str(const char *str);
// Sends each "\n" not directly preceded by "\r" in the text as "\r\n".
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// Waits for a byte, running background work; a pending exception is raised
// from the wait.
int ql_hal_stdin_rx_chr();
// 0x01 (readable) when asked for in `flags` and a byte is waiting, else 0.
uintptr_t ql_hal_stdio_poll(uintptr_t flags);
