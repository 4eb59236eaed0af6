// Iteration, unpacking and resumption of iterators.
#include "py/cstack.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- the __getitem__ iterator ----------------------------------------------------------------------

// Calls obj.__getitem__(0), (1), ... until it raises StopIteration or
// IndexError, or an exception derived from either: the same rule that ends
// a __next__ iteration and a for loop.  Fits a caller's four-word iteration
// buffer.
struct getitem_iter_t {
    ql_obj_base_t base;
    ql_obj_t call[3]; // __getitem__, self, the next index
};
// The iterator is laid over a caller's ql_obj_iter_buf_t by a cast, so a field added here would
// write past the end of that buffer.
static_assert(sizeof(getitem_iter_t) == sizeof(ql_obj_iter_buf_t));

// The index moves on only after a call has returned. When __getitem__ raises, the index stays
// where it was, so a further call asks for the same item again.
static ql_obj_t getitem_iternext(ql_obj_t self_in) {
    getitem_iter_t *self = (getitem_iter_t *)QL_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t item = ql_call_method_n_kw(1, 0, self->call);
        // The handler must be taken off before returning, or a later raise would jump into a frame
        // that is gone.
        nlr_pop();
        self->call[2] = ql_obj_new_small_int(ql_obj_small_int_value(self->call[2]) + 1);
        return item;
    }
    ql_obj_t raised = (ql_obj_t)nlr.ret_val;
    if (ql_obj_exception_match(raised, &ql_type_StopIteration) || ql_obj_exception_match(raised, &ql_type_IndexError)) {
        return QL_OBJ_EXHAUSTED;
    }
    // Any other exception isn't an end of iteration and goes on to the next outer handler.
    nlr_jump(nlr.ret_val);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_getitem_iter, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, getitem_iternext);

// ---- getiter and iternext ------------------------------------------------------------------------------

ql_obj_t ql_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    uint16_t iter_kind = type->flags & QL_TYPE_FLAG_ITER_MASK;
    // Objects of these two kinds are their own iterators, so the buffer stays untouched.
    if (iter_kind == QL_TYPE_FLAG_ITER_NEXT || iter_kind == QL_TYPE_FLAG_ITER_STREAM) {
        return o;
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, iter)) {
        // A Python class's __iter__ adapter never uses the buffer.
        if (iter_buf == nullptr && !(type->flags & QL_TYPE_FLAG_USER_CLASS)) {
            // Without a caller's buffer the iterator state has to live on the heap. The same block
            // serves the __getitem__ iterator below if the slot gives no iterator.
            iter_buf = m_new_obj(ql_obj_iter_buf_t);
        }
        // For a custom type the slot leads to a record that holds both getiter and iternext, so
        // the function has to be taken out of it first.
        ql_getiter_fun_t getiter = iter_kind == QL_TYPE_FLAG_ITER_CUSTOM ? ql_type_get_iter_custom(type)->getiter
                                                                        : QL_OBJ_TYPE_GET_SLOT(type, iter);
        ql_obj_t iter = getiter(o, iter_buf);
        // QL_OBJ_VOID means that the type offers no iterator after all, and the __getitem__
        // protocol is tried next.
        if (iter != QL_OBJ_VOID) {
            return iter;
        }
    }
    ql_obj_t getitem[2];
    ql_load_method_maybe(o, QL_QSTR___getitem__, getitem);
    if (getitem[0] == QL_OBJ_VOID) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' object isn't iterable"), (qstr)type->name);
    }
    // An iterator built in the caller's buffer is valid only as long as that buffer, so it must
    // not be kept beyond the caller's frame.
    getitem_iter_t *it = iter_buf != nullptr ? (getitem_iter_t *)iter_buf : m_new_obj(getitem_iter_t);
    it->base.type = &ql_type_getitem_iter;
    it->call[0] = getitem[0];
    it->call[1] = getitem[1];
    it->call[2] = ql_obj_new_small_int(0);
    return QL_OBJ_FROM_PTR(it);
}

// The iternext function of a type with an iteration flag, else null.
static ql_iternext_fun_t type_iternext(const ql_obj_type_t *type) {
    switch (type->flags & QL_TYPE_FLAG_ITER_MASK) {
        case QL_TYPE_FLAG_ITER_NEXT:
            return ql_type_get_iternext(type);
        case QL_TYPE_FLAG_ITER_CUSTOM:
            return ql_type_get_iter_custom(type)->iternext;
        case QL_TYPE_FLAG_ITER_STREAM:
            return ql_stream_unbuffered_iter;
        default:
            return nullptr;
    }
}

// Fills dest with the method and its self, ready for a call without arguments, or raises
// TypeError.
static void load_next_method(ql_obj_t iter, ql_obj_t *dest) {
    ql_load_method_maybe(iter, QL_QSTR___next__, dest);
    if (dest[0] == QL_OBJ_VOID) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' object isn't an iterator"), (qstr)ql_obj_get_type(iter)->name);
    }
}

