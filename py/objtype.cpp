// The type `type`: making classes, the lookup through bases, attribute
// access on classes, subclass tests and __build_class__.
#include <string.h>

#include "py/objdict.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

// ---- the lookup through bases ------------------------------------------------------------------------

// The index bytes follow one another in slot-id order.
static bool type_has_slot_id(const ql_obj_type_t *type, size_t lookup_slot) {
    const uint8_t *index = &type->slot_index_make_new;
    return index[lookup_slot - 1] != 0;
}

static const ql_map_t *locals_map(const ql_obj_type_t *type) {
    if (!QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return nullptr;
    }
    return &((const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict))->map;
}

ql_obj_t ql_type_locals_lookup(const ql_obj_type_t *type, qstr attr) {
    const ql_map_t *map = locals_map(type);
    if (map == nullptr) {
        return QL_OBJ_VOID;
    }
    ql_map_elem_t *elem = ql_map_lookup(const_cast<ql_map_t *>(map), ql_obj_new_qstr(attr), QL_MAP_LOOKUP);
    return elem != nullptr ? elem->value : QL_OBJ_VOID;
}

static bool is_user_class(const ql_obj_type_t *type) {
    return (type->flags & QL_TYPE_FLAG_USER_CLASS) != 0;
}

// Whether a native type answers the lookup through its own slot.
static bool native_slot_answers(const ql_class_lookup_t *req, const ql_obj_type_t *type) {
    if (req->slot == QL_LOOKUP_SLOT_NONE || is_user_class(type)) {
        return false;
    }
    return type_has_slot_id(type, req->slot) ||
           (req->slot == QL_LOOKUP_SLOT_ITER && (type->flags & QL_TYPE_FLAG_ITER_MASK));
}

// The answer of a lookup that found member in owner's dict.
static void take_member(const ql_class_lookup_t *req, const ql_obj_type_t *owner, ql_obj_t member) {
    ql_obj_t *dest = req->dest;
    if (req->is_type) {
        ql_convert_member_lookup(QL_OBJ_VOID, (const ql_obj_type_t *)QL_OBJ_TO_PTR(req->obj), member, dest);
    } else if (ql_obj_is_exact_type(member, &ql_type_property)) {
        // Resolved by the caller, which knows whether to get or set.
        dest[0] = member;
    } else {
        ql_convert_member_lookup(req->obj, owner, member, dest);
    }
}

static void class_lookup_walk(const ql_class_lookup_t *req, const ql_obj_type_t *type) {
    ql_obj_t *dest = req->dest;
    for (;;) {
        if (native_slot_answers(req, type)) {
            dest[0] = QL_OBJ_SIGNAL;
            return;
        }
        ql_obj_t member = ql_type_locals_lookup(type, req->attr);
        if (member != QL_OBJ_VOID) {
            take_member(req, type, member);
            return;
        }
        if (!req->is_type && !is_user_class(type) && type != &ql_type_object) {
            ql_obj_t native = ((const ql_obj_instance_t *)QL_OBJ_TO_PTR(req->obj))->subobj[0];
            if (native != QL_OBJ_NATIVE_BASE_INIT) {
                ql_load_method_maybe(native, req->attr, dest);
                if (dest[0] != QL_OBJ_VOID) {
                    return;
                }
            }
        }
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return;
        }
        ql_obj_t parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
        if (ql_obj_is_exact_type(parent, &ql_type_tuple)) {
            const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(parent);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (bases->items[i] == QL_OBJ_FROM_PTR(&ql_type_object)) {
                    continue;
                }
                ql_obj_class_lookup(req, (const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]));
                if (dest[0] != QL_OBJ_VOID) {
                    return;
                }
            }
            parent = bases->items[bases->len - 1];
        }
        type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(parent);
        if (type == &ql_type_object) {
            return;
        }
    }
}

