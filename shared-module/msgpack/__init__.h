// MessagePack over a stream: the ExtType record and the encoder and decoder
// behind msgpack.pack and msgpack.unpack.
//
// Multi-byte numbers and lengths are big-endian.  Every read asks the stream
// for exactly the bytes it needs; lengths read from the data are never
// trusted for an allocation: strings and binaries grow as their bytes
// arrive, arrays and maps as their items do, so a short stream ends with
// EOFError or "short read" however large a length it claims.
#pragma once

#include "py/obj.h"
#include "py/stream.h"

struct msgpack_ext_type_obj_t {
    ql_obj_base_t base;
    ql_int_t code; // -128 to 127: the signed type byte
    ql_obj_t data;
};

inline constexpr ql_int_t MSGPACK_EXT_CODE_MIN = -128;
inline constexpr ql_int_t MSGPACK_EXT_CODE_MAX = 127;

// One call's stream: the object, its read or write function, and the last
// errno.
struct msgpack_stream_t {
    ql_obj_t stream;
    const ql_stream_p_t *stream_p;
    int errcode;
};

ql_obj_t common_hal_msgpack_new_ext_type(ql_int_t code, ql_obj_t data);

// Raises on failure; bytes already written stay written.  default_handler
// is null or a function called once for an object with no encoding.
void common_hal_msgpack_pack(msgpack_stream_t *s, ql_obj_t obj, ql_obj_t default_handler);
// ext_hook null or a function given (code, data) for each extension value.
ql_obj_t common_hal_msgpack_unpack(msgpack_stream_t *s, ql_obj_t ext_hook, bool use_list);
