// Exception objects and the built-in exception types.
#pragma once

#include <stdarg.h>

#include "py/obj.h"

// Traceback entries are word triples (source file qstr, line number, block
// name qstr or 0), innermost frame first.
struct ql_obj_traceback_t {
    ql_obj_base_t base;
    uint16_t alloc; // words
    uint16_t len;   // words
    size_t *data;
};

// The native part of every exception, also of instances of Python classes
// derived from an exception type.
struct ql_obj_exception_t {
    ql_obj_base_t base;
    ql_obj_tuple_t *args;           // the empty tuple when none
    ql_obj_traceback_t *traceback;  // the empty traceback when none
    ql_obj_t cause;                 // __cause__, or null
    ql_obj_t context;               // __context__, or null
    bool suppress_context;          // __suppress_context__
    bool marked;                    // being printed as a chained exception
};

extern const ql_obj_type_t ql_type_traceback;
extern const ql_obj_traceback_t ql_const_empty_traceback_obj;

// The hierarchy, as (type, name, base); BaseException has no base.
#define QL_EXCEPTION_HIERARCHY(X)                                      \
    X(Exception, QL_QSTR_Exception, BaseException)                     \
    X(GeneratorExit, QL_QSTR_GeneratorExit, BaseException)             \
    X(KeyboardInterrupt, QL_QSTR_KeyboardInterrupt, BaseException)     \
    X(SystemExit, QL_QSTR_SystemExit, BaseException)                   \
    X(ReloadException, QL_QSTR_ReloadException, BaseException)         \
    X(ArithmeticError, QL_QSTR_ArithmeticError, Exception)             \
    X(AssertionError, QL_QSTR_AssertionError, Exception)               \
    X(AttributeError, QL_QSTR_AttributeError, Exception)               \
    X(EOFError, QL_QSTR_EOFError, Exception)                           \
    X(ImportError, QL_QSTR_ImportError, Exception)                     \
    X(LookupError, QL_QSTR_LookupError, Exception)                     \
    X(MemoryError, QL_QSTR_MemoryError, Exception)                     \
    X(NameError, QL_QSTR_NameError, Exception)                         \
    X(OSError, QL_QSTR_OSError, Exception)                             \
    X(RuntimeError, QL_QSTR_RuntimeError, Exception)                   \
    X(StopAsyncIteration, QL_QSTR_StopAsyncIteration, Exception)       \
    X(StopIteration, QL_QSTR_StopIteration, Exception)                 \
    X(SyntaxError, QL_QSTR_SyntaxError, Exception)                     \
    X(TypeError, QL_QSTR_TypeError, Exception)                         \
    X(ValueError, QL_QSTR_ValueError, Exception)                       \
    X(Warning, QL_QSTR_Warning, Exception)                             \
    X(OverflowError, QL_QSTR_OverflowError, ArithmeticError)           \
    X(ZeroDivisionError, QL_QSTR_ZeroDivisionError, ArithmeticError)   \
    X(IndexError, QL_QSTR_IndexError, LookupError)                     \
    X(KeyError, QL_QSTR_KeyError, LookupError)                         \
    X(ConnectionError, QL_QSTR_ConnectionError, OSError)               \
    X(TimeoutError, QL_QSTR_TimeoutError, OSError)                     \
    X(BrokenPipeError, QL_QSTR_BrokenPipeError, ConnectionError)       \
    X(NotImplementedError, QL_QSTR_NotImplementedError, RuntimeError)  \
    X(IndentationError, QL_QSTR_IndentationError, SyntaxError)         \
    X(UnicodeError, QL_QSTR_UnicodeError, ValueError)                  \
    X(FutureWarning, QL_QSTR_FutureWarning, Warning)

