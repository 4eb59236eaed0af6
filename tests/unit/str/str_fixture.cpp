/*
 * Builds str, bytes and slice objects from C data, calls their methods by name and renders the
 * results as text a test can compare. A call goes through one array that holds the method, its
 * self and then the arguments. Rendering recurses through lists and tuples and leaves every other
 * object to its own printer.
 */
#include "str_fixture.h"

#include <cstring>
#include <algorithm>
#include <vector>

#include "py/objstr.h"
#include "py/objslice.h"

namespace str_test {

ql_obj_t s(const char *data, size_t len) {
    return ql_obj_new_str(data, len);
}

ql_obj_t s(const char *text) {
    return s(text, strlen(text));
}

ql_obj_t heap_s(const char *text) {
    return ql_obj_new_str_copy(&ql_type_str, (const byte *)text, strlen(text));
}

ql_obj_t b(const char *data, size_t len) {
    return ql_obj_new_bytes((const byte *)data, len);
}

ql_obj_t b(const char *text) {
    return b(text, strlen(text));
}

ql_obj_t slice(ql_obj_t start, ql_obj_t stop, ql_obj_t step) {
    return ql_obj_new_slice(start, stop, step);
}

ql_obj_t call(ql_obj_t self, const char *method, std::initializer_list<ql_obj_t> args) {
    // A plain array: a raise jumps over this frame.
    ql_obj_t frame[8] = {};
    ql_load_method(self, qstr_from_str(method), frame);
    // Slots 0 and 1 belong to the method and its self, so eight slots leave room for at most six
    // arguments.
    std::copy(args.begin(), args.end(), frame + 2);
    return ql_call_method_n_kw(args.size(), 0, frame);
}

// Lists and tuples are stand-ins without a printer: their items are shown
// the way Python shows them.
std::string repr(ql_obj_t o) {
    bool is_list = ql_obj_is_type(o, &ql_type_list);
    if (!is_list && !ql_obj_is_type(o, &ql_type_tuple)) {
        return obj_test::print_to_string(o, PRINT_REPR);
    }
    std::vector<ql_obj_t> items = runtime_test::items_of(o);
    std::string out = is_list ? "[" : "(";
    for (size_t i = 0; i < items.size(); i++) {
        out += (i > 0 ? ", " : "") + repr(items[i]);
    }
    // A tuple of one item keeps its trailing comma, as in (1,).
    return out + (is_list ? "]" : items.size() == 1 ? ",)" : ")");
}

std::string text(ql_obj_t o) {
    return obj_test::print_to_string(o, PRINT_STR);
}

} // namespace str_test
