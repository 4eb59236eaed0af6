// The bytecode interpreter.
//
// One call of ql_execute_bytecode runs one frame.  Everything an exception
// needs survives in the code state: before each instruction its address
// and the stack pointer are stored there, and the handler stack depth is
// stored whenever it changes.  So the trap (an nlr handler around the
// dispatch loop) finds the frame in memory, not in registers a longjmp may
// have clobbered, picks the handler, and re-enters the loop.
//
// Control values.  A finally or with handler starts with one control value
// on top of the stack: None (the block was left normally), an exception
// (being propagated), or a small int with one more value below it: -1 with
// the return value (a return is passing through), or n >= 0 with a jump
// target (a break or continue still has n handlers to leave; bit 7 set when
// it leaves a for loop too).
#include "py/vm.h"

#include "py/bc0.h"
#include "py/builtin.h"
#include "py/cstack.h"
#include "py/emitglue.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objgenerator.h"
#include "py/objint.h"
#include "py/objrange.h"
#include "py/opfast.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/pending.h"
#include "py/pystack.h"
#include "py/state.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/background_callback_queue.h"
#include "supervisor/shared/reload.h"

// ---- handler entries ------------------------------------------------------------------------

// Bit 1 of val_sp: a finally or with block (clear for except).
inline constexpr uintptr_t EXC_ENTRY_FINALLY = 2;
inline constexpr uintptr_t EXC_ENTRY_FLAGS = 3;

static ql_obj_t *entry_sp(const ql_exc_stack_t *entry) {
    return (ql_obj_t *)((uintptr_t)entry->val_sp & ~EXC_ENTRY_FLAGS);
}
static bool entry_is_finally(const ql_exc_stack_t *entry) {
    return ((uintptr_t)entry->val_sp & EXC_ENTRY_FINALLY) != 0;
}

// The exception an enclosing handler is handling: the nearest one recorded
// from top down to the bottom of the stack; null for none.
static ql_obj_t handled_exception(const ql_exc_stack_t *exc_stack, const ql_exc_stack_t *top) {
    for (; top >= exc_stack; top--) {
        if (top->prev_exc != nullptr) {
            return QL_OBJ_FROM_PTR(top->prev_exc);
        }
    }
    return QL_OBJ_VOID;
}

// Makes handled the __context__ of exc, unless that would close a loop in
// the chain.
static void chain_context(ql_obj_t exc, ql_obj_t handled) {
    if (handled == QL_OBJ_VOID || handled == exc) {
        return;
    }
    for (ql_obj_t o = handled; o != QL_OBJ_VOID; o = ql_obj_exception_get_native(o)->context) {
        if (o == exc) {
            return;
        }
    }
    ql_obj_exception_get_native(exc)->context = handled;
}

// ---- operands ------------------------------------------------------------------------------------

static const byte *decode_jump(const byte **ip, bool is_signed) {
    const byte *p = *ip;
    ptrdiff_t value = *p++;
    ptrdiff_t bias = QL_BC_JUMP_BIAS_1;
    if (value & 0x80) {
        value = (value & 0x7F) | (ptrdiff_t)*p++ << 7;
        bias = QL_BC_JUMP_BIAS_2;
    }
    *ip = p;
    return p + value - (is_signed ? bias : 0);
}

static qstr decode_qstr(const ql_code_state_t *cs, const byte **ip) {
    return (qstr)cs->fun_bc->context->qstr_table[ql_decode_uint(ip)];
}

// ---- check points -----------------------------------------------------------------------------------

