/*
 * Holds the built-in exception types and what their instances do: matching, construction, printing
 * and attributes. The construction helpers lead to ql_obj_exception_make_new, which copes with
 * failed allocations by giving up the arguments or using a shared record. A new record starts with
 * args and traceback pointing at constant empty objects, so readers need no null check on them.
 * ql_obj_exception_make_new in a type's slot also marks that type as native; for other instances
 * ql_obj_exception_get_native finds the record inside.
 */
#include "py/objexcept.h"

#include <string.h>

#include "py/print.h"
#include "py/runtime_raise.h"
#include "py/state.h"

// ---- tracebacks (recorded by objtraceback.cpp) ----------------------------------------------

static void traceback_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    (void)kind;
    ql_printf(print, "<%q object at %p>", (qstr)QL_QSTR_traceback, QL_OBJ_TO_PTR(self));
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_traceback, QL_QSTR_traceback, QL_TYPE_FLAG_NONE, print, traceback_print);

// Recognised by its address: an exception whose traceback points here has none, and its
// __traceback__ reads as None.
const ql_obj_traceback_t ql_const_empty_traceback_obj = {{&ql_type_traceback}, 0, 0, nullptr};

// The shared constant records stand in for "none" in the mutable fields;
// nothing ever writes through these pointers.
static ql_obj_tuple_t *empty_args() {
    return const_cast<ql_obj_tuple_t *>(&ql_const_empty_tuple_obj);
}
static ql_obj_traceback_t *empty_traceback() {
    return const_cast<ql_obj_traceback_t *>(&ql_const_empty_traceback_obj);
}

// ---- the hierarchy -------------------------------------------------------------------------

QL_DEFINE_CONST_OBJ_TYPE(ql_type_BaseException, QL_QSTR_BaseException, QL_TYPE_FLAG_NONE, make_new,
                         ql_obj_exception_make_new, print, ql_obj_exception_print, attr, ql_obj_exception_attr);
// Expanded for each row of the hierarchy list. name and base are both pasted after ql_type_, so a
// base has to be a type named in that way. BaseException is defined separately above, as the root
// without a parent.
#define QL_DEFINE_BUILTIN_EXCEPTION(name, name_qstr, base) \
    QL_DEFINE_EXCEPTION_TYPE(ql_type_##name, name_qstr, &ql_type_##base);
QL_EXCEPTION_HIERARCHY(QL_DEFINE_BUILTIN_EXCEPTION)
#undef QL_DEFINE_BUILTIN_EXCEPTION

// Whether type is base or derives from it; the parent slot holds a type or,
// for multiple inheritance, a tuple of types.
static bool type_derives_from(const ql_obj_type_t *type, const ql_obj_type_t *base) {
    // Single inheritance is followed in this loop; recursion is needed only where a type has
    // several bases.
    for (;;) {
        if (type == base) {
            return true;
        }
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        const void *parent = QL_OBJ_TYPE_GET_SLOT(type, parent);
        // The parent's own type tells the two cases apart: a tuple lists several bases, anything
        // else is taken as a single type.
        if (ql_obj_get_type(QL_OBJ_FROM_PTR(parent)) == &ql_type_tuple) {
            const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)parent;
            for (size_t i = 0; i < bases->len; i++) {
                if (type_derives_from((const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]), base)) {
                    return true;
                }
            }
            // Each base was followed to its root by the recursion, so nothing is left to climb.
            return false;
        }
        type = (const ql_obj_type_t *)parent;
    }
}

bool ql_obj_is_exception_type(ql_obj_t o) {
    // o must itself be a type object; an exception instance gives false here.
    if (!ql_obj_is_obj(o) || ql_obj_get_type(o) != &ql_type_type) {
        return false;
    }
    const ql_obj_type_t *type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(o);
    // A native type is recognised by its constructor slot at once; other classes have their
    // ancestors searched.
    return (QL_OBJ_TYPE_HAS_SLOT(type, make_new) && QL_OBJ_TYPE_GET_SLOT(type, make_new) == ql_obj_exception_make_new) ||
           type_derives_from(type, &ql_type_BaseException);
}

