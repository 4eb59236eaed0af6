// Attribute and method lookup, attribute stores, and protocol records.
#include "py/map.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

// The member under attr in the type's own locals dict, or null.
static ql_obj_t locals_dict_lookup(const ql_obj_type_t *type, qstr attr) {
    if (!QL_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return QL_OBJ_VOID;
    }
    const ql_obj_dict_t *locals = (const ql_obj_dict_t *)QL_OBJ_TYPE_GET_SLOT(type, locals_dict);
    ql_map_elem_t *elem = ql_map_lookup(const_cast<ql_map_t *>(&locals->map), ql_obj_new_qstr(attr), QL_MAP_LOOKUP);
    return elem != nullptr ? elem->value : QL_OBJ_VOID;
}

// The member under attr in a native type or, failing that, in its bases:
// depth first, left to right, stopping before object (whose table only
// classes consult), the order a class lookup uses.  *owner becomes the
// type that holds the member.
static ql_obj_t native_lookup(const ql_obj_type_t **owner, qstr attr) {
    // *owner is written only on a hit; after a miss it still names the starting type.
    const ql_obj_type_t *type = *owner;
    for (;;) {
        ql_obj_t member = locals_dict_lookup(type, attr);
        if (member != QL_OBJ_VOID) {
            *owner = type;
            return member;
        }
        if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return QL_OBJ_VOID;
        }
        // The parent slot holds either a single type or a tuple of bases.
        ql_obj_t parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
        if (ql_obj_is_exact_type(parent, &ql_type_tuple)) {
            const ql_obj_tuple_t *bases = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(parent);
            // Recurses into every base but the last, which the outer loop continues with, so a
            // chain of single parents uses no recursion. With bases (A, B), A and its ancestors
            // are searched first, then B becomes `type`.
            for (size_t i = 0; i + 1 < bases->len; i++) {
                const ql_obj_type_t *base = (const ql_obj_type_t *)QL_OBJ_TO_PTR(bases->items[i]);
                if (base == &ql_type_object) {
                    continue;
                }
                // The recursive call moves the local `base` to the ancestor that really holds the
                // member, and that type is what *owner must receive.
                member = native_lookup(&base, attr);
                if (member != QL_OBJ_VOID) {
                    *owner = base;
                    return member;
                }
            }
            parent = bases->items[bases->len - 1];
        }
        type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(parent);
        if (type == &ql_type_object) {
            return QL_OBJ_VOID;
        }
    }
}

// The null test comes first because ql_store_attr passes the lookup result unchecked, and a miss
// is null.
static bool is_property(ql_obj_t member) {
    return member != QL_OBJ_VOID && ql_obj_is_exact_type(member, &ql_type_property);
}

