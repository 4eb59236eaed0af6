// Byte readers: where the lexer pulls its source from.
//
// A reader is three words: its own state and two functions.  readbyte gives
// the next byte (0 ... 255) or QL_LEXER_EOF, and keeps giving QL_LEXER_EOF
// once it has.  close releases the state and whatever the reader owns (the
// source buffer or the open file).  A readbyte may raise (the raw REPL's
// reader raises KeyboardInterrupt); the reader then stays closable.
#pragma once

#include <stddef.h>

#include "py/misc.h"
#include "py/qstr.h"

// End of input, a value of the character type itself: every bit set, so it
// compares equal wherever a character is stored, whatever the word size.
inline constexpr unichar QL_LEXER_EOF = (unichar)-1;

struct ql_reader_t {
    void *data;
    unichar (*readbyte)(void *data);
    void (*close)(void *data);
};

// A reader over bytes in memory.  free_len says who owns the buffer: 0 the
// caller (never freed here), SIZE_MAX read-only memory (never freed), any
// other value the reader, which frees that many bytes on close.
struct ql_reader_mem_t {
    size_t free_len;
    const byte *beg;
    const byte *cur;
    const byte *end;
};

inline constexpr size_t QL_READER_MEM_NOT_OWNED = 0;
inline constexpr size_t QL_READER_MEM_READ_ONLY = SIZE_MAX;

// Fills *reader with a memory reader over buf[0 .. len); the record lives on
// the garbage-collected heap (raises MemoryError when it is full).
void ql_reader_new_mem(ql_reader_t *reader, const byte *buf, size_t len, size_t free_len);

// Fills *reader with a reader over the file `filename` of the virtual file
// system, opened for binary reading (raises OSError when it cannot be).
void ql_reader_new_file(ql_reader_t *reader, qstr filename);
