// Generator and coroutine instances and the function types that make them.
#include "py/objgenerator.h"

#include <stddef.h>

#include "py/cstack.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/state.h"
#include "py/vm.h"

// ---- the function wrappers --------------------------------------------------------------------

static ql_obj_t gen_wrap_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // The function record is shared between calls, while the frame is new for each call. The
    // decoder advances p, a local copy, so the record's bytecode pointer stays where it is.
    ql_obj_fun_bc_t *fun = (ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(self);
    const byte *p = fun->bytecode;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&p, &sig);
    const ql_obj_type_t *type =
        ql_obj_get_type(self) == &ql_type_coro_wrap ? &ql_type_coro_instance : &ql_type_gen_instance;
    // The frame ends the instance and its size depends on the function, so the allocation is
    // counted from the offset of code_state and not from the size of the struct.
    size_t bytes = offsetof(ql_obj_gen_instance_t, code_state) + ql_code_state_bytes(sig.n_state, sig.n_exc_stack);
    ql_obj_gen_instance_t *gen = (ql_obj_gen_instance_t *)ql_obj_malloc_helper(bytes, type);
    // None marks the generator as idle. A null here would make the first resume fail as already
    // executing.
    gen->pend_exc = QL_CONST_NONE;
    gen->code_state.fun_bc = fun;
    gen->code_state.n_state = (uint16_t)sig.n_state;
    ql_setup_code_state(&gen->code_state, n_args, n_kw, args);
    return QL_OBJ_FROM_PTR(gen);
}

static void gen_wrap_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    ql_printf(print, "<function %q at %p>", ql_obj_fun_get_name(o), QL_OBJ_TO_PTR(o));
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_gen_wrap, QL_QSTR_function, QL_TYPE_FLAG_SELF_BINDING, call, gen_wrap_call, print,
                         gen_wrap_print);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_coro_wrap, QL_QSTR_function, QL_TYPE_FLAG_SELF_BINDING, call, gen_wrap_call, print,
                         gen_wrap_print);

// ---- resuming --------------------------------------------------------------------------------------

static ql_obj_gen_instance_t *gen_of(ql_obj_t self) {
    return (ql_obj_gen_instance_t *)QL_OBJ_TO_PTR(self);
}

QL_NORETURN static void raise_executing() {
    ql_raise_ValueError(QL_ERROR_TEXT("generator already executing"));
}

// send(), throw(), close() and iteration meet here. The checks come first and leave the generator
// resumable when they raise. Then the frame runs under its own module's globals, and the outcome
// sets both ret_val and the state the next resume will find.
ql_vm_return_kind_t ql_obj_gen_resume(ql_obj_t self, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val) {
    // A generator that resumes another nests C calls, so a long chain could otherwise exhaust the
    // C stack.
    ql_cstack_check();
    ql_obj_gen_instance_t *gen = gen_of(self);
    ql_code_state_t *cs = &gen->code_state;
    // A finished generator stops here, before pend_exc and throw_value are looked at, so close()
    // on one simply succeeds.
    if (cs->ip == nullptr) {
        *ret_val = QL_CONST_NONE;
        return QL_VM_RETURN_NORMAL;
    }
    if (gen->pend_exc == QL_OBJ_VOID) {
        raise_executing();
    }
    // An exception left by pend_throw() takes the place of the one passed in.
    if (gen->pend_exc != QL_CONST_NONE) {
        throw_value = gen->pend_exc;
    }
    // A stack pointer one below state[0] means nothing has been pushed, so no yield is waiting for
    // a value. Later on, the slot at sp belongs to the last yield, and writing send_value there
    // makes it the result of that yield expression.
    if (cs->sp == cs->state - 1) {
        if (send_value != QL_CONST_NONE) {
            ql_raise_TypeError(QL_ERROR_TEXT("can't send non-None value to a just-started generator"));
        }
    } else {
        *cs->sp = send_value;
    }
    // Marks the frame as running and consumes a pending exception. It follows the last check that
    // can raise: a null left behind by a raise would block later resumes.
    gen->pend_exc = QL_OBJ_VOID;
    cs->old_globals = QL_STATE_THREAD(dict_globals);
    QL_STATE_THREAD(dict_globals) = cs->fun_bc->context->globals;
    // An exception from the frame comes back as a return kind, so the lines that restore the
    // globals and the idle mark still run.
    ql_vm_return_kind_t kind = ql_execute_bytecode(cs, throw_value);
    QL_STATE_THREAD(dict_globals) = cs->old_globals;
    gen->pend_exc = QL_CONST_NONE;
    switch (kind) {
        // The ip is kept, so the frame stays suspended. Its slot is set to None so that it no
        // longer refers to the yielded object.
        case QL_VM_RETURN_YIELD:
            *ret_val = *cs->sp;
            *cs->sp = QL_CONST_NONE;
            break;
        case QL_VM_RETURN_NORMAL:
            cs->ip = nullptr;
            *ret_val = *cs->sp;
            break;
        // The exception is found in state[0]. An escaping StopIteration is replaced, because the
        // code driving the generator would take it for a normal end.
        case QL_VM_RETURN_EXCEPTION:
            cs->ip = nullptr;
            *ret_val = cs->state[0];
            if (ql_obj_exception_match(*ret_val, &ql_type_StopIteration)) {
                *ret_val = ql_obj_new_exception_msg(&ql_type_RuntimeError,
                                                    QL_ERROR_TEXT("generator raised StopIteration"));
            }
            break;
    }
    return kind;
}

