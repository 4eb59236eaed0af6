// Packed structures: the format-string grammar, the record size and the
// walk over fields that packs values with the binary value codec or
// unpacks them.
//
// A format is an optional order character ('<' little-endian, '>' and '!'
// big-endian, '@' native with each field aligned to its size from the
// start of the record, '=' which no field type accepts), then fields: a
// decimal count and a type code.  For 's' the count is the byte length of
// one bytes field; for every other code it repeats the field; 'x' is a pad
// byte that takes no value.  Sizes and counts are overflow-checked, so a
// format whose record could not exist raises instead of sizing a buffer
// too small.
#pragma once

#include <stddef.h>

#include "py/obj.h"

// The record's size and the number of values it packs from or unpacks to.
struct struct_layout_t {
    size_t size;
    size_t n_values;
};

// Raises ValueError "bad typecode" for an unknown code, OverflowError for
// a record too large to exist.
void shared_modules_struct_layout(const char *fmt, struct_layout_t *layout);

// Writes the fields from p (the record start) on, one value each; when the
// values run out the remaining fields keep their bytes, then the count of
// values is checked against the format's.  The record must fit at p.
void shared_modules_struct_pack_into(const char *fmt, byte *p, size_t n_values, const ql_obj_t *values);

// A tuple of the fields of the record at p, which must fit.
ql_obj_t shared_modules_struct_unpack(const char *fmt, const byte *p);
