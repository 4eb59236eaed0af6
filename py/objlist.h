// list: a growable array of objects.
//
// A new list reserves max(n, 4) slots; appending to a full list doubles
// them, popping below half of more than 4 slots halves them.  Slots beyond
// len hold null.  A record set up by hand with no slots and no array (as in
// the interpreter state) is an empty list too.  The items array may be
// replaced at any mutation, so native code must not keep a pointer into it
// across anything that can run Python code.
#pragma once

#include "py/obj.h"

struct ql_map_t;

// n items copied from items, or n null slots to fill when items is null.
ql_obj_t ql_obj_new_list(size_t n, const ql_obj_t *items);
// Makes list (storage supplied by the caller) an exact list of n null items.
void ql_obj_list_init(ql_obj_list_t *list, size_t n);
// The native list of self: self for a list, the native part of an instance
// of a class derived from list; TypeError otherwise.
ql_obj_list_t *ql_obj_list_native(ql_obj_t self);

ql_obj_t ql_obj_list_append(ql_obj_t list, ql_obj_t item);
void ql_obj_list_get(ql_obj_t list, size_t *len, ql_obj_t **items);
// Shortens the list to len items (len must not exceed the length).
void ql_obj_list_set_len(ql_obj_t list, size_t len);
void ql_obj_list_store(ql_obj_t list, ql_obj_t index, ql_obj_t value);
// Removes and returns the item at index (0 ... len - 1).
ql_obj_t ql_obj_list_pop(ql_obj_t list, size_t index);
ql_obj_t ql_obj_list_insert(ql_obj_t list, ql_obj_t index, ql_obj_t value);
ql_obj_t ql_obj_list_remove(ql_obj_t list, ql_obj_t value);
// list.sort(*, key=None, reverse=False): args[0] is the list.
ql_obj_t ql_obj_list_sort(size_t n_args, const ql_obj_t *args, ql_map_t *kw);
ql_obj_t ql_obj_list_clear(ql_obj_t list);
