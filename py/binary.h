// The binary value codec: Python numbers to and from packed machine values,
// for typed arrays (native layout, elements aligned to their size) and for
// packed structures (native '@', or standard '<' / '>' with no alignment).
//
// Type codes: 1 is the bytearray element (unsigned byte, native mode only);
// 'b'/'B' 8-bit, 'h'/'H' 16-bit, 'i'/'I' and 'l'/'L' 32-bit, 'q'/'Q' 64-bit,
// 'f' single, 'd' double, 'e' half float, 'x' pad byte.  A code above 'Z'
// is signed.
#pragma once

#include "py/obj.h"

inline constexpr char QL_BYTEARRAY_TYPECODE = 1;

// The size of code in struct_type's mode, its alignment in *align (may be
// null); ValueError "bad typecode" for an unknown mode or code.
size_t ql_binary_get_size(char struct_type, char code, size_t *align);

// Element `index` of a native array of code.
ql_obj_t ql_binary_get_val_array(char code, const void *items, size_t index);
// Stores val (an int for integer codes, a number for 'f'/'d') as element
// `index`; OverflowError when it does not fit the element.
void ql_binary_set_val_array(char code, void *items, size_t index, ql_obj_t val);

// A structure field at *ptr (first aligned relative to base in native
// mode); *ptr then moves past the field.
ql_obj_t ql_binary_get_val(char struct_type, char code, const byte *base, const byte **ptr);
void ql_binary_set_val(char struct_type, char code, ql_obj_t val, const byte *base, byte **ptr);

// Raw integer assembly: size (<= 8) bytes read, sign-extended when
// is_signed; size (<= 4) low bytes of val written.
long long ql_binary_get_int(size_t size, bool is_signed, bool big_endian, const byte *src);
void ql_binary_set_int(size_t size, bool big_endian, byte *dest, ql_uint_t val);

// IEEE 754 binary16 to and from single precision.
float ql_binary_half_to_float(uint16_t half);
uint16_t ql_binary_float_to_half(float value);
