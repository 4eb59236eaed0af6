// vstr_t: a growable byte string.
//
// The text is not kept NUL-terminated; vstr_null_terminated_str adds the
// terminator on demand.  A vstr over a caller's fixed buffer never grows:
// an append that does not fit raises RuntimeError and writes nothing past
// the buffer.  A vstr started in a caller's scratch buffer (usually on the
// stack) moves its text to the heap the first time it outgrows it, and from
// then on is an ordinary growable vstr.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "py/misc.h"

struct ql_print_t;

struct vstr_t {
    size_t alloc; // capacity in bytes
    size_t len;   // bytes used
    char *buf;    // owned unless fixed_buf
    bool fixed_buf;
    bool spills; // a fixed buffer that moves to the heap when outgrown
};

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_scratch_buf(vstr_t *vstr, size_t alloc, char *buf);
void vstr_init_print(vstr_t *vstr, size_t alloc, ql_print_t *print);
void vstr_clear(vstr_t *vstr);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);

inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }

// Grows the capacity by exactly size bytes; returns the new space.
char *vstr_extend(vstr_t *vstr, size_t size);
// Reserves len bytes at the end and returns them.
char *vstr_add_len(vstr_t *vstr, size_t len);
char *vstr_null_terminated_str(vstr_t *vstr);
void vstr_add_byte(vstr_t *vstr, byte b);
void vstr_add_char(vstr_t *vstr, unichar c); // as UTF-8
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
// Insert at min(byte_pos, len).
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, byte b);
void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar c); // as UTF-8
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);

// The sink function of vstr_init_print: appends to the vstr in data.
void vstr_print_strn(void *data, const char *str, size_t len);