// ---- the lookup cache ---------------------------------------------------------------------------------
//
// Programs search the same few classes for the same few names again and
// again, and most of each search is misses in small dicts along the bases.
// A small cache remembers, per class and name, the dicts the search went
// through and the slot of the first that held the name.  An entry answers
// only while it is exactly right:
// - the class is the one remembered, not a later class at the same address
//   (every class gets a serial number when it is made);
// - every dict searched still has the table and the number of entries it
//   had: a key is only ever added by taking a slot, which counts, and a
//   table comes back to an earlier address with an earlier count only
//   after a removal;
// - no key has been removed from any map since (ql_map_removals).
// The value is read from its slot on every use, so a member replaced in
// place is seen at once.  Only classes whose whole base graph is classes
// made by the program, with dicts keyed by names only, are remembered: a
// native base answers through its own slots and its native part, and a
// search that compares other keys may run Python code (__eq__).

namespace {

constexpr size_t CLASS_CACHE_SIZE = 64;
constexpr size_t CLASS_CACHE_DEPTH = 4;

struct class_cache_entry_t {
    const ql_obj_type_t *type; // null: unused
    uint32_t serial;
    qstr attr;
    uint64_t removals;
    uint8_t n_maps;
    uint8_t found; // index into maps, n_maps when the name is in none
    const ql_map_t *maps[CLASS_CACHE_DEPTH];
    const ql_map_elem_t *tables[CLASS_CACHE_DEPTH];
    size_t used[CLASS_CACHE_DEPTH];
    const ql_obj_type_t *owner;
    const ql_map_elem_t *slot;
};

class_cache_entry_t class_cache[CLASS_CACHE_SIZE];
uint32_t last_class_serial;

// Classes are allocated with one word past their slots for the serial.
uint32_t *class_serial_word(const ql_obj_type_t *cls) {
    return (uint32_t *)const_cast<ql_type_slot_t *>(&cls->slots[QL_TYPE_SLOT_COUNT]);
}

uint32_t next_class_serial() {
    if (++last_class_serial == 0) {
        // Serials start over: forget every class remembered under an old one.
        memset(class_cache, 0, sizeof(class_cache));
        last_class_serial = 1;
    }
    return last_class_serial;
}

// Entries come in sets of CLASS_CACHE_WAYS, newest first; the set depends
// on the names only, never on addresses.
constexpr size_t CLASS_CACHE_WAYS = 4;
constexpr size_t CLASS_CACHE_SET_BITS = 4;
static_assert(CLASS_CACHE_SIZE == CLASS_CACHE_WAYS << CLASS_CACHE_SET_BITS);

class_cache_entry_t *class_cache_set(const ql_obj_type_t *type, qstr attr) {
    uint32_t h = (uint32_t)attr * 0x9E3779B1u + (uint32_t)type->name * 0x85EBCA77u;
    return &class_cache[CLASS_CACHE_WAYS * (h >> (32 - CLASS_CACHE_SET_BITS))];
}

// The classes a search of type goes through, in order (a class reached
// twice counts twice); false when a native type takes part, a dict has
// other keys than names, or there are more than CLASS_CACHE_DEPTH.
bool search_order(const ql_obj_type_t *type, const ql_obj_type_t **types, size_t *n) {
    for (;;) {
        if (!is_user_class(type) || *n == CLASS_CACHE_DEPTH || !locals_map(type)->all_keys_are_qstrs) {
            return false;
        }
        types[(*n)++] = type;
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return true;
        }
        ql_obj_t parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
        if (ql_obj_is_exact_type(parent, &ql_type_tuple)) {
            const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(parent);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (bases->items[i] != QL_OBJ_FROM_PTR(&ql_type_object) &&
                    !search_order((const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]), types, n)) {
                    return false;
                }
            }
            parent = bases->items[bases->len - 1];
        }
        type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(parent);
        if (type == &ql_type_object) {
            return true;
        }
    }
}

