// Instances of Python classes: construction with the native part, attribute
// access with properties and descriptors, and the special-method adapters
// that fill the slots of every class.
#include <string.h>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// The cast is unchecked, so o must already be known to be an instance of a Python class.
static ql_obj_instance_t *as_instance(ql_obj_t o) {
    return (ql_obj_instance_t *)QL_OBJ_TO_PTR(o);
}

// The class of instance o.
static const ql_obj_type_t *class_of(ql_obj_t o) {
    return as_instance(o)->base.type;
}

// A lookup on the class of instance self; dest[0] null when not found.
static void instance_lookup(ql_obj_t self, qstr attr, ql_class_lookup_slot_t slot, ql_obj_t *dest) {
    // Callers pass uninitialised arrays and then test dest[0], so both words must be cleared
    // before the search. The array needs at least two words.
    dest[0] = QL_OBJ_VOID;
    dest[1] = QL_OBJ_VOID;
    ql_class_lookup_t req = {self, attr, slot, false, dest};
    ql_obj_class_lookup(&req, class_of(self));
}

// Calls what a lookup found (a method with its self, or a plain value).
static ql_obj_t call_found(const ql_obj_t *dest, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // A null dest[1] means there is no self to pass. Otherwise self goes in front of the arguments
    // without being counted in n_args.
    if (dest[1] == QL_OBJ_VOID) {
        return ql_call_function_n_kw(dest[0], n_args, n_kw, args);
    }
    return ql_call_method_self_n_kw(dest[0], dest[1], n_args, n_kw, args);
}

// Valid only for an instance whose class has a native base, since other instances are allocated
// without subobj[0]. Callers establish this first, by a lookup that gave QL_OBJ_SIGNAL or by
// asking for the native base. Raises when the native part has not been built yet.
static ql_obj_t native_part(ql_obj_t self) {
    ql_obj_t native = as_instance(self)->subobj[0];
    ql_obj_assert_native_inited(native);
    return native;
}

// ---- construction ------------------------------------------------------------------------------------