bool ql_obj_is_exception_instance(ql_obj_t o) {
    return ql_obj_is_exception_type(QL_OBJ_FROM_PTR(ql_obj_get_type(o)));
}

// True when the object is itself a ql_obj_exception_t record. An instance of a class with another
// constructor slot gives false even if it derives from an exception, and its record has to be
// fetched from inside it.
bool ql_obj_is_native_exception_instance(ql_obj_t o) {
    if (!ql_obj_is_obj(o)) {
        return false;
    }
    const ql_obj_type_t *type = ql_obj_get_type(o);
    return QL_OBJ_TYPE_HAS_SLOT(type, make_new) && QL_OBJ_TYPE_GET_SLOT(type, make_new) == ql_obj_exception_make_new;
}

bool ql_obj_exception_match(ql_obj_t exc, const ql_obj_type_t *exc_type) {
    // exc may be an exception type or an instance; an instance is matched by its type. Since
    // ancestors count, a handler for a base type also matches the types derived from it.
    const ql_obj_type_t *type =
        ql_obj_is_exception_type(exc) ? (const ql_obj_type_t *)QL_OBJ_TO_PTR(exc) : ql_obj_get_type(exc);
    return type_derives_from(type, exc_type);
}

// exc must be an exception instance. A native one is the record; for any other the native part
// held for BaseException is used.
ql_obj_exception_t *ql_obj_exception_get_native(ql_obj_t exc) {
    if (!ql_obj_is_native_exception_instance(exc)) {
        exc = ql_obj_instance_get_native(exc, &ql_type_BaseException);
    }
    return (ql_obj_exception_t *)QL_OBJ_TO_PTR(exc);
}

// The first argument, or None without arguments: StopIteration(5) gives 5. The value attribute of
// StopIteration is read through here.
ql_obj_t ql_obj_exception_get_value(ql_obj_t exc) {
    const ql_obj_tuple_t *args = ql_obj_exception_get_native(exc)->args;
    return args->len > 0 ? args->items[0] : QL_CONST_NONE;
}

// ---- construction ----------------------------------------------------------------------------

static void clear_chain(ql_obj_exception_t *exc) {
    // Resets the links to other exceptions as well as the traceback. Null in cause and context
    // means none and is turned into None when read.
    exc->traceback = empty_traceback();
    exc->cause = QL_OBJ_VOID;
    exc->context = QL_OBJ_VOID;
    exc->suppress_context = false;
    exc->marked = false;
}

// Sets every field, since the memory may be fresh from the allocator or be the emergency record
// with the contents of an earlier exception.
void ql_obj_exception_initialize0(ql_obj_exception_t *exc, const ql_obj_type_t *type) {
    exc->base.type = type;
    exc->args = empty_args();
    clear_chain(exc);
}

// Goes further than the traceback: cause, context and the suppress flag are reset too, while the
// type and the arguments stay.
void ql_obj_exception_clear_traceback(ql_obj_t exc) {
    clear_chain(ql_obj_exception_get_native(exc));
}

// Never raises for lack of memory: the record falls back to the emergency
// one, the arguments to the empty tuple.
ql_obj_t ql_obj_exception_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 0xFFFF, false));
    ql_obj_exception_t *exc = m_new_obj_maybe(ql_obj_exception_t);
    if (exc == nullptr) {
        // There is one such record per VM state, so a second exception built this way overwrites
        // the first.
        exc = &QL_STATE_VM(ql_emergency_exception_obj);
    }
    // Must come before the arguments: if their tuple cannot be allocated, args already points at
    // the empty one.
    ql_obj_exception_initialize0(exc, type);
    if (n_args > 0) {
        ql_obj_tuple_t *tuple = (ql_obj_tuple_t *)m_malloc_maybe(sizeof(ql_obj_tuple_t) + n_args * sizeof(ql_obj_t));
        if (tuple != nullptr) {
            tuple->base.type = &ql_type_tuple;
            tuple->len = n_args;
            // The arguments are copied, so the caller's array need not outlive the call.
            memcpy(tuple->items, args, n_args * sizeof(ql_obj_t));
            exc->args = tuple;
        }
    }
    return QL_OBJ_FROM_PTR(exc);
}

