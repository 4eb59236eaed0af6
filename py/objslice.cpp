// slice: the object a[start:stop:step] passes to the subscript slot.
#include "py/objslice.h"

#include "py/mem.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/runtime_raise.h"

namespace {

// Builds slice objects and turns them into concrete bounds for a given length. A slice keeps
// start, stop and step as the objects it was given; nothing is checked until ql_obj_slice_indices
// resolves them, filling in defaults for None and clamping. The indices method is a thin layer
// over that function, and attribute reads go through ql_load_bound_attr, which works on a plain
// array of three bounds.
const ql_obj_slice_t *as_slice(ql_obj_t o) {
    return (const ql_obj_slice_t *)QL_OBJ_TO_PTR(o);
}

ql_obj_t slice_make_new(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args) {
    // ql_obj_new_slice creates records of ql_type_slice only, so a derived type would be lost
    // silently without this check.
    if (type != &ql_type_slice) {
        ql_raise_NotImplementedError(QL_ERROR_TEXT("Cannot subclass slice"));
    }
    ql_arg_check_num_sig(n_args, n_kw, ql_obj_fun_make_sig(1, 3, false));
    // A single argument is the stop, as with range: slice(3) is slice(None, 3, None).
    if (n_args == 1) {
        return ql_obj_new_slice(QL_CONST_NONE, args[0], QL_CONST_NONE);
    }
    return ql_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : QL_CONST_NONE);
}

void slice_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    const ql_obj_slice_t *slice = as_slice(self);
    ql_print_str(print, "slice(");
    ql_obj_print_helper(print, slice->start, PRINT_REPR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, slice->stop, PRINT_REPR);
    ql_print_str(print, ", ");
    ql_obj_print_helper(print, slice->step, PRINT_REPR);
    ql_print_str(print, ")");
}

// Slices are unhashable and have no length.
ql_obj_t slice_unary_op(ql_unary_op_t, ql_obj_t) {
    return QL_OBJ_VOID;
}

void slice_attr(ql_obj_t self, qstr attr, ql_obj_t *dest) {
    if (dest[0] != QL_OBJ_VOID) {
        return; // read-only
    }
    const ql_obj_slice_t *slice = as_slice(self);
    const ql_obj_t bounds[3] = {slice->start, slice->stop, slice->step};
    if (!ql_load_bound_attr(attr, bounds, dest)) {
        // Asks the caller to go on with the locals dict, where indices is found.
        dest[1] = QL_OBJ_SIGNAL; // methods are in the locals dict
    }
}

// slice(None, None, -1).indices(5) gives (4, -1, -1). The -1 stop means one before the first item,
// so using it as a subscript bound again would select something else.
ql_obj_t slice_indices(ql_obj_t self, ql_obj_t length) {
    ql_int_t len = ql_obj_get_int(length);
    if (len < 0) {
        ql_raise_ValueError(QL_ERROR_TEXT("length should not be negative"));
    }
    ql_bound_slice_t bound;
    ql_obj_slice_indices(self, len, &bound);
    ql_obj_t items[3] = {ql_obj_new_int(bound.start), ql_obj_new_int(bound.stop), ql_obj_new_int(bound.step)};
    return ql_obj_new_tuple(3, items);
}
QL_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

const ql_rom_map_elem_t slice_locals_dict_table[] = {
    {ql_obj_new_qstr(QL_QSTR_indices), QL_OBJ_FROM_PTR(&slice_indices_obj)},
};
QL_DEFINE_CONST_DICT(slice_locals_dict, slice_locals_dict_table);

// A bound given as an object: None takes the default.
ql_int_t bound_value(ql_obj_t o, ql_int_t if_none) {
    return o == QL_CONST_NONE ? if_none : ql_obj_get_int(o);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_slice, QL_QSTR_slice, QL_TYPE_FLAG_NONE, make_new, slice_make_new, print,
    slice_print, unary_op, slice_unary_op, attr, slice_attr, locals_dict, &slice_locals_dict);

bool ql_load_bound_attr(qstr attr, const ql_obj_t *bounds, ql_obj_t *dest) {
    static constexpr qstr names[3] = {QL_QSTR_start, QL_QSTR_stop, QL_QSTR_step};
    for (size_t i = 0; i < 3; ++i) {
        if (attr == names[i]) {
            dest[0] = bounds[i];
            return true;
        }
    }
    return false;
}

ql_obj_t ql_obj_new_slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step) {
    ql_obj_slice_t *slice = (ql_obj_slice_t *)ql_obj_malloc_helper(sizeof(ql_obj_slice_t), &ql_type_slice);
    slice->start = start;
    slice->stop = stop;
    slice->step = step;
    return QL_OBJ_FROM_PTR(slice);
}

// Positive steps clamp both bounds to 0 ... length; negative steps walk
// from length - 1 down to -1 (one before the first item).
void ql_obj_slice_indices(ql_obj_t self, ql_int_t length, ql_bound_slice_t *bound) {
    const ql_obj_slice_t *slice = as_slice(self);
    ql_int_t step = bound_value(slice->step, 1);
    if (step == 0) {
        ql_raise_ValueError_varg(QL_ERROR_TEXT("%q step cannot be zero"), QL_QSTR_slice);
    }
    ql_int_t start, stop;
    if (step > 0) {
        start = bound_value(slice->start, 0);
        stop = bound_value(slice->stop, length);
        // Negative bounds count from the end before clamping. For length 5, -2 becomes 3, -9
        // becomes 0 and 8 becomes 5.
        start = start < 0 ? (start + length < 0 ? 0 : start + length) : (start > length ? length : start);
        stop = stop < 0 ? (stop + length < 0 ? 0 : stop + length) : (stop > length ? length : stop);
    } else {
        start = bound_value(slice->start, length - 1);
        // The default stop of -1 is already a final position. It must skip the adjustment below,
        // which for length 5 would turn it into 4 and leave a[::-1] without items.
        stop = bound_value(slice->stop, -1);
        if (slice->start != QL_CONST_NONE) {
            // Clamps to -1 ... length - 1, so for length 5, -2 becomes 3, -9 becomes -1 and 8
            // becomes 4.
            start = start < 0 ? (start + length < 0 ? -1 : start + length) : (start >= length ? length - 1 : start);
        }
        if (slice->stop != QL_CONST_NONE) {
            stop = stop < 0 ? (stop + length < 0 ? -1 : stop + length) : (stop >= length ? length - 1 : stop);
        }
    }
    // The bounds are not put in order: a[3:1] on 5 items yields start 3 and stop 1, which users of
    // the result must take as no items.
    bound->start = start;
    bound->stop = stop;
    bound->step = step;
}