ql_obj_t ql_obj_new_instance(const ql_obj_type_t *cls, const ql_obj_type_t *native_base) {
    // The slot for the native part is one extra word, present only when there is a native base.
    size_t bytes = sizeof(ql_obj_instance_t) + (native_base != nullptr ? sizeof(ql_obj_t) : 0);
    ql_obj_t del[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    // The class is searched for __del__ before allocating, because the finaliser is chosen at
    // allocation. A __del__ added to the class later has no effect on instances that already
    // exist.
    ql_class_lookup_t req = {QL_OBJ_FROM_PTR(cls), QL_QSTR___del__, QL_LOOKUP_SLOT_NONE, true, del};
    ql_obj_class_lookup(&req, cls);
    ql_obj_instance_t *o = del[0] != QL_OBJ_VOID
                               ? (ql_obj_instance_t *)ql_obj_malloc_with_finaliser_helper(bytes, cls)
                               : (ql_obj_instance_t *)ql_obj_malloc_helper(bytes, cls);
    ql_map_init(&o->members, 0);
    if (native_base != nullptr) {
        // The marker says that the native part is still to be built. It lets construction build it
        // once and lets accesses before that raise an error.
        o->subobj[0] = QL_OBJ_NATIVE_BASE_INIT;
    }
    return QL_OBJ_FROM_PTR(o);
}

// A copy on the heap of a call's arguments with one value in front.
static ql_obj_t *prepend_arg(ql_obj_t first, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // Each keyword takes two words, key and value: two positional arguments and one keyword give n
    // = 4, and five words are allocated.
    size_t n = n_args + 2 * n_kw;
    ql_obj_t *all = m_new(ql_obj_t, n + 1);
    all[0] = first;
    if (n > 0) {
        memcpy(all + 1, args, n * sizeof(ql_obj_t));
    }
    return all;
}

// Construction runs in three steps: make the instance, through a Python __new__ if there is one,
// then call __init__, then build the native part if that has not happened. The original arguments
// are used in each step.
ql_obj_t ql_obj_instance_make_new(const ql_obj_type_t *cls, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    size_t n_native;
    const ql_obj_type_t *native_base = ql_obj_type_native_base(cls, &n_native);

    ql_obj_t dest[2] = {QL_OBJ_VOID, QL_OBJ_VOID};
    ql_class_lookup_t req = {QL_OBJ_FROM_PTR(cls), QL_QSTR___new__, QL_LOOKUP_SLOT_MAKE_NEW, true, dest};
    ql_obj_class_lookup(&req, cls);
    ql_obj_t self;
    // Nothing found, or QL_OBJ_SIGNAL for a native constructor, both lead to a plain instance. The
    // native constructor is not run here, so that __init__ can still choose its arguments.
    if (dest[0] == QL_OBJ_VOID || dest[0] == QL_OBJ_SIGNAL) {
        self = ql_obj_new_instance(cls, native_base);
    } else {
        // __new__ takes the class as an explicit first argument, so n_args grows by one while the
        // keyword pairs keep their place at the end.
        ql_obj_t *new_args = prepend_arg(QL_OBJ_FROM_PTR(cls), n_args, n_kw, args);
        self = ql_call_function_n_kw(dest[0], n_args + 1, n_kw, new_args);
        // The test is for the exact class, so even an instance of a subclass is returned as it is.
        // The code below relies on it when it treats self as an instance of cls.
        if (!ql_obj_is_exact_type(self, cls)) {
            return self; // __new__ made something else: no __init__
        }
    }

    // dest still holds the result for __new__, and the lookup clears it before searching.
    instance_lookup(self, QL_QSTR___init__, QL_LOOKUP_SLOT_NONE, dest);
    if (dest[0] != QL_OBJ_VOID) {
        ql_obj_t result = call_found(dest, n_args, n_kw, args);
        if (result != QL_CONST_NONE) {
            ql_raise_TypeError_varg(QL_ERROR_TEXT("__init__() should return None, not '%s'"),
                                    ql_obj_get_type_str(result));
        }
    }
    // Still the marker means that __init__ did not call the native base's __init__, or that there
    // was no __init__. The native part is then built from the arguments of the class call.
    if (native_base != nullptr && as_instance(self)->subobj[0] == QL_OBJ_NATIVE_BASE_INIT) {
        as_instance(self)->subobj[0] = QL_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args, n_kw, args);
    }
    return self;
}

// super().__init__(...) on a class with a native base: (self, args...).
static ql_obj_t native_base_init_wrapper(size_t n_args, const ql_obj_t *args, ql_map_t *kw_args) {
    ql_obj_t self = args[0];
    size_t n_native;
    // The conditional avoids asking for the native base of an object that is not an instance of a
    // Python class; such a self is rejected just below.
    const ql_obj_type_t *native_base =
        ql_obj_is_instance(self) ? ql_obj_type_native_base(ql_obj_get_type(self), &n_native) : nullptr;
    if (native_base == nullptr) {
        ql_raise_msg(&ql_type_TypeError, nullptr);
    }
    if (as_instance(self)->subobj[0] != QL_OBJ_NATIVE_BASE_INIT) {
        return QL_CONST_NONE; // built once only
    }
    size_t n_kw = kw_args->used;
    // self is dropped and the map is flattened back into pairs. With n_args 3 and one keyword,
    // four words are allocated and the pairs start at index 2.
    ql_obj_t *native_args = m_new(ql_obj_t, n_args - 1 + 2 * n_kw);
    memcpy(native_args, args + 1, (n_args - 1) * sizeof(ql_obj_t));
    ql_obj_t *kw = native_args + n_args - 1;
    // Walks the whole table, because filled slots may have gaps between them. The number of filled
    // slots is `used`, which sized the array.
    for (size_t i = 0; i < kw_args->alloc; i++) {
        if (ql_map_slot_is_filled(&kw_args->table[i])) {
            *kw++ = kw_args->table[i].key;
            *kw++ = kw_args->table[i].value;
        }
    }
    // Replacing the marker makes the native part usable and turns later calls of this wrapper into
    // no-ops.
    as_instance(self)->subobj[0] =
        QL_OBJ_TYPE_GET_SLOT(native_base, make_new)(native_base, n_args - 1, n_kw, native_args);
    return QL_CONST_NONE;
}
QL_DEFINE_CONST_FUN_OBJ_KW(ql_native_base_init_wrapper_obj, 1, native_base_init_wrapper);

