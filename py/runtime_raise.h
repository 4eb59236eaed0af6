// Raising exceptions.  None of these returns: each creates the exception
// and jumps to the innermost handler.  Messages are message handles
// (QL_ERROR_TEXT("...")) used as formats.
#pragma once

#include "py/obj.h"
#include "py/objexcept.h"

// Raises an exception instance as it is.
QL_NORETURN void ql_raise_obj(ql_obj_t exc);

QL_NORETURN void ql_raise_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg); // null: no arguments
QL_NORETURN void ql_raise_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_msg_str(const ql_obj_type_t *exc_type, const char *text); // null: no arguments
QL_NORETURN void ql_raise_type_arg(const ql_obj_type_t *exc_type, ql_obj_t arg);

QL_NORETURN void ql_raise_ValueError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_TypeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_AttributeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_RuntimeError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_IndexError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_NotImplementedError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_OSError_msg(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_ConnectionError(ql_rom_error_text_t msg);
QL_NORETURN void ql_raise_ValueError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_TypeError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_RuntimeError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_IndexError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_NotImplementedError_varg(ql_rom_error_text_t fmt, ...);
QL_NORETURN void ql_raise_OverflowError_varg(ql_rom_error_text_t fmt, ...);

QL_NORETURN void ql_raise_ZeroDivisionError();                    // "division by zero"
QL_NORETURN void ql_raise_OSError(int errno_);                    // the errno as argument
QL_NORETURN void ql_raise_OSError_errno_str(int errno_, ql_obj_t text); // (errno, text)
QL_NORETURN void ql_raise_BrokenPipeError();                      // errno 32
QL_NORETURN void ql_raise_StopIteration(ql_obj_t value);          // null: no arguments
QL_NORETURN void ql_raise_TypeError_int_conversion(ql_obj_t o);
QL_NORETURN void ql_raise_recursion_depth();

// The heap's failure report: MemoryError for a request of num_bytes, or
// for a locked heap.
QL_NORETURN void m_malloc_fail(size_t num_bytes);