// send() and next(): the yielded value; a return raises StopIteration with
// its value.
static ql_obj_t resume_or_raise(ql_obj_t self, ql_obj_t send_value, ql_obj_t throw_value) {
    ql_obj_t ret = QL_OBJ_VOID;
    switch (ql_obj_gen_resume(self, send_value, throw_value, &ret)) {
        case QL_VM_RETURN_YIELD:
            return ret;
        case QL_VM_RETURN_NORMAL:
            // A return value of None becomes null, which gives a StopIteration without an
            // argument.
            ql_raise_StopIteration(ret == QL_CONST_NONE ? QL_OBJ_VOID : ret);
        default:
            nlr_jump((void *)ret);
    }
}

// The iterator slot: the end comes as the stop marker, with the return
// value where the caller of iternext looks for it.
static ql_obj_t gen_iternext(ql_obj_t self) {
    ql_obj_t ret = QL_OBJ_VOID;
    switch (ql_obj_gen_resume(self, QL_CONST_NONE, QL_OBJ_VOID, &ret)) {
        case QL_VM_RETURN_YIELD:
            return ret;
        case QL_VM_RETURN_NORMAL:
            // None is no value: next() then raises a bare StopIteration,
            // as send() does.
            QL_STATE_THREAD(stop_iteration_arg) = ret == QL_CONST_NONE ? QL_OBJ_VOID : ret;
            // The marker ends an iteration without the cost of raising an exception.
            return QL_OBJ_EXHAUSTED;
        default:
            nlr_jump((void *)ret);
    }
}

// ---- methods -------------------------------------------------------------------------------------------

static ql_obj_t gen_send(ql_obj_t self, ql_obj_t value) {
    return resume_or_raise(self, value, QL_OBJ_VOID);
}
static QL_DEFINE_CONST_FUN_OBJ_2(gen_send_obj, gen_send);

// throw(type[, value[, traceback]]): the value when given, else the type;
// the traceback is ignored.
static ql_obj_t gen_throw(size_t n_args, const ql_obj_t *args) {
    // Index 0 is self, so g.throw(ValueError, None) arrives with n_args 3 and args[2] None, and
    // args[1] is thrown.
    ql_obj_t exc = n_args > 2 && args[2] != QL_CONST_NONE ? args[2] : args[1];
    return resume_or_raise(args[0], QL_CONST_NONE, exc);
}
static QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(gen_throw_obj, 2, 4, gen_throw);