// An object of exactly native_type is its own native part. For an instance of a derived Python
// class the result is subobj[0], which may still be the unbuilt marker; for an unrelated object it
// is null. Callers have to tell these cases apart.
ql_obj_t ql_obj_cast_to_native_base(ql_obj_t o, const ql_obj_type_t *native_type) {
    if (ql_obj_is_exact_type(o, native_type)) {
        return o;
    }
    if (!ql_obj_is_instance(o) || !ql_obj_is_subclass_fast(QL_OBJ_FROM_PTR(ql_obj_get_type(o)),
                                                           QL_OBJ_FROM_PTR(native_type))) {
        return QL_OBJ_VOID;
    }
    return as_instance(o)->subobj[0];
}

void ql_obj_assert_native_inited(ql_obj_t native) {
    if (native == QL_OBJ_NATIVE_BASE_INIT) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("Call super().__init__() before accessing native object."));
    }
}

// For the native types' own methods: never the unbuilt marker.
ql_obj_t ql_obj_instance_get_native(ql_obj_t o, const ql_obj_type_t *native_type) {
    ql_obj_t native = ql_obj_cast_to_native_base(o, native_type);
    // When o itself came back, there is no separate native part to check. Null for an unrelated
    // object is passed on, so the caller still has to test for it.
    if (native != o) {
        ql_obj_assert_native_inited(native);
    }
    return native;
}

// ---- attributes ------------------------------------------------------------------------------------

// Names never passed to __getattr__.
static bool bypasses_getattr(qstr attr) {
    // These are hooks that the runtime itself probes for. A class with a catch-all __getattr__
    // would otherwise appear to have them, for example to be a descriptor with a __get__.
    static const uint16_t names[] = {QL_QSTR___getattr__, QL_QSTR___get__,      QL_QSTR___set__,
                                     QL_QSTR___delete__,  QL_QSTR___delattr__,  QL_QSTR___set_name__,
                                     QL_QSTR___setattr__};
    for (uint16_t name : names) {
        if (attr == name) {
            return true;
        }
    }
    return false;
}