// Runs queued background work, then raises a pending Ctrl-C or reload.
static void check_point_slow() {
    if (background_callback_pending()) {
        background_callback_run_all();
    }
    ql_handle_pending_internal(QL_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    if (reload_requested()) {
        reload_request_clear();
        ql_pending_raise(QL_OBJ_FROM_PTR(&QL_STATE_VM(ql_reload_exception)));
    }
}

// Every backward jump and call passes here: the common case (nothing
// queued, nothing pending, no reload asked for) is three reads, in line.
static inline void check_point() {
    if (background_callback_queue_head() != nullptr ||
        __atomic_load_n(&QL_STATE_THREAD(ql_pending_exception), __ATOMIC_RELAXED) != QL_OBJ_VOID ||
        reload_requested()) {
        check_point_slow();
    }
}

QL_NORETURN static void raise_unbound_local() {
    ql_raise_msg(&ql_type_NameError, QL_ERROR_TEXT("local variable referenced before assignment"));
}

static ql_obj_t check_bound(ql_obj_t value) {
    if (value == QL_OBJ_VOID) {
        raise_unbound_local();
    }
    return value;
}

static ql_obj_cell_t *cell_at(ql_obj_t *fastn, size_t slot) {
    return (ql_obj_cell_t *)QL_OBJ_TO_PTR(fastn[-(ptrdiff_t)slot]);
}

// ---- with blocks -----------------------------------------------------------------------------------

// Calls __exit__ (exit[0], exit[1]) with the three arguments.
static ql_obj_t call_exit(const ql_obj_t *exit, ql_obj_t type, ql_obj_t value) {
    ql_obj_t args[5] = {exit[0], exit[1], type, value, QL_CONST_NONE};
    return ql_call_method_n_kw(3, 0, args);
}

// ---- operator fast paths ---------------------------------------------------------------------

// The slot of a list (or, for reading, a tuple) that a small-int index
// within its bounds selects; null for everything else, which goes to the
// type's subscript operation.
static inline ql_obj_t *sequence_item(ql_obj_t seq, ql_obj_t index, bool tuple_too) {
    if (!ql_obj_is_small_int(index) || !ql_obj_is_obj(seq)) {
        return nullptr;
    }
    const ql_obj_type_t *type = ((const ql_obj_base_t *)QL_OBJ_TO_PTR(seq))->type;
    size_t len;
    ql_obj_t *items;
    if (type == &ql_type_list) {
        ql_obj_list_t *list = (ql_obj_list_t *)QL_OBJ_TO_PTR(seq);
        len = list->len;
        items = list->items;
    } else if (tuple_too && type == &ql_type_tuple) {
        ql_obj_tuple_t *tuple = (ql_obj_tuple_t *)QL_OBJ_TO_PTR(seq);
        len = tuple->len;
        items = tuple->items;
    } else {
        return nullptr;
    }
    ql_int_t i = ql_obj_small_int_value(index);
    if (i < 0) {
        i += (ql_int_t)len;
    }
    return (size_t)i < len ? &items[i] : nullptr;
}

// A call through the callee's own slot when it is a record with one; the
// runtime's call for the rest (and for its error).
static inline ql_obj_t call_function(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    if (ql_obj_is_obj(fun)) {
        const ql_obj_type_t *type = ((const ql_obj_base_t *)QL_OBJ_TO_PTR(fun))->type;
        if (QL_OBJ_TYPE_HAS_SLOT(type, call)) {
            return QL_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
        }
    }
    return ql_call_function_n_kw(fun, n_args, n_kw, args);
}

// The iternext function of an iterator of a native iterator type; null
// for the others.
static inline ql_iternext_fun_t native_iternext(ql_obj_t iter) {
    if (!ql_obj_is_obj(iter)) {
        return nullptr;
    }
    const ql_obj_type_t *type = ((const ql_obj_base_t *)QL_OBJ_TO_PTR(iter))->type;
    return (type->flags & QL_TYPE_FLAG_ITER_MASK) == QL_TYPE_FLAG_ITER_NEXT ? ql_type_get_iternext(type) : nullptr;
}

// ---- the dispatch loop ---------------------------------------------------------------------------

namespace {
enum class step_t : uint8_t { RETURN, YIELD, UNDEFINED_OPCODE };
} // namespace

// With GCC and Clang the loop of a release build is threaded: every
// handler ends in its own indirect jump through a table of label
// addresses, which the branch predictor learns per opcode.  Elsewhere (or
// with QUILLON_VM_SWITCH_DISPATCH defined) it is one switch, and so it is
// in debug builds: there the threaded loop's frame has words it never
// writes, and what earlier calls (the compiler's) left in them stays
// visible to the collector for as long as the module's frame runs.
#if defined(__GNUC__) && defined(NDEBUG) && !defined(QUILLON_VM_SWITCH_DISPATCH)
#define VM_THREADED 1
#else
#define VM_THREADED 0
#endif
#if VM_THREADED && defined(__GNUC__) && !defined(__clang__)
#define VM_LOOP_ATTRIBUTES __attribute__((optimize("no-gcse", "no-crossjumping")))
#else
#define VM_LOOP_ATTRIBUTES
#endif

// The operators with a handler of their own in the threaded loop.
#define VM_FAST_BINARY_OPS(X)                                                                          \
    X(LESS) X(MORE) X(EQUAL) X(LESS_EQUAL) X(MORE_EQUAL) X(NOT_EQUAL) X(ADD) X(SUBTRACT) X(MULTIPLY)    \
    X(TRUE_DIVIDE) X(FLOOR_DIVIDE) X(MODULO) X(AND) X(OR) X(XOR) X(LSHIFT) X(RSHIFT) X(INPLACE_ADD)     \
    X(INPLACE_SUBTRACT) X(INPLACE_MULTIPLY) X(INPLACE_OR) X(INPLACE_XOR) X(INPLACE_AND)

#define CASE_4(n) case (n): case (n) + 1: case (n) + 2: case (n) + 3
#define CASE_16(n) CASE_4(n): CASE_4((n) + 4): CASE_4((n) + 8): CASE_4((n) + 12)
#define CASE_32(n) CASE_16(n): CASE_16((n) + 16)
#define CASE_64(n) CASE_32(n): CASE_32((n) + 32)
static_assert(QL_BC_LOAD_FAST_MULTI - QL_BC_LOAD_CONST_SMALL_INT_MULTI == 64);
static_assert(QL_BC_STORE_FAST_MULTI - QL_BC_LOAD_FAST_MULTI == 16 && QL_BC_FAST_MULTI_COUNT == 16);
static_assert(QL_BC_UNARY_OP_MULTI - QL_BC_STORE_FAST_MULTI == 16 && QL_BC_UNARY_OP_MULTI_COUNT == 4);
static_assert(QL_BC_BINARY_OP_MULTI_COUNT == 35 && QL_BC_BINARY_OP_MULTI + 34 == 0xF9);

// Runs from code_state->ip until the frame returns or yields; exceptions
// leave by nlr_jump.  throw_value goes into the iterator of a YIELD_FROM at
// the first instruction.
//
// code_state->ip is stored before every instruction, so that an exception
// knows where it arose.  code_state->sp is stored only where something
// outside the loop reads it: at a yield or return, and before the two
// instructions whose StopIteration the exception path turns into a value
// (FOR_ITER, YIELD_FROM); every other handler entry resets the stack from
// its own record.
VM_LOOP_ATTRIBUTES static step_t run(ql_code_state_t *cs, ql_obj_t throw_value) {
    const ql_module_context_t *context = cs->fun_bc->context;
    ql_obj_t *const fastn = &cs->state[cs->n_state - 1];
    ql_exc_stack_t *const exc_stack = ql_code_state_exc_stack(cs);
    ql_exc_stack_t *exc_sp = exc_stack + cs->exc_sp_idx - 1;
    const byte *ip = cs->ip;
    ql_obj_t *sp = cs->sp;
    ql_obj_t obj;
    ql_uint_t count;
    byte op;

#if VM_THREADED
    // Filled on the first run: label addresses exist only in here.
    static const void *table[256];
    if (table[0] == nullptr) {
        for (const void *&entry : table) {
            entry = &&op_undefined;
        }
#define VM_TABLE_ENTRY(num, name) table[num] = &&op_##name;
        QL_BC_OPCODES(VM_TABLE_ENTRY)
#undef VM_TABLE_ENTRY
        for (unsigned i = 0; i < 64; i++) {
            table[QL_BC_LOAD_CONST_SMALL_INT_MULTI + i] = &&op_LOAD_CONST_SMALL_INT_MULTI;
        }
        for (unsigned i = 0; i < QL_BC_FAST_MULTI_COUNT; i++) {
            table[QL_BC_LOAD_FAST_MULTI + i] = &&op_LOAD_FAST_MULTI;
            table[QL_BC_STORE_FAST_MULTI + i] = &&op_STORE_FAST_MULTI;
        }
        for (unsigned i = 0; i < QL_BC_UNARY_OP_MULTI_COUNT; i++) {
            table[QL_BC_UNARY_OP_MULTI + i] = &&op_UNARY_OP_MULTI;
        }
        for (unsigned i = 0; i < QL_BC_BINARY_OP_MULTI_COUNT; i++) {
            table[QL_BC_BINARY_OP_MULTI + i] = &&op_BINARY_OP_MULTI;
        }
#define VM_TABLE_ENTRY(name) table[QL_BC_BINARY_OP_MULTI + (int)QL_BINARY_OP_##name] = &&op_binary_##name;
        VM_FAST_BINARY_OPS(VM_TABLE_ENTRY)
#undef VM_TABLE_ENTRY
    }
#define OPCODE(name) \
    case QL_BC_##name: \
    op_##name
#define NEXT()               \
    do {                     \
        cs->ip = ip;         \
        op = *ip++;          \
        goto *table[op];     \
    } while (0)
#else
#define OPCODE(name) case QL_BC_##name
#define NEXT() goto dispatch
#endif

#define SAVE_EXC_SP() (cs->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1))
#define PUSH(v) (*++sp = (v))
#define JUMP_TO(target) \
    do {                \
        ip = (target);  \
        check_point();  \
        NEXT();         \
    } while (0)

#if VM_THREADED
    NEXT();
#else
dispatch:
    cs->ip = ip;
    op = *ip++;
#endif
    switch (op) {
        // ---- constants and locals ----
        OPCODE(LOAD_CONST_FALSE):
            PUSH(QL_CONST_FALSE);
            NEXT();
        OPCODE(LOAD_CONST_NONE):
            PUSH(QL_CONST_NONE);
            NEXT();
        OPCODE(LOAD_CONST_TRUE):
            PUSH(QL_CONST_TRUE);
            NEXT();
        OPCODE(LOAD_NULL):
            PUSH(QL_OBJ_VOID);
            NEXT();
        OPCODE(LOAD_CONST_SMALL_INT):
            if ((*ip & 0x80) == 0) {
                // One byte: seven bits, the top one the sign.
                PUSH(ql_obj_new_small_int((ql_int_t)*ip - ((*ip & 0x40) << 1)));
                ip++;
            } else {
                PUSH(ql_obj_new_small_int(ql_decode_sint(&ip)));
            }
            NEXT();
        OPCODE(LOAD_CONST_STRING):
            PUSH(ql_obj_new_qstr(decode_qstr(cs, &ip)));
            NEXT();
        OPCODE(LOAD_CONST_OBJ):
            PUSH(context->obj_table[ql_decode_uint(&ip)]);
            NEXT();
        OPCODE(LOAD_FAST_N):
            obj = fastn[-(ptrdiff_t)ql_decode_uint(&ip)];
            PUSH(check_bound(obj));
            NEXT();
        OPCODE(STORE_FAST_N):
            fastn[-(ptrdiff_t)ql_decode_uint(&ip)] = *sp--;
            NEXT();
        OPCODE(DELETE_FAST):
            count = ql_decode_uint(&ip);
            check_bound(fastn[-(ptrdiff_t)count]);
            fastn[-(ptrdiff_t)count] = QL_OBJ_VOID;
            NEXT();
        OPCODE(LOAD_DEREF):
            PUSH(check_bound(cell_at(fastn, ql_decode_uint(&ip))->obj));
            NEXT();
        OPCODE(STORE_DEREF):
            cell_at(fastn, ql_decode_uint(&ip))->obj = *sp--;
            NEXT();
        OPCODE(DELETE_DEREF): {
            ql_obj_cell_t *cell = cell_at(fastn, ql_decode_uint(&ip));
            check_bound(cell->obj);
            cell->obj = QL_OBJ_VOID;
            NEXT();
        }

        // ---- names, attributes, subscripts ----
        OPCODE(LOAD_NAME):
            PUSH(ql_load_name(decode_qstr(cs, &ip)));
            NEXT();
        OPCODE(LOAD_GLOBAL):
            PUSH(ql_load_global(decode_qstr(cs, &ip)));
            NEXT();
        OPCODE(STORE_NAME):
            ql_store_name(decode_qstr(cs, &ip), *sp--);
            NEXT();
        OPCODE(STORE_GLOBAL):
            ql_store_global(decode_qstr(cs, &ip), *sp--);
            NEXT();
        OPCODE(DELETE_NAME):
            ql_delete_name(decode_qstr(cs, &ip));
            NEXT();
        OPCODE(DELETE_GLOBAL):
            ql_delete_global(decode_qstr(cs, &ip));
            NEXT();
        OPCODE(LOAD_ATTR):
            *sp = ql_load_attr(*sp, decode_qstr(cs, &ip));
            NEXT();
        OPCODE(STORE_ATTR):
            ql_store_attr(sp[0], decode_qstr(cs, &ip), sp[-1]);
            sp -= 2;
            NEXT();
        OPCODE(LOAD_METHOD):
            ql_load_method(*sp, decode_qstr(cs, &ip), sp);
            sp++;
            NEXT();
        OPCODE(LOAD_SUPER_METHOD):
            sp -= 2;
            ql_load_super_method(decode_qstr(cs, &ip), sp);
            sp++;
            NEXT();
        OPCODE(LOAD_BUILD_CLASS):
            PUSH(ql_load_build_class());
            NEXT();
        OPCODE(LOAD_SUBSCR): {
            sp--;
            ql_obj_t *item = sequence_item(sp[0], sp[1], true);
            *sp = item != nullptr ? *item : ql_obj_subscr(sp[0], sp[1], QL_OBJ_SIGNAL);
            NEXT();
        }
        OPCODE(STORE_SUBSCR): {
            // A null value deletes: that goes to the type.
            ql_obj_t *item = sp[-2] != QL_OBJ_VOID ? sequence_item(sp[-1], sp[0], false) : nullptr;
            if (item != nullptr) {
                *item = sp[-2];
            } else {
                ql_obj_subscr(sp[-1], sp[0], sp[-2]);
            }
            sp -= 3;
            NEXT();
        }

        // ---- stack ----
        OPCODE(DUP_TOP):
            obj = *sp;
            PUSH(obj);
            NEXT();
        OPCODE(DUP_TOP_TWO):
            sp += 2;
            sp[0] = sp[-2];
            sp[-1] = sp[-3];
            NEXT();
        OPCODE(POP_TOP):
            sp--;
            NEXT();
        OPCODE(ROT_TWO):
            obj = sp[0];
            sp[0] = sp[-1];
            sp[-1] = obj;
            NEXT();
        OPCODE(ROT_THREE):
            obj = sp[0];
            sp[0] = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = obj;
            NEXT();

        // ---- containers ----
        OPCODE(BUILD_TUPLE):
        OPCODE(BUILD_LIST):
        OPCODE(BUILD_SET): {
            ql_obj_t (*make)(size_t, const ql_obj_t *) = op == QL_BC_BUILD_TUPLE  ? ql_obj_new_tuple
                                                         : op == QL_BC_BUILD_LIST ? ql_obj_new_list
                                                                                  : ql_obj_new_set;
            count = ql_decode_uint(&ip);
            sp -= count;
            obj = make(count, sp + 1);
            PUSH(obj);
            NEXT();
        }
        OPCODE(BUILD_MAP):
            PUSH(ql_obj_new_dict(ql_decode_uint(&ip)));
            NEXT();
        OPCODE(STORE_MAP):
            ql_obj_dict_store(sp[-2], sp[0], sp[-1]);
            sp -= 2;
            NEXT();
        OPCODE(STORE_COMP): {
            count = ql_decode_uint(&ip);
            ql_obj_t collection = sp[-(ptrdiff_t)(count >> 2)];
            switch (count & 3) {
                case 0:
                    ql_obj_list_append(collection, *sp--);
                    break;
                case 1:
                    ql_obj_dict_store(collection, sp[0], sp[-1]);
                    sp -= 2;
                    break;
                default:
                    ql_obj_set_store(collection, *sp--);
                    break;
            }
            NEXT();
        }
        OPCODE(BUILD_SLICE): {
            ql_obj_t step = ql_decode_uint(&ip) == 3 ? *sp-- : QL_CONST_NONE;
            ql_obj_t stop = *sp--;
            *sp = ql_obj_new_slice(*sp, stop, step);
            NEXT();
        }
        OPCODE(UNPACK_SEQUENCE):
            count = ql_decode_uint(&ip);
            ql_unpack_sequence(*sp, count, sp);
            sp += count - 1;
            NEXT();
        OPCODE(UNPACK_EX):
            count = ql_decode_uint(&ip);
            ql_unpack_ex(*sp, count, sp);
            sp += (count & 0xFF) + ((count >> 8) & 0xFF);
            NEXT();

        // ---- functions and calls ----
        OPCODE(MAKE_FUNCTION):
        OPCODE(MAKE_FUNCTION_DEFARGS): {
            const ql_raw_code_t *rc = (const ql_raw_code_t *)cs->fun_bc->child_table[ql_decode_uint(&ip)];
            if (op == QL_BC_MAKE_FUNCTION) {
                PUSH(ql_make_function_from_proto_fun(rc, context, nullptr));
            } else {
                sp--;
                *sp = ql_make_function_from_proto_fun(rc, context, sp);
            }
            NEXT();
        }
        OPCODE(MAKE_CLOSURE):
        OPCODE(MAKE_CLOSURE_DEFARGS): {
            // The cells, after the two defaults for the DEFARGS form.
            const ql_raw_code_t *rc = (const ql_raw_code_t *)cs->fun_bc->child_table[ql_decode_uint(&ip)];
            size_t n_closed = *ip++;
            bool with_defaults = op == QL_BC_MAKE_CLOSURE_DEFARGS;
            ql_obj_t *args = sp + 1 - (ptrdiff_t)(n_closed + (with_defaults ? 2 : 0));
            *args = ql_make_closure_from_proto_fun(rc, context, n_closed | (with_defaults ? 0x100 : 0), args);
            sp = args;
            NEXT();
        }
        OPCODE(CALL_FUNCTION):
            count = ql_decode_uint(&ip);
            sp -= (count & 0xFF) + 2 * ((count >> 8) & 0xFF);
            *sp = call_function(*sp, count & 0xFF, (count >> 8) & 0xFF, sp + 1);
            NEXT();
        OPCODE(CALL_FUNCTION_VAR_KW):
            count = ql_decode_uint(&ip);
            sp -= (count & 0xFF) + 2 * ((count >> 8) & 0xFF) + 1;
            *sp = ql_call_method_n_kw_var(false, count, sp);
            NEXT();
        OPCODE(CALL_METHOD):
            count = ql_decode_uint(&ip);
            sp -= (count & 0xFF) + 2 * ((count >> 8) & 0xFF) + 1;
            // sp[0] the function, sp[1] self or null, then the arguments.
            *sp = sp[1] != QL_OBJ_VOID ? call_function(sp[0], (count & 0xFF) + 1, (count >> 8) & 0xFF, sp + 1)
                                       : call_function(sp[0], count & 0xFF, (count >> 8) & 0xFF, sp + 2);
            check_point();
            NEXT();
        OPCODE(CALL_METHOD_VAR_KW):
            count = ql_decode_uint(&ip);
            sp -= (count & 0xFF) + 2 * ((count >> 8) & 0xFF) + 2;
            *sp = ql_call_method_n_kw_var(true, count, sp);
            NEXT();

        // ---- iteration ----
        OPCODE(GET_ITER):
            *sp = ql_getiter(*sp, nullptr);
            NEXT();
        OPCODE(GET_ITER_STACK): {
            // Slot 0 null: slot 1 holds the iterator; otherwise the
            // iterator lives in the four slots (its type in slot 0).
            static_assert(sizeof(ql_obj_iter_buf_t) == 4 * sizeof(ql_obj_t));
            ql_obj_iter_buf_t *buf = (ql_obj_iter_buf_t *)sp;
            obj = *sp;
            sp += 3;
            ql_obj_t iter = ql_getiter(obj, buf);
            if (iter != QL_OBJ_FROM_PTR(buf)) {
                sp[-3] = QL_OBJ_VOID;
                sp[-2] = iter;
            }
            NEXT();
        }
        OPCODE(FOR_ITER): {
            const byte *end = decode_jump(&ip, false);
            ql_obj_t *slots = sp - 3;
            if (slots[0] == QL_OBJ_FROM_PTR(&ql_type_range_iter)) {
                // A range stepped in place.
                ql_int_t value;
                if (ql_range_iter_step((ql_obj_range_iter_t *)slots, &value)) {
                    PUSH(ql_small_int_fits(value) ? ql_obj_new_small_int(value) : ql_obj_new_int(value));
                } else {
                    sp -= 4;
                    ip = end;
                }
                NEXT();
            }
            ql_obj_t iter = slots[0] == QL_OBJ_VOID ? slots[1] : QL_OBJ_FROM_PTR(slots);
            cs->sp = sp;
            if (ql_obj_is_exact_type(iter, &ql_type_gen_instance)) {
                // A generator resumed directly: its end is the loop's.
                ql_vm_return_kind_t kind = ql_obj_gen_resume(iter, QL_CONST_NONE, QL_OBJ_VOID, &obj);
                if (kind == QL_VM_RETURN_EXCEPTION) {
                    nlr_jump((void *)obj);
                }
                if (kind == QL_VM_RETURN_NORMAL) {
                    obj = QL_OBJ_EXHAUSTED;
                }
            } else {
                // A native iterator is called directly: nothing here reads
                // the value an end of iteration may leave, and the frame's
                // own call has checked the C stack.
                ql_iternext_fun_t iternext = native_iternext(iter);
                obj = iternext != nullptr ? iternext(iter) : ql_iternext_allow_raise(iter);
            }
            if (obj == QL_OBJ_EXHAUSTED) {
                sp -= 4;
                ip = end;
            } else {
                PUSH(obj);
            }
            NEXT();
        }

        // ---- jumps ----
        OPCODE(JUMP):
            JUMP_TO(decode_jump(&ip, true));
        OPCODE(POP_JUMP_IF_TRUE):
        OPCODE(POP_JUMP_IF_FALSE): {
            const byte *target = decode_jump(&ip, true);
            if (ql_obj_is_true(*sp--) == (op == QL_BC_POP_JUMP_IF_TRUE)) {
                ip = target;
            }
            check_point();
            NEXT();
        }
        OPCODE(JUMP_IF_TRUE_OR_POP):
        OPCODE(JUMP_IF_FALSE_OR_POP): {
            const byte *target = decode_jump(&ip, false);
            if (ql_obj_is_true(*sp) == (op == QL_BC_JUMP_IF_TRUE_OR_POP)) {
                ip = target;
            } else {
                sp--;
            }
            check_point();
            NEXT();
        }

        // ---- blocks ----
        OPCODE(SETUP_WITH): {
            const byte *handler = decode_jump(&ip, false);
            obj = *sp;
            ql_load_method(obj, QL_QSTR___exit__, sp);
            ql_obj_t enter[2];
            ql_load_method(obj, QL_QSTR___enter__, enter);
            sp++;
            ql_obj_t value = ql_call_method_n_kw(0, 0, enter);
            ++exc_sp;
            exc_sp->handler = handler;
            exc_sp->val_sp = (ql_obj_t *)((uintptr_t)sp | EXC_ENTRY_FINALLY);
            exc_sp->prev_exc = nullptr;
            SAVE_EXC_SP();
            PUSH(value);
            NEXT();
        }
        OPCODE(SETUP_EXCEPT):
        OPCODE(SETUP_FINALLY):
            ++exc_sp;
            exc_sp->handler = decode_jump(&ip, false);
            exc_sp->val_sp = (ql_obj_t *)((uintptr_t)sp | (op == QL_BC_SETUP_FINALLY ? EXC_ENTRY_FINALLY : 0));
            exc_sp->prev_exc = nullptr;
            SAVE_EXC_SP();
            NEXT();
        OPCODE(POP_EXCEPT_JUMP): {
            const byte *target = decode_jump(&ip, false);
            exc_sp--;
            SAVE_EXC_SP();
            JUMP_TO(target);
        }
        OPCODE(WITH_CLEANUP): {
            // Stack: __exit__ pair, then None or an exception, or a
            // value and a small int.
            ql_obj_t x = *sp;
            if (x == QL_CONST_NONE) {
                sp -= 2;
                call_exit(sp, QL_CONST_NONE, QL_CONST_NONE);
                *sp = QL_CONST_NONE;
            } else if (ql_obj_is_small_int(x)) {
                sp -= 3;
                call_exit(sp, QL_CONST_NONE, QL_CONST_NONE);
                sp[0] = sp[2];
                sp[1] = x;
                sp++;
            } else {
                sp -= 2;
                ql_obj_t type = QL_OBJ_FROM_PTR(ql_obj_get_type(x));
                bool swallow = ql_obj_is_true(call_exit(sp, type, x));
                *sp = swallow ? QL_CONST_NONE : x;
            }
            NEXT();
        }
        OPCODE(END_FINALLY):
            exc_sp--;
            SAVE_EXC_SP();
            obj = *sp;
            if (obj == QL_CONST_NONE) {
                sp--;
            } else if (ql_obj_is_small_int(obj)) {
                if (ql_obj_small_int_value(obj) < 0) {
                    sp--;
                    goto return_unwind;
                }
                goto jump_unwind;
            } else {
                nlr_jump((void *)obj);
            }
            NEXT();

        // ---- leaving blocks: return, break, continue ----
        OPCODE(RETURN_VALUE):
        return_unwind:
            // The return value is on top; each finally not yet running
            // runs first, with the value and -1 above its level.
            for (; exc_sp >= exc_stack; exc_sp--) {
                ql_obj_t *level = entry_sp(exc_sp);
                if (entry_is_finally(exc_sp) && exc_sp->handler > cs->ip) {
                    level[1] = *sp;
                    level[2] = ql_obj_new_small_int(-1);
                    sp = level + 2;
                    ip = exc_sp->handler;
                    SAVE_EXC_SP();
                    NEXT();
                }
                // A running handler is abandoned: its control values go.
                level[1] = *sp;
                sp = level + 1;
            }
            SAVE_EXC_SP();
            cs->sp = sp;
            return step_t::RETURN;

        OPCODE(UNWIND_JUMP):
            PUSH((ql_obj_t)decode_jump(&ip, true));
            PUSH(ql_obj_new_small_int(*ip++));
        jump_unwind:
            // Stack: target, count.  Each finally not yet running runs
            // first, with the target and the remaining count above its
            // level; its END_FINALLY comes back here.
            count = (ql_uint_t)ql_obj_small_int_value(*sp--);
            while ((count & QL_BC_UNWIND_MAX_HANDLERS) != 0) {
                count--;
                ql_obj_t *level = entry_sp(exc_sp);
                level[1] = *sp;
                if (entry_is_finally(exc_sp) && exc_sp->handler > cs->ip) {
                    level[2] = ql_obj_new_small_int((ql_int_t)count);
                    sp = level + 2;
                    ip = exc_sp->handler;
                    NEXT();
                }
                sp = level + 1;
                exc_sp--;
                SAVE_EXC_SP();
            }
            ip = (const byte *)*sp--;
            if (count & QL_BC_UNWIND_FOR_LOOP) {
                sp -= 4;
            }
            check_point();
            NEXT();

        // ---- raising ----
        OPCODE(RAISE_LAST):
            obj = handled_exception(exc_stack, exc_sp);
            if (obj == QL_OBJ_VOID) {
                ql_raise_msg(&ql_type_RuntimeError, QL_ERROR_TEXT("no active exception to reraise"));
            }
            nlr_jump((void *)obj);
        OPCODE(RAISE_OBJ):
        OPCODE(RAISE_FROM): {
            ql_obj_t cause = QL_OBJ_VOID;
            if (op == QL_BC_RAISE_FROM) {
                cause = *sp--;
            }
            obj = ql_make_raise_obj(*sp);
            chain_context(obj, handled_exception(exc_stack, exc_sp));
            if (op == QL_BC_RAISE_FROM) {
                ql_obj_exception_t *native = ql_obj_exception_get_native(obj);
                native->cause = cause == QL_CONST_NONE ? QL_OBJ_VOID : ql_make_raise_obj(cause);
                native->suppress_context = true;
            }
            nlr_jump((void *)obj);
        }

        // ---- generators ----
        OPCODE(YIELD_VALUE):
            cs->ip = ip;
            cs->sp = sp;
            return step_t::YIELD;
        OPCODE(YIELD_FROM): {
            cs->sp = sp; // the delegate's return value replaces it on top
            ql_obj_t send_value = *sp--;
            ql_obj_t ret;
            ql_obj_t thrown = throw_value;
            throw_value = QL_OBJ_VOID;
            ql_vm_return_kind_t kind;
            if (thrown == QL_OBJ_VOID && ql_obj_is_exact_type(*sp, &ql_type_gen_instance)) {
                // What next() and send() make of a generator's resume,
                // without the method lookup and the StopIteration round trip.
                kind = ql_obj_gen_resume(*sp, send_value, QL_OBJ_VOID, &ret);
            } else {
                kind = ql_resume(*sp, send_value, thrown, &ret);
            }
            if (kind == QL_VM_RETURN_YIELD) {
                // Back here on resume, with the sent value on top.
                PUSH(ret);
                cs->sp = sp;
                return step_t::YIELD;
            }
            if (kind == QL_VM_RETURN_EXCEPTION) {
                nlr_jump((void *)ret);
            }
            *sp = ret;
            if (thrown != QL_OBJ_VOID && ql_obj_exception_match(thrown, &ql_type_GeneratorExit)) {
                // The delegate swallowed it; the generator still closes.
                nlr_jump((void *)ql_make_raise_obj(thrown));
            }
            NEXT();
        }

        // ---- imports ----
        OPCODE(IMPORT_NAME): {
            qstr name = decode_qstr(cs, &ip);
            sp--;
            *sp = ql_import_name(name, sp[1], sp[0]);
            NEXT();
        }
        OPCODE(IMPORT_FROM): {
            obj = ql_import_from(*sp, decode_qstr(cs, &ip));
            PUSH(obj);
            NEXT();
        }
        OPCODE(IMPORT_STAR):
            ql_import_all(*sp--);
            NEXT();

        // ---- opcodes with their operand inside ----
        // Spelled out case by case so that the switch is one dense jump
        // table: these are the most frequent instructions.
        CASE_64(QL_BC_LOAD_CONST_SMALL_INT_MULTI):
#if VM_THREADED
        op_LOAD_CONST_SMALL_INT_MULTI:
#endif
            PUSH(ql_obj_new_small_int((ql_int_t)op - QL_BC_LOAD_CONST_SMALL_INT_MULTI_EXCESS));
            NEXT();
        CASE_16(QL_BC_LOAD_FAST_MULTI):
#if VM_THREADED
        op_LOAD_FAST_MULTI:
#endif
            PUSH(check_bound(fastn[-(ptrdiff_t)(op - QL_BC_LOAD_FAST_MULTI)]));
            NEXT();
        CASE_16(QL_BC_STORE_FAST_MULTI):
#if VM_THREADED
        op_STORE_FAST_MULTI:
#endif
            fastn[-(ptrdiff_t)(op - QL_BC_STORE_FAST_MULTI)] = *sp--;
            NEXT();
        CASE_4(QL_BC_UNARY_OP_MULTI):
#if VM_THREADED
        op_UNARY_OP_MULTI:
#endif
            *sp = ql_unary_op((ql_unary_op_t)(op - QL_BC_UNARY_OP_MULTI), *sp);
            NEXT();
        CASE_32(QL_BC_BINARY_OP_MULTI):
        case QL_BC_BINARY_OP_MULTI + 32:
        case QL_BC_BINARY_OP_MULTI + 33:
        case QL_BC_BINARY_OP_MULTI + 34:
#if VM_THREADED
        op_BINARY_OP_MULTI:
#endif
        {
            ql_obj_t result = ql_binary_op_inline((ql_binary_op_t)(op - QL_BC_BINARY_OP_MULTI), sp[-1], sp[0]);
            if (result != QL_OBJ_VOID) {
                *--sp = result;
                NEXT();
            }
        }
#if VM_THREADED
        binary_op_general:
#endif
        {
            ql_binary_op_t bop = (ql_binary_op_t)(op - QL_BC_BINARY_OP_MULTI);
            ql_obj_t lhs = sp[-1], rhs = sp[0];
            sp--;
            ql_obj_t result = QL_OBJ_VOID;
            if (ql_obj_is_small_int(lhs) && ql_obj_is_small_int(rhs) && bop >= QL_BINARY_OP_INPLACE_OR &&
                bop <= QL_BINARY_OP_POWER) {
                // The rest of the small-int arithmetic goes straight to
                // the small-int operation, as ql_binary_op would send it.
                result = ql_obj_int_small_binary_op(bop, ql_obj_small_int_value(lhs), ql_obj_small_int_value(rhs));
            }
            *sp = result != QL_OBJ_VOID ? result : ql_binary_op(bop, lhs, rhs);
            NEXT();
        }

#if VM_THREADED
        // The commonest operators have handlers of their own, each with
        // only its own shortcut; what that declines takes the general path.
#define VM_BINARY_HANDLER(name)                                                   \
    op_binary_##name : {                                                          \
        ql_obj_t result = ql_binary_op_inline(QL_BINARY_OP_##name, sp[-1], sp[0]); \
        if (result == QL_OBJ_VOID) {                                              \
            op = (byte)(QL_BC_BINARY_OP_MULTI + (int)QL_BINARY_OP_##name);        \
            goto binary_op_general;                                               \
        }                                                                         \
        *--sp = result;                                                           \
        NEXT();                                                                   \
    }
        VM_FAST_BINARY_OPS(VM_BINARY_HANDLER)
#undef VM_BINARY_HANDLER
#endif

        default:
#if VM_THREADED
        op_undefined:
#endif
            return step_t::UNDEFINED_OPCODE;
    }
#undef SAVE_EXC_SP
#undef PUSH
#undef JUMP_TO
#undef OPCODE
#undef NEXT
}
#undef CASE_4
#undef CASE_16
#undef CASE_32
#undef CASE_64
#undef VM_THREADED
#undef VM_LOOP_ATTRIBUTES
#undef VM_FAST_BINARY_OPS

// ---- exceptions ----------------------------------------------------------------------------------

// Delivers exc, raised at cs->ip, to this frame's handlers: true when one
// takes it (the frame then goes on from the handler), false when it escapes.
static bool handle_exception(ql_code_state_t *cs, ql_obj_t exc) {
    const byte *ip = cs->ip;
    const byte op = *ip;
    if (ql_obj_exception_match(exc, &ql_type_StopIteration)) {
        if (op == QL_BC_FOR_ITER) {
            // The iterator's way of ending: the loop finishes.
            const byte *p = ip + 1;
            cs->ip = decode_jump(&p, false);
            cs->sp -= 4;
            return true;
        }
        if (op == QL_BC_YIELD_FROM) {
            // The delegate returned: its value replaces it.
            cs->sp--;
            *cs->sp = ql_obj_exception_get_value(exc);
            cs->ip = ip + 1;
            return true;
        }
    }
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(cs->fun_bc->bytecode, &prelude);
    if (op != QL_BC_END_FINALLY && op != QL_BC_RAISE_LAST) {
        const ql_module_context_t *context = cs->fun_bc->context;
        size_t line = ql_bc_get_line(prelude.line_info, prelude.line_info_top, (size_t)(ip - prelude.opcodes));
        ql_obj_exception_add_traceback(exc, (qstr)context->qstr_table[0], line,
                                       (qstr)context->qstr_table[prelude.qstr_block_name_idx]);
    }
    ql_exc_stack_t *exc_stack = ql_code_state_exc_stack(cs);
    ql_exc_stack_t *exc_sp = exc_stack + cs->exc_sp_idx - 1;
    // Handlers that are running raised this themselves.
    while (exc_sp >= exc_stack && exc_sp->handler <= ip) {
        exc_sp--;
    }
    cs->exc_sp_idx = (uint16_t)(exc_sp - exc_stack + 1);
    if (exc_sp < exc_stack) {
        cs->state[0] = exc;
        return false;
    }
    chain_context(exc, handled_exception(exc_stack, exc_sp));
    exc_sp->prev_exc = (ql_obj_base_t *)QL_OBJ_TO_PTR(exc);
    cs->ip = exc_sp->handler;
    cs->sp = entry_sp(exc_sp) + 1;
    *cs->sp = exc;
    return true;
}

ql_vm_return_kind_t ql_execute_bytecode(ql_code_state_t *code_state, ql_obj_t inject_exc) {
    // Kept in memory: the trap re-reads it after a jump.
    volatile ql_obj_t throw_value = QL_OBJ_VOID;
    if (inject_exc != QL_OBJ_VOID) {
        if (*code_state->ip == QL_BC_YIELD_FROM) {
            throw_value = inject_exc;
        } else if (!handle_exception(code_state, ql_make_raise_obj(inject_exc))) {
            return QL_VM_RETURN_EXCEPTION;
        }
    }
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ql_obj_t thrown = throw_value;
            throw_value = QL_OBJ_VOID;
            step_t step = run(code_state, thrown);
            nlr_pop();
            switch (step) {
                case step_t::RETURN:
                    if (background_callback_queue_head() != nullptr) {
                        background_callback_run_all();
                    }
                    return QL_VM_RETURN_NORMAL;
                case step_t::YIELD:
                    return QL_VM_RETURN_YIELD;
                case step_t::UNDEFINED_OPCODE:
                    code_state->state[0] = ql_obj_new_exception_msg(&ql_type_NotImplementedError, QL_ERROR_TEXT("opcode"));
                    return QL_VM_RETURN_EXCEPTION;
            }
        }
        if (!handle_exception(code_state, (ql_obj_t)nlr.ret_val)) {
            return QL_VM_RETURN_EXCEPTION;
        }
    }
}

