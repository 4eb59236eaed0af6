// set and frozenset.
#include "py/objset.h"

#include <string.h>

#include "py/print.h"
#include "py/runtime.h"
#include "py/mem.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objnative.h"
#include "py/print.h"
#include "py/runtime_raise.h"

namespace {

// Any constant works, as long as only frozensets start from it.
constexpr ql_uint_t FROZENSET_HASH_START = 0x5f5e7;

// Tests the exact type, so an instance of a derived class fails here even though native_set would
// find its set record. set_binary_op uses this to decide which right operands it takes.
bool is_set_or_frozenset(ql_obj_t o) {
    return ql_obj_is_exact_type(o, &ql_type_set) || ql_obj_is_exact_type(o, &ql_type_frozenset);
}

// The iterator over a set's table; fits a ql_obj_iter_buf_t.
struct set_it_t {
    ql_obj_base_t base;
    ql_obj_set_t *set;
    // Index of the next table slot to look at, not a count of the elements handed out, since slots
    // can be without an element.
    size_t cur;
};

// Hands out the elements in table order, stepping over slots that hold VOID or SIGNAL. With the
// slots VOID, 7, SIGNAL, 9 the first call returns 7 and leaves cur at 2, the second returns 9 and
// leaves it at 4, and the third finds cur equal to alloc and reports the end.
ql_obj_t set_it_iternext(ql_obj_t self) {
    set_it_t *it = (set_it_t *)QL_OBJ_TO_PTR(self);
    ql_set_t *set = &it->set->set;
    while (it->cur < set->alloc) {
        ql_obj_t item = set->table[it->cur++];
        if (item != QL_OBJ_VOID && item != QL_OBJ_SIGNAL) {
            return item;
        }
    }
    return QL_OBJ_EXHAUSTED;
}

QL_DEFINE_CONST_OBJ_TYPE(set_it_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext, set_it_iternext);

// Builds the iterator in iter_buf when one is given, which saves an allocation but ties the
// iterator to that buffer's lifetime; with null it goes on the heap. The code in here that walks a
// set passes a stack buffer and calls set_it_iternext directly.
ql_obj_t new_set_it(ql_obj_set_t *set, ql_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(set_it_t) <= sizeof(ql_obj_iter_buf_t));
    set_it_t *it = iter_buf != nullptr ? (set_it_t *)iter_buf : (set_it_t *)m_malloc(sizeof(set_it_t));
    it->base.type = &set_it_type;
    it->set = set;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}

// The type stored here is what later tells a set from a frozenset, so a copy or result has to be
// given the type of the set it comes from. n is passed on as the size for the table.
ql_obj_set_t *new_set(const ql_obj_type_t *type, size_t n) {
    ql_obj_set_t *set = (ql_obj_set_t *)ql_obj_malloc_helper(sizeof(ql_obj_set_t), type);
    ql_set_init(&set->set, n);
    return set;
}

// The set record of o: a set or frozenset, or the native part of an
// instance of a class derived from one; null for anything else.
ql_obj_set_t *native_set(ql_obj_t o) {
    return (ql_obj_set_t *)ql_obj_native_of(o, &ql_type_set, &ql_type_frozenset);
}

// Takes either kind, for operations that read self or work on a copy of it. The raise must not
// return, because callers use the result without a null check.
ql_obj_set_t *self_set(ql_obj_t self) {
    ql_obj_set_t *set = native_set(self);
    if (set == nullptr) {
        ql_raise_self_type_error(QL_QSTR_frozenset, self);
    }
    return set;
}

// A frozenset never changes: its hash may already be in use.
ql_obj_set_t *mutable_set(ql_obj_t self) {
    ql_obj_set_t *set = native_set(self);
    // The test is on the type of the native part, not of self, so an instance of a class derived
    // from frozenset is refused as well.
    if (set == nullptr || set->base.type != &ql_type_set) {
        ql_raise_self_type_error(QL_QSTR_set, self);
    }
    return set;
}