// Replaces dest[0] in place with the value that the found class member stands for. A member that
// is neither a property nor an object with __get__ stays as it was.
void ql_obj_resolve_descriptor(ql_obj_t self, ql_obj_t *dest) {
    ql_obj_t member = dest[0];
    if (ql_obj_is_exact_type(member, &ql_type_property)) {
        ql_obj_t getter = ((const ql_obj_property_t *)QL_OBJ_TO_PTR(member))->proxy[0];
        if (getter == QL_CONST_NONE) {
            ql_raise_AttributeError(QL_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ql_call_function_1(getter, self);
        return;
    }
    // A set dest[1] means that the lookup already bound a method to its self. Values that are not
    // heap or constant objects, such as small ints, have no __get__ to look for.
    if (dest[1] != QL_OBJ_VOID || !ql_obj_is_obj(member)) {
        return;
    }
    // Laid out for the method call: the function and its self in the first two words, then the
    // instance and its class as the two arguments.
    ql_obj_t get[4];
    ql_load_method_maybe(member, QL_QSTR___get__, get);
    if (get[0] != QL_OBJ_VOID) {
        get[2] = self;
        get[3] = QL_OBJ_FROM_PTR(ql_obj_get_type(self));
        dest[0] = ql_call_method_n_kw(2, 0, get);
    }
}

// Searches in a fixed order: the instance's members, __dict__, the class, then __getattr__. A
// member therefore hides a class attribute of the same name, even a property. Leaving dest[0] null
// reports that the name was not found.
static void instance_load_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    ql_obj_instance_t *o = as_instance(self);
    ql_map_elem_t *elem = ql_map_lookup(&o->members, ql_obj_new_qstr(attr), QL_MAP_LOOKUP);
    if (elem != nullptr) {
        dest[0] = elem->value;
        return;
    }
    if (attr == QL_QSTR___dict__) {
        // __dict__ is built anew on each read, so it is a snapshot: later stores to the instance
        // do not show in it.
        ql_obj_dict_t *dict = (ql_obj_dict_t *)QL_OBJ_TO_PTR(ql_obj_new_dict(0));
        ql_map_t *map = &dict->map;
        for (size_t i = 0; i < o->members.alloc; i++) {
            if (ql_map_slot_is_filled(&o->members.table[i])) {
                ql_map_lookup(map, o->members.table[i].key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value =
                    o->members.table[i].value;
            }
        }
        // Set after the copying, because a fixed map takes no new entries. It keeps Python code
        // from changing a copy in the belief that it changes the instance.
        map->is_fixed = 1;
        dest[0] = QL_OBJ_FROM_PTR(dict);
        return;
    }
    instance_lookup(self, attr, QL_LOOKUP_SLOT_NONE, dest);
    if (dest[0] != QL_OBJ_VOID) {
        const ql_obj_type_t *cls = class_of(self);
        // Looking for __get__ on each class attribute would slow down ordinary loads, so it is
        // limited to classes flagged for special accessors. Properties are resolved regardless of
        // the flag.
        if ((cls->flags & QL_TYPE_FLAG_SPECIAL_ACCESSORS) || ql_obj_is_exact_type(dest[0], &ql_type_property)) {
            ql_obj_resolve_descriptor(self, dest);
        }
        return;
    }
    if (bypasses_getattr(attr)) {
        return;
    }
    // Reached when the members and the class both lack the name, so __getattr__ costs nothing for
    // attributes that exist.
    ql_obj_t getattr[3];
    instance_lookup(self, QL_QSTR___getattr__, QL_LOOKUP_SLOT_NONE, getattr);
    if (getattr[0] != QL_OBJ_VOID) {
        ql_obj_t name = ql_obj_new_qstr(attr);
        dest[0] = call_found(getattr, 1, 0, &name);
    }
}

// Stores (value non-null) or deletes in the members map; clears dest[0]
// on success.
static void members_store(ql_obj_instance_t *o, qstr attr, ql_obj_t value, ql_obj_t *dest) {
    // Deleting a name that is not there leaves dest[0] set, which tells the caller that the
    // request failed.
    ql_obj_t key = ql_obj_new_qstr(attr);
    if (value != QL_OBJ_VOID) {
        ql_map_lookup(&o->members, key, QL_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        dest[0] = QL_OBJ_VOID;
    } else if (ql_map_lookup(&o->members, key, QL_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
        dest[0] = QL_OBJ_VOID;
    }
}

// Through a property, a descriptor's __set__ / __delete__, or the class's
// __setattr__ / __delattr__; the members map when none applies.
static void instance_store_special(ql_obj_t self, qstr attr, ql_obj_t value, ql_obj_t *dest) {
    // A null value means delete throughout. The order matters: a property or a descriptor on the
    // class takes the store before __setattr__ or __delattr__ is considered.
    ql_obj_t member[4];
    instance_lookup(self, attr, QL_LOOKUP_SLOT_NONE, member);
    if (member[0] != QL_OBJ_VOID && ql_obj_is_exact_type(member[0], &ql_type_property)) {
        // proxy[1] is the setter and proxy[2] the deleter. For `del o.x` value is null, so
        // proxy[2] is called with self alone.
        ql_obj_t fun = ((const ql_obj_property_t *)QL_OBJ_TO_PTR(member[0]))->proxy[value != QL_OBJ_VOID ? 1 : 2];
        // Without a setter or deleter the request fails with dest[0] still set. It does not fall
        // through to the members map, where the value would hide the property.
        if (fun != QL_CONST_NONE) {
            ql_obj_t call_args[2] = {self, value};
            ql_call_function_n_kw(fun, value != QL_OBJ_VOID ? 2 : 1, 0, call_args);
            dest[0] = QL_OBJ_VOID;
        }
        return;
    }
    // A member that came with a self is a method and not a descriptor, so just unbound objects are
    // asked for __set__ or __delete__.
    if (member[0] != QL_OBJ_VOID && member[1] == QL_OBJ_VOID && ql_obj_is_obj(member[0])) {
        ql_obj_t meth[4];
        ql_load_method_maybe(member[0], value != QL_OBJ_VOID ? QL_QSTR___set__ : QL_QSTR___delete__, meth);
        if (meth[0] != QL_OBJ_VOID) {
            meth[2] = self;
            meth[3] = value;
            // For a delete the argument count is 1, so the null in meth[3] is not passed.
            ql_call_method_n_kw(value != QL_OBJ_VOID ? 2 : 1, 0, meth);
            dest[0] = QL_OBJ_VOID;
            return;
        }
    }
    ql_obj_t hook[2];
    instance_lookup(self, value != QL_OBJ_VOID ? QL_QSTR___setattr__ : QL_QSTR___delattr__, QL_LOOKUP_SLOT_NONE, hook);
    if (hook[0] == QL_OBJ_VOID) {
        members_store(as_instance(self), attr, value, dest);
        return;
    }
    // The name is passed as a string object. As above, the count leaves out the null value for a
    // delete.
    ql_obj_t hook_args[2] = {ql_obj_new_qstr(attr), value};
    call_found(hook, value != QL_OBJ_VOID ? 2 : 1, 0, hook_args);
    dest[0] = QL_OBJ_VOID;
}

// dest carries the request: a null dest[0] asks for a load, otherwise dest[1] is the value to
// store, or null to delete. A finished store or delete clears dest[0].
void ql_obj_instance_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] == QL_OBJ_VOID) {
        instance_load_attr(self, attr, dest);
    } else if (class_of(self)->flags & QL_TYPE_FLAG_SPECIAL_ACCESSORS) {
        // Classes without the flag skip the class lookups and write straight to the members map.
        instance_store_special(self, attr, dest[1], dest);
    } else {
        members_store(as_instance(self), attr, dest[1], dest);
    }
}

// ---- the adapters ----------------------------------------------------------------------------------

void ql_obj_instance_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t kind) {
    ql_obj_t dest[2];
    // The flag bit is masked out, so that a str() request that also carries PRINT_EXC_SUBCLASS is
    // still recognised.
    if ((kind & ~PRINT_EXC_SUBCLASS) == PRINT_STR) {
        instance_lookup(self, QL_QSTR___str__, QL_LOOKUP_SLOT_PRINT, dest);
    } else {
        dest[0] = QL_OBJ_VOID;
    }
    // Reached for repr() and also for str() on a class without __str__, as __repr__ stands in for
    // it.
    if (dest[0] == QL_OBJ_VOID) {
        instance_lookup(self, QL_QSTR___repr__, QL_LOOKUP_SLOT_PRINT, dest);
    }
    if (dest[0] == QL_OBJ_SIGNAL) {
        ql_obj_t native = native_part(self);
        if (ql_obj_is_native_exception_instance(native)) {
            // The native part knows just its own type, so the name of the Python class is written
            // here. The flag then tells the native printer that it is printing for a subclass.
            if ((kind & ~PRINT_EXC_SUBCLASS) != PRINT_STR) {
                ql_printf(print, "%q", (qstr)ql_obj_get_type(self)->name);
            }
            kind = (ql_print_kind_t)(kind | PRINT_EXC_SUBCLASS);
        }
        ql_obj_print_helper(print, native, kind);
    } else if (dest[0] != QL_OBJ_VOID) {
        // The returned string is printed as str, since printing it as repr would add quotes around
        // it.
        ql_obj_print_helper(print, call_found(dest, 0, 0, nullptr), PRINT_STR);
    } else {
        ql_printf(print, "<%q object at %p>", (qstr)ql_obj_get_type(self)->name, QL_OBJ_TO_PTR(self));
    }
}