// The iternext function of iter's type, with stop_iteration_arg cleared
// for it; or null, with the __next__ method in dest.
static ql_iternext_fun_t find_iternext(ql_obj_t iter, ql_obj_t *dest) {
    // Iterators can wrap other iterators, each level using more C stack, so the depth is checked
    // at every step.
    ql_cstack_check();
    ql_iternext_fun_t iternext = type_iternext(ql_obj_get_type(iter));
    if (iternext != nullptr) {
        // A value left by an earlier iterator would otherwise be taken for this one's return value
        // when ql_resume reads it after exhaustion.
        QL_STATE_THREAD(stop_iteration_arg) = QL_OBJ_VOID;
        return iternext;
    }
    load_next_method(iter, dest);
    return nullptr;
}

// Here the end can show in two ways: a native iternext may return QL_OBJ_EXHAUSTED, while a
// StopIteration raised by a Python __next__ passes through. The caller has to handle both.
ql_obj_t ql_iternext_allow_raise(ql_obj_t iter) {
    ql_obj_t dest[2];
    ql_iternext_fun_t iternext = find_iternext(iter, dest);
    return iternext != nullptr ? iternext(iter) : ql_call_method_n_kw(0, 0, dest);
}

// Gives one form of ending for both kinds of iterator: a StopIteration from __next__ becomes
// QL_OBJ_EXHAUSTED, with its value kept in stop_iteration_arg. Other exceptions propagate.
ql_obj_t ql_iternext(ql_obj_t iter) {
    ql_obj_t dest[2];
    ql_iternext_fun_t iternext = find_iternext(iter, dest);
    // A native function needs no handler here, which saves the nlr_push on the common path.
    if (iternext != nullptr) {
        return iternext(iter);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t item = ql_call_method_n_kw(0, 0, dest);
        nlr_pop();
        return item;
    }
    ql_obj_t exc = (ql_obj_t)nlr.ret_val;
    if (!ql_obj_exception_match(exc, &ql_type_StopIteration)) {
        nlr_jump(nlr.ret_val);
    }
    QL_STATE_THREAD(stop_iteration_arg) = ql_obj_exception_get_value(exc);
    return QL_OBJ_EXHAUSTED;
}

// ---- unpacking -------------------------------------------------------------------------------------------

QL_NORETURN static void raise_too_few(size_t got) {
    ql_raise_ValueError_varg(QL_ERROR_TEXT("need more than %d values to unpack"), (int)got);
}

QL_NORETURN static void raise_too_many(size_t expected) {
    ql_raise_ValueError_varg(QL_ERROR_TEXT("too many values to unpack (expected %d)"), (int)expected);
}

// The next n items of iter into out, last first.
static void take_items(ql_obj_t iter, size_t n, ql_obj_t *out) {
    for (size_t i = 0; i < n; i++) {
        ql_obj_t item = ql_iternext(iter);
        if (item == QL_OBJ_EXHAUSTED) {
            // i is the number of items already taken, which is the count the message reports.
            raise_too_few(i);
        }
        out[n - 1 - i] = item;
    }
}

// Subclasses are left out because they may define their own __iter__, which reading the array
// directly would bypass.
static bool is_tuple_or_list(ql_obj_t o) {
    return ql_obj_is_exact_type(o, &ql_type_tuple) || ql_obj_is_exact_type(o, &ql_type_list);
}

