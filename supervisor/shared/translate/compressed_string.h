// The stored form of a user-visible message.
//
// A message is its expanded length L (0 ... 255 bytes, without the NUL)
// followed by a bit stream of symbol codes, read from the most significant
// bit of each byte down and on into the next byte; the bits left in the last
// byte are ignored.  The codes are one canonical Huffman code shared by all
// messages.  A symbol stands for:
//   1            an interned string: the next 11 bits are its qstr id;
//   0x80 - 0xCF  dictionary word number symbol - 0x80, itself a run of
//                symbols expanded by these same rules;
//   other        the character with that code point, written in UTF-8
//                (so U+0080 - U+00CF and anything above U+00FF cannot occur).
#pragma once

#include <stdint.h>

struct compressed_string {
    uint8_t length;
    uint8_t data[];
};

// Code never holds a message's plain text, only this handle.
typedef const compressed_string *ql_rom_error_text_t;

// A symbol of the dictionary words.
typedef uint8_t mchar_t;