// Accepts small ints and objects of exactly the int type, but not instances of Python classes
// derived from int.
static bool is_int(ql_obj_t o) {
    return ql_obj_is_small_int(o) || ql_obj_is_exact_type(o, &ql_type_int);
}

ql_obj_t ql_obj_instance_unary_op(ql_unary_op_t op, ql_obj_t self) {
    qstr name = ql_unary_op_method_name[op];
    // A zero name means that the operator has no special method; null tells the caller it is not
    // supported.
    if (name == 0) {
        return QL_OBJ_VOID;
    }
    ql_obj_t dest[2];
    instance_lookup(self, name, QL_LOOKUP_SLOT_UNARY_OP, dest);
    if (dest[0] == QL_OBJ_SIGNAL) {
        ql_obj_t native = native_part(self);
        ql_unary_op_fun_t unary_op = QL_OBJ_TYPE_GET_SLOT_OR_NULL(ql_obj_get_type(native), unary_op);
        return unary_op != nullptr ? unary_op(op, native) : QL_OBJ_VOID;
    }
    if (dest[0] == QL_OBJ_VOID) {
        if (op != QL_UNARY_OP_HASH) {
            return QL_OBJ_VOID;
        }
        // Equality without a hash makes a class unhashable.
        instance_lookup(self, QL_QSTR___eq__, QL_LOOKUP_SLOT_NONE, dest);
        // With neither __hash__ nor __eq__, identity decides: the object's word is shifted left by
        // one and bit 0 is set, so 0x20001000 gives 0x40002001.
        return dest[0] != QL_OBJ_VOID ? QL_OBJ_VOID : ((self << 1) | 1);
    }
    ql_obj_t result = call_found(dest, 0, 0, nullptr);
    switch (op) {
        case QL_UNARY_OP_HASH:
            // A __hash__ may return an integer too large for a small int, so it is truncated
            // instead of raising.
            return ql_obj_new_small_int(ql_obj_get_int_truncated(result));
        case QL_UNARY_OP_BOOL:
            // Converts the result to a real bool, whatever kind of object the method returned.
            return ql_obj_new_bool(ql_obj_is_true(result));
        case QL_UNARY_OP_INT_MAYBE:
            if (!is_int(result)) {
                ql_raise_msg(&ql_type_TypeError, nullptr);
            }
            return result;
        default:
            return result;
    }
}

