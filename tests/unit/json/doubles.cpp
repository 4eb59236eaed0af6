// The classes program's runtime and weak doubles, with the real list, tuple,
// dict and str modules linked (the reader builds them), and the str helpers.
#include "py/objlist.h"
#include "py/objtuple.h"

#include "tests/unit/classes/classes_fixture.cpp"
#include "tests/unit/classes/doubles.cpp"
#include "tests/unit/str/str_fixture.cpp"

[[gnu::used]] const void *const json_modules_linked[] = {
    (const void *)&ql_obj_list_get,
    (const void *)&ql_obj_tuple_get,
};