// Adds straight to the record without asking whether it is a frozenset, which is how a new
// frozenset gets its elements; callers must not pass one that is already in use. If iterable is
// the set itself, each lookup finds its item and nothing is added during the walk.
void add_all(ql_obj_set_t *set, ql_obj_t iterable) {
    ql_obj_t iter = ql_getiter(iterable, nullptr);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        ql_set_lookup(&set->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// Copies the table slot for slot, including the slots without an element, so no element is hashed
// or compared again. This depends on the copy having the same alloc as the original.
ql_obj_set_t *copy_of(ql_obj_set_t *set) {
    ql_obj_set_t *copy = new_set(set->base.type, set->set.alloc);
    // A set without slots may have no table, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (set->set.alloc > 0) {
        memcpy(copy->set.table, set->set.table, set->set.alloc * sizeof(ql_obj_t));
    }
    // The element count is kept apart from the table, so the memcpy does not bring it along;
    // length, truth and equality read it.
    copy->set.used = set->set.used;
    return copy;
}

// A lookup without adding returns VOID for a missing item, and VOID cannot be an element because
// it marks a slot as empty.
bool contains(ql_obj_set_t *set, ql_obj_t item) {
    return ql_set_lookup(&set->set, item, QL_MAP_LOOKUP) != QL_OBJ_VOID;
}

// Every element of a is in b.
bool is_subset(ql_obj_set_t *a, ql_obj_set_t *b) {
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = new_set_it(a, &iter_buf);
    for (ql_obj_t item; (item = set_it_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        // One missing element settles the answer. With an empty a the loop body does not run, so
        // the empty set is a subset of whatever b holds.
        if (!contains(b, item)) {
            return false;
        }
    }
    return true;
}

// other as a set record: itself when it is one, else a temporary set of
// its elements (*temporary set, for the caller to free).
ql_obj_set_t *as_set(ql_obj_t other, ql_obj_set_t **temporary) {
    *temporary = native_set(other) != nullptr ? nullptr : new_set(&ql_type_set, 0);
    // A null temporary means other has a record of its own. That record is returned directly, so
    // the caller must neither change nor free it.
    if (*temporary == nullptr) {
        return native_set(other);
    }
    // Collecting into a set drops repeats: [1, 1, 2] becomes a set with used 2, so the counts that
    // compare looks at are counts of distinct elements.
    add_all(*temporary, other);
    return *temporary;
}

// Accepts the null that as_set leaves when it made no temporary, so callers need no test. The
// table is released before the record that points to it.
void free_temporary(ql_obj_set_t *temporary) {
    if (temporary != nullptr) {
        ql_set_clear(&temporary->set);
        m_del(ql_obj_set_t, temporary, 1);
    }
}

// The relation compare is asked for, read from self's side: SUPERSET means self contains other.
enum subset_test_t : uint8_t { SUBSET, PROPER_SUBSET, SUPERSET, PROPER_SUPERSET, EQUAL };

// Turns the five relations into one-way subset tests by choosing which side is small and which is
// large. For {1, 2}.issuperset([1]) the list becomes a temporary set, small is that {1} and large
// is self, and 1 is found in self, so the result is true.
bool compare(ql_obj_set_t *self, ql_obj_t other, subset_test_t test) {
    ql_obj_set_t *temporary;
    ql_obj_set_t *b = as_set(other, &temporary);
    bool superset = test == SUPERSET || test == PROPER_SUPERSET;
    ql_obj_set_t *small = superset ? b : self;
    ql_obj_set_t *large = superset ? self : b;
    bool result;
    if (test == EQUAL) {
        // With equal counts and no repeats on either side, testing one direction is enough. {1, 2}
        // and {1, 3} pass the count test, but 2 is not found in b.
        result = self->set.used == b->set.used && is_subset(self, b);
    } else if (test == PROPER_SUBSET || test == PROPER_SUPERSET) {
        // A subset whose count differs must be the smaller one, which makes it proper. {1, 2}
        // against {1, 2} fails on the count without a walk.
        result = small->set.used != large->set.used && is_subset(small, large);
    } else {
        result = is_subset(small, large);
    }
    // Either small or large may be the temporary, so it can go only after the result is known.
    free_temporary(temporary);
    return result;
}

// ---- the operations behind methods and operators -------------------------------

void update(ql_obj_set_t *set, ql_obj_t other) {
    add_all(set, other);
}

void difference_update(ql_obj_set_t *set, ql_obj_t other) {
    // Clearing handles a set taken from itself, where the loop below would remove from the table
    // it is iterating over.
    if (native_set(other) == set) {
        ql_set_clear(&set->set);
        return;
    }
    ql_obj_t iter = ql_getiter(other, nullptr);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        // An item that is not in the set is passed over without an error, so other may hold
        // unrelated or repeated items.
        ql_set_lookup(&set->set, item, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    }
}

// The elements of other that are in set, as a new set of set's type.
ql_obj_set_t *intersection(ql_obj_set_t *set, ql_obj_t other) {
    // The result is a copy, not the set itself, because callers return it as a new object.
    if (native_set(other) == set) {
        return copy_of(set);
    }
    // Walks other and probes set, adding what both have. For {1, 2, 3} and [3, 4, 3] the first 3
    // is added, 4 fails the test and the second 3 is found already present, which leaves {3}.
    ql_obj_set_t *result = new_set(set->base.type, 0);
    ql_obj_t iter = ql_getiter(other, nullptr);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        if (contains(set, item)) {
            ql_set_lookup(&result->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return result;
}

void intersection_update(ql_obj_set_t *set, ql_obj_t other) {
    // A set intersected with itself stays as it is, so no second table is built.
    if (native_set(other) == set) {
        return;
    }
    // The result is complete before set is touched, so an exception while iterating over other
    // leaves set unchanged.
    ql_obj_set_t *result = intersection(set, other);
    ql_set_clear(&set->set);
    // The assignment moves result's table into set, after the old one was cleared. Only the record
    // of result is freed below; clearing result too would take away the table that set now uses.
    set->set = result->set;
    m_del(ql_obj_set_t, result, 1);
}

// Toggles the membership of each distinct element of other.  Elements are
// taken from a set, so an item listed twice is toggled once.
void symmetric_difference_update(ql_obj_set_t *set, ql_obj_t other) {
    ql_obj_set_t *temporary;
    ql_obj_set_t *items = as_set(other, &temporary);
    // Each element would be toggled out, so the result is empty. The shortcut also avoids removing
    // from the table being walked.
    if (items == set) {
        ql_set_clear(&set->set);
        return;
    }
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = new_set_it(items, &iter_buf);
    for (ql_obj_t item; (item = set_it_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        // For {1, 2} and [2, 3, 3] the items are 2 and 3: 2 is found and removed, 3 is missing and
        // added, giving {1, 3}. Toggling straight from the list would add 3 and then remove it
        // again.
        ql_set_lookup(&set->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
    free_temporary(temporary);
}

// Probes set with the items of other and stops at the first hit, so the rest of an iterator given
// as other is not consumed. An empty other is disjoint from every set.
bool is_disjoint(ql_obj_set_t *set, ql_obj_t other) {
    ql_obj_t iter = ql_getiter(other, nullptr);
    for (ql_obj_t item; (item = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        if (contains(set, item)) {
            return false;
        }
    }
    return true;
}

// The common shape of the in-place operations, which lets the copying and the in-place wrappers
// take the operation as an argument.
typedef void (*set_update_fun_t)(ql_obj_set_t *set, ql_obj_t other);

// A copy of self with fun applied once per argument.
ql_obj_t copy_and_apply(size_t n_args, const ql_obj_t *args, set_update_fun_t fun) {
    // The original stays untouched, so a frozenset is welcome here. {1, 2, 3}.difference([1], [2])
    // starts from a copy, goes to {2, 3} and ends at {3}; without further arguments the result is
    // a plain copy of the same type.
    ql_obj_set_t *self = self_set(args[0]);
    ql_obj_set_t *copy = copy_of(self);
    for (size_t i = 1; i < n_args; ++i) {
        // The set itself among the arguments means self, not the copy.
        fun(copy, native_set(args[i]) == self ? QL_OBJ_FROM_PTR(copy) : args[i]);
    }
    return QL_OBJ_FROM_PTR(copy);
}

ql_obj_t apply_in_place(size_t n_args, const ql_obj_t *args, set_update_fun_t fun) {
    // The check comes before the arguments are looked at, so a frozenset is refused even when
    // there is nothing to apply. An exception from a later argument leaves the changes of the
    // earlier ones in place.
    ql_obj_set_t *self = mutable_set(args[0]);
    for (size_t i = 1; i < n_args; ++i) {
        fun(self, args[i]);
    }
    return QL_CONST_NONE;
}

// ---- slots ---------------------------------------------------------------------

ql_obj_t set_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // Serves both types: the type passed in decides which kind the record is. Filling it through
    // add_all is allowed for a frozenset because nobody else holds the object yet.
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, false));
    ql_obj_set_t *set = new_set(type, 0);
    if (n_args == 1) {
        add_all(set, args[0]);
    }
    return QL_OBJ_FROM_PTR(set);
}

void set_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ql_obj_set_t *set = self_set(self);
    bool frozen = set->base.type == &ql_type_frozenset;
    // Empty sets print as a call, because {} is how Python writes an empty dict. With elements the
    // forms are {1, 2} and frozenset({1, 2}), in table order.
    if (set->set.used == 0) {
        ql_print_str(print, frozen ? "frozenset()" : "set()");
        return;
    }
    ql_print_str(print, frozen ? "frozenset({" : "{");
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = new_set_it(set, &iter_buf);
    bool first = true;
    for (ql_obj_t item; (item = set_it_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        if (!first) {
            ql_print_str(print, ", ");
        }
        first = false;
        ql_obj_print_helper(print, item, PRINT_REPR);
    }
    ql_print_str(print, frozen ? "})" : "}");
}

ql_obj_t set_unary_op(ql_unary_op_t op, ql_obj_t self) {
    ql_obj_set_t *set = self_set(self);
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(set->set.used != 0);
    case QL_UNARY_OP_LEN:
        return ql_obj_new_small_int((ql_int_t)set->set.used);
    // Adds up the element hashes, so the order of the walk does not matter: equal frozensets can
    // have their elements in different slots and must still hash alike. The sum is unsigned, so it
    // wraps on overflow in a defined way.
    case QL_UNARY_OP_HASH: {
        if (set->base.type != &ql_type_frozenset) {
            return QL_OBJ_VOID; // a set is unhashable
        }
        ql_uint_t hash = FROZENSET_HASH_START;
        ql_obj_iter_buf_t iter_buf;
        ql_obj_t iter = new_set_it(set, &iter_buf);
        for (ql_obj_t item; (item = set_it_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
            hash += (ql_uint_t)ql_obj_small_int_value(ql_obj_hash(item));
        }
        return ql_obj_new_small_int((ql_int_t)hash);
    }
    default:
        return QL_OBJ_VOID;
    }
}

// An in-place operator changes a set in place; on a frozenset it makes a
// new frozenset.
ql_obj_t set_inplace(ql_obj_t lhs, ql_obj_t rhs, set_update_fun_t fun) {
    ql_obj_set_t *set = self_set(lhs);
    if (set->base.type == &ql_type_set) {
        fun(set, rhs);
        // Returns lhs rather than the native record, so that after s |= t an instance of a derived
        // class is still that same instance.
        return lhs;
    }
    // When both operands are the same frozenset, the copy stands in for rhs too, so the identity
    // tests inside the operations recognise the case.
    ql_obj_set_t *copy = copy_of(set);
    fun(copy, native_set(rhs) == set ? QL_OBJ_FROM_PTR(copy) : rhs);
    return QL_OBJ_FROM_PTR(copy);
}

// Runs an operator through the same path as the methods. The left operand gives the result its
// type, so a set combined with a frozenset by | is a set.
ql_obj_t set_binary(ql_obj_t lhs, ql_obj_t rhs, set_update_fun_t fun) {
    ql_obj_t args[2] = {lhs, rhs};
    return copy_and_apply(2, args, fun);
}

ql_obj_t set_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Handled ahead of the operand test because rhs is the item looked for here and need not be a
    // set.
    if (op == QL_BINARY_OP_CONTAINS) {
        return ql_obj_new_bool(contains(self_set(lhs), rhs));
    }
    // Operators want a set or frozenset on the right, unlike the methods: {1} | [2] is answered
    // with VOID for an unsupported operation, while {1}.union([2]) works.
    if (!is_set_or_frozenset(rhs)) {
        return QL_OBJ_VOID;
    }
    ql_obj_set_t *set = self_set(lhs);
    switch (op) {
    case QL_BINARY_OP_OR:
        return set_binary(lhs, rhs, update);
    case QL_BINARY_OP_XOR:
        return set_binary(lhs, rhs, symmetric_difference_update);
    case QL_BINARY_OP_AND:
        // Needs no copy to start from, since intersection builds a new set holding just the common
        // elements: {1, 2, 3} & {2, 3, 4} gives {2, 3}.
        return QL_OBJ_FROM_PTR(intersection(set, rhs));
    case QL_BINARY_OP_SUBTRACT:
        return set_binary(lhs, rhs, difference_update);
    case QL_BINARY_OP_INPLACE_OR:
        return set_inplace(lhs, rhs, update);
    case QL_BINARY_OP_INPLACE_XOR:
        return set_inplace(lhs, rhs, symmetric_difference_update);
    case QL_BINARY_OP_INPLACE_AND:
        return set_inplace(lhs, rhs, intersection_update);
    case QL_BINARY_OP_INPLACE_SUBTRACT:
        return set_inplace(lhs, rhs, difference_update);
    case QL_BINARY_OP_LESS:
        return ql_obj_new_bool(compare(set, rhs, PROPER_SUBSET));
    case QL_BINARY_OP_LESS_EQUAL:
        return ql_obj_new_bool(compare(set, rhs, SUBSET));
    case QL_BINARY_OP_MORE:
        return ql_obj_new_bool(compare(set, rhs, PROPER_SUPERSET));
    case QL_BINARY_OP_MORE_EQUAL:
        return ql_obj_new_bool(compare(set, rhs, SUPERSET));
    case QL_BINARY_OP_EQUAL:
        return ql_obj_new_bool(compare(set, rhs, EQUAL));
    default:
        return QL_OBJ_VOID;
    }
}

ql_obj_t set_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    return new_set_it(self_set(self), iter_buf);
}

// ---- methods -------------------------------------------------------------------

ql_obj_t set_add(ql_obj_t self, ql_obj_t item) {
    ql_set_lookup(&mutable_set(self)->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

ql_obj_t set_clear(ql_obj_t self) {
    ql_set_clear(&mutable_set(self)->set);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

ql_obj_t set_copy(ql_obj_t self) {
    return QL_OBJ_FROM_PTR(copy_of(self_set(self)));
}
QL_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

// Ignores the result of the lookup, so a missing item is no error; set_remove differs in that it
// raises KeyError.
ql_obj_t set_discard(ql_obj_t self, ql_obj_t item) {
    ql_set_lookup(&mutable_set(self)->set, item, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

ql_obj_t set_remove(ql_obj_t self, ql_obj_t item) {
    // The lookup removes the item and reports whether it was there in one step; VOID means nothing
    // was removed.
    if (ql_set_lookup(&mutable_set(self)->set, item, QL_MAP_LOOKUP_REMOVE_IF_FOUND) == QL_OBJ_VOID) {
        ql_raise_type_arg(&ql_type_KeyError, item);
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

// Which element comes out is up to ql_set_remove_first. VOID signals an empty set and becomes a
// KeyError.
ql_obj_t set_pop(ql_obj_t self) {
    ql_obj_t item = ql_set_remove_first(&mutable_set(self)->set);
    if (item == QL_OBJ_VOID) {
        ql_raise_msg_varg(&ql_type_KeyError, QL_ERROR_TEXT("pop from empty %q"), QL_QSTR_set);
    }
    return item;
}
QL_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

// Takes zero or more iterables and subtracts them one after the other from a single copy.
ql_obj_t set_difference(size_t n_args, const ql_obj_t *args) {
    return copy_and_apply(n_args, args, difference_update);
}
QL_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

ql_obj_t set_difference_update(size_t n_args, const ql_obj_t *args) {
    return apply_in_place(n_args, args, difference_update);
}
QL_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

// Calls intersection directly instead of going through copy_and_apply, which would copy the whole
// set first.
ql_obj_t set_intersection(ql_obj_t self, ql_obj_t other) {
    return QL_OBJ_FROM_PTR(intersection(self_set(self), other));
}
QL_DEFINE_CONST_FUN_OBJ_2(set_intersection_obj, set_intersection);

ql_obj_t set_intersection_update(ql_obj_t self, ql_obj_t other) {
    intersection_update(mutable_set(self), other);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(set_intersection_update_obj, set_intersection_update);

ql_obj_t set_isdisjoint(ql_obj_t self, ql_obj_t other) {
    return ql_obj_new_bool(is_disjoint(self_set(self), other));
}
QL_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

// Through compare, other may be any iterable here, while the <= operator insists on a set or
// frozenset.
ql_obj_t set_issubset(ql_obj_t self, ql_obj_t other) {
    return ql_obj_new_bool(compare(self_set(self), other, SUBSET));
}
QL_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

ql_obj_t set_issuperset(ql_obj_t self, ql_obj_t other) {
    return ql_obj_new_bool(compare(self_set(self), other, SUPERSET));
}
QL_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

ql_obj_t set_symmetric_difference(ql_obj_t self, ql_obj_t other) {
    ql_obj_t args[2] = {self, other};
    return copy_and_apply(2, args, symmetric_difference_update);
}
QL_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

ql_obj_t set_symmetric_difference_update(ql_obj_t self, ql_obj_t other) {
    symmetric_difference_update(mutable_set(self), other);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

ql_obj_t set_union(ql_obj_t self, ql_obj_t other) {
    ql_obj_t args[2] = {self, other};
    return copy_and_apply(2, args, update);
}
QL_DEFINE_CONST_FUN_OBJ_2(set_union_obj, set_union);

ql_obj_t set_update(size_t n_args, const ql_obj_t *args) {
    return apply_in_place(n_args, args, update);
}
QL_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

ql_obj_t set_contains(ql_obj_t self, ql_obj_t item) {
    // Goes through the type's own binary_op slot; for set and frozenset this is set_binary_op,
    // which treats item as an element.
    return QL_OBJ_TYPE_GET_SLOT(ql_obj_get_type(self), binary_op)(QL_BINARY_OP_CONTAINS, self, item);
}
QL_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains);

const ql_rom_map_elem_t set_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_add), QL_OBJ_FROM_PTR(&set_add_obj)},
    {ql_obj_new_qstr(QL_QSTR_clear), QL_OBJ_FROM_PTR(&set_clear_obj)},
    {ql_obj_new_qstr(QL_QSTR_copy), QL_OBJ_FROM_PTR(&set_copy_obj)},
    {ql_obj_new_qstr(QL_QSTR_discard), QL_OBJ_FROM_PTR(&set_discard_obj)},
    {ql_obj_new_qstr(QL_QSTR_difference), QL_OBJ_FROM_PTR(&set_difference_obj)},
    {ql_obj_new_qstr(QL_QSTR_difference_update), QL_OBJ_FROM_PTR(&set_difference_update_obj)},
    {ql_obj_new_qstr(QL_QSTR_intersection), QL_OBJ_FROM_PTR(&set_intersection_obj)},
    {ql_obj_new_qstr(QL_QSTR_intersection_update), QL_OBJ_FROM_PTR(&set_intersection_update_obj)},
    {ql_obj_new_qstr(QL_QSTR_isdisjoint), QL_OBJ_FROM_PTR(&set_isdisjoint_obj)},
    {ql_obj_new_qstr(QL_QSTR_issubset), QL_OBJ_FROM_PTR(&set_issubset_obj)},
    {ql_obj_new_qstr(QL_QSTR_issuperset), QL_OBJ_FROM_PTR(&set_issuperset_obj)},
    {ql_obj_new_qstr(QL_QSTR_pop), QL_OBJ_FROM_PTR(&set_pop_obj)},
    {ql_obj_new_qstr(QL_QSTR_remove), QL_OBJ_FROM_PTR(&set_remove_obj)},
    {ql_obj_new_qstr(QL_QSTR_symmetric_difference), QL_OBJ_FROM_PTR(&set_symmetric_difference_obj)},
    {ql_obj_new_qstr(QL_QSTR_symmetric_difference_update), QL_OBJ_FROM_PTR(&set_symmetric_difference_update_obj)},
    {ql_obj_new_qstr(QL_QSTR_union), QL_OBJ_FROM_PTR(&set_union_obj)},
    {ql_obj_new_qstr(QL_QSTR_update), QL_OBJ_FROM_PTR(&set_update_obj)},
    {ql_obj_new_qstr(QL_QSTR___contains__), QL_OBJ_FROM_PTR(&set_contains_obj)},
};
QL_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Leaves out the methods that change a set. That alone is not the guard: a set method called with
// a frozenset as self is stopped by mutable_set.
const ql_rom_map_elem_t frozenset_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_copy), QL_OBJ_FROM_PTR(&set_copy_obj)},
    {ql_obj_new_qstr(QL_QSTR_difference), QL_OBJ_FROM_PTR(&set_difference_obj)},
    {ql_obj_new_qstr(QL_QSTR_intersection), QL_OBJ_FROM_PTR(&set_intersection_obj)},
    {ql_obj_new_qstr(QL_QSTR_isdisjoint), QL_OBJ_FROM_PTR(&set_isdisjoint_obj)},
    {ql_obj_new_qstr(QL_QSTR_issubset), QL_OBJ_FROM_PTR(&set_issubset_obj)},
    {ql_obj_new_qstr(QL_QSTR_issuperset), QL_OBJ_FROM_PTR(&set_issuperset_obj)},
    {ql_obj_new_qstr(QL_QSTR_symmetric_difference), QL_OBJ_FROM_PTR(&set_symmetric_difference_obj)},
    {ql_obj_new_qstr(QL_QSTR_union), QL_OBJ_FROM_PTR(&set_union_obj)},
    {ql_obj_new_qstr(QL_QSTR___contains__), QL_OBJ_FROM_PTR(&set_contains_obj)},
};
QL_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_set, QL_QSTR_set, QL_TYPE_FLAG_NONE, make_new, set_make_new, print, set_print,
    unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict, &set_locals_dict);

// Uses the same slot functions as set, which tell the two kinds apart by the type in the record.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_frozenset, QL_QSTR_frozenset, QL_TYPE_FLAG_EQ_OTHER_TYPES, make_new, set_make_new,
    print, set_print, unary_op, set_unary_op, binary_op, set_binary_op, iter, set_getiter, locals_dict,
    &frozenset_locals_dict);

// n sizes the table in advance and is an upper bound on the elements: the items 1, 1, 2 leave two.
ql_obj_t ql_obj_new_set(size_t n, const ql_obj_t *items) {
    ql_obj_set_t *set = new_set(&ql_type_set, n);
    for (size_t i = 0; i < n; ++i) {
        ql_set_lookup(&set->set, items[i], QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return QL_OBJ_FROM_PTR(set);
}

// Adds to an existing set from C++ code under the same rule as set_add: a frozenset raises a type
// error.
void ql_obj_set_store(ql_obj_t self, ql_obj_t item) {
    ql_set_lookup(&mutable_set(self)->set, item, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