ql_obj_t ql_obj_instance_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    // Operators past QL_BINARY_OP_REVERSE_POWER have no entry, and the comparison keeps them from
    // indexing beyond the table.
    qstr name = op < QL_BINARY_OP_REVERSE_POWER + 1 ? ql_binary_op_method_name[op] : 0;
    if (name == 0) {
        return QL_OBJ_VOID;
    }
    ql_obj_t dest[2];
    instance_lookup(lhs, name, QL_LOOKUP_SLOT_BINARY_OP, dest);
    if (dest[0] == QL_OBJ_SIGNAL) {
        ql_obj_t native = native_part(lhs);
        ql_binary_op_fun_t binary_op = QL_OBJ_TYPE_GET_SLOT_OR_NULL(ql_obj_get_type(native), binary_op);
        // Only lhs is replaced by its native part; rhs is passed as it came.
        return binary_op != nullptr ? binary_op(op, native, rhs) : QL_OBJ_VOID;
    }
    if (dest[0] == QL_OBJ_VOID) {
        return QL_OBJ_VOID;
    }
    ql_obj_t result = call_found(dest, 1, 0, &rhs);
    // Null reports that the operator was not handled, so that NotImplemented does not reach the
    // program as a result.
    if (result == QL_CONST_NOTIMPLEMENTED) {
        return QL_OBJ_VOID;
    }
    // The `in` operator yields a bool, whatever __contains__ returned. Other results pass
    // unchanged.
    return op == QL_BINARY_OP_CONTAINS ? ql_obj_new_bool(ql_obj_is_true(result)) : result;
}

