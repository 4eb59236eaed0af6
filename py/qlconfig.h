// Build options of the interpreter core and its machine types.
//
// The board is a 32-bit little-endian Cortex-M33 without a floating-point
// unit in use; the simulator is built as a 32-bit program so that words,
// pointers and size_t have the same width everywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Machine integers as wide as an object word.  intptr_t rather than int32_t:
// on the Arm C library int32_t is `long`, which would make every printf
// directive and overload differ between the two builds.
typedef intptr_t ql_int_t;
typedef uintptr_t ql_uint_t;

// Floats are single precision; an object word carries 30 bits of one.
typedef float ql_float_t;

static_assert(sizeof(void *) == 4, "the object word is a 32-bit machine word");
static_assert(sizeof(ql_int_t) == 4 && sizeof(size_t) == 4, "32-bit machine integers");

// Complex numbers are part of the language (complex(), 1j).
#ifndef QUILLON_PY_BUILTINS_COMPLEX
#define QUILLON_PY_BUILTINS_COMPLEX (1)
#endif

// Consistency checks that cost time or flash (heap verification, table
// bounds in the message expander) are on in debug builds only.
#ifndef QUILLON_DEBUG_CHECKS
#ifdef NDEBUG
#define QUILLON_DEBUG_CHECKS (0)
#else
#define QUILLON_DEBUG_CHECKS (1)
#endif
#endif
