// The errno module's constants as the parser folds them: errno.NAME in
// source becomes the number at compile time.
#include "py/errno_table.h"
#include "py/parse_state.h"

static const struct {
    uint16_t name; // qstr
    uint8_t value;
} errno_constants[] = {
#define QL_ERRNO_CONSTANT(name, number) {name, number},
    QL_ERRNO_TABLE(QL_ERRNO_CONSTANT)
#undef QL_ERRNO_CONSTANT
};

bool ql_parse_errno_lookup(qstr name, ql_int_t *value) {
    for (const auto &c : errno_constants) {
        if (c.name == name) {
            *value = c.value;
            return true;
        }
    }
    return false;
}
