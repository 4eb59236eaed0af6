// The errno module: the numbers as constants, errorcode (number to name),
// and the text an OSError prints for a number.
#include <string.h>

#include "py/errno_table.h"
#include "py/objmodule.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"

static const ql_rom_map_elem_t errorcode_table[] = {
#define QL_ERRNO_CODE_ENTRY(name, number) {ql_obj_new_small_int(number), ql_obj_new_qstr(name)},
    QL_ERRNO_TABLE(QL_ERRNO_CODE_ENTRY)
#undef QL_ERRNO_CODE_ENTRY
};
// Keyed by ints: a fixed, ordered map that does not claim qstr keys.
static const ql_obj_dict_t errorcode_dict = {
    {&ql_type_dict}, {0, 1, 1, QL_ERRNO_TABLE_LEN, QL_ERRNO_TABLE_LEN, const_cast<ql_map_elem_t *>(errorcode_table)}};

static const ql_rom_map_elem_t errno_module_globals_table[] = {
    {ql_obj_new_qstr(QL_QSTR___name__), ql_obj_new_qstr(QL_QSTR_errno)},
    {ql_obj_new_qstr(QL_QSTR_errorcode), QL_OBJ_FROM_PTR(&errorcode_dict)},
#define QL_ERRNO_MODULE_ENTRY(name, number) {ql_obj_new_qstr(name), ql_obj_new_small_int(number)},
    QL_ERRNO_TABLE(QL_ERRNO_MODULE_ENTRY)
#undef QL_ERRNO_MODULE_ENTRY
};
QL_DEFINE_CONST_DICT(ql_module_errno_globals, errno_module_globals_table);

// The numbers a user meets most get a description rather than a name.
static const struct {
    uint8_t number;
    ql_rom_error_text_t text;
} errno_descriptions[] = {
    {1, QL_ERROR_TEXT("Operation not permitted")},
    {2, QL_ERROR_TEXT("No such file/directory")},
    {5, QL_ERROR_TEXT("Input/output error")},
    {13, QL_ERROR_TEXT("Permission denied")},
    {17, QL_ERROR_TEXT("File exists")},
    {19, QL_ERROR_TEXT("No such device")},
    {22, QL_ERROR_TEXT("Invalid argument")},
    {28, QL_ERROR_TEXT("No space left on device")},
    {30, QL_ERROR_TEXT("Read-only filesystem")},
};

const char *ql_common_errno_to_str(ql_obj_t errno_val, char *buf, size_t len) {
    if (!ql_obj_is_small_int(errno_val)) {
        return nullptr;
    }
    ql_int_t number = ql_obj_small_int_value(errno_val);
    for (const auto &d : errno_descriptions) {
        if (d.number == number && decompress_length(d.text) <= len) {
            return decompress(d.text, buf);
        }
    }
    for (const auto &e : errorcode_table) {
        if (e.key == errno_val) {
            return qstr_str(ql_obj_qstr_value(e.value));
        }
    }
    return nullptr;
}