ql_obj_t ql_obj_instance_subscr(ql_obj_t self, ql_obj_t index, ql_obj_t value) {
    // value selects the operation: QL_OBJ_SIGNAL loads, null deletes, and anything else is stored.
    qstr name = value == QL_OBJ_SIGNAL ? QL_QSTR___getitem__
                : value == QL_OBJ_VOID ? QL_QSTR___delitem__
                                       : QL_QSTR___setitem__;
    ql_obj_t dest[2];
    instance_lookup(self, name, QL_LOOKUP_SLOT_SUBSCR, dest);
    if (dest[0] == QL_OBJ_SIGNAL) {
        // Native subscript functions find the native part from the instance.
        ql_subscr_fun_t subscr = QL_OBJ_TYPE_GET_SLOT_OR_NULL(ql_obj_get_type(native_part(self)), subscr);
        return subscr != nullptr ? subscr(self, index, value) : QL_OBJ_VOID;
    }
    if (dest[0] == QL_OBJ_VOID) {
        return QL_OBJ_VOID;
    }
    ql_obj_t call_args[2] = {index, value};
    if (value == QL_OBJ_SIGNAL) {
        return call_found(dest, 1, 0, call_args);
    }
    // A delete passes the index alone and a store passes both words. The method's result is
    // dropped, and None is returned because null would mean unsupported.
    call_found(dest, value == QL_OBJ_VOID ? 1 : 2, 0, call_args);
    return QL_CONST_NONE;
}

ql_obj_t ql_obj_instance_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_t dest[2];
    instance_lookup(self, QL_QSTR___iter__, QL_LOOKUP_SLOT_ITER, dest);
    if (dest[0] == QL_OBJ_SIGNAL) {
        // The caller's buffer is handed on, so that a native iterator can use it.
        return ql_getiter(native_part(self), iter_buf);
    }
    if (dest[0] == QL_OBJ_VOID) {
        return QL_OBJ_VOID;
    }
    return call_found(dest, 0, 0, nullptr);
}

ql_obj_t ql_obj_instance_call(ql_obj_t self, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_obj_t dest[2];
    instance_lookup(self, QL_QSTR___call__, QL_LOOKUP_SLOT_CALL, dest);
    if (dest[0] == QL_OBJ_SIGNAL) {
        // The call goes to the native part, with the caller's arguments unchanged.
        return ql_call_function_n_kw(native_part(self), n_args, n_kw, args);
    }
    if (dest[0] == QL_OBJ_VOID) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' object isn't callable"), (qstr)ql_obj_get_type(self)->name);
    }
    return call_found(dest, n_args, n_kw, args);
}

bool ql_obj_instance_is_callable(ql_obj_t self) {
    ql_obj_t dest[2];
    instance_lookup(self, QL_QSTR___call__, QL_LOOKUP_SLOT_CALL, dest);
    // QL_OBJ_SIGNAL counts as well, so an instance is also callable through its native base.
    // Nothing is called here.
    return dest[0] != QL_OBJ_VOID;
}

// Only a native base can give an instance a buffer.
int ql_obj_instance_get_buffer(ql_obj_t self, ql_buffer_info_t *info, ql_uint_t flags) {
    size_t n_native;
    if (ql_obj_type_native_base(ql_obj_get_type(self), &n_native) == nullptr) {
        // The result is 0 on success and 1 on failure, the reverse of the bool from ql_get_buffer.
        // The early return also keeps native_part from reading a slot that was not allocated.
        return 1;
    }
    return ql_get_buffer(native_part(self), info, flags) ? 0 : 1;
}