bool entry_is_current(const class_cache_entry_t *e, const ql_obj_type_t *type, qstr attr) {
    if (e->type != type || e->attr != attr || e->serial != *class_serial_word(type) ||
        e->removals != ql_map_removals) {
        return false;
    }
    for (size_t i = 0; i < e->n_maps; i++) {
        if (e->maps[i]->table != e->tables[i] || e->maps[i]->used != e->used[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

void ql_obj_class_lookup(const ql_class_lookup_t *req, const ql_obj_type_t *type) {
    if (!is_user_class(type)) {
        class_lookup_walk(req, type);
        return;
    }
    ql_obj_t key = ql_obj_new_qstr(req->attr);
    class_cache_entry_t *set = class_cache_set(type, req->attr);
    for (size_t k = 0; k < CLASS_CACHE_WAYS; k++) {
        const class_cache_entry_t *e = &set[k];
        if (!entry_is_current(e, type, req->attr)) {
            continue;
        }
        if (e->found == e->n_maps) {
            return;
        }
        // A dict reordered in place (OrderedDict.move_to_end) may have
        // moved the name to another slot: then search again.
        if (e->slot->key == key) {
            take_member(req, e->owner, e->slot->value);
            return;
        }
    }
    const ql_obj_type_t *types[CLASS_CACHE_DEPTH];
    size_t n = 0;
    if (!search_order(type, types, &n)) {
        class_lookup_walk(req, type);
        return;
    }
    // Names-only dicts are searched by comparing words: nothing below runs
    // Python code or changes a dict.  The oldest entry of the set goes.
    class_cache_entry_t *e = &set[0];
    memmove(&set[1], &set[0], (CLASS_CACHE_WAYS - 1) * sizeof(*set));
    size_t found = n;
    const ql_map_elem_t *slot = nullptr;
    for (size_t i = 0; i < n; i++) {
        ql_map_t *map = const_cast<ql_map_t *>(locals_map(types[i]));
        e->maps[i] = map;
        e->tables[i] = map->table;
        e->used[i] = map->used;
        if (found == n) {
            slot = ql_map_lookup(map, key, QL_MAP_LOOKUP);
            if (slot != nullptr) {
                found = i;
                n = i + 1; // the dicts after it do not matter
            }
        }
    }
    e->type = type;
    e->serial = *class_serial_word(type);
    e->attr = req->attr;
    e->removals = ql_map_removals;
    e->n_maps = (uint8_t)n;
    e->found = (uint8_t)found;
    e->owner = found < n ? types[found] : nullptr;
    e->slot = slot;
    if (slot != nullptr) {
        take_member(req, types[found], slot->value);
    }
}

// ---- subclass tests ---------------------------------------------------------------------------------

bool ql_obj_is_subclass_fast(ql_obj_t a, ql_obj_t b) {
    for (;;) {
        if (a == b) {
            return true;
        }
        if (!ql_obj_is_type_object(a)) {
            return false;
        }
        const ql_obj_type_t *type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(a);
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return false;
        }
        a = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
        if (ql_obj_is_exact_type(a, &ql_type_tuple)) {
            const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(a);
            for (size_t i = 0; i + 1 < bases->len; i++) {
                if (ql_obj_is_subclass_fast(bases->items[i], b)) {
                    return true;
                }
            }
            a = bases->items[bases->len - 1];
        }
    }
}

bool ql_obj_is_subclass(ql_obj_t a, ql_obj_t classinfo) {
    size_t len = 1;
    const ql_obj_t *items = &classinfo;
    if (ql_obj_is_exact_type(classinfo, &ql_type_tuple)) {
        len = ((const ql_obj_tuple_t *)QL_OBJ_TO_PTR(classinfo))->len;
        items = ((const ql_obj_tuple_t *)QL_OBJ_TO_PTR(classinfo))->items;
    }
    for (size_t i = 0; i < len; i++) {
        if (!ql_obj_is_type_object(items[i])) {
            ql_raise_TypeError(QL_ERROR_TEXT("issubclass() arg 2 must be a class or a tuple of classes"));
        }
    }
    for (size_t i = 0; i < len; i++) {
        if (items[i] == QL_OBJ_FROM_PTR(&ql_type_object) || ql_obj_is_subclass_fast(a, items[i])) {
            return true;
        }
    }
    return false;
}

static ql_obj_t builtin_isinstance(ql_obj_t o, ql_obj_t classinfo) {
    return ql_obj_new_bool(ql_obj_is_subclass(QL_OBJ_FROM_PTR(ql_obj_get_type(o)), classinfo));
}
const ql_obj_fun_builtin_fixed_t ql_builtin_isinstance_obj = {{&ql_type_fun_builtin_2}, {._2 = builtin_isinstance}};

static ql_obj_t builtin_issubclass(ql_obj_t cls, ql_obj_t classinfo) {
    if (!ql_obj_is_type_object(cls)) {
        ql_raise_TypeError(QL_ERROR_TEXT("issubclass() arg 1 must be a class"));
    }
    return ql_obj_new_bool(ql_obj_is_subclass(cls, classinfo));
}
const ql_obj_fun_builtin_fixed_t ql_builtin_issubclass_obj = {{&ql_type_fun_builtin_2}, {._2 = builtin_issubclass}};

// ---- native bases -------------------------------------------------------------------------------------

// object counts 0, a native type 1 (recorded in *found; the last one seen
// wins), a class the sum over its parents.
static size_t count_native_bases(const ql_obj_type_t *type, const ql_obj_type_t **found) {
    if (type == &ql_type_object) {
        return 0;
    }
    if (!is_user_class(type)) {
        *found = type;
        return 1;
    }
    if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return 0;
    }
    ql_obj_t parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
    if (!ql_obj_is_exact_type(parent, &ql_type_tuple)) {
        return count_native_bases((const ql_obj_type_t *)QL_OBJ_TO_PTR(parent), found);
    }
    const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(parent);
    size_t count = 0;
    for (size_t i = 0; i < bases->len; i++) {
        count += count_native_bases((const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]), found);
    }
    return count;
}

const ql_obj_type_t *ql_obj_type_native_base(const ql_obj_type_t *cls, size_t *count) {
    const ql_obj_type_t *found = nullptr;
    *count = count_native_bases(cls, &found);
    return found;
}

// ---- making a class -------------------------------------------------------------------------------

// Whether storing (key, value) in a class dict needs the descriptor paths
// of attribute access.  Lookups on value swallow every exception.
static bool is_special_accessor(ql_obj_t key, ql_obj_t value) {
    if (key == ql_obj_new_qstr(QL_QSTR___setattr__) || key == ql_obj_new_qstr(QL_QSTR___delattr__) ||
        ql_obj_is_exact_type(value, &ql_type_property)) {
        return true;
    }
    static const uint16_t descriptor_methods[] = {QL_QSTR___get__, QL_QSTR___set__, QL_QSTR___delete__};
    for (uint16_t name : descriptor_methods) {
        ql_obj_t dest[2];
        ql_load_method_protected(value, name, dest, true);
        if (dest[0] != QL_OBJ_VOID) {
            return true;
        }
    }
    return false;
}

static void check_bases(const ql_obj_tuple_t *bases, uint16_t *flags) {
    for (size_t i = 0; i < bases->len; i++) {
        if (!ql_obj_is_type_object(bases->items[i])) {
            ql_raise_msg(&ql_type_TypeError, nullptr);
        }
        ql_obj_type_t *base = (ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]);
        if (!QL_OBJ_TYPE_HAS_SLOT(base, make_new)) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("type '%q' isn't an acceptable base type"), (qstr)base->name);
        }
        if (is_user_class(base)) {
            // Heap type: its flags may change.
            base->flags |= QL_TYPE_FLAG_SUBCLASSED;
        }
        *flags |= base->flags & QL_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
}