ql_obj_t ql_obj_new_exception(const ql_obj_type_t *type) {
    return ql_obj_new_exception_args(type, 0, nullptr);
}

ql_obj_t ql_obj_new_exception_args(const ql_obj_type_t *type, size_t n_args, const ql_obj_t *args) {
    return ql_obj_exception_make_new(type, n_args, 0, args);
}

ql_obj_t ql_obj_new_exception_arg1(const ql_obj_type_t *type, ql_obj_t arg) {
    // Passes the address of the parameter itself, which works because the constructor copies the
    // arguments.
    return ql_obj_new_exception_args(type, 1, &arg);
}

ql_obj_t ql_obj_new_exception_msg(const ql_obj_type_t *type, ql_rom_error_text_t msg) {
    // msg is still handled as a format, with no arguments behind it, so a literal percent sign in
    // it has to be doubled.
    return ql_obj_new_exception_msg_varg(type, msg);
}

ql_obj_t ql_obj_new_exception_msg_varg(const ql_obj_type_t *type, ql_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ql_obj_t exc = ql_obj_new_exception_msg_vlist(type, fmt, args);
    va_end(args);
    return exc;
}

// The message buffer grows while it can; when it cannot, the text is cut
// to the space left.  One byte is always kept for the terminator.
struct exc_message_t {
    byte *buf;
    // The size of the whole buffer, with the terminator's byte; len stays at or below alloc - 1.
    size_t alloc;
    size_t len;
    // Set once growing has failed, so that later pieces of text do not try again.
    bool fixed;
};

static void exc_message_add_strn(void *data, const char *str, size_t len) {
    exc_message_t *msg = (exc_message_t *)data;
    // The free space without the terminator's byte: alloc 10 and len 6 leave room for 3.
    size_t room = msg->alloc - 1 - msg->len;
    if (len > room && !msg->fixed) {
        // Adds what is missing plus 16 spare bytes, so that short pieces do not each cause a
        // reallocation. For 8 bytes with alloc 10 and room 3 this is 10 + 5 + 16 = 31, and the
        // room becomes 24.
        size_t new_alloc = msg->alloc + (len - room) + 16;
        byte *new_buf = m_renew_maybe(byte, msg->buf, new_alloc, true);
        if (new_buf == nullptr) {
            msg->fixed = true;
        } else {
            msg->buf = new_buf;
            msg->alloc = new_alloc;
            room = new_alloc - 1 - msg->len;
        }
    }
    // Reached with too little room only after growing has failed. The piece is cut to fit, which
    // fills the buffer, and later pieces add nothing.
    if (len > room) {
        len = room;
    }
    memcpy(msg->buf + msg->len, str, len);
    msg->len += len;
}

ql_obj_t ql_obj_new_exception_msg_vlist(const ql_obj_type_t *type, ql_rom_error_text_t fmt, va_list args) {
    // Without memory for the string record the exception is still made, only without a message.
    ql_obj_str_t *str = gc_alloc_possible() ? m_new_obj_maybe(ql_obj_str_t) : nullptr;
    if (str == nullptr) {
        return ql_obj_new_exception(type);
    }
    str->base.type = &ql_type_str;
    // The first size is taken from the format alone; inserted arguments may need more, and the
    // buffer then grows while printing.
    exc_message_t msg = {nullptr, decompress_length(fmt), 0, false};
    msg.buf = m_new_maybe(byte, msg.alloc);
    if (msg.buf == nullptr) {
        // The string record exists but its text does not, so the message is an empty string in
        // static storage.
        str->data = (const byte *)"";
        str->len = 0;
    } else {
        ql_print_t print = {&msg, exc_message_add_strn};
        ql_vcprintf(&print, fmt, args);
        msg.buf[msg.len] = '\0';
        // The string takes over the buffer as it is, including any spare bytes past the
        // terminator.
        str->data = msg.buf;
        str->len = msg.len;
    }
    // Computed last, because it covers the final bytes and length.
    str->hash = qstr_compute_hash(str->data, str->len);
    return ql_obj_new_exception_arg1(type, QL_OBJ_FROM_PTR(str));
}

