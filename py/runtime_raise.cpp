/*
 * Builds exception objects and throws them by non-local jump. Each entry point creates an
 * exception from a type plus a message, a format with its arguments, or ready argument objects,
 * and then ends in ql_raise_obj, the one place that calls nlr_jump. Code after a raise therefore
 * never runs, and cleanup has to happen before it.
 */
#include "py/runtime_raise.h"

#include "py/nlr.h"
#include "py/state.h"

void ql_raise_obj(ql_obj_t exc) {
    nlr_jump(QL_OBJ_TO_PTR(exc));
}

void ql_raise_msg(const ql_obj_type_t *exc_type, ql_rom_error_text_t msg) {
    ql_raise_obj(msg == nullptr ? ql_obj_new_exception(exc_type) : ql_obj_new_exception_msg(exc_type, msg));
}

void ql_raise_msg_varg(const ql_obj_type_t *exc_type, ql_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ql_obj_t exc = ql_obj_new_exception_msg_vlist(exc_type, fmt, args);
    // The list has to be closed before the raise, since the jump abandons this frame and nothing
    // after it would run.
    va_end(args);
    ql_raise_obj(exc);
}

void ql_raise_msg_str(const ql_obj_type_t *exc_type, const char *text) {
    if (text == nullptr) {
        // No return is needed here: ql_raise_obj does not come back, so a null text never reaches
        // the %s below.
        ql_raise_obj(ql_obj_new_exception(exc_type));
    }
    // The text is passed as data, not as the format, so a percent sign in it is copied literally
    // instead of being read as a conversion.
    ql_raise_msg_varg(exc_type, QL_ERROR_TEXT("%s"), text);
}

void ql_raise_type_arg(const ql_obj_type_t *exc_type, ql_obj_t arg) {
    ql_raise_obj(ql_obj_new_exception_arg1(exc_type, arg));
}

// Name and type are separate parameters because they can differ: OSError_msg raises
// ql_type_OSError, which leaves the plain name ql_raise_OSError to the errno form.
#define QL_DEFINE_RAISE_MSG(name, type)              \
    void ql_raise_##name(ql_rom_error_text_t msg) { \
        ql_raise_msg(&ql_type_##type, msg);          \
    }
QL_DEFINE_RAISE_MSG(ValueError, ValueError)
QL_DEFINE_RAISE_MSG(TypeError, TypeError)
QL_DEFINE_RAISE_MSG(AttributeError, AttributeError)
QL_DEFINE_RAISE_MSG(RuntimeError, RuntimeError)
QL_DEFINE_RAISE_MSG(IndexError, IndexError)
QL_DEFINE_RAISE_MSG(NotImplementedError, NotImplementedError)
QL_DEFINE_RAISE_MSG(OSError_msg, OSError)
QL_DEFINE_RAISE_MSG(ConnectionError, ConnectionError)
#undef QL_DEFINE_RAISE_MSG

#define QL_DEFINE_RAISE_VARG(type)                                            \
    void ql_raise_##type##_varg(ql_rom_error_text_t fmt, ...) {              \
        va_list args;                                                         \
        va_start(args, fmt);                                                  \
        ql_obj_t exc = ql_obj_new_exception_msg_vlist(&ql_type_##type, fmt, args); \
        va_end(args);                                                         \
        ql_raise_obj(exc);                                                    \
    }
QL_DEFINE_RAISE_VARG(ValueError)
QL_DEFINE_RAISE_VARG(TypeError)
QL_DEFINE_RAISE_VARG(RuntimeError)
QL_DEFINE_RAISE_VARG(IndexError)
QL_DEFINE_RAISE_VARG(NotImplementedError)
QL_DEFINE_RAISE_VARG(OverflowError)
#undef QL_DEFINE_RAISE_VARG

void ql_raise_ZeroDivisionError() {
    ql_raise_msg(&ql_type_ZeroDivisionError, QL_ERROR_TEXT("division by zero"));
}

void ql_raise_OSError(int errno_) {
    ql_raise_type_arg(&ql_type_OSError, ql_obj_new_small_int(errno_));
}

void ql_raise_OSError_errno_str(int errno_, ql_obj_t text) {
    ql_obj_t args[2] = {ql_obj_new_small_int(errno_), text};
    ql_raise_obj(ql_obj_new_exception_args(&ql_type_OSError, 2, args));
}

void ql_raise_BrokenPipeError() {
    ql_raise_type_arg(&ql_type_BrokenPipeError, ql_obj_new_small_int(32)); // EPIPE
}

void ql_raise_StopIteration(ql_obj_t value) {
    // QL_OBJ_VOID marks the absence of a value; every other object becomes the exception's single
    // argument.
    if (value == QL_OBJ_VOID) {
        ql_raise_obj(ql_obj_new_exception(&ql_type_StopIteration));
    }
    ql_raise_type_arg(&ql_type_StopIteration, value);
}

void ql_raise_TypeError_int_conversion(ql_obj_t o) {
    ql_raise_TypeError_varg(QL_ERROR_TEXT("can't convert %s to int"), ql_obj_get_type_str(o));
}