static ql_obj_type_t *alloc_class(qstr name, uint16_t flags, const ql_obj_tuple_t *bases, ql_obj_t locals) {
    // The slots, then the serial number the lookup cache knows the class by.
    size_t bytes = sizeof(ql_obj_type_t) + QL_TYPE_SLOT_COUNT * sizeof(ql_type_slot_t) + sizeof(uint32_t);
    ql_obj_type_t *o = (ql_obj_type_t *)ql_obj_malloc_helper(bytes, &ql_type_type);
    memset((byte *)o + sizeof(ql_obj_base_t), 0, bytes - sizeof(ql_obj_base_t));
    *class_serial_word(o) = next_class_serial();
    o->flags = flags;
    o->name = (uint16_t)name;
    QL_OBJ_TYPE_SET_SLOT(o, make_new, ql_obj_instance_make_new, 0);
    QL_OBJ_TYPE_SET_SLOT(o, print, ql_obj_instance_print, 1);
    QL_OBJ_TYPE_SET_SLOT(o, call, ql_obj_instance_call, 2);
    QL_OBJ_TYPE_SET_SLOT(o, unary_op, ql_obj_instance_unary_op, 3);
    QL_OBJ_TYPE_SET_SLOT(o, binary_op, ql_obj_instance_binary_op, 4);
    QL_OBJ_TYPE_SET_SLOT(o, attr, ql_obj_instance_attr, 5);
    QL_OBJ_TYPE_SET_SLOT(o, subscr, ql_obj_instance_subscr, 6);
    QL_OBJ_TYPE_SET_SLOT(o, iter, ql_obj_instance_getiter, 7);
    QL_OBJ_TYPE_SET_SLOT(o, buffer, ql_obj_instance_get_buffer, 8);
    QL_OBJ_TYPE_SET_SLOT(o, locals_dict, (const void *)QL_OBJ_TO_PTR(locals), 9);
    if (bases->len == 1) {
        QL_OBJ_TYPE_SET_SLOT(o, parent, (const void *)QL_OBJ_TO_PTR(bases->items[0]), 10);
    } else if (bases->len > 1) {
        QL_OBJ_TYPE_SET_SLOT(o, parent, (const void *)bases, 10);
    }
    if (bases->len > 0) {
        const ql_obj_type_t *first = (const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[0]);
        if (QL_OBJ_TYPE_HAS_SLOT(first, protocol)) {
            QL_OBJ_TYPE_SET_SLOT(o, protocol, QL_OBJ_TYPE_GET_SLOT(first, protocol), 11);
        }
    }
    return o;
}

