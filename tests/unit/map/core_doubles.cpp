// Weak stand-ins for object-model and string operations that are not
// linked in yet; the real ones take over as they land.  Only what the map
// tests need: small ints hash to themselves, qstrs and str objects hash
// by text, and strings compare by text.
#include <cstring>
#include <map>
#include <string>

#include "map_fixture.h"
#include "py/obj.h"

extern const ql_obj_type_t ql_type_str __attribute__((weak)) = {};

namespace map_test {
int hash_calls = 0;

const char *qstr_text(qstr q) {
    static std::map<qstr, std::string> texts;
    std::string &text = texts[q];
    if (text.empty()) {
        text = "q" + std::to_string(q);
    }
    return text.c_str();
}
} // namespace map_test

namespace {

const char *text_of(ql_obj_t o, size_t *len) {
    if (ql_obj_is_qstr(o)) {
        return (const char *)qstr_data(ql_obj_qstr_value(o), len);
    }
    const ql_obj_str_t *s = (const ql_obj_str_t *)QL_OBJ_TO_PTR(o);
    *len = s->len;
    return (const char *)s->data;
}

} // namespace

__attribute__((weak)) ql_obj_t ql_obj_hash(ql_obj_t o) {
    ++map_test::hash_calls;
    if (ql_obj_is_small_int(o)) {
        return o;
    }
    if (ql_obj_is_str(o)) {
        size_t len;
        const char *text = text_of(o, &len);
        return ql_obj_new_small_int(qstr_compute_hash((const uint8_t *)text, len));
    }
    return ql_obj_new_small_int((ql_int_t)(o >> 2));
}

__attribute__((weak)) bool ql_obj_equal(ql_obj_t a, ql_obj_t b) {
    if (a == b) {
        return true;
    }
    if (ql_obj_is_str(a) && ql_obj_is_str(b)) {
        size_t la, lb;
        const char *ta = text_of(a, &la);
        const char *tb = text_of(b, &lb);
        return la == lb && std::memcmp(ta, tb, la) == 0;
    }
    return false;
}

__attribute__((weak)) qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    return (qstr_hash_t)(h & 0xFF) ? (qstr_hash_t)(h & 0xFF) : 1;
}

__attribute__((weak)) const uint8_t *qstr_data(qstr q, size_t *len) {
    const char *text = map_test::qstr_text(q);
    *len = std::strlen(text);
    return (const uint8_t *)text;
}

__attribute__((weak)) qstr_hash_t qstr_hash(qstr q) {
    size_t len;
    const uint8_t *data = qstr_data(q, &len);
    return qstr_compute_hash(data, len);
}