static ql_obj_t gen_close(ql_obj_t self) {
    ql_obj_t ret = QL_OBJ_VOID;
    // Raising GeneratorExit where the frame is suspended lets its finally blocks run.
    switch (ql_obj_gen_resume(self, QL_CONST_NONE, ql_obj_new_exception(&ql_type_GeneratorExit), &ret)) {
        case QL_VM_RETURN_YIELD:
            // The frame caught the exception and yielded again, so it is still suspended and not
            // finished.
            ql_raise_RuntimeError(QL_ERROR_TEXT("generator ignored GeneratorExit"));
        case QL_VM_RETURN_NORMAL:
            return QL_CONST_NONE;
        default:
            // GeneratorExit coming back out is the expected end. Another exception goes on to the
            // caller of close().
            if (ql_obj_exception_match(ret, &ql_type_GeneratorExit)) {
                return QL_CONST_NONE;
            }
            nlr_jump((void *)ret);
    }
}
static QL_DEFINE_CONST_FUN_OBJ_1(gen_close_obj, gen_close);

// Runs nothing: it stores exc for the next resume and returns what was stored before. On an idle
// generator, pend_throw(e) returns None, and a following pend_throw(None) cancels e and returns
// it.
static ql_obj_t gen_pend_throw(ql_obj_t self, ql_obj_t exc) {
    ql_obj_gen_instance_t *gen = gen_of(self);
    if (gen->pend_exc == QL_OBJ_VOID) {
        raise_executing();
    }
    ql_obj_t prev = gen->pend_exc;
    gen->pend_exc = exc;
    return prev;
}
static QL_DEFINE_CONST_FUN_OBJ_2(gen_pend_throw_obj, gen_pend_throw);

// A coroutine has the iternext slot itself, so it can serve as its own iterator.
static ql_obj_t coro_await(ql_obj_t self) {
    return self;
}
static QL_DEFINE_CONST_FUN_OBJ_1(coro_await_obj, coro_await);

static void gen_print(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind) {
    (void)kind;
    const char *what = ql_obj_get_type(o) == &ql_type_coro_instance ? "coroutine" : "generator";
    ql_printf(print, "<%s object '%q' at %p>", what, ql_obj_fun_get_name(QL_OBJ_FROM_PTR(gen_of(o)->code_state.fun_bc)),
              QL_OBJ_TO_PTR(o));
}

// Rows shared by both method tables: a method added here appears on generators and coroutines
// alike.
#define GEN_METHODS                                                          \
    {ql_obj_new_qstr(QL_QSTR_close), QL_OBJ_FROM_PTR(&gen_close_obj)},       \
    {ql_obj_new_qstr(QL_QSTR_send), QL_OBJ_FROM_PTR(&gen_send_obj)},         \
    {ql_obj_new_qstr(QL_QSTR_throw), QL_OBJ_FROM_PTR(&gen_throw_obj)},       \
    {ql_obj_new_qstr(QL_QSTR_pend_throw), QL_OBJ_FROM_PTR(&gen_pend_throw_obj)}

static const ql_rom_map_elem_t gen_locals_dict_table[] = {GEN_METHODS};
static QL_DEFINE_CONST_DICT(gen_locals_dict, gen_locals_dict_table);
static const ql_rom_map_elem_t coro_locals_dict_table[] = {
    GEN_METHODS,
    {ql_obj_new_qstr(QL_QSTR___await__), QL_OBJ_FROM_PTR(&coro_await_obj)},
};
static QL_DEFINE_CONST_DICT(coro_locals_dict, coro_locals_dict_table);
#undef GEN_METHODS

QL_DEFINE_CONST_OBJ_TYPE(ql_type_gen_instance, QL_QSTR_generator, QL_TYPE_FLAG_ITER_NEXT, print, gen_print, iternext,
                         gen_iternext, locals_dict, &gen_locals_dict);
QL_DEFINE_CONST_OBJ_TYPE(ql_type_coro_instance, QL_QSTR_coroutine, QL_TYPE_FLAG_ITER_NEXT, print, gen_print, iternext,
                         gen_iternext, locals_dict, &coro_locals_dict);