// ---- calling a bytecode function --------------------------------------------------------------

ql_obj_t ql_obj_fun_bc_call(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_cstack_check();
    ql_obj_fun_bc_t *self = (ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(fun);
    const byte *p = self->bytecode;
    ql_bc_signature_t sig;
    ql_bc_decode_signature(&p, &sig);
    ql_code_state_t *cs = (ql_code_state_t *)ql_pystack_alloc(ql_code_state_bytes(sig.n_state, sig.n_exc_stack));
    cs->fun_bc = self;
    cs->n_state = (uint16_t)sig.n_state;
    ql_setup_code_state_decoded(cs, &sig, p, n_args, n_kw, args);
    cs->old_globals = QL_STATE_THREAD(dict_globals);
    QL_STATE_THREAD(dict_globals) = self->context->globals;
    ql_vm_return_kind_t kind = ql_execute_bytecode(cs, QL_OBJ_VOID);
    QL_STATE_THREAD(dict_globals) = cs->old_globals;
    ql_obj_t result = kind == QL_VM_RETURN_NORMAL ? *cs->sp : cs->state[0];
    ql_pystack_free(cs);
    if (kind != QL_VM_RETURN_NORMAL) {
        nlr_jump((void *)result);
    }
    return result;
}

qstr ql_obj_fun_get_name(ql_obj_t fun) {
    const ql_obj_fun_bc_t *self = (const ql_obj_fun_bc_t *)QL_OBJ_TO_PTR(fun);
    ql_bc_prelude_t prelude;
    ql_bc_prelude_decode(self->bytecode, &prelude);
    return (qstr)self->context->qstr_table[prelude.qstr_block_name_idx];
}
