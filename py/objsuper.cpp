// super(type, obj): attribute loads that search above `type`, bound to obj.
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

static ql_obj_t super_make_new(const ql_obj_type_t *, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(2, 2, false));
    if (!ql_obj_is_type_object(args[0])) {
        ql_raise_TypeError(QL_ERROR_TEXT("first argument to super() must be type"));
    }
    // The second argument may be a class itself, as in a class method; then it is tested directly
    // and not through its own type.
    ql_obj_t obj_type = ql_obj_is_type_object(args[1]) ? args[1] : QL_OBJ_FROM_PTR(ql_obj_get_type(args[1]));
    // Without this test, members found above type could be bound to an obj of an unrelated class.
    if (!ql_obj_is_subclass_fast(obj_type, args[0])) {
        ql_raise_msg(&ql_type_TypeError, nullptr);
    }
    ql_obj_super_t *o = (ql_obj_super_t *)ql_obj_malloc_helper(sizeof(ql_obj_super_t), &ql_type_super);
    o->type = (const ql_obj_type_t *)QL_OBJ_TO_PTR(args[0]);
    o->obj = args[1];
    return QL_OBJ_FROM_PTR(o);
}

static void super_print(const ql_print_t *print, ql_obj_t self_in, ql_print_kind_t) {
    const ql_obj_super_t *self = (const ql_obj_super_t *)QL_OBJ_TO_PTR(self_in);
    ql_print_str(print, "<super: ");
    ql_obj_print_helper(print, QL_OBJ_FROM_PTR(self->type), PRINT_STR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, self->obj, PRINT_STR);
    ql_print_str(print, ">");
}

// The parents of type, each searched in turn (object is left to the end).
static void search_parents(const ql_class_lookup_t *req, const ql_obj_type_t *type) {
    if (!QL_OBJ_TYPE_HAS_SLOT(type, parent)) {
        return;
    }
    ql_obj_t parent = QL_OBJ_FROM_PTR(QL_OBJ_TYPE_GET_SLOT(type, parent));
    size_t len = 1;
    // A single parent is treated as a list of one, so the loop below serves both forms of the
    // slot.
    const ql_obj_t *items = &parent;
    if (ql_obj_is_exact_type(parent, &ql_type_tuple)) {
        len = ((const ql_obj_tuple_t *)QL_OBJ_TO_PTR(parent))->len;
        items = ((const ql_obj_tuple_t *)QL_OBJ_TO_PTR(parent))->items;
    }
    // A filled dest[0], the native-slot signal included, ends the loop, so an earlier parent wins
    // over a later one.
    for (size_t i = 0; i < len && req->dest[0] == QL_OBJ_VOID; i++) {
        // Searched in its turn, object would hide members of the parents after it; super_attr
        // tries it last.
        if (items[i] != QL_OBJ_FROM_PTR(&ql_type_object)) {
            ql_obj_class_lookup(req, (const ql_obj_type_t *)QL_OBJ_TO_PTR(items[i]));
        }
    }
}

static void super_attr(ql_obj_t self_in, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_VOID) {
        return; // loads only
    }
    const ql_obj_super_t *self = (const ql_obj_super_t *)QL_OBJ_TO_PTR(self_in);
    bool is_init = attr == QL_QSTR___init__;
    // The lookup writes straight into the caller's dest, which is why the steps below test dest[0]
    // for the outcome.
    ql_class_lookup_t req = {self->obj, attr, is_init ? QL_LOOKUP_SLOT_MAKE_NEW : QL_LOOKUP_SLOT_NONE,
                             ql_obj_is_type_object(self->obj), dest};
    search_parents(&req, self->type);
    if (dest[0] == QL_OBJ_SIGNAL) {
        // Only __init__ asks for a native slot: the native constructor.
        dest[0] = QL_OBJ_NATIVE_BASE_INIT;
        dest[1] = self->obj;
        return;
    }
    if (dest[0] == QL_OBJ_VOID) {
        ql_obj_t member = ql_type_locals_lookup(&ql_type_object, attr);
        // Leaving dest[0] void tells the caller that there is no such attribute.
        if (member == QL_OBJ_VOID) {
            return;
        }
        ql_convert_member_lookup(self->obj, &ql_type_object, member, dest);
    }
    ql_obj_resolve_descriptor(self->obj, dest);
}

QL_DEFINE_CONST_OBJ_TYPE(ql_type_super, QL_QSTR_super, QL_TYPE_FLAG_NONE, make_new, super_make_new, print,
                         super_print, attr, super_attr);

// Expects the type in dest[1] and the object in dest[2], and replaces dest with the loaded method.
// The super record lives on the stack, which spares a heap allocation; both values are read into
// it before ql_load_method overwrites dest. super_make_new's checks are not run, so dest[1] must
// already be a type object.
void ql_load_super_method(qstr attr, ql_obj_t *dest) {
    ql_obj_super_t super = {{&ql_type_super}, (const ql_obj_type_t *)QL_OBJ_TO_PTR(dest[1]), dest[2]};
    ql_load_method(QL_OBJ_FROM_PTR(&super), attr, dest);
}
