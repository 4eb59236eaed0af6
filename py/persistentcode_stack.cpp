// The stack check of loaded bytecode: no path through a function pushes
// its value stack past the slots the frame has for it (those below its
// locals), pops below the bottom, or sets up more handlers than its handler
// stack holds.  The interpreter trusts the compiler's numbers; a .qlx file
// must earn that trust.
//
// Every jump or handler target is reached in one or more exact states (the
// code between targets just runs on): the stack depth, the handlers set up (each with the depth it saved, where its code
// is and whether it is a finally), and, inside a finally that a return or an
// unwinding jump entered, what END_FINALLY goes on with.  States are followed
// through every way the interpreter moves: a jump, an exception (to the
// innermost handler whose code is not yet running, entered when it is set
// up), a return or unwinding jump (each pending finally runs first).
// Different states at one target are followed apart, up to a bound on the
// total; beyond it, or past any limit, the file is refused.
#include "py/persistentcode_check.h"

#include <string.h>

#include "py/bc.h"
#include "py/bc0.h"
#include "py/mem.h"
#include "py/persistentcode_ops.h"

namespace {

struct handler_t {
    size_t level;   // the stack depth it saved
    size_t handler; // offset of its code
    bool is_finally;
};

// Inside a finally entered by a return or an unwinding jump, the stack holds
// the return value or the jump target and, on top, a small int (-1, or the
// handlers still to leave) that END_FINALLY acts on.
enum : uint8_t { PENDING_NONE, PENDING_RETURN, PENDING_UNWIND };

struct state_t {
    size_t depth;
    size_t n_handlers;
    handler_t *handlers; // n_handlers, innermost last
    uint8_t pending;
    size_t pending_depth;  // the depth at which the small int is on top
    size_t pending_count;  // handlers still to leave (unwind)
    size_t pending_target; // where the jump goes (unwind)
    bool pending_for;      // the jump leaves a for loop (unwind)
};

struct recorded_t {
    size_t offset;
    size_t next; // the next state recorded at offset, + 1 (0: none)
    state_t state;
};

// Bounds the work a hostile file can cause.
constexpr size_t STATES_PER_INSTRUCTION = 4;
constexpr size_t STATES_EXTRA = 64;

struct checker_t {
    const byte *code;
    size_t code_len;
    const byte *is_start; // per offset: an instruction starts here
    byte *is_target;      // per offset: a jump or handler lands here
    size_t limit;         // deepest value stack the frame holds
    size_t max_handlers;
    size_t *heads;        // per offset: first recorded state + 1
    recorded_t *recorded;
    size_t n_recorded;
    size_t alloc; // of recorded and work
    size_t max_recorded;
    size_t *work; // recorded states still to follow
    size_t n_work;
};

void need(bool ok) {
    if (!ok) {
        ql_qlx_refuse();
    }
}

bool same_state(const state_t *a, const state_t *b) {
    if (a->depth != b->depth || a->n_handlers != b->n_handlers || a->pending != b->pending ||
        a->pending_depth != b->pending_depth || a->pending_count != b->pending_count ||
        a->pending_target != b->pending_target || a->pending_for != b->pending_for) {
        return false;
    }
    for (size_t i = 0; i < a->n_handlers; i++) {
        const handler_t &x = a->handlers[i], &y = b->handlers[i];
        if (x.level != y.level || x.handler != y.handler || x.is_finally != y.is_finally) {
            return false;
        }
    }
    return true;
}

// s with only its first n handlers, in storage of its own with room for
// one more.
state_t with_handlers(const state_t *s, size_t n) {
    state_t out = *s;
    out.n_handlers = n;
    out.handlers = m_new(handler_t, n + 1);
    if (n) {
        memcpy(out.handlers, s->handlers, n * sizeof(handler_t));
    }
    return out;
}

// Queues s at offset unless that exact state was queued there before.
void reach(checker_t *c, size_t offset, const state_t *s) {
    need(offset < c->code_len && c->is_start[offset]);
    need(s->depth <= c->limit && s->n_handlers <= c->max_handlers);
    for (size_t i = c->heads[offset]; i != 0; i = c->recorded[i - 1].next) {
        if (same_state(&c->recorded[i - 1].state, s)) {
            return;
        }
    }
    if (c->n_recorded == c->alloc) {
        // Most code has one state per instruction: grow only when needed.
        need(c->alloc < c->max_recorded);
        size_t alloc = c->alloc * 2 < c->max_recorded ? c->alloc * 2 : c->max_recorded;
        c->recorded = m_renew(recorded_t, c->recorded, alloc);
        c->work = m_renew(size_t, c->work, alloc);
        c->alloc = alloc;
    }
    recorded_t *r = &c->recorded[c->n_recorded++];
    r->offset = offset;
    r->next = c->heads[offset];
    r->state = with_handlers(s, s->n_handlers);
    c->heads[offset] = c->n_recorded;
    c->work[c->n_work++] = c->n_recorded - 1;
}

// The target of the jump whose operand is at *ip (operands were checked to
// lie inside the code).
size_t jump_target(const checker_t *c, const byte **ip, byte op) {
    ptrdiff_t value = *(*ip)++;
    ptrdiff_t bias = QL_BC_JUMP_BIAS_1;
    if (value & 0x80) {
        value = (value & 0x7F) | (ptrdiff_t)*(*ip)++ << 7;
        bias = QL_BC_JUMP_BIAS_2;
    }
    if (ql_bc_jump_is_signed(op)) {
        value -= bias;
    }
    return (size_t)((*ip - c->code) + value); // reach refuses what lies outside
}

void pop(state_t *s, size_t n) {
    need(s->depth >= n);
    s->depth -= n;
}

void push(const checker_t *c, state_t *s, size_t n) {
    need(n <= c->limit && s->depth <= c->limit - n);
    s->depth += n;
}

// A return from the instruction at offset, the value on top: the innermost
// finally not yet running runs first; the handlers inside it are left.
void unwind_return(checker_t *c, const state_t *s, size_t offset) {
    need(s->depth >= 1);
    for (size_t i = s->n_handlers; i-- > 0;) {
        const handler_t &h = s->handlers[i];
        if (h.is_finally && h.handler > offset) {
            state_t in = *s; // reach copies what it keeps
            in.n_handlers = i + 1;
            in.depth = h.level + 2;
            in.pending = PENDING_RETURN;
            in.pending_depth = in.depth;
            reach(c, h.handler, &in);
            return;
        }
    }
}

// An unwinding jump from the instruction at offset, with its target on top
// of the stack and count handlers to leave: a finally not yet running runs
// first (and its END_FINALLY comes back here); the others are left.
void unwind_jump(checker_t *c, const state_t *s, size_t offset, size_t count, size_t target, bool for_loop) {
    state_t cur = *s; // only ever shortened; reach copies what it keeps
    cur.pending = PENDING_NONE;
    for (; count > 0; count--) {
        need(cur.n_handlers > 0);
        const handler_t h = cur.handlers[cur.n_handlers - 1];
        if (h.is_finally && h.handler > offset) {
            cur.depth = h.level + 2;
            cur.pending = PENDING_UNWIND;
            cur.pending_depth = cur.depth;
            cur.pending_count = count - 1;
            cur.pending_target = target;
            cur.pending_for = for_loop;
            reach(c, h.handler, &cur);
            return;
        }
        cur.depth = h.level + 1;
        cur.n_handlers--;
    }
    pop(&cur, 1 + (for_loop ? 4 : 0));
    reach(c, target, &cur);
}

// Sets up a handler at the current depth (SETUP_WITH saves one slot more):
// its code is entered with the exception on top; a finally may also be
// entered with two values on top.
void setup(checker_t *c, state_t *s, size_t handler, bool is_finally) {
    push(c, s, 2); // room for what the handler's entry stores
    s->depth -= 2;
    need(s->n_handlers < c->max_handlers);
    handler_t *old = s->handlers;
    *s = with_handlers(s, s->n_handlers);
    m_free(old); // the caller's own copy
    s->handlers[s->n_handlers++] = {s->depth, handler, is_finally};
    state_t in = *s;
    in.depth = s->depth + 1;
    reach(c, handler, &in);
}

// Runs the instruction at offset in state s: queues the states of its
// jumps and handlers, and gives the offset it falls through to (false when
// it does not).
bool step(checker_t *c, state_t &s, size_t offset, size_t *next) {
    const byte *ip = c->code + offset;
    byte op = *ip++;
    ql_uint_t n = 0;
    switch (ql_qlx_operand_form[op]) {
        case QL_QLX_OP_QSTR:
        case QL_QLX_OP_UINT:
        case QL_QLX_OP_OBJ:
        case QL_QLX_OP_SLOT:
        case QL_QLX_OP_CHILD:
            n = ql_decode_uint(&ip);
            break;
        case QL_QLX_OP_SINT:
            ip = ql_skip_uint(ip);
            break;
        case QL_QLX_OP_CLOSURE:
            ql_decode_uint(&ip);
            n = *ip++;
            break;
        default:
            break;
    }
    size_t lo = n & 0xFF, hi = (n >> 8) & 0xFF;
    switch (op) {
        case QL_BC_LOAD_CONST_STRING:
        case QL_BC_LOAD_NAME:
        case QL_BC_LOAD_GLOBAL:
        case QL_BC_LOAD_CONST_SMALL_INT:
        case QL_BC_LOAD_CONST_OBJ:
        case QL_BC_LOAD_FAST_N:
        case QL_BC_LOAD_DEREF:
        case QL_BC_BUILD_MAP:
        case QL_BC_MAKE_FUNCTION:
        case QL_BC_LOAD_CONST_FALSE:
        case QL_BC_LOAD_CONST_NONE:
        case QL_BC_LOAD_CONST_TRUE:
        case QL_BC_LOAD_NULL:
        case QL_BC_LOAD_BUILD_CLASS:
            push(c, &s, 1);
            break;
        case QL_BC_STORE_NAME:
        case QL_BC_STORE_GLOBAL:
        case QL_BC_STORE_FAST_N:
        case QL_BC_STORE_DEREF:
        case QL_BC_POP_TOP:
        case QL_BC_IMPORT_STAR:
            pop(&s, 1);
            break;
        case QL_BC_DELETE_NAME:
        case QL_BC_DELETE_GLOBAL:
        case QL_BC_DELETE_FAST:
        case QL_BC_DELETE_DEREF:
            break;
        case QL_BC_LOAD_ATTR:
        case QL_BC_GET_ITER:
        case QL_BC_YIELD_VALUE:
            pop(&s, 1);
            push(c, &s, 1);
            break;
        case QL_BC_LOAD_METHOD:
        case QL_BC_DUP_TOP:
        case QL_BC_IMPORT_FROM:
            pop(&s, 1);
            push(c, &s, 2);
            break;
        case QL_BC_LOAD_SUPER_METHOD:
            pop(&s, 3);
            push(c, &s, 2);
            break;
        case QL_BC_STORE_ATTR:
            pop(&s, 2);
            break;
        case QL_BC_LOAD_SUBSCR:
        case QL_BC_YIELD_FROM:
        case QL_BC_IMPORT_NAME:
        case QL_BC_MAKE_FUNCTION_DEFARGS:
            pop(&s, 2);
            push(c, &s, 1);
            break;
        case QL_BC_STORE_SUBSCR:
            pop(&s, 3);
            break;
        case QL_BC_DUP_TOP_TWO:
            pop(&s, 2);
            push(c, &s, 4);
            break;
        case QL_BC_ROT_TWO:
            pop(&s, 2);
            push(c, &s, 2);
            break;
        case QL_BC_ROT_THREE:
            pop(&s, 3);
            push(c, &s, 3);
            break;
        case QL_BC_BUILD_TUPLE:
        case QL_BC_BUILD_LIST:
        case QL_BC_BUILD_SET:
        case QL_BC_MAKE_CLOSURE:
            pop(&s, n);
            push(c, &s, 1);
            break;
        case QL_BC_MAKE_CLOSURE_DEFARGS:
            pop(&s, n);
            pop(&s, 2);
            push(c, &s, 1);
            break;
        case QL_BC_STORE_MAP:
            pop(&s, 3);
            push(c, &s, 1);
            break;
        case QL_BC_STORE_COMP:
            // The collection lies n >> 2 slots below the top.
            need((n >> 2) < s.depth);
            pop(&s, (n & 3) == 1 ? 2 : 1);
            break;
        case QL_BC_BUILD_SLICE:
            pop(&s, n == 3 ? 3 : 2);
            push(c, &s, 1);
            break;
        case QL_BC_UNPACK_SEQUENCE:
            pop(&s, 1);
            push(c, &s, n);
            break;
        case QL_BC_UNPACK_EX:
            pop(&s, 1);
            push(c, &s, lo + hi + 1);
            break;
        case QL_BC_CALL_FUNCTION:
            pop(&s, lo + 2 * hi + 1);
            push(c, &s, 1);
            break;
        case QL_BC_CALL_FUNCTION_VAR_KW:
        case QL_BC_CALL_METHOD:
            pop(&s, lo + 2 * hi + 2);
            push(c, &s, 1);
            break;
        case QL_BC_CALL_METHOD_VAR_KW:
            pop(&s, lo + 2 * hi + 3);
            push(c, &s, 1);
            break;
        case QL_BC_GET_ITER_STACK:
            pop(&s, 1);
            push(c, &s, 4);
            break;
        case QL_BC_FOR_ITER: {
            size_t end = jump_target(c, &ip, op);
            need(s.depth >= 4);
            state_t done = s;
            done.depth -= 4;
            reach(c, end, &done);
            push(c, &s, 1);
            break;
        }
        case QL_BC_JUMP:
            reach(c, jump_target(c, &ip, op), &s);
            return false;
        case QL_BC_POP_JUMP_IF_TRUE:
        case QL_BC_POP_JUMP_IF_FALSE:
            pop(&s, 1);
            reach(c, jump_target(c, &ip, op), &s);
            break;
        case QL_BC_JUMP_IF_TRUE_OR_POP:
        case QL_BC_JUMP_IF_FALSE_OR_POP:
            need(s.depth >= 1);
            reach(c, jump_target(c, &ip, op), &s);
            pop(&s, 1);
            break;
        case QL_BC_SETUP_WITH: {
            size_t handler = jump_target(c, &ip, op);
            pop(&s, 1);
            push(c, &s, 2); // the __exit__ method and its self
            setup(c, &s, handler, true);
            push(c, &s, 1); // what __enter__ returned
            break;
        }
        case QL_BC_SETUP_EXCEPT:
        case QL_BC_SETUP_FINALLY:
            setup(c, &s, jump_target(c, &ip, op), op == QL_BC_SETUP_FINALLY);
            break;
        case QL_BC_POP_EXCEPT_JUMP: {
            size_t target = jump_target(c, &ip, op);
            need(s.n_handlers > 0);
            s.n_handlers--;
            reach(c, target, &s);
            return false;
        }
        case QL_BC_WITH_CLEANUP:
            // Pops the __exit__ pair; below a small int it keeps the value
            // and the small int, which moves down with it.
            if (s.pending != PENDING_NONE && s.depth == s.pending_depth) {
                pop(&s, 4);
                push(c, &s, 2);
                s.pending_depth = s.depth;
            } else {
                pop(&s, 3);
                push(c, &s, 1);
            }
            break;
        case QL_BC_END_FINALLY:
            need(s.n_handlers > 0);
            s.n_handlers--;
            if (s.pending != PENDING_NONE && s.depth == s.pending_depth) {
                pop(&s, 1);
                if (s.pending == PENDING_RETURN) {
                    unwind_return(c, &s, offset);
                } else {
                    unwind_jump(c, &s, offset, s.pending_count, s.pending_target, s.pending_for);
                }
                return false;
            }
            // The small int of a pending return or jump went missing.
            need(s.pending == PENDING_NONE || s.depth > s.pending_depth);
            pop(&s, 1); // None; an exception is raised again
            break;
        case QL_BC_RETURN_VALUE:
            unwind_return(c, &s, offset);
            return false;
        case QL_BC_UNWIND_JUMP: {
            size_t target = jump_target(c, &ip, op);
            byte extra = *ip++;
            push(c, &s, 2); // the target and the count
            pop(&s, 1);
            unwind_jump(c, &s, offset, extra & QL_BC_UNWIND_MAX_HANDLERS, target, (extra & QL_BC_UNWIND_FOR_LOOP) != 0);
            return false;
        }
        case QL_BC_RAISE_LAST:
            return false;
        case QL_BC_RAISE_OBJ:
            pop(&s, 1);
            return false;
        case QL_BC_RAISE_FROM:
            pop(&s, 2);
            return false;
        default:
            if (op >= QL_BC_LOAD_CONST_SMALL_INT_MULTI && op < QL_BC_STORE_FAST_MULTI) {
                push(c, &s, 1); // small ints and LOAD_FAST_MULTI
            } else if (op < QL_BC_UNARY_OP_MULTI) {
                pop(&s, 1); // STORE_FAST_MULTI
            } else if (op < QL_BC_BINARY_OP_MULTI) {
                pop(&s, 1);
                push(c, &s, 1);
            } else {
                pop(&s, 2);
                push(c, &s, 1);
            }
            break;
    }
    *next = (size_t)(ip - c->code);
    return true;
}

// Follows a queued state until its path ends or reaches a jump target,
// where states are recorded (straight-line code needs no record).
void follow(checker_t *c, size_t index) {
    size_t offset = c->recorded[index].offset;
    state_t s = with_handlers(&c->recorded[index].state, c->recorded[index].state.n_handlers);
    size_t next;
    while (step(c, s, offset, &next)) {
        if (next >= c->code_len || c->is_target[next]) {
            reach(c, next, &s);
            break;
        }
        offset = next;
    }
    m_free(s.handlers);
}

} // namespace

