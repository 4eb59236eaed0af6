// The classes program's runtime and doubles, with the real tuple and list
// modules linked: the iterators build and print them.
#include "py/objlist.h"
#include "py/objtuple.h"

#include "tests/unit/classes/classes_fixture.cpp"
#include "tests/unit/classes/doubles.cpp"

[[gnu::used]] const void *const iter_modules_linked[] = {
    (const void *)&ql_obj_tuple_get,
    (const void *)&ql_obj_list_get,
};