// dest[1] is written only when there is something to bind, so the caller must clear both words
// beforehand.
void ql_convert_member_lookup(ql_obj_t self, const ql_obj_type_t *type, ql_obj_t member, ql_obj_t *dest) {
    // A word that is not an object pointer has no type header to read, so it is handed back as a
    // plain value.
    if (!ql_obj_is_obj(member)) {
        dest[0] = member;
        return;
    }
    const ql_obj_type_t *member_type = ((const ql_obj_base_t *)QL_OBJ_TO_PTR(member))->type;
    if (member_type->flags & QL_TYPE_FLAG_SELF_BINDING) {
        dest[0] = member;
        if (!(member_type->flags & QL_TYPE_FLAG_BUILTIN_FUNCTION)) {
            // When the lookup is on the class, self is null and dest[1] stays null, which yields
            // the bare function.
            dest[1] = self;
        } else if (type->flags & QL_TYPE_FLAG_USER_CLASS) {
            // A native function put in a Python class acts as a static method.
        } else if (self == QL_OBJ_VOID) {
            // A native method taken from its class is wrapped together with the type that holds
            // it; members of object itself are handed out unwrapped.
            if (type != &ql_type_object) {
                dest[0] = ql_obj_new_checked_fun(type, member);
            }
        } else {
            dest[1] = self;
        }
    } else if (member_type == &ql_type_staticmethod) {
        dest[0] = ((const ql_obj_static_class_method_t *)QL_OBJ_TO_PTR(member))->fun;
    } else if (member_type == &ql_type_classmethod) {
        // Bound to the class of the instance, which may derive from type.
        if (self != QL_OBJ_VOID) {
            // `type` is the class holding the member, perhaps only a base. If self is itself a
            // class, that class is bound; otherwise the class of the instance is.
            type = ql_obj_get_type(self) == &ql_type_type ? (const ql_obj_type_t *)QL_OBJ_TO_PTR(self)
                                                          : ql_obj_get_type(self);
        }
        dest[0] = ((const ql_obj_static_class_method_t *)QL_OBJ_TO_PTR(member))->fun;
        dest[1] = QL_OBJ_FROM_PTR(type);
    } else if (member_type == &ql_type_property && self != QL_OBJ_VOID && !(type->flags & QL_TYPE_FLAG_USER_CLASS)) {
        // The getter runs during the lookup, so dest[0] receives the computed value and dest[1]
        // stays null. Looked up on the class, or held by a Python class, the property object
        // itself is returned by the last branch.
        ql_obj_t getter = ((const ql_obj_property_t *)QL_OBJ_TO_PTR(member))->proxy[0];
        if (getter == QL_CONST_NONE) {
            ql_raise_AttributeError(QL_ERROR_TEXT("unreadable attribute"));
        }
        dest[0] = ql_call_function_1(getter, self);
    } else {
        dest[0] = member;
    }
}

void ql_load_method_maybe(ql_obj_t base, qstr attr, ql_obj_t *dest) {
    dest[0] = QL_OBJ_VOID;
    dest[1] = QL_OBJ_VOID;
    const ql_obj_type_t *type = ql_obj_get_type_inline(base);
    // This name and the next are answered before the attr slot is asked, so a type's own slot
    // never sees __class__.
    if (attr == QL_QSTR___class__) {
        dest[0] = QL_OBJ_FROM_PTR(type);
        return;
    }
    // Iterator types need no __next__ entry of their own: the built-in next is returned with the
    // iterator as its self.
    if (attr == QL_QSTR___next__ && (type->flags & QL_TYPE_FLAG_ITER_MASK)) {
        dest[0] = QL_OBJ_FROM_PTR(&ql_builtin_next_obj);
        dest[1] = base;
        return;
    }
    if (QL_OBJ_TYPE_HAS_SLOT(type, attr)) {
        QL_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        // Without the signal the slot's answer is final, even when it found nothing.
        if (dest[1] != QL_OBJ_SIGNAL) {
            return;
        }
        // The marker must go, or a plain value found below would appear to have a self to bind.
        dest[1] = QL_OBJ_VOID;
    }
    // Moves `type` to the holder of the member, so the flag test and the conversion below both
    // look at the holder, not at the type of base.
    ql_obj_t member = native_lookup(&type, attr);
    // A property counts as not found unless its holder carries the special accessors flag.
    if (member == QL_OBJ_VOID || (is_property(member) && !(type->flags & QL_TYPE_FLAG_SPECIAL_ACCESSORS))) {
        return;
    }
    ql_convert_member_lookup(base, type, member, dest);
}

void ql_load_method(ql_obj_t base, qstr attr, ql_obj_t *dest) {
    ql_load_method_maybe(base, attr, dest);
    if (dest[0] != QL_OBJ_VOID) {
        return;
    }
    // For a class the message names the class itself, since its type would only read as "type".
    if (ql_obj_get_type(base) == &ql_type_type) {
        ql_raise_msg_varg(&ql_type_AttributeError, QL_ERROR_TEXT("type object '%q' has no attribute '%q'"),
                          (qstr)((const ql_obj_type_t *)QL_OBJ_TO_PTR(base))->name, attr);
    }
    ql_raise_msg_varg(&ql_type_AttributeError, QL_ERROR_TEXT("'%s' object has no attribute '%q'"),
                      ql_obj_get_type_str(base), attr);
}