void ql_qlx_check_stack(const byte *code, size_t code_len, const byte *is_start, size_t limit,
                        size_t max_handlers) {
    size_t n_starts = 0;
    for (size_t i = 0; i < code_len; i++) {
        n_starts += is_start[i] != 0;
    }
    checker_t c = {};
    c.code = code;
    c.code_len = code_len;
    c.is_start = is_start;
    c.limit = limit;
    c.max_handlers = max_handlers;
    c.max_recorded = n_starts * STATES_PER_INSTRUCTION + STATES_EXTRA;
    c.is_target = m_new(byte, code_len);
    memset(c.is_target, 0, code_len);
    for (size_t offset = 0; offset < code_len; offset++) {
        uint8_t form = is_start[offset] ? ql_qlx_operand_form[code[offset]] : (uint8_t)QL_QLX_OP_NONE;
        if (form == QL_QLX_OP_JUMP || form == QL_QLX_OP_UNWIND) {
            const byte *ip = code + offset + 1;
            size_t target = jump_target(&c, &ip, code[offset]);
            if (target < code_len) {
                c.is_target[target] = 1;
            }
        }
    }
    c.heads = m_new(size_t, code_len);
    memset(c.heads, 0, code_len * sizeof(size_t));
    c.alloc = n_starts + STATES_EXTRA;
    c.recorded = m_new(recorded_t, c.alloc);
    c.work = m_new(size_t, c.alloc);
    state_t start = {};
    reach(&c, 0, &start);
    while (c.n_work > 0) {
        follow(&c, c.work[--c.n_work]);
    }
    for (size_t i = 0; i < c.n_recorded; i++) {
        m_free(c.recorded[i].state.handlers);
    }
    m_free(c.work);
    m_free(c.recorded);
    m_free(c.heads);
    m_free(c.is_target);
}