// Needs exactly n values and stores them in reverse: unpacking (1, 2, 3) with n = 3 gives items[0]
// = 3, items[1] = 2 and items[2] = 1.
void ql_unpack_sequence(ql_obj_t seq, size_t n, ql_obj_t *items) {
    if (is_tuple_or_list(seq)) {
        size_t len;
        ql_obj_t *seq_items;
        ql_obj_get_array(seq, &len, &seq_items);
        if (len < n) {
            raise_too_few(len);
        }
        if (len > n) {
            raise_too_many(n);
        }
        for (size_t i = 0; i < n; i++) {
            items[i] = seq_items[n - 1 - i];
        }
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(seq, &iter_buf);
    take_items(iter, n, items);
    // One more item is requested just to detect a surplus, so an endless iterator fails after n +
    // 1 items instead of running on.
    if (ql_iternext(iter) != QL_OBJ_EXHAUSTED) {
        raise_too_many(n);
    }
}

void ql_unpack_ex(ql_obj_t seq, size_t n_left_n_right, ql_obj_t *items) {
    // The low byte counts the names before the starred one, the next byte those after it. For a,
    // *b, c, d the argument is 0x201: n_left = 1 and n_right = 2.
    size_t n_left = n_left_n_right & 0xFF;
    size_t n_right = (n_left_n_right >> 8) & 0xFF;
    // items receives n_left + n_right + 1 values: the trailing ones last first, then the list,
    // then the leading ones. With 0x201 and (1, 2, 3, 4, 5) that is 5, 4, [2, 3], 1, and left
    // points at items[3].
    ql_obj_t *left = items + n_right + 1; // leading values, last first
    if (is_tuple_or_list(seq)) {
        size_t len;
        ql_obj_t *seq_items;
        ql_obj_get_array(seq, &len, &seq_items);
        if (len < n_left + n_right) {
            raise_too_few(len);
        }
        for (size_t i = 0; i < n_left; i++) {
            left[n_left - 1 - i] = seq_items[i];
        }
        for (size_t i = 0; i < n_right; i++) {
            items[i] = seq_items[len - 1 - i];
        }
        // When len equals n_left + n_right, the list is empty, which is allowed.
        items[n_right] = ql_obj_new_list(len - n_left - n_right, seq_items + n_left);
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(seq, &iter_buf);
    take_items(iter, n_left, left);
    // The rest goes into the list; the trailing values are then taken from
    // its end.
    ql_obj_t rest = ql_obj_new_list(0, nullptr);
    // This runs the iterator to its end, since the trailing values are known only then. An endless
    // iterator never gets past this loop.
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        ql_obj_list_append(rest, item);
    }
    ql_obj_list_t *list = (ql_obj_list_t *)QL_OBJ_TO_PTR(rest);
    if (list->len < n_right) {
        raise_too_few(n_left + list->len);
    }
    for (size_t i = 0; i < n_right; i++) {
        items[i] = list->items[list->len - 1 - i];
        // The slot will lie beyond the shortened length, and clearing it keeps the list's storage
        // from holding on to the value.
        list->items[list->len - 1 - i] = QL_OBJ_VOID;
    }
    list->len -= n_right;
    items[n_right] = rest;
}

// ---- resumption --------------------------------------------------------------------------------------------

ql_vm_return_kind_t ql_resume(ql_obj_t o, ql_obj_t send_value, ql_obj_t throw_value, ql_obj_t *ret_val) {
    // Method, self and one optional argument.
    ql_obj_t dest[3];
    if (throw_value == QL_OBJ_VOID) {
        // Sending None is the same as asking for the next item, so a plain iterator without a send
        // method can be resumed too.
        if (send_value == QL_CONST_NONE) {
            bool has_next = type_iternext(ql_obj_get_type(o)) != nullptr;
            if (!has_next) {
                ql_load_method_maybe(o, QL_QSTR___next__, dest);
                has_next = dest[0] != QL_OBJ_VOID;
            }
            if (has_next) {
                ql_obj_t item = ql_iternext(o);
                if (item != QL_OBJ_EXHAUSTED) {
                    *ret_val = item;
                    return QL_VM_RETURN_YIELD;
                }
                // The value carried by the end of iteration becomes the result, with None standing
                // in when there was none.
                ql_obj_t value = QL_STATE_THREAD(stop_iteration_arg);
                *ret_val = value != QL_OBJ_VOID ? value : QL_CONST_NONE;
                return QL_VM_RETURN_NORMAL;
            }
        }
        // No handler is set here: a missing send method or an exception raised by it leaves
        // through a jump, not as QL_VM_RETURN_EXCEPTION.
        ql_load_method(o, QL_QSTR_send, dest);
        dest[2] = send_value;
        *ret_val = ql_call_method_n_kw(1, 0, dest);
        return QL_VM_RETURN_YIELD;
    }
    // GeneratorExit asks the iterator to finish, so it goes to close and counts as a normal
    // return. Any other exception goes to throw, whose result counts as a yielded value.
    if (ql_obj_exception_match(throw_value, &ql_type_GeneratorExit)) {
        ql_load_method_maybe(o, QL_QSTR_close, dest);
        if (dest[0] != QL_OBJ_VOID) {
            *ret_val = ql_call_method_n_kw(0, 0, dest);
            return QL_VM_RETURN_NORMAL;
        }
    } else {
        ql_load_method_maybe(o, QL_QSTR_throw, dest);
        if (dest[0] != QL_OBJ_VOID) {
            dest[2] = throw_value;
            *ret_val = ql_call_method_n_kw(1, 0, dest);
            return QL_VM_RETURN_YIELD;
        }
    }
    // The object has no method to take the exception, so the exception itself is handed back as
    // the outcome.
    ql_obj_t exc = ql_make_raise_obj(throw_value);
    // A StopIteration passed on unchanged would look like an ordinary end of iteration to the code
    // outside, so it is replaced by a RuntimeError.
    if (ql_obj_exception_match(exc, &ql_type_StopIteration)) {
        exc = ql_obj_new_exception_msg(&ql_type_RuntimeError, QL_ERROR_TEXT("generator raised StopIteration"));
    }
    *ret_val = exc;
    return QL_VM_RETURN_EXCEPTION;
}
