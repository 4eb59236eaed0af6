// Runtime operations: what the interpreter and native code call to do
// Python things with object words.  Everything here works through the type
// slots, so built-in types, native module types and Python classes take
// part alike.
//
// Argument arrays.  A call passes (n_args, n_kw, args): n_args positional
// values, then n_kw pairs (name as a qstr word, value).  Callees never
// change the array.
//
// Attribute destinations.  dest is two words.
//   load:   on entry both null; on return dest[0] null = not found, dest[0]
//           alone = the value, both = a method and the object to bind it
//           to (call dest[0] with dest[1] in front; no bound method needed).
//           An attr slot that sets dest[1] to QL_OBJ_SIGNAL asks the lookup
//           to go on in the type's locals dict.
//   store:  on entry dest[0] = QL_OBJ_SIGNAL, dest[1] = the value; the slot
//           clears dest[0] when it stored.
//   delete: as store with dest[1] null.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/argcheck.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/pending.h"
#include "py/runtime_raise.h"

enum ql_vm_return_kind_t : uint8_t {
    QL_VM_RETURN_NORMAL = 0,
    QL_VM_RETURN_YIELD = 1,
    QL_VM_RETURN_EXCEPTION = 2,
};

// The method names of the operators (qstr ids, all static), 0 for none.
extern const uint8_t ql_unary_op_method_name[];
extern const uint8_t ql_binary_op_method_name[];

// ---- lifecycle and names --------------------------------------------------------------

void ql_init();
void ql_deinit();
// Raises a pending exception (the check point in py/pending.h calls it).
QL_NORETURN void ql_pending_raise(ql_obj_t exc);

ql_obj_t ql_load_name(qstr q);
ql_obj_t ql_load_global(qstr q);
void ql_store_name(qstr q, ql_obj_t value);
void ql_delete_name(qstr q);
void ql_store_global(qstr q, ql_obj_t value);
void ql_delete_global(qstr q);
ql_obj_t ql_load_build_class();

// The built-in `__build_class__` and the constant globals of `builtins`,
// which belong to the classes and builtins modules.
extern const ql_obj_fun_builtin_var_t ql_builtin___build_class___obj;
extern const ql_obj_dict_t ql_module_builtins_globals;

// ---- operators ----------------------------------------------------------------------------

// ql_unary_op and ql_binary_op are declared with the object model.

// ---- calls ----------------------------------------------------------------------------------

ql_obj_t ql_call_function_n_kw(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
ql_obj_t ql_call_function_0(ql_obj_t fun);
ql_obj_t ql_call_function_1(ql_obj_t fun, ql_obj_t arg);
ql_obj_t ql_call_function_2(ql_obj_t fun, ql_obj_t arg1, ql_obj_t arg2);
// args[0] is the function, args[1] self or null, then the arguments.
ql_obj_t ql_call_method_n_kw(size_t n_args, size_t n_kw, const ql_obj_t *args);
ql_obj_t ql_call_method_self_n_kw(ql_obj_t meth, ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args);
// A call with *args and **kwargs.  args: the function, self when have_self,
// n_args positional entries, n_kw keyword pairs, then a small int whose
// bit i marks positional entry i as *iterable.  A keyword pair with a null
// name is a **mapping.  n_args is the low byte of n_args_n_kw, n_kw the
// next.
ql_obj_t ql_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ql_obj_t *args);
// Any exception is printed to the console and dropped; the result is then
// null.
ql_obj_t ql_call_function_1_protected(ql_obj_t fun, ql_obj_t arg);

// ---- attributes ---------------------------------------------------------------------------

ql_obj_t ql_load_attr(ql_obj_t base, qstr attr);
void ql_load_method(ql_obj_t base, qstr attr, ql_obj_t *dest);
void ql_load_method_maybe(ql_obj_t base, qstr attr, ql_obj_t *dest);
// Drops AttributeError (any exception when catch_all), leaving dest empty.
void ql_load_method_protected(ql_obj_t base, qstr attr, ql_obj_t *dest, bool catch_all);
// value null deletes.
void ql_store_attr(ql_obj_t base, qstr attr, ql_obj_t value);
// How a member found in type's locals dict appears when looked up through
// self (null when the lookup is on the class).
void ql_convert_member_lookup(ql_obj_t self, const ql_obj_type_t *type, ql_obj_t member, ql_obj_t *dest);

// The property record and the built-in next, owned by the builtins.
struct ql_obj_property_t {
    ql_obj_base_t base;
    ql_obj_t proxy[3]; // getter, setter, deleter; None when absent
};
extern const ql_obj_type_t ql_type_property;
extern const ql_obj_fun_builtin_var_t ql_builtin_next_obj;
extern const ql_obj_type_t ql_type_object;

// ---- iteration and unpacking ----------------------------------------------------------------

ql_obj_t ql_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf);
// The next item, or QL_OBJ_EXHAUSTED.
ql_obj_t ql_iternext(ql_obj_t iter);
// The same, but the end may also arrive as a raised StopIteration.
ql_obj_t ql_iternext_allow_raise(ql_obj_t iter);
// items[0] is the last element.
void ql_unpack_sequence(ql_obj_t seq, size_t n, ql_obj_t *items);
// For `a, *b, c = seq`: the n_right trailing values (last first), the list
// for the starred target, then the n_left leading values (last first).
void ql_unpack_ex(ql_obj_t seq, size_t n_left_n_right, ql_obj_t *items);
// Resumes o (for `yield from`): the value it yields or returns in *ret_val,
// or the exception to raise.
ql_vm_return_kind_t ql_resume(ql_obj_t o, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val);

// ---- exceptions and protocols ------------------------------------------------------------------

// What `raise o` raises: an instance of an exception type, the instance
// itself, or a TypeError.
ql_obj_t ql_make_raise_obj(ql_obj_t o);

// The record in the type's protocol slot when its first field (a qstr) is
// name, else null.
const void *ql_proto_get(uint16_t name, ql_obj_t o);
const void *ql_proto_get_or_throw(uint16_t name, ql_obj_t o);

// ---- provided by the sequence types --------------------------------------------------------------

ql_obj_t ql_obj_new_tuple(size_t n, const ql_obj_t *items);
ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items);
ql_obj_t ql_obj_list_append(ql_obj_t list, ql_obj_t item);
// The print of an exception with its traceback, from the exceptions module.
void ql_obj_print_exception(const ql_print_t *print, ql_obj_t exc);
// The line iterator of streams, from the streams module.
ql_obj_t ql_stream_unbuffered_iter(ql_obj_t self);
