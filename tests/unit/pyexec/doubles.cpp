// The file system's source reader, until it lands: no file can be read.
#include "py/lexer.h"
#include "py/runtime.h"

__attribute__((weak)) ql_lexer_t *ql_lexer_new_from_file(qstr) {
    ql_raise_OSError(2); // ENOENT
}
