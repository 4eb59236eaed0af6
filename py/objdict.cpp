// dict and OrderedDict.
#include "py/objdict.h"

#include <string.h>

#include "py/print.h"
#include "py/runtime.h"
#include "py/mem.h"
#include "py/objexcept.h"
#include "py/objnative.h"
#include "py/print.h"
#include "py/runtime_raise.h"

namespace {

// Carries the construction, printing, operators, subscripting and methods of both dict types over
// one record holding a map. An entry point resolves self with self_dict, or with mutable_dict
// before a change, then works on the table through find, store and remove, thin layers over
// ql_map_lookup. The two type objects share their slot functions and method table; is_ordered in
// the record, set by new_dict from the exact type, separates the behaviours. Walks over a dict go
// through ql_obj_dict_next and a caller-held cursor. A QL_OBJ_VOID value stands for no entry
// between these helpers, so it must not be stored as a value.
ql_obj_dict_t *new_dict(const ql_obj_type_t *type, size_t n) {
    ql_obj_dict_t *dict = (ql_obj_dict_t *)ql_obj_malloc_helper(sizeof(ql_obj_dict_t), type);
    ql_map_init(&dict->map, n);
    dict->map.is_ordered = type == &ql_type_ordereddict;
    return dict;
}

// The dict record self stands for; every method and operator starts here
// (a method object can be called with any self: dict.get(5, 1)).
ql_obj_dict_t *self_dict(ql_obj_t self) {
    ql_obj_dict_t *dict = ql_obj_dict_native(self);
    // Null means self is neither a dict, an OrderedDict nor an instance derived from one; the
    // raise does not return, so dict is non-null below.
    if (dict == nullptr) {
        ql_raise_self_type_error(QL_QSTR_dict, self);
    }
    return dict;
}

// Every operation that changes an existing dict takes its record from here rather than from
// self_dict. A map with is_fixed set, such as a constant method table, is refused with TypeError
// before anything has been touched.
ql_obj_dict_t *mutable_dict(ql_obj_t self) {
    ql_obj_dict_t *dict = self_dict(self);
    if (dict->map.is_fixed) {
        ql_raise_msg(&ql_type_TypeError, nullptr);
    }
    return dict;
}

// The key itself becomes the argument of the KeyError. As this does not return, callers go on to
// use the slot after their null check without an else.
QL_NORETURN void raise_key_error(ql_obj_t key) {
    ql_raise_type_arg(&ql_type_KeyError, key);
}

// A lookup that cannot find the key.  The table may know that without
// hashing (it is empty, or holds only strings and the key is none); the
// key is hashed all the same, so an unhashable key raises TypeError in
// every dict, not KeyError in some.
ql_map_elem_t *find(ql_obj_dict_t *dict, ql_obj_t key, ql_map_lookup_kind_t kind) {
    const ql_map_t *map = &dict->map;
    // Small ints and strings are hashable, so they skip the extra hashing and go straight to the
    // lookup.
    if (!map->is_ordered && (map->alloc == 0 || map->all_keys_are_qstrs) && !ql_obj_is_small_int(key) &&
        !ql_obj_is_str(key)) {
        // The result is dropped; the call is made for the TypeError it raises. Without it, looking
        // up a list in an empty dict would report a missing key.
        ql_obj_hash(key);
    }
    return ql_map_lookup(&dict->map, key, kind);
}

// Adds the key or overwrites its value: the lookup returns the slot in either case and the value
// is written through it. is_fixed is not examined here, so the caller must already hold a record
// it may change.
void store(ql_obj_dict_t *dict, ql_obj_t key, ql_obj_t value) {
    ql_map_lookup(&dict->map, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
}

// Removes key and returns its value, or null when absent.
ql_obj_t remove(ql_obj_dict_t *dict, ql_obj_t key) {
    // The slot handed back is already vacated but still carries the old value, which is read and
    // then cleared below.
    ql_map_elem_t *slot = find(dict, key, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (slot == nullptr) {
        // Absence is reported, not raised, because the callers differ: pop may have a default to
        // return, while deletion raises KeyError.
        return QL_OBJ_VOID;
    }
    ql_obj_t value = slot->value;
    slot->value = QL_OBJ_VOID; // the slot no longer keeps it alive
    return value;
}

// One (key, value) pair from an element of an update sequence.
void store_pair(ql_obj_dict_t *dict, ql_obj_t pair) {
    ql_obj_iter_buf_t iter_buf;
    ql_obj_t iter = ql_getiter(pair, &iter_buf);
    ql_obj_t key = ql_iternext(iter);
    // An iterator that has already ended is not advanced a second time.
    ql_obj_t value = key == QL_OBJ_EXHAUSTED ? QL_OBJ_EXHAUSTED : ql_iternext(iter);
    // Exactly two items are accepted, so a third step must report the end. The string "ab" stores
    // b under a, while "a" and "abc" raise ValueError. The check comes before the store, so a bad
    // element leaves nothing of itself behind.
    if (value == QL_OBJ_EXHAUSTED || ql_iternext(iter) != QL_OBJ_EXHAUSTED) {
        ql_raise_ValueError(QL_ERROR_TEXT("dict update sequence has wrong length"));
    }
    store(dict, key, value);
}

// Stores every entry of other: a dict (also of a derived class) or an
// iterable of pairs.  A dict updated with itself stays as it is.
void update_from(ql_obj_dict_t *dict, ql_obj_t other) {
    ql_obj_dict_t *source = ql_obj_dict_native(other);
    // A null source cannot match here, since dict is never null, so the self-update test can come
    // before the null test.
    if (source == dict) {
        return;
    }
    if (source != nullptr) {
        size_t cur = 0;
        // The source is walked in its own order, so an OrderedDict updated from another takes over
        // the order of the keys it did not have yet.
        while (ql_map_elem_t *slot = ql_obj_dict_next(source, &cur)) {
            store(dict, slot->key, slot->value);
        }
        return;
    }
    ql_obj_t iter = ql_getiter(other, nullptr);
    // Pairs are stored as they arrive; if a later one raises, the earlier ones stay in the dict.
    for (ql_obj_t pair; (pair = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        store_pair(dict, pair);
    }
}

// ---- slots ---------------------------------------------------------------------

ql_obj_t dict_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(0, 1, true));
    ql_obj_dict_t *dict = new_dict(type, 0);
    if (n_args == 1) {
        update_from(dict, args[0]);
    }
    // Keyword arguments follow the positional ones as name, value, name, value. With n_args 1 and
    // n_kw 2 the names are args[1] and args[3], the values args[2] and args[4]. They are stored
    // last, so dict({"a": 1}, a=2) maps a to 2.
    for (size_t i = 0; i < n_kw; ++i) {
        store(dict, args[n_args + 2 * i], args[n_args + 2 * i + 1]);
    }
    return QL_OBJ_FROM_PTR(dict);
}

void dict_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    ql_obj_dict_t *dict = self_dict(self);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool json = kind == PRINT_JSON;
    // Only a plain dict prints as bare braces in repr form; another record type puts its name
    // around them, as in OrderedDict({...}). JSON has no such wrapper.
    bool wrapped = !json && dict->base.type != &ql_type_dict;
    if (json) {
        // PRINT_JSON requires that print really points to a ql_print_ext_t, because the separators
        // are read from the extended part.
        const ql_print_ext_t *ext = (const ql_print_ext_t *)print;
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    } else {
        // Keys and values print as repr even when str was asked for, so strings inside a dict keep
        // their quotes.
        kind = PRINT_REPR;
    }
    if (wrapped) {
        ql_printf(print, "%q(", (qstr)dict->base.type->name);
    }
    ql_print_str(print, "{");
    size_t cur = 0;
    bool first = true;
    while (ql_map_elem_t *slot = ql_obj_dict_next(dict, &cur)) {
        if (!first) {
            ql_print_str(print, item_separator);
        }
        first = false;
        // JSON keys are strings: anything else is quoted.
        bool quote = json && !ql_obj_is_str(slot->key);
        // In JSON the key 1 is written with quotes around it; a string key is left to its own
        // printer.
        if (quote) {
            ql_print_str(print, "\"");
        }
        ql_obj_print_helper(print, slot->key, kind);
        if (quote) {
            ql_print_str(print, "\"");
        }
        ql_print_str(print, key_separator);
        ql_obj_print_helper(print, slot->value, kind);
    }
    ql_print_str(print, "}");
    if (wrapped) {
        ql_print_str(print, ")");
    }
}

// Truth and length come from the map's used count, so neither walks the table. QL_OBJ_VOID tells
// the runtime that the operator is not supported.
ql_obj_t dict_unary_op(ql_unary_op_t op, ql_obj_t self) {
    ql_obj_dict_t *dict = self_dict(self);
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(dict->map.used != 0);
    case QL_UNARY_OP_LEN:
        return ql_obj_new_small_int((ql_int_t)dict->map.used);
    default:
        return QL_OBJ_VOID; // unhashable, among others
    }
}

