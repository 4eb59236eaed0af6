// libFuzzer target for the two readers of outside data: json.loads and
// msgpack.unpack.  The first byte picks the reader (and use_list); the rest
// is the input.  Any input must end in a value or in one of the readers'
// own exceptions (ValueError and its UnicodeError, EOFError, TypeError for
// an unhashable key, RuntimeError for nesting deeper than the C stack, or
// MemoryError); anything else, a crash, a hang or a sanitizer report is a
// fault.  A MessagePack value that unpacks is packed again, and packing what
// that unpacks must give as many bytes (the same bytes but for the order of
// dict items, which follows each dict's own table).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fresh_state.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-bindings/msgpack/__init__.h"

extern const ql_obj_dict_t json_module_globals;

alignas(16) static uint8_t fuzz_heap[1024 * 1024];
alignas(16) static uint8_t fuzz_pystack[4096];

// The heap is made anew for every input: nothing is ever collected.
void gc_collect() {}

static ql_obj_t member(const ql_obj_dict_t &globals, qstr name) {
    ql_map_elem_t *elem =
        ql_map_lookup(const_cast<ql_map_t *>(&globals.map), ql_obj_new_qstr(name), QL_MAP_LOOKUP);
    if (elem == nullptr) {
        abort();
    }
    return elem->value;
}

static ql_obj_t bytes_io(ql_obj_t bytes) {
    return ql_call_function_1(member(io_module_globals, QL_QSTR_BytesIO), bytes);
}

static ql_obj_t unpack(ql_obj_t bytes, bool use_list) {
    ql_obj_t args[3] = {bytes_io(bytes), ql_obj_new_qstr(QL_QSTR_use_list), use_list ? QL_CONST_TRUE : QL_CONST_FALSE};
    return ql_call_function_n_kw(member(msgpack_module_globals, QL_QSTR_unpack), 1, 1, args);
}

static ql_obj_t pack(ql_obj_t value) {
    ql_obj_t stream = bytes_io(QL_CONST_EMPTY_BYTES);
    ql_call_function_2(member(msgpack_module_globals, QL_QSTR_pack), value, stream);
    ql_obj_t getvalue[2];
    ql_load_method(stream, QL_QSTR_getvalue, getvalue);
    return ql_call_method_n_kw(0, 0, getvalue);
}

static bool is_reader_error(ql_obj_t exc) {
    static const ql_obj_type_t *const allowed[] = {&ql_type_ValueError, &ql_type_EOFError, &ql_type_TypeError,
                                                   &ql_type_RuntimeError, &ql_type_MemoryError};
    for (const ql_obj_type_t *type : allowed) {
        if (ql_obj_exception_match(exc, type)) {
            return true;
        }
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz_fresh_state(fuzz_heap, sizeof(fuzz_heap), 192 * 1024);
    ql_pystack_init(fuzz_pystack, fuzz_pystack + sizeof(fuzz_pystack));
    ql_init();

    const byte selector = data[0];
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ql_obj_t input = ql_obj_new_bytes(data + 1, size - 1);
        if ((selector & 1) == 0) {
            ql_obj_t value = ql_call_function_1(member(json_module_globals, QL_QSTR_loads), input);
            ql_call_function_1(member(json_module_globals, QL_QSTR_dumps), value);
        } else {
            bool use_list = (selector & 2) != 0;
            ql_obj_t once = pack(unpack(input, use_list));
            ql_obj_t twice = pack(unpack(once, use_list));
            size_t once_len, twice_len;
            ql_obj_str_get_data(once, &once_len);
            ql_obj_str_get_data(twice, &twice_len);
            if (once_len != twice_len) {
                abort();
            }
        }
        nlr_pop();
    } else if (!is_reader_error(QL_OBJ_FROM_PTR(nlr.ret_val))) {
        abort();
    }
    return 0;
}