ql_obj_t ql_obj_new_type(qstr name, ql_obj_t bases_in, ql_obj_t locals) {
    if (!ql_obj_is_exact_type(bases_in, &ql_type_tuple) || !ql_obj_is_dict_or_ordereddict(locals)) {
        ql_raise_msg(&ql_type_TypeError, nullptr);
    }
    const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(bases_in);
    uint16_t flags = QL_TYPE_FLAG_USER_CLASS | QL_TYPE_FLAG_EQ_IRREFLEXIVE | QL_TYPE_FLAG_EQ_OTHER_TYPES |
                     QL_TYPE_FLAG_EQ_OWN_NEQ;
    check_bases(bases, &flags);

    // Entries with __set_name__, remembered as (key, value) pairs.
    ql_map_t *map = &((ql_obj_dict_t *)QL_OBJ_TO_PTR(locals))->map;
    ql_obj_t set_names = QL_OBJ_VOID; // a list, made when first needed
    size_t cur = 0;
    for (ql_map_elem_t *elem; (elem = ql_obj_dict_next((ql_obj_dict_t *)QL_OBJ_TO_PTR(locals), &cur)) != nullptr;) {
        if (is_special_accessor(elem->key, elem->value)) {
            flags |= QL_TYPE_FLAG_SPECIAL_ACCESSORS;
        }
        ql_obj_t dest[2];
        ql_load_method_protected(elem->value, QL_QSTR___set_name__, dest, true);
        if (dest[0] != QL_OBJ_VOID) {
            if (set_names == QL_OBJ_VOID) {
                set_names = ql_obj_new_list(0, nullptr);
            }
            ql_obj_list_append(set_names, elem->key);
            ql_obj_list_append(set_names, elem->value);
        }
    }

    ql_obj_type_t *cls = alloc_class(name, flags, bases, locals);
    size_t n_native;
    ql_obj_type_native_base(cls, &n_native);
    if (n_native > 1) {
        ql_raise_TypeError(QL_ERROR_TEXT("multiple bases have instance lay-out conflict"));
    }

    // A plain function as __new__ is a static method.
    ql_map_elem_t *new_elem = ql_map_lookup(map, ql_obj_new_qstr(QL_QSTR___new__), QL_MAP_LOOKUP);
    if (new_elem != nullptr && ql_obj_get_type(new_elem->value)->name == QL_QSTR_function) {
        ql_obj_t fun = new_elem->value;
        new_elem->value = ql_call_function_1(QL_OBJ_FROM_PTR(&ql_type_staticmethod), fun);
    }

    if (set_names == QL_OBJ_VOID) {
        return QL_OBJ_FROM_PTR(cls);
    }
    const ql_obj_list_t *pending = (const ql_obj_list_t *)QL_OBJ_TO_PTR(set_names);
    for (size_t i = 0; i < pending->len; i += 2) {
        ql_obj_t dest[4];
        ql_load_method(pending->items[i + 1], QL_QSTR___set_name__, dest);
        dest[2] = QL_OBJ_FROM_PTR(cls);
        dest[3] = pending->items[i];
        ql_call_method_n_kw(2, 0, dest);
    }
    return QL_OBJ_FROM_PTR(cls);
}

