// The message store: compressed user-visible messages and their expansion.
//
// QL_ERROR_TEXT("text") is the handle of a message.  The build collects every
// text marked this way in the firmware sources, compresses them together and
// generates a table from text to handle that is read only at compile time,
// so the plain texts never reach the image.  The argument must be the string
// literal itself (adjacent literals may be joined); a text the build did not
// collect is a compile error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/shared/translate/compressed_string.h"

// One collected message.  qstr_refs (interned strings named by reference)
// and bits (length of the bit stream) describe the stored form for tests.
struct ql_message_entry_t {
    const char *text;
    ql_rom_error_text_t handle;
    uint8_t qstr_refs;
    uint16_t bits;
};

#include "genhdr/compressed_messages.h"

// Not defined anywhere: reaching it in a compile-time lookup makes the
// compiler report the QL_ERROR_TEXT whose text is not in the store.
void ql_error_text_is_not_a_collected_string_literal(void);

consteval bool ql_message_text_equal(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

consteval ql_rom_error_text_t ql_message_lookup(const char *text) {
    for (size_t i = 0; i < ql_message_count; i++) {
        if (ql_message_text_equal(ql_message_table[i].text, text)) {
            return ql_message_table[i].handle;
        }
    }
    ql_error_text_is_not_a_collected_string_literal();
    return nullptr;
}

#define QL_ERROR_TEXT(text) (ql_message_lookup(text))

// L + 1: the size of the buffer that holds the expanded text and its NUL.
uint16_t decompress_length(ql_rom_error_text_t c);

// Expands the message into buffer (decompress_length(c) bytes), returns it
// NUL-terminated.
char *decompress(ql_rom_error_text_t c, char *buffer);

// Prints the expanded message on the console.
void serial_write_compressed(ql_rom_error_text_t c);