// Compares without regard to order. With equal counts, finding each key of lhs in rhs with an
// equal value is enough, and no walk in the other direction is needed.
bool same_entries(ql_obj_dict_t *lhs, ql_obj_dict_t *rhs) {
    if (lhs->map.used != rhs->map.used) {
        return false;
    }
    size_t cur = 0;
    while (ql_map_elem_t *slot = ql_obj_dict_next(lhs, &cur)) {
        ql_map_elem_t *other = ql_map_lookup(&rhs->map, slot->key, QL_MAP_LOOKUP);
        if (other == nullptr || !ql_obj_equal(slot->value, other->value)) {
            return false;
        }
    }
    return true;
}

// Walks both tables in step and compares position by position, so the same entries inserted in
// another order are unequal.
bool same_entries_in_order(ql_obj_dict_t *lhs, ql_obj_dict_t *rhs) {
    if (lhs->map.used != rhs->map.used) {
        return false;
    }
    size_t lcur = 0;
    size_t rcur = 0;
    while (ql_map_elem_t *l = ql_obj_dict_next(lhs, &lcur)) {
        // r is used without a null check: the equal used counts tested above mean rhs has a slot
        // for each one of lhs.
        ql_map_elem_t *r = ql_obj_dict_next(rhs, &rcur);
        if (!ql_obj_equal(l->key, r->key) || !ql_obj_equal(l->value, r->value)) {
            return false;
        }
    }
    return true;
}