// ---- the slots of `type` ------------------------------------------------------------------------------

static qstr name_as_qstr(ql_obj_t name) {
    if (ql_obj_is_qstr(name)) {
        return ql_obj_qstr_value(name);
    }
    if (!ql_obj_is_exact_type(name, &ql_type_str)) {
        ql_raise_msg(&ql_type_TypeError, nullptr);
    }
    const ql_obj_str_t *str = (const ql_obj_str_t *)QL_OBJ_TO_PTR(name);
    return qstr_from_strn((const char *)str->data, str->len);
}

static ql_obj_t type_make_new(const ql_obj_type_t *, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 3, false));
    if (n_args == 1) {
        return QL_OBJ_FROM_PTR(ql_obj_get_type(args[0]));
    }
    if (n_args != 3) {
        ql_raise_TypeError(QL_ERROR_TEXT("type takes 1 or 3 arguments"));
    }
    return ql_obj_new_type(name_as_qstr(args[0]), args[1], args[2]);
}

static ql_obj_t type_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    const ql_obj_type_t *type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(self);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, make_new)) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("can't create '%q' instances"), (qstr)type->name);
    }
    return QL_OBJ_TYPE_GET_SLOT(type, make_new)(type, n_args, n_kw, args);
}

static void type_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ql_printf(print, "<class '%q'>", (qstr)((const ql_obj_type_t *)QL_OBJ_TO_PTR(self))->name);
}

static ql_obj_t type_dict(const ql_obj_type_t *type) {
    const ql_map_t *map = locals_map(type);
    if (map == nullptr) {
        ql_obj_t empty = ql_obj_new_dict(0);
        ((ql_obj_dict_t *)QL_OBJ_TO_PTR(empty))->map.is_fixed = 1;
        return empty;
    }
    ql_obj_t locals = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, locals_dict));
    if (map->is_fixed) {
        return locals;
    }
    ql_obj_dict_t *copy = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_dict_copy(locals));
    copy->map.is_fixed = 1;
    return QL_OBJ_FROM_PTR(copy);
}

static ql_obj_t type_bases(const ql_obj_type_t *type) {
    if (type == &ql_type_object) {
        return QL_CONST_EMPTY_TUPLE;
    }
    if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
        ql_obj_t object = QL_OBJ_FROM_PTR(&ql_type_object);
        return ql_obj_new_tuple(1, &object);
    }
    ql_obj_t parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
    return ql_obj_is_exact_type(parent, &ql_type_tuple) ? parent : ql_obj_new_tuple(1, &parent);
}