ql_obj_t ql_load_attr(ql_obj_t base, qstr attr) {
    ql_obj_t dest[2];
    ql_load_method(base, attr, dest);
    // One word must carry the result, so a method and its self are packed into a bound method
    // object; callers that can take two words use ql_load_method and skip that object.
    if (dest[1] == QL_OBJ_VOID) {
        return dest[0];
    }
    return ql_obj_new_bound_meth(dest[0], dest[1]);
}

void ql_load_method_protected(ql_obj_t base, qstr attr, ql_obj_t *dest, bool catch_all) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_load_method_maybe(base, attr, dest);
        // The handler must be unlinked before returning, because nlr lives in this stack frame.
        nlr_pop();
        return;
    }
    ql_obj_t exc = (ql_obj_t)nlr.ret_val;
    // Other exceptions, such as one raised by a property getter, travel on to the next handler.
    if (!catch_all && !ql_obj_exception_match(exc, &ql_type_AttributeError)) {
        nlr_jump(nlr.ret_val);
    }
    // The lookup may have filled part of dest before it raised.
    dest[0] = QL_OBJ_VOID;
    dest[1] = QL_OBJ_VOID;
}

void ql_store_attr(ql_obj_t base, qstr attr, ql_obj_t value) {
    const ql_obj_type_t *type = ql_obj_get_type_inline(base);
    if (QL_OBJ_TYPE_HAS_SLOT(type, attr)) {
        // A null value travels in dest[1] and so asks the slot to delete.
        ql_obj_t dest[2] = {QL_OBJ_SIGNAL, value};
        QL_OBJ_TYPE_GET_SLOT(type, attr)(base, attr, dest);
        // A slot that declines leaves the signal in dest[0], and the search goes on to native
        // properties.
        if (dest[0] == QL_OBJ_VOID) {
            return;
        }
    }
    // A property of a native type stores and deletes through its setter
    // and deleter.
    ql_obj_t member = native_lookup(&type, attr);
    if (is_property(member)) {
        const ql_obj_property_t *property = (const ql_obj_property_t *)QL_OBJ_TO_PTR(member);
        // An accessor of None falls through to the error: with proxy (getter, None, None), both
        // storing and deleting raise AttributeError.
        if (value != QL_OBJ_VOID && property->proxy[1] != QL_CONST_NONE) {
            ql_call_function_2(property->proxy[1], base, value);
            return;
        }
        if (value == QL_OBJ_VOID && property->proxy[2] != QL_CONST_NONE) {
            ql_call_function_1(property->proxy[2], base);
            return;
        }
    }
    ql_raise_msg_varg(&ql_type_AttributeError, QL_ERROR_TEXT("can't set attribute '%q'"), attr);
}

// ---- protocols ----------------------------------------------------------------------------------

const void *ql_proto_get(uint16_t name, ql_obj_t o) {
    const ql_obj_type_t *type = ql_obj_get_type(o);
    if (!QL_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *protocol = QL_OBJ_TYPE_GET_SLOT(type, protocol);
    // A type has a single protocol slot, so it answers to one name only. The record must begin
    // with that name as a 16-bit value, as it is read before anything else is known about the
    // record.
    return *(const uint16_t *)protocol == name ? protocol : nullptr;
}

const void *ql_proto_get_or_throw(uint16_t name, ql_obj_t o) {
    const void *protocol = ql_proto_get(name, o);
    if (protocol == nullptr) {
        ql_raise_TypeError_varg(QL_ERROR_TEXT("'%q' object does not support '%q'"),
                                (qstr)ql_obj_get_type(o)->name, (qstr)name);
    }
    return protocol;
}
