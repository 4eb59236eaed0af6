// io.StringIO and io.BytesIO: one record and one set of stream functions,
// differing only in the text flag and in printing.
//
// vstr is null once the file is closed; every operation but flush and
// close then raises ValueError.  A file built from a str or bytes borrows
// that object's bytes (ref_obj keeps it alive, vstr is a fixed buffer over
// them) until the first write copies them into a buffer of its own.  pos
// may lie beyond the end: a write there fills the gap with zero bytes.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"
#include "py/vstr.h"

struct ql_obj_stringio_t {
    ql_obj_base_t base;
    vstr_t *vstr;
    ql_uint_t pos;
    ql_obj_t ref_obj; // the str or bytes still borrowed, else null
};

extern const ql_obj_type_t ql_type_stringio;
extern const ql_obj_type_t ql_type_bytesio;

// The io module: __name__, StringIO and BytesIO.
extern const ql_obj_dict_t io_module_globals;
