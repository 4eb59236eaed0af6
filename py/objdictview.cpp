// Views of a dict's items, keys and values, and the iterator they share
// with iteration over a dict itself.
#include "py/print.h"
#include "py/runtime.h"
#include "py/mem.h"
#include "py/objdict.h"
#include "py/print.h"

namespace {

// Presents a dict's entries as items, keys or values without copying them. A view is a pointer to
// the dict record plus a kind; iterating it makes an iterator with its own cursor, which advances
// through ql_obj_dict_next and uses the kind to choose what to return. Length, truth and printing
// read the record at the time of the call, so a view follows later changes to its dict.
constexpr qstr view_names[] = {QL_QSTR_dict_items, QL_QSTR_dict_keys, QL_QSTR_dict_values};

ql_obj_t dict_view_it_iternext(ql_obj_t self) {
    ql_obj_dict_view_it_t *it = (ql_obj_dict_view_it_t *)QL_OBJ_TO_PTR(self);
    ql_map_elem_t *slot = ql_obj_dict_next(it->dict, &it->cur);
    if (slot == nullptr) {
        // The cursor is left at the end of the table, so further calls keep reporting the end
        // unless the table grows.
        return QL_OBJ_EXHAUSTED;
    }
    switch (it->kind) {
    case QL_DICT_VIEW_ITEMS: {
        // Each step over items allocates a new tuple; keys and values are returned as they are.
        ql_obj_t items[2] = {slot->key, slot->value};
        return ql_obj_new_tuple(2, items);
    }
    case QL_DICT_VIEW_KEYS:
        return slot->key;
    default:
        return slot->value;
    }
}

QL_DEFINE_CONST_OBJ_TYPE(dict_view_it_type, QL_QSTR_iterator, QL_TYPE_FLAG_ITER_NEXT, iternext,
    dict_view_it_iternext);

ql_obj_dict_view_t *as_view(ql_obj_t self) {
    return (ql_obj_dict_view_t *)QL_OBJ_TO_PTR(self);
}

void dict_view_print(const ql_print_t *print, ql_obj_t self, ql_print_kind_t) {
    ql_obj_dict_view_t *view = as_view(self);
    // The kind indexes view_names, so that array must keep the order of ql_dict_view_kind_t: items
    // 0, keys 1, values 2.
    ql_printf(print, "%q([", view_names[view->kind]);
    ql_obj_iter_buf_t iter_buf;
    // The iterator lives in the local buffer, so walking the view needs no heap record for it.
    ql_obj_t iter = ql_obj_new_dict_view_it(view->dict, view->kind, &iter_buf);
    bool first = true;
    for (ql_obj_t item; (item = dict_view_it_iternext(iter)) != QL_OBJ_EXHAUSTED;) {
        if (!first) {
            ql_print_str(print, ", ");
        }
        first = false;
        ql_obj_print_helper(print, item, PRINT_REPR);
    }
    ql_print_str(print, "])");
}

ql_obj_t dict_view_unary_op(ql_unary_op_t op, ql_obj_t self) {
    ql_obj_dict_view_t *view = as_view(self);
    switch (op) {
    case QL_UNARY_OP_BOOL:
        return ql_obj_new_bool(view->dict->map.used != 0);
    case QL_UNARY_OP_LEN:
        return ql_obj_new_small_int((ql_int_t)view->dict->map.used);
    case QL_UNARY_OP_HASH:
        // Values views hash by identity; the others are unhashable.
        return view->kind == QL_DICT_VIEW_VALUES ? (ql_obj_t)((self << 1) | 1) : QL_OBJ_VOID;
    default:
        return QL_OBJ_VOID;
    }
}

// Only a keys view answers `in` by lookup; the others leave it to the
// runtime's fallback, which iterates.
ql_obj_t dict_view_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs) {
    ql_obj_dict_view_t *view = as_view(lhs);
    if (op != QL_BINARY_OP_CONTAINS || view->kind != QL_DICT_VIEW_KEYS) {
        return QL_OBJ_VOID;
    }
    // A single lookup, with no walk over the entries.
    return ql_obj_new_bool(ql_map_lookup(&view->dict->map, rhs, QL_MAP_LOOKUP) != nullptr);
}

ql_obj_t dict_view_getiter(ql_obj_t self, ql_obj_iter_buf_t *iter_buf) {
    ql_obj_dict_view_t *view = as_view(self);
    return ql_obj_new_dict_view_it(view->dict, view->kind, iter_buf);
}

} // namespace

QL_DEFINE_CONST_OBJ_TYPE(ql_type_dict_view, QL_QSTR_dict_view, QL_TYPE_FLAG_NONE, print, dict_view_print, unary_op,
    dict_view_unary_op, binary_op, dict_view_binary_op, iter, dict_view_getiter);

ql_obj_t ql_obj_new_dict_view(ql_obj_dict_t *dict, ql_dict_view_kind_t kind) {
    ql_obj_dict_view_t *view = (ql_obj_dict_view_t *)ql_obj_malloc_helper(sizeof(ql_obj_dict_view_t), &ql_type_dict_view);
    view->dict = dict;
    view->kind = kind;
    return QL_OBJ_FROM_PTR(view);
}

ql_obj_t ql_obj_new_dict_view_it(ql_obj_dict_t *dict, ql_dict_view_kind_t kind, ql_obj_iter_buf_t *iter_buf) {
    // Guards the cast below: a field added to the iterator must not make it outgrow the caller's
    // buffer.
    static_assert(sizeof(ql_obj_dict_view_it_t) <= sizeof(ql_obj_iter_buf_t));
    // With iter_buf the iterator occupies the caller's memory and must not be used after that
    // buffer is gone; otherwise it gets a heap record of its own.
    ql_obj_dict_view_it_t *it = iter_buf != nullptr ? (ql_obj_dict_view_it_t *)iter_buf
                                                    : (ql_obj_dict_view_it_t *)m_malloc(sizeof(ql_obj_dict_view_it_t));
    // Neither source of memory fills in the record, so every field is set here.
    it->base.type = &dict_view_it_type;
    it->kind = kind;
    it->dict = dict;
    it->cur = 0;
    return QL_OBJ_FROM_PTR(it);
}
