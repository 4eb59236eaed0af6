// The aesio module's globals: the AES type, its mode numbers and sizes.
#pragma once

#include "py/objdict.h"

extern const ql_obj_type_t aesio_aes_type;
extern const ql_obj_dict_t aesio_module_globals;