extern const ql_obj_type_t ql_type_BaseException;
#define QL_DECLARE_EXCEPTION_TYPE(name, name_qstr, base) extern const ql_obj_type_t ql_type_##name;
QL_EXCEPTION_HIERARCHY(QL_DECLARE_EXCEPTION_TYPE)
#undef QL_DECLARE_EXCEPTION_TYPE

// Defines an exception type of a module with the exception slots:
//     QL_DEFINE_EXCEPTION_TYPE(ql_type_gaierror, QL_QSTR_gaierror, &ql_type_OSError);
#define QL_DEFINE_EXCEPTION_TYPE(symbol, name_qstr, base_type)                                           \
    QL_DEFINE_CONST_OBJ_TYPE(symbol, name_qstr, QL_TYPE_FLAG_NONE, make_new, ql_obj_exception_make_new, \
                             print, ql_obj_exception_print, attr, ql_obj_exception_attr, parent, base_type)

// The slots every exception type has.
ql_obj_t ql_obj_exception_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args);
void ql_obj_exception_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind);
void ql_obj_exception_attr(ql_obj_t self, qstr attr, ql_obj_t *dest);

// Creating exceptions never raises: under memory pressure the result may be
// the shared emergency record, have no arguments or an empty message.
ql_obj_t ql_obj_new_exception(const ql_obj_type_t *type);
ql_obj_t ql_obj_new_exception_args(const ql_obj_type_t *type, size_t n_args, const ql_obj_t *args);
ql_obj_t ql_obj_new_exception_arg1(const ql_obj_type_t *type, ql_obj_t arg);
ql_obj_t ql_obj_new_exception_msg(const ql_obj_type_t *type, ql_rom_error_text_t msg);
ql_obj_t ql_obj_new_exception_msg_varg(const ql_obj_type_t *type, ql_rom_error_text_t fmt, ...);
ql_obj_t ql_obj_new_exception_msg_vlist(const ql_obj_type_t *type, ql_rom_error_text_t fmt, va_list args);

// Prepares a preallocated record: empty arguments, no traceback or chain.
void ql_obj_exception_initialize0(ql_obj_exception_t *exc, const ql_obj_type_t *type);
// Drops the traceback and the chain (cause, context and both flags).
void ql_obj_exception_clear_traceback(ql_obj_t exc);

// Records one more frame the exception left (block is 0 when the frame has
// no name).  Never raises: without memory the entry is dropped.
void ql_obj_exception_add_traceback(ql_obj_t exc, qstr file, size_t line, qstr block);
// The entries as *n words (triples, innermost first) at *values.
void ql_obj_exception_get_traceback(ql_obj_t exc, size_t *n, size_t **values);

// Prints the chained exceptions, the traceback and "Type: message" with a
// newline.  limit 0 prints every entry; limit > 0 the limit outermost;
// limit < 0 the -limit innermost, innermost first.
// ql_obj_print_exception (py/runtime.h) is the same with limit 0.
void ql_obj_print_exception_with_limit(const ql_print_t *print, ql_obj_t exc, ql_int_t limit);

// Whether o is an exception type (a native one, or a class derived from
// BaseException); an exception instance; a native exception record.
bool ql_obj_is_exception_type(ql_obj_t o);
bool ql_obj_is_exception_instance(ql_obj_t o);
bool ql_obj_is_native_exception_instance(ql_obj_t o);
// Whether exc (an instance or a type) is exc_type or derives from it.
bool ql_obj_exception_match(ql_obj_t exc, const ql_obj_type_t *exc_type);
ql_obj_exception_t *ql_obj_exception_get_native(ql_obj_t exc);
// The first argument, or None.
ql_obj_t ql_obj_exception_get_value(ql_obj_t exc);

// Provided by the classes module: the native part of an instance of a
// Python class derived from the native type native_type.
ql_obj_t ql_obj_instance_get_native(ql_obj_t o, const ql_obj_type_t *native_type);
// Provided by the errno module: the text for an errno value (into buf of
// len bytes, or a constant text), or null for a number it does not know.
const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t len);