// ---- printing -------------------------------------------------------------------------------

// The EXC form is "Type: message", the STR form the message alone, the
// REPR form "Type(args...)".  PRINT_EXC_SUBCLASS leaves out the name.
void ql_obj_exception_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    ql_obj_exception_t *exc = (ql_obj_exception_t *)QL_OBJ_TO_PTR(o);
    // The flag is masked off so that the comparisons below see the plain kind.
    ql_print_kind_t k = (ql_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    bool subclass = (kind & PRINT_EXC_SUBCLASS) != 0;
    if (!subclass && (k == PRINT_REPR || k == PRINT_EXC)) {
        ql_printf(print, "%q", (qstr)exc->base.type->name);
    }
    if (k != PRINT_STR && k != PRINT_EXC) {
        // The repr of the argument tuple supplies the parentheses after the name.
        ql_obj_print_helper(print, QL_OBJ_FROM_PTR(exc->args), PRINT_REPR);
        return;
    }
    // Printed even when the name was left out or no message follows.
    if (k == PRINT_EXC) {
        ql_print_str(print, ": ");
    }
    size_t n_args = exc->args->len;
    const ql_obj_t *args = exc->args->items;
    // Has to come before the OSError case, which reads args[0].
    if (n_args == 0) {
        return;
    }
    // Applies to OSError itself, not to derived types. A number without a known text falls through
    // to the general form below.
    if (exc->base.type == &ql_type_OSError && n_args <= 2 && ql_obj_is_small_int(args[0])) {
        char buf[50];
        const char *text = ql_common_errno_to_str(args[0], buf, sizeof(buf));
        if (text != nullptr) {
            ql_printf(print, "[Errno %d] %s", ql_obj_small_int_value(args[0]), text);
            if (n_args == 2) {
                ql_print_str(print, ": ");
                ql_obj_print_helper(print, args[1], PRINT_STR);
            }
            return;
        }
    }
    // A single argument prints as plain text, so a message appears without quotes; several print
    // as a tuple.
    if (n_args == 1) {
        ql_obj_print_helper(print, args[0], PRINT_STR);
    } else {
        ql_obj_print_helper(print, QL_OBJ_FROM_PTR(exc->args), PRINT_REPR);
    }
}

// ---- attributes -------------------------------------------------------------------------------

static ql_obj_t none_if_null(ql_obj_t o) {
    return o == QL_OBJ_VOID ? QL_CONST_NONE : o;
}

// The value of an OSError attribute, or null when attr is not one.
static ql_obj_t os_error_attr(const ql_obj_tuple_t *args, qstr attr) {
    size_t n = args->len;
    if (attr == QL_QSTR_errno) {
        // A known attribute whose argument was not given reads as None; null is kept for names
        // that are not OSError attributes.
        return n > 0 ? args->items[0] : QL_CONST_NONE;
    }
    if (attr == QL_QSTR_strerror) {
        if (n >= 2) {
            return args->items[1];
        }
        // With only a number given, the text is looked up. It may lie in the local buf, so it is
        // interned as a qstr before the function returns.
        if (n == 1) {
            char buf[50];
            const char *text = ql_common_errno_to_str(args->items[0], buf, sizeof(buf));
            if (text != nullptr) {
                return ql_obj_new_qstr(qstr_from_str(text));
            }
        }
        return QL_CONST_NONE;
    }
    if (attr == QL_QSTR_filename) {
        return n > 2 ? args->items[2] : QL_CONST_NONE;
    }
    if (attr == QL_QSTR_filename2) {
        // The fifth argument; the fourth is passed over.
        return n > 4 ? args->items[4] : QL_CONST_NONE;
    }
    return QL_OBJ_VOID;
}