ql_obj_t dict_equal(ql_obj_t lhs, ql_obj_t rhs) {
    ql_obj_dict_t *dict = self_dict(lhs);
    // Order matters when both sides are exactly OrderedDict; an instance of a derived class does
    // not take this path.
    if (ql_obj_is_exact_type(lhs, &ql_type_ordereddict) && ql_obj_is_exact_type(rhs, &ql_type_ordereddict)) {
        return ql_obj_new_bool(same_entries_in_order(dict, self_dict(rhs)));
    }
    // A dict equals only a dict: an OrderedDict never equals a plain dict.
    return ql_obj_new_bool(ql_obj_is_exact_type(rhs, &ql_type_dict) && same_entries(dict, self_dict(rhs)));
}

ql_obj_t dict_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    switch (op) {
    // For the in operator lhs is the container and rhs the key; going through find makes an
    // unhashable key raise TypeError on an empty dict too.
    case QL_BINARY_OP_CONTAINS:
        return ql_obj_new_bool(find(self_dict(lhs), rhs, QL_MAP_LOOKUP) != nullptr);
    case QL_BINARY_OP_EQUAL:
        return dict_equal(lhs, rhs);
    // The update is applied to a copy, so lhs stays as it was and the result takes its type from
    // lhs's record. On a shared key rhs wins: {1: 2} | {1: 3} gives {1: 3}.
    case QL_BINARY_OP_OR: {
        ql_obj_t result = ql_obj_dict_copy(lhs);
        update_from(self_dict(result), rhs);
        return result;
    }
    // Changes lhs itself and returns the same object, so a derived instance keeps its identity.
    case QL_BINARY_OP_INPLACE_OR:
        update_from(mutable_dict(lhs), rhs);
        return lhs;
    default:
        return QL_OBJ_VOID;
    }
}