static void type_store_attr(ql_obj_type_t *type, qstr attr, ql_obj_t *dest) {
    const ql_map_t *map = locals_map(type);
    if (map == nullptr || map->is_fixed) {
        return; // native types cannot be changed
    }
    ql_map_t *members = const_cast<ql_map_t *>(map);
    ql_obj_t key = ql_obj_new_qstr(attr);
    ql_obj_t value = dest[1];
    if (value == QL_OBJ_VOID) {
        if (ql_map_lookup(members, key, QL_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = QL_OBJ_VOID;
        }
        return;
    }
    if (!(type->flags & QL_TYPE_FLAG_SPECIAL_ACCESSORS) && is_special_accessor(key, value)) {
        // Classes derived from this one copied its flags when they were made.
        if (type->flags & QL_TYPE_FLAG_SUBCLASSED) {
            ql_raise_AttributeError(QL_ERROR_TEXT("can't add special method to already-subclassed class"));
        }
        type->flags |= QL_TYPE_FLAG_SPECIAL_ACCESSORS;
    }
    ql_map_lookup(members, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    dest[0] = QL_OBJ_VOID;
}

static void type_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    ql_obj_type_t *type = (ql_obj_type_t *)QL_OBJ_TO_PTR(self);
    if (dest[0] != QL_OBJ_VOID) {
        type_store_attr(type, attr, dest);
        return;
    }
    switch (attr) {
        case QL_QSTR___name__:
            dest[0] = ql_obj_new_qstr(type->name);
            return;
        case QL_QSTR___dict__:
            dest[0] = type_dict(type);
            return;
        case QL_QSTR___bases__:
            dest[0] = type_bases(type);
            return;
        default:
            break;
    }
    ql_class_lookup_t req = {self, attr, QL_LOOKUP_SLOT_NONE, true, dest};
    ql_obj_class_lookup(&req, type);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_type, QL_QSTR_type, QL_TYPE_FLAG_NONE, make_new, type_make_new, print, type_print,
                         call, type_call, attr, type_attr);

// ---- __build_class__ -------------------------------------------------------------------------------

// __build_class__(body, name, *bases): runs body with a fresh locals dict,
// makes the class through the metaclass (type, or the first base's type)
// and fills the __class__ cell the body may return.
static ql_obj_t builtin_build_class(size_t n_args, const ql_obj_t *args) {
    ql_obj_t locals = ql_obj_new_dict(0);
    ql_obj_dict_t *old_locals = QL_STATE_THREAD(dict_locals);
    QL_STATE_THREAD(dict_locals) = (ql_obj_dict_t *)QL_OBJ_TO_PTR(locals);
    nlr_buf_t nlr;
    ql_obj_t cell;
    if (nlr_push(&nlr) == 0) {
        cell = ql_call_function_0(args[0]);
        nlr_pop();
    } else {
        QL_STATE_THREAD(dict_locals) = old_locals;
        nlr_jump(nlr.ret_val);
    }
    QL_STATE_THREAD(dict_locals) = old_locals;

    ql_obj_t bases = ql_obj_new_tuple(n_args - 2, args + 2);
    ql_obj_t meta = n_args > 2 ? QL_OBJ_FROM_PTR(ql_obj_get_type(args[2])) : QL_OBJ_FROM_PTR(&ql_type_type);
    ql_obj_t meta_args[3] = {args[1], bases, locals};
    ql_obj_t cls = ql_call_function_n_kw(meta, 3, 0, meta_args);
    if (ql_obj_is_exact_type(cell, &ql_type_cell)) {
        ((ql_obj_cell_t *)QL_OBJ_TO_PTR(cell))->obj = cls;
    }
    return cls;
}
QL_DEFINE_CONST_FUN_OBJ_VAR(ql_builtin___build_class___obj, 2, builtin_build_class);