// The message names None as the second accepted type, because the attributes checked with it can
// also be reset with None.
QL_NORETURN static void raise_wrong_attr_type(qstr attr, qstr expected, ql_obj_t value) {
    ql_raise_TypeError_varg(QL_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, expected, (qstr)QL_QSTR_None,
                            (qstr)ql_obj_get_type(value)->name);
}

static void exception_store_attr(ql_obj_exception_t *exc, qstr attr, ql_obj_t *dest) {
    ql_obj_t value = dest[1];
    if (value == QL_OBJ_VOID) {
        return; // nothing can be deleted
    }
    if (attr == QL_QSTR___cause__ || attr == QL_QSTR___context__) {
        // None is stored as null, the form clear_chain uses for no exception.
        if (value == QL_CONST_NONE) {
            value = QL_OBJ_VOID;
        } else if (!ql_obj_is_exception_instance(value)) {
            raise_wrong_attr_type(attr, QL_QSTR_BaseException, value);
        }
        if (attr == QL_QSTR___cause__) {
            exc->cause = value;
            // An explicit cause hides the context, also when it is None, which is what raise ...
            // from None relies on.
            exc->suppress_context = true;
        } else {
            exc->context = value;
        }
    } else if (attr == QL_QSTR___suppress_context__) {
        exc->suppress_context = ql_obj_is_true(value);
    } else if (attr == QL_QSTR___traceback__) {
        if (value == QL_CONST_NONE) {
            exc->traceback = empty_traceback();
        } else if (ql_obj_is_exact_type(value, &ql_type_traceback)) {
            exc->traceback = (ql_obj_traceback_t *)QL_OBJ_TO_PTR(value);
        } else {
            raise_wrong_attr_type(attr, QL_QSTR_traceback, value);
        }
    } else {
        // An unknown name leaves dest[0] as it was, which tells the caller that nothing was
        // stored.
        return;
    }
    // Clearing dest[0] reports that the store was done.
    dest[0] = QL_OBJ_VOID;
}

void ql_obj_exception_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    ql_obj_exception_t *exc = ql_obj_exception_get_native(self);
    // A non-null dest[0] on entry asks for a store or a delete; null asks for a load, whose result
    // is put there.
    if (dest[0] != QL_OBJ_VOID) {
        exception_store_attr(exc, attr, dest);
        return;
    }
    if (attr == QL_QSTR_args) {
        dest[0] = QL_OBJ_FROM_PTR(exc->args);
    } else if (attr == QL_QSTR_value && exc->base.type == &ql_type_StopIteration) {
        dest[0] = ql_obj_exception_get_value(self);
    } else if (attr == QL_QSTR___cause__) {
        dest[0] = none_if_null(exc->cause);
    } else if (attr == QL_QSTR___context__) {
        dest[0] = none_if_null(exc->context);
    } else if (attr == QL_QSTR___traceback__) {
        dest[0] = exc->traceback == empty_traceback() ? QL_CONST_NONE : QL_OBJ_FROM_PTR(exc->traceback);
    } else if (attr == QL_QSTR___suppress_context__) {
        dest[0] = ql_obj_new_bool(exc->suppress_context);
    } else if (type_derives_from(exc->base.type, &ql_type_OSError)) {
        // Types derived from OSError have these attributes too. For any other name the result is
        // null, so dest[0] stays empty and the attribute counts as not found.
        dest[0] = os_error_attr(exc->args, attr);
    }
}