// One slot serves three operations, chosen by value: QL_OBJ_SIGNAL loads, QL_OBJ_VOID deletes and
// anything else is stored. Failures raise, so the None returned after a store or delete carries no
// information.
ql_obj_t dict_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    if (value == QL_OBJ_SIGNAL) {
        return ql_obj_dict_get(self, index);
    }
    if (value == QL_OBJ_VOID) {
        ql_obj_dict_delete(self, index);
    } else {
        ql_obj_dict_store(self, index, value);
    }
    return QL_CONST_NONE;
}

// Iterating a dict yields its keys, through the same iterator as the keys view.
ql_obj_t dict_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    return ql_obj_new_dict_view_it(self_dict(self), QL_DICT_VIEW_KEYS, iter_buf);
}

// ---- methods -------------------------------------------------------------------

ql_obj_t dict_clear(ql_obj_t self) {
    ql_map_clear(&mutable_dict(self)->map);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

QL_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, ql_obj_dict_copy);

// fromkeys(cls, iterable[, value]).  A class derived from dict is called to
// make the instance, whose native part then receives the keys.
ql_obj_t dict_fromkeys(size_t n_args, const ql_obj_t *args) {
    ql_obj_t cls = args[0];
    ql_obj_t iterable = args[1];
    ql_obj_t value = n_args > 2 ? args[2] : QL_CONST_NONE;
    ql_obj_t result;
    ql_obj_dict_t *dict;
    // The two built-in types are made directly, with room for as many entries as the iterable says
    // it has; an iterable without a length starts at 0 and the table grows as keys arrive.
    if (cls == QL_OBJ_FROM_PTR(&ql_type_dict) || cls == QL_OBJ_FROM_PTR(&ql_type_ordereddict)) {
        ql_obj_t len = ql_obj_len_maybe(iterable);
        dict = new_dict((const ql_obj_type_t *)QL_OBJ_TO_PTR(cls),
            len != QL_OBJ_VOID ? (size_t)ql_obj_small_int_value(len) : 0);
        result = QL_OBJ_FROM_PTR(dict);
    } else {
        result = ql_call_function_0(cls);
        // result and dict are kept apart: the keys go into the native record, but the caller gets
        // the instance. A class whose call returns something that is not a dict ends in TypeError.
        dict = ql_obj_dict_native(result);
        if (dict == nullptr) {
            ql_raise_msg(&ql_type_TypeError, nullptr);
        }
    }
    ql_obj_t iter = ql_getiter(iterable, nullptr);
    for (ql_obj_t key; (key = ql_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        // Every key gets the same value object, so a mutable value is shared between the entries.
        // Repeated keys collapse into one.
        store(dict, key, value);
    }
    return result;
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
QL_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, &dict_fromkeys_fun_obj);

// get, pop and setdefault: lookup kinds LOOKUP, REMOVE_IF_FOUND and
// ADD_IF_NOT_FOUND.
ql_obj_t dict_get_helper(size_t n_args, const ql_obj_t *args, ql_map_lookup_kind_t kind) {
    // get does not change the table and so works on a fixed dict. pop and setdefault refuse a
    // fixed dict up front, whether or not the key is there.
    ql_obj_dict_t *dict = kind == QL_MAP_LOOKUP ? self_dict(args[0]) : mutable_dict(args[0]);
    ql_obj_t key = args[1];
    if (kind == QL_MAP_LOOKUP_REMOVE_IF_FOUND) {
        ql_obj_t value = remove(dict, key);
        if (value != QL_OBJ_VOID) {
            return value;
        }
        // The count includes self, so 2 means that no default was given.
        if (n_args == 2) {
            raise_key_error(key);
        }
        return args[2];
    }
    ql_map_elem_t *slot = find(dict, key, kind);
    // A slot just added by setdefault still has a null value, which tells it from an existing
    // entry. For get an absent key gives no slot at all.
    if (slot != nullptr && slot->value != QL_OBJ_VOID) {
        return slot->value;
    }
    ql_obj_t value = n_args > 2 ? args[2] : QL_CONST_NONE;
    if (slot != nullptr) {
        slot->value = value; // setdefault's new entry
    }
    return value;
}

ql_obj_t dict_get(size_t n_args, const ql_obj_t *args) {
    return dict_get_helper(n_args, args, QL_MAP_LOOKUP);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

ql_obj_t dict_pop(size_t n_args, const ql_obj_t *args) {
    return dict_get_helper(n_args, args, QL_MAP_LOOKUP_REMOVE_IF_FOUND);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

ql_obj_t dict_setdefault(size_t n_args, const ql_obj_t *args) {
    return dict_get_helper(n_args, args, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}
QL_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

// The last entry of an OrderedDict, the first in table order of a dict.
ql_obj_t dict_popitem(ql_obj_t self) {
    ql_obj_dict_t *dict = mutable_dict(self);
    if (dict->map.used == 0) {
        ql_raise_msg_varg(&ql_type_KeyError, QL_ERROR_TEXT("pop from empty %q"), QL_QSTR_dict);
    }
    // An ordered map keeps its entries packed at the front, so with used 3 the last one is at
    // index 2. The empty check above keeps used - 1 from wrapping round.
    size_t cur = dict->map.is_ordered ? dict->map.used - 1 : 0;
    // Cannot be null, because used is not 0 and the cursor starts at or before a live slot.
    ql_map_elem_t *slot = ql_obj_dict_next(dict, &cur);
    // The pair first: a MemoryError leaves the entry in place.
    ql_obj_t items[2] = {slot->key, slot->value};
    ql_obj_t pair = ql_obj_new_tuple(2, items);
    // The entry is taken out by hand instead of through a lookup. The key becomes the removed
    // marker, the value is cleared, and the used count and the global removal count must be
    // adjusted to match.
    slot->key = QL_OBJ_SIGNAL;
    slot->value = QL_OBJ_VOID;
    --dict->map.used;
    ++ql_map_removals;
    return pair;
}
QL_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

ql_obj_t dict_update(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    ql_obj_dict_t *dict = mutable_dict(args[0]);
    // self is counted, so more than one positional argument after it goes to the checker, which
    // raises the usual argument error.
    if (n_args > 2) {
        ql_arg_check_num_sig(n_args - 1, 0, ql_obj_fun_make_sig(0, 1, true));
    }
    if (n_args == 2) {
        update_from(dict, args[1]);
    }
    // kw_args may be null, and its table can have unfilled slots, so each one is tested. Keywords
    // come after the positional source and override it.
    for (size_t i = 0; kw_args != nullptr && i < kw_args->alloc; ++i) {
        if (ql_map_slot_is_filled(&kw_args->table[i])) {
            store(dict, kw_args->table[i].key, kw_args->table[i].value);
        }
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

// move_to_end(key, last=True), OrderedDict only.
ql_obj_t dict_move_to_end(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    enum { ARG_key, ARG_last };
    static const ql_arg_t allowed[] = {
        {QL_QSTR_key, QL_ARG_OBJ | QL_ARG_REQUIRED, {.u_obj = QL_OBJ_VOID}},
        {QL_QSTR_last, QL_ARG_BOOL, {.u_bool = true}},
    };
    ql_arg_val_t vals[QL_ARRAY_SIZE(allowed)];
    // Parsing starts after self, which is args[0].
    ql_arg_parse_all(n_args - 1, args + 1, kw_args, QL_ARRAY_SIZE(allowed), allowed, vals);
    ql_obj_dict_t *dict = ql_obj_dict_native(args[0]);
    // dict shares this method table, so the type has to be checked here. Shifting entries suits
    // the packed array of an ordered map; in a hash table it would put keys where lookups do not
    // expect them.
    if (dict == nullptr || dict->base.type != &ql_type_ordereddict) {
        ql_raise_self_type_error(QL_QSTR_OrderedDict, args[0]);
    }
    ql_map_t *map = &mutable_dict(args[0])->map;
    ql_map_elem_t *slot = ql_map_lookup(map, vals[ARG_key].u_obj, QL_MAP_LOOKUP);
    if (slot == nullptr) {
        raise_key_error(vals[ARG_key].u_obj);
    }
    // Copied out first, because the shift below overwrites this slot.
    ql_map_elem_t entry = *slot;
    size_t index = (size_t)(slot - map->table);
    if (vals[ARG_last].u_bool) {
        // With used 5 and index 1, the 3 entries at 2 to 4 move down to 1 to 3 and the saved entry
        // goes to 4. For the last entry the count is 0 and nothing moves. The ranges overlap,
        // hence memmove.
        memmove(slot, slot + 1, (map->used - index - 1) * sizeof(*slot));
        map->table[map->used - 1] = entry;
    } else {
        // The entries before the slot move up by one: with index 3, those at 0 to 2 go to 1 to 3,
        // which frees position 0.
        memmove(map->table + 1, map->table, index * sizeof(*slot));
        map->table[0] = entry;
    }
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 1, dict_move_to_end);

ql_obj_t dict_items(ql_obj_t self) {
    // The view refers to the record instead of copying entries, so later changes to the dict show
    // through it.
    return ql_obj_new_dict_view(self_dict(self), QL_DICT_VIEW_ITEMS);
}
QL_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

ql_obj_t dict_keys(ql_obj_t self) {
    return ql_obj_new_dict_view(self_dict(self), QL_DICT_VIEW_KEYS);
}
QL_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

ql_obj_t dict_values(ql_obj_t self) {
    return ql_obj_new_dict_view(self_dict(self), QL_DICT_VIEW_VALUES);
}
QL_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

// __getitem__, __setitem__ and __delitem__ go straight to the subscript
// slot, so that a derived class reaches the native behaviour.
ql_obj_t dict_getitem(ql_obj_t self, ql_obj_t key) {
    return dict_subscr(self, key, QL_OBJ_SIGNAL);
}
QL_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

ql_obj_t dict_setitem(ql_obj_t self, ql_obj_t key, ql_obj_t value) {
    return dict_subscr(self, key, value);
}
QL_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

ql_obj_t dict_delitem(ql_obj_t self, ql_obj_t key) {
    return dict_subscr(self, key, QL_OBJ_VOID);
}
QL_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

// Both types look their methods up here, so move_to_end is also found on a dict and has to refuse
// it itself.
const ql_rom_map_elem_t dict_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_clear), QL_OBJ_FROM_PTR(&dict_clear_obj)},
    {ql_obj_new_qstr(QL_QSTR_copy), QL_OBJ_FROM_PTR(&dict_copy_obj)},
    {ql_obj_new_qstr(QL_QSTR_fromkeys), QL_OBJ_FROM_PTR(&dict_fromkeys_obj)},
    {ql_obj_new_qstr(QL_QSTR_get), QL_OBJ_FROM_PTR(&dict_get_obj)},
    {ql_obj_new_qstr(QL_QSTR_items), QL_OBJ_FROM_PTR(&dict_items_obj)},
    {ql_obj_new_qstr(QL_QSTR_keys), QL_OBJ_FROM_PTR(&dict_keys_obj)},
    {ql_obj_new_qstr(QL_QSTR_move_to_end), QL_OBJ_FROM_PTR(&dict_move_to_end_obj)},
    {ql_obj_new_qstr(QL_QSTR_pop), QL_OBJ_FROM_PTR(&dict_pop_obj)},
    {ql_obj_new_qstr(QL_QSTR_popitem), QL_OBJ_FROM_PTR(&dict_popitem_obj)},
    {ql_obj_new_qstr(QL_QSTR_setdefault), QL_OBJ_FROM_PTR(&dict_setdefault_obj)},
    {ql_obj_new_qstr(QL_QSTR_update), QL_OBJ_FROM_PTR(&dict_update_obj)},
    {ql_obj_new_qstr(QL_QSTR_values), QL_OBJ_FROM_PTR(&dict_values_obj)},
    {ql_obj_new_qstr(QL_QSTR___getitem__), QL_OBJ_FROM_PTR(&dict_getitem_obj)},
    {ql_obj_new_qstr(QL_QSTR___setitem__), QL_OBJ_FROM_PTR(&dict_setitem_obj)},
    {ql_obj_new_qstr(QL_QSTR___delitem__), QL_OBJ_FROM_PTR(&dict_delitem_obj)},
};
QL_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_dict, QL_QSTR_dict, QL_TYPE_FLAG_JSON, make_new, dict_make_new, print, dict_print,
    unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter, dict_getiter, locals_dict,
    &dict_locals_dict);

// The parent slot makes OrderedDict a subclass of dict; the other slots hold the same functions as
// above.
QL_DEFINE_CONST_OBJ_TYPE(ql_type_ordereddict, QL_QSTR_OrderedDict, QL_TYPE_FLAG_JSON, make_new, dict_make_new,
    print, dict_print, unary_op, dict_unary_op, binary_op, dict_binary_op, subscr, dict_subscr, iter, dict_getiter,
    parent, &ql_type_dict, locals_dict, &dict_locals_dict);

// Recognises the two types by their shared make_new function, so a type with a different
// constructor slot is turned down.
bool ql_obj_is_dict_or_ordereddict(ql_obj_t o) {
    return ql_obj_is_obj(o) && QL_OBJ_TYPE_GET_SLOT_OR_NULL(ql_obj_get_type(o), make_new) == dict_make_new;
}

ql_obj_dict_t *ql_obj_dict_native(ql_obj_t o) {
    return (ql_obj_dict_t *)ql_obj_native_of(o, &ql_type_ordereddict, &ql_type_dict);
}

// The cursor is a table index, not a count of entries. With alloc 4 and slots 0 and 3 filled, a
// cursor starting at 0 becomes 1, then 4, and the next call returns null. Unfilled and removed
// slots are skipped.
ql_map_elem_t *ql_obj_dict_next(ql_obj_dict_t *dict, size_t *cur) {
    for (size_t i = *cur; i < dict->map.alloc; ++i) {
        if (ql_map_slot_is_filled(&dict->map.table[i])) {
            *cur = i + 1;
            return &dict->map.table[i];
        }
    }
    *cur = dict->map.alloc;
    return nullptr;
}

ql_obj_t ql_obj_new_dict(size_t n) {
    return QL_OBJ_FROM_PTR(new_dict(&ql_type_dict, n));
}

// Sets up a record in memory that the caller provides, with the type of a plain dict.
void ql_obj_dict_init(ql_obj_dict_t *dict, size_t n) {
    dict->base.type = &ql_type_dict;
    ql_map_init(&dict->map, n);
}

size_t ql_obj_dict_len(ql_obj_t self) {
    return self_dict(self)->map.used;
}

// Needs no mutable record, so constant dicts can be read through it.
ql_obj_t ql_obj_dict_get(ql_obj_t self, ql_obj_t key) {
    ql_map_elem_t *slot = find(self_dict(self), key, QL_MAP_LOOKUP);
    if (slot == nullptr) {
        raise_key_error(key);
    }
    return slot->value;
}

ql_obj_t ql_obj_dict_store(ql_obj_t self, ql_obj_t key, ql_obj_t value) {
    store(mutable_dict(self), key, value);
    return self;
}

ql_obj_t ql_obj_dict_delete(ql_obj_t self, ql_obj_t key) {
    if (remove(mutable_dict(self), key) == QL_OBJ_VOID) {
        raise_key_error(key);
    }
    return self;
}

ql_obj_t ql_obj_dict_copy(ql_obj_t self) {
    ql_obj_dict_t *dict = self_dict(self);
    // The copy asks for the same alloc because the slots are copied position by position, without
    // hashing the keys again.
    ql_obj_dict_t *copy = new_dict(dict->base.type, dict->map.alloc);
    // An empty map may have no table to copy from.
    if (dict->map.alloc > 0) {
        memcpy(copy->map.table, dict->map.table, dict->map.alloc * sizeof(ql_map_elem_t));
    }
    copy->map.used = dict->map.used;
    copy->map.all_keys_are_qstrs = dict->map.all_keys_are_qstrs;
    // This cannot be left to new_dict: a constant dict has the type of a plain dict but an ordered
    // map, and its copied table must still be read as one. is_fixed is not carried over, so the
    // copy of a constant dict can be changed.
    copy->map.is_ordered = dict->map.is_ordered;
    return QL_OBJ_FROM_PTR(copy);
}
