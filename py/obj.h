// Object words, object records and type objects.
//
// Every Python value is one 32-bit word, ql_obj_t.  A word is classified by
// these tests, in this order:
//
//   bit 0 = 1                           small integer: value = word >> 1
//                                       (arithmetic), -2^30 ... 2^30-1
//   bits 1-0 = 00                       pointer to a record that starts with
//                                       ql_obj_base_t (4-aligned)
//   top 9 bits = 0, bits 3-0 = 0110     interned string: qstr id = word >> 4
//   top 9 bits = 0, bits 3-0 = 1110     immediate: None (0), False (1),
//                                       True (3); value = word >> 4
//   bits 1-0 = 10, none of the above    single-precision float with its two
//                                       lowest bits dropped (see below)
//
// Small ints, qstrs, the immediates and floats need no memory.  The word 0
// (QL_OBJ_VOID) is "no object": a slot that declines an operation returns
// it, and iternext functions return it (as QL_OBJ_EXHAUSTED) at the end.
// QL_OBJ_SIGNAL (4) differs from every object and from null: the subscript
// slot takes it as the load request, attribute access as the store request.
// Neither ever reaches Python code.
#pragma once

#include <bit>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "py/cstack.h"
#include "supervisor/shared/translate/translate.h"
#include "py/mem.h"
#include "py/misc.h"
#include "py/qlconfig.h"
#include "py/qstr.h"

typedef uintptr_t ql_obj_t;

struct ql_obj_type_t;
struct ql_print_t;

inline constexpr ql_obj_t QL_OBJ_VOID = 0;
inline constexpr ql_obj_t QL_OBJ_EXHAUSTED = 0;
inline constexpr ql_obj_t QL_OBJ_SIGNAL = 4;

// ---- small integers ---------------------------------------------------------

inline constexpr ql_int_t QL_SMALL_INT_MIN = -(ql_int_t)0x40000000;
inline constexpr ql_int_t QL_SMALL_INT_MAX = 0x3FFFFFFF;

constexpr bool ql_obj_is_small_int(ql_obj_t o) { return (o & 1) != 0; }
constexpr ql_int_t ql_obj_small_int_value(ql_obj_t o) { return (ql_int_t)o >> 1; }
constexpr ql_obj_t ql_obj_new_small_int(ql_int_t n) { return ((ql_uint_t)n << 1) | 1; }
// n fits when its bits 31 and 30 agree.
constexpr bool ql_small_int_fits(ql_int_t n) { return (ql_int_t)((ql_uint_t)n ^ ((ql_uint_t)n << 1)) >= 0; }
constexpr bool ql_small_int_fits_unsigned(ql_uint_t n) { return n < 0x40000000u; }

// ---- pointers -----------------------------------------------------------------

constexpr bool ql_obj_is_obj(ql_obj_t o) { return (o & 3) == 0; }
#define QL_OBJ_TO_PTR(o) ((void *)(o))
#define QL_OBJ_FROM_PTR(p) ((ql_obj_t)(p))

// ---- interned strings and immediates -------------------------------------------

// Both kinds have the top 9 bits clear and bits 2-0 = 110; bit 3 tells them
// apart.
inline constexpr ql_obj_t QL_OBJ_QSTR_OR_IMM_MASK = 0xFF800007;
constexpr bool ql_obj_is_qstr_or_immediate(ql_obj_t o) { return (o & QL_OBJ_QSTR_OR_IMM_MASK) == 6; }
constexpr bool ql_obj_is_qstr(ql_obj_t o) { return (o & 0xFF80000F) == 0x6; }
constexpr bool ql_obj_is_immediate_obj(ql_obj_t o) { return (o & 0xFF80000F) == 0xE; }
constexpr ql_obj_t ql_obj_new_qstr(qstr q) { return ((ql_obj_t)q << 4) | 0x6; }
constexpr qstr ql_obj_qstr_value(ql_obj_t o) { return (qstr)(o >> 4); }
constexpr ql_obj_t ql_obj_new_immediate_obj(ql_uint_t v) { return (v << 4) | 0xE; }
constexpr ql_uint_t ql_obj_immediate_obj_value(ql_obj_t o) { return o >> 4; }

inline constexpr ql_obj_t QL_CONST_NONE = ql_obj_new_immediate_obj(0);
inline constexpr ql_obj_t QL_CONST_FALSE = ql_obj_new_immediate_obj(1);
inline constexpr ql_obj_t QL_CONST_TRUE = ql_obj_new_immediate_obj(3);
constexpr ql_obj_t ql_obj_new_bool(bool b) { return b ? QL_CONST_TRUE : QL_CONST_FALSE; }

// ---- floats ---------------------------------------------------------------------
// The two lowest bits of the IEEE pattern are dropped and an offset of
// 0x80800000 is added, so that no float word matches the qstr or immediate
// patterns: only +inf and NaN land where the top 9 bits are clear, and both
// have bit 2 clear.  Other NaN payloads could have bit 2 set, so every NaN is
// first turned into the one quiet NaN 0x7FC00000.  Decoding fills the two
// lost bits with a copy of the two above them.

inline constexpr ql_obj_t QL_OBJ_FLOAT_OFFSET = 0x80800000;
inline constexpr ql_obj_t QL_OBJ_FLOAT_NAN = 0x00400002;

constexpr bool ql_obj_is_float(ql_obj_t o) { return (o & 3) == 2 && !ql_obj_is_qstr_or_immediate(o); }
constexpr ql_obj_t ql_obj_new_float(ql_float_t f) {
    if (f != f) {
        return QL_OBJ_FLOAT_NAN;
    }
    uint32_t bits = std::bit_cast<uint32_t>(f);
    return (ql_obj_t)((((bits & ~(uint32_t)3) | 2) + (uint32_t)QL_OBJ_FLOAT_OFFSET));
}
constexpr ql_float_t ql_obj_float_get(ql_obj_t o) {
    uint32_t bits = (uint32_t)(o - QL_OBJ_FLOAT_OFFSET) & ~(uint32_t)3;
    bits |= (bits >> 2) & 3;
    return std::bit_cast<ql_float_t>(bits);
}

// ---- records ----------------------------------------------------------------------

// Every pointer object starts with its type.  The type of a type object is
// ql_type_type.
struct ql_obj_base_t {
    const ql_obj_type_t *type;
};

// Scratch space a caller may pass (on the C stack) so that simple
// iterators need no heap allocation.
struct ql_obj_iter_buf_t {
    ql_obj_base_t base;
    ql_obj_t buf[3];
};

// The buffer protocol.
struct ql_buffer_info_t {
    void *buf;
    size_t len;   // bytes
    int typecode; // element type letter, e.g. 'B'
};
enum : ql_uint_t {
    QL_BUFFER_READ = 1,
    QL_BUFFER_WRITE = 2,
    QL_BUFFER_RW = 3,
    QL_BUFFER_RAISE_IF_UNSUPPORTED = 4,
};

// Records shared by many modules.
struct ql_obj_str_t { // str and bytes; data is followed by an uncounted NUL
    ql_obj_base_t base;
    size_t hash; // 0: not computed yet
    size_t len;  // bytes
    const byte *data;
};
struct ql_obj_tuple_t {
    ql_obj_base_t base;
    size_t len;
    ql_obj_t items[];
};
struct ql_obj_list_t {
    ql_obj_base_t base;
    size_t alloc; // slots; those beyond len hold null
    size_t len;
    ql_obj_t *items;
};

// Ellipsis and NotImplemented: constant records of the type `singleton`
// that print their name.
struct ql_obj_singleton_t {
    ql_obj_base_t base;
    qstr name;
};

// ---- operators and print kinds -------------------------------------------------

enum ql_unary_op_t : uint8_t {
    QL_UNARY_OP_POSITIVE,
    QL_UNARY_OP_NEGATIVE,
    QL_UNARY_OP_INVERT,
    QL_UNARY_OP_NOT,
    QL_UNARY_OP_BOOL, // the conversions follow the operators
    QL_UNARY_OP_LEN,
    QL_UNARY_OP_HASH,
    QL_UNARY_OP_ABS,
    QL_UNARY_OP_INT_MAYBE,
    QL_UNARY_OP_FLOAT_MAYBE,
    QL_UNARY_OP_COMPLEX_MAYBE,
    QL_UNARY_OP_SIZEOF,
};

// The numbers are part of the bytecode format.  An operator's in-place form
// is its plain form minus 13, its reflected form its plain form plus 15.
enum ql_binary_op_t : uint8_t {
    QL_BINARY_OP_LESS,
    QL_BINARY_OP_MORE,
    QL_BINARY_OP_EQUAL,
    QL_BINARY_OP_LESS_EQUAL,
    QL_BINARY_OP_MORE_EQUAL,
    QL_BINARY_OP_NOT_EQUAL,
    QL_BINARY_OP_IN,
    QL_BINARY_OP_IS,
    QL_BINARY_OP_EXCEPTION_MATCH,

    QL_BINARY_OP_INPLACE_OR,
    QL_BINARY_OP_INPLACE_XOR,
    QL_BINARY_OP_INPLACE_AND,
    QL_BINARY_OP_INPLACE_LSHIFT,
    QL_BINARY_OP_INPLACE_RSHIFT,
    QL_BINARY_OP_INPLACE_ADD,
    QL_BINARY_OP_INPLACE_SUBTRACT,
    QL_BINARY_OP_INPLACE_MULTIPLY,
    QL_BINARY_OP_INPLACE_MAT_MULTIPLY,
    QL_BINARY_OP_INPLACE_FLOOR_DIVIDE,
    QL_BINARY_OP_INPLACE_TRUE_DIVIDE,
    QL_BINARY_OP_INPLACE_MODULO,
    QL_BINARY_OP_INPLACE_POWER,

    QL_BINARY_OP_OR,
    QL_BINARY_OP_XOR,
    QL_BINARY_OP_AND,
    QL_BINARY_OP_LSHIFT,
    QL_BINARY_OP_RSHIFT,
    QL_BINARY_OP_ADD,
    QL_BINARY_OP_SUBTRACT,
    QL_BINARY_OP_MULTIPLY,
    QL_BINARY_OP_MAT_MULTIPLY,
    QL_BINARY_OP_FLOOR_DIVIDE,
    QL_BINARY_OP_TRUE_DIVIDE,
    QL_BINARY_OP_MODULO,
    QL_BINARY_OP_POWER,

    QL_BINARY_OP_DIVMOD,
    QL_BINARY_OP_CONTAINS,

    QL_BINARY_OP_REVERSE_OR,
    QL_BINARY_OP_REVERSE_XOR,
    QL_BINARY_OP_REVERSE_AND,
    QL_BINARY_OP_REVERSE_LSHIFT,
    QL_BINARY_OP_REVERSE_RSHIFT,
    QL_BINARY_OP_REVERSE_ADD,
    QL_BINARY_OP_REVERSE_SUBTRACT,
    QL_BINARY_OP_REVERSE_MULTIPLY,
    QL_BINARY_OP_REVERSE_MAT_MULTIPLY,
    QL_BINARY_OP_REVERSE_FLOOR_DIVIDE,
    QL_BINARY_OP_REVERSE_TRUE_DIVIDE,
    QL_BINARY_OP_REVERSE_MODULO,
    QL_BINARY_OP_REVERSE_POWER,

    QL_BINARY_OP_NOT_IN,
    QL_BINARY_OP_IS_NOT,
};
static_assert(QL_BINARY_OP_OR == 22 && QL_BINARY_OP_POWER == 34 && QL_BINARY_OP_CONTAINS == 36);
static_assert(QL_BINARY_OP_REVERSE_POWER == 49 && QL_BINARY_OP_IS_NOT == 51);
static_assert(QL_BINARY_OP_ADD - 13 == QL_BINARY_OP_INPLACE_ADD && QL_BINARY_OP_ADD + 15 == QL_BINARY_OP_REVERSE_ADD);

enum ql_print_kind_t : uint8_t {
    PRINT_STR = 0,
    PRINT_REPR = 1,
    PRINT_EXC = 2,
    PRINT_JSON = 3,
    PRINT_RAW = 4,
    PRINT_EXC_SUBCLASS = 0x80, // may be OR-ed onto PRINT_EXC
};

// ---- type objects ------------------------------------------------------------------

typedef ql_obj_t (*ql_make_new_fun_t)(const ql_obj_type_t *type, size_t n_args, size_t n_kw, const ql_obj_t *args);
typedef void (*ql_print_fun_t)(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind);
typedef ql_obj_t (*ql_call_fun_t)(ql_obj_t fun, size_t n_args, size_t n_kw, const ql_obj_t *args);
typedef ql_obj_t (*ql_unary_op_fun_t)(ql_unary_op_t op, ql_obj_t o);
typedef ql_obj_t (*ql_binary_op_fun_t)(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
typedef void (*ql_attr_fun_t)(ql_obj_t self, qstr attr, ql_obj_t *dest);
typedef ql_obj_t (*ql_subscr_fun_t)(ql_obj_t self, ql_obj_t index, ql_obj_t value);
typedef ql_obj_t (*ql_getiter_fun_t)(ql_obj_t self, ql_obj_iter_buf_t *iter_buf);
typedef ql_obj_t (*ql_iternext_fun_t)(ql_obj_t self);
typedef int (*ql_buffer_fun_t)(ql_obj_t self, ql_buffer_info_t *info, ql_uint_t flags);

struct ql_getiter_iternext_custom_t {
    ql_getiter_fun_t getiter;
    ql_iternext_fun_t iternext;
};

// One slot value.  The member read is always the one the slot was defined
// with; `iter` holds a getiter function, an iternext function or a custom
// pair depending on the type's iteration flags.
union ql_type_slot_t {
    ql_make_new_fun_t make_new;
    ql_print_fun_t print;
    ql_call_fun_t call;
    ql_unary_op_fun_t unary_op;
    ql_binary_op_fun_t binary_op;
    ql_attr_fun_t attr;
    ql_subscr_fun_t subscr;
    ql_getiter_fun_t iter;
    ql_iternext_fun_t iternext;
    const ql_getiter_iternext_custom_t *iter_custom;
    ql_buffer_fun_t buffer;
    const void *protocol;
    const void *parent; // a type, or a tuple of types
    const void *locals_dict;
};

// Type flags.
enum : uint16_t {
    QL_TYPE_FLAG_NONE = 0x0000,
    QL_TYPE_FLAG_SUBCLASSED = 0x0001,
    QL_TYPE_FLAG_SPECIAL_ACCESSORS = 0x0002,
    QL_TYPE_FLAG_EQ_IRREFLEXIVE = 0x0004,
    QL_TYPE_FLAG_EQ_OTHER_TYPES = 0x0008,
    QL_TYPE_FLAG_EQ_OWN_NEQ = 0x0010,
    QL_TYPE_FLAG_SELF_BINDING = 0x0020,
    QL_TYPE_FLAG_BUILTIN_FUNCTION = 0x0040,
    // Bits 7-8 say what the iter slot holds: neither a getiter function,
    // ITER_NEXT an iternext function (the object is its own iterator),
    // ITER_CUSTOM a {getiter, iternext} pair, both (ITER_STREAM) nothing:
    // the object iterates over the lines of its stream.
    QL_TYPE_FLAG_ITER_NEXT = 0x0080,
    QL_TYPE_FLAG_ITER_CUSTOM = 0x0100,
    QL_TYPE_FLAG_ITER_STREAM = 0x0180,
    QL_TYPE_FLAG_ITER_MASK = 0x0180,
    QL_TYPE_FLAG_USER_CLASS = 0x0200,
    QL_TYPE_FLAG_STACK_SLICE_OK = 0x0400,
    QL_TYPE_FLAG_JSON = 0x0800,
};

// A type object carries only the slots it defines: one index byte per
// possible slot (0 = absent, k = entry k-1 of `slots`) and a table with
// exactly as many entries as the type uses, in any order.
struct ql_obj_type_t {
    ql_obj_base_t base;
    uint16_t flags;
    uint16_t name; // qstr
    uint8_t slot_index_make_new;
    uint8_t slot_index_print;
    uint8_t slot_index_call;
    uint8_t slot_index_unary_op;
    uint8_t slot_index_binary_op;
    uint8_t slot_index_attr;
    uint8_t slot_index_subscr;
    uint8_t slot_index_iter;
    uint8_t slot_index_buffer;
    uint8_t slot_index_protocol;
    uint8_t slot_index_parent;
    uint8_t slot_index_locals_dict;
    ql_type_slot_t slots[];
};
inline constexpr size_t QL_TYPE_SLOT_COUNT = 12;

#define QL_OBJ_TYPE_HAS_SLOT(t, f) ((t)->slot_index_##f != 0)
#define QL_OBJ_TYPE_GET_SLOT(t, f) ((t)->slots[(t)->slot_index_##f - 1].f)
#define QL_OBJ_TYPE_GET_SLOT_OR_NULL(t, f) (QL_OBJ_TYPE_HAS_SLOT(t, f) ? QL_OBJ_TYPE_GET_SLOT(t, f) : nullptr)
// For a type built at run time with room for QL_TYPE_SLOT_COUNT slots:
// puts the value in entry n.
#define QL_OBJ_TYPE_SET_SLOT(t, f, v, n) ((t)->slot_index_##f = (uint8_t)((n) + 1), (t)->slots[(n)].f = (v))

// The iter slot read as what the flags say it holds.
inline ql_iternext_fun_t ql_type_get_iternext(const ql_obj_type_t *t) {
    return QL_OBJ_TYPE_HAS_SLOT(t, iter) ? t->slots[t->slot_index_iter - 1].iternext : nullptr;
}
inline const ql_getiter_iternext_custom_t *ql_type_get_iter_custom(const ql_obj_type_t *t) {
    return QL_OBJ_TYPE_HAS_SLOT(t, iter) ? t->slots[t->slot_index_iter - 1].iter_custom : nullptr;
}

// QL_DEFINE_CONST_OBJ_TYPE(symbol, name_qstr, flags, slot, value, ...)
// defines a constant type object; slots are given as name/value pairs in any
// order, for example
//     QL_DEFINE_CONST_OBJ_TYPE(ql_type_bool, QL_QSTR_bool, QL_TYPE_FLAG_JSON,
//                              make_new, bool_make_new, print, bool_print);
// The iter slot is named iter (getiter), iternext or iter_custom to match
// the flags.  Naming a slot twice is a compile-time error.
#define QL_TYPE_SLOT_ID_make_new 0
#define QL_TYPE_SLOT_ID_print 1
#define QL_TYPE_SLOT_ID_call 2
#define QL_TYPE_SLOT_ID_unary_op 3
#define QL_TYPE_SLOT_ID_binary_op 4
#define QL_TYPE_SLOT_ID_attr 5
#define QL_TYPE_SLOT_ID_subscr 6
#define QL_TYPE_SLOT_ID_iter 7
#define QL_TYPE_SLOT_ID_iternext 7
#define QL_TYPE_SLOT_ID_iter_custom 7
#define QL_TYPE_SLOT_ID_buffer 8
#define QL_TYPE_SLOT_ID_protocol 9
#define QL_TYPE_SLOT_ID_parent 10
#define QL_TYPE_SLOT_ID_locals_dict 11

void ql_type_slot_named_twice(); // never defined: reached only at compile time

// The index byte of slot `which` for a type whose slots are `ids`, in order
// (the list ends with an id that matches no slot, so that it is never empty).
template <size_t N>
consteval uint8_t ql_type_slot_index(ql_uint_t which, const ql_uint_t (&ids)[N]) {
    uint8_t found = 0;
    for (size_t i = 0; i < N; i++) {
        if (ids[i] == which) {
            if (found) {
                ql_type_slot_named_twice();
            }
            found = (uint8_t)(i + 1);
        }
    }
    return found;
}

#define QL_PP_CAT_(a, b) a##b
#define QL_PP_CAT(a, b) QL_PP_CAT_(a, b)
#define QL_PP_PAIRS_1(m, a, b) m(a, b)
#define QL_PP_PAIRS_2(m, a, b, ...) m(a, b), QL_PP_PAIRS_1(m, __VA_ARGS__)
#define QL_PP_PAIRS_3(m, a, b, ...) m(a, b), QL_PP_PAIRS_2(m, __VA_ARGS__)
#define QL_PP_PAIRS_4(m, a, b, ...) m(a, b), QL_PP_PAIRS_3(m, __VA_ARGS__)
#define QL_PP_PAIRS_5(m, a, b, ...) m(a, b), QL_PP_PAIRS_4(m, __VA_ARGS__)
#define QL_PP_PAIRS_6(m, a, b, ...) m(a, b), QL_PP_PAIRS_5(m, __VA_ARGS__)
#define QL_PP_PAIRS_7(m, a, b, ...) m(a, b), QL_PP_PAIRS_6(m, __VA_ARGS__)
#define QL_PP_PAIRS_8(m, a, b, ...) m(a, b), QL_PP_PAIRS_7(m, __VA_ARGS__)
#define QL_PP_PAIRS_9(m, a, b, ...) m(a, b), QL_PP_PAIRS_8(m, __VA_ARGS__)
#define QL_PP_PAIRS_10(m, a, b, ...) m(a, b), QL_PP_PAIRS_9(m, __VA_ARGS__)
#define QL_PP_PAIRS_11(m, a, b, ...) m(a, b), QL_PP_PAIRS_10(m, __VA_ARGS__)
#define QL_PP_PAIRS_12(m, a, b, ...) m(a, b), QL_PP_PAIRS_11(m, __VA_ARGS__)
#define QL_PP_COUNT_PAIRS_(a1, b1, a2, b2, a3, b3, a4, b4, a5, b5, a6, b6, a7, b7, a8, b8, a9, b9, a10, b10, a11, b11, a12, b12, n, ...) n
#define QL_PP_COUNT_PAIRS(...) QL_PP_COUNT_PAIRS_(__VA_ARGS__, 12, x, 11, x, 10, x, 9, x, 8, x, 7, x, 6, x, 5, x, 4, x, 3, x, 2, x, 1, x)
#define QL_PP_FOR_EACH_PAIR(m, ...) QL_PP_CAT(QL_PP_PAIRS_, QL_PP_COUNT_PAIRS(__VA_ARGS__))(m, __VA_ARGS__)

#define QL_TYPE_SLOT_ID_OF(slot, value) QL_TYPE_SLOT_ID_##slot
#define QL_TYPE_SLOT_INIT(slot, value) {.slot = value}

#define QL_TYPE_SLOT_IDS(...) {__VA_OPT__(QL_PP_FOR_EACH_PAIR(QL_TYPE_SLOT_ID_OF, __VA_ARGS__), ) 99}
#define QL_TYPE_SLOT_INDEX(n, ...) ql_type_slot_index(n, QL_TYPE_SLOT_IDS(__VA_ARGS__))

// The object's linkage follows its earlier declaration: external after the
// `extern` in a header, internal for a type private to one file.
#define QL_DEFINE_CONST_OBJ_TYPE(symbol, name_qstr, type_flags, ...)                                   \
    const ql_obj_type_t symbol = {                                                                     \
        {&ql_type_type},                                                                               \
        (uint16_t)(type_flags),                                                                        \
        (uint16_t)(name_qstr),                                                                         \
        QL_TYPE_SLOT_INDEX(0, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(1, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(2, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(3, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(4, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(5, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(6, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(7, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(8, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(9, __VA_ARGS__),                                                            \
        QL_TYPE_SLOT_INDEX(10, __VA_ARGS__),                                                           \
        QL_TYPE_SLOT_INDEX(11, __VA_ARGS__),                                                           \
        {__VA_OPT__(QL_PP_FOR_EACH_PAIR(QL_TYPE_SLOT_INIT, __VA_ARGS__))},                             \
    }

// ---- the core types and constant objects ----------------------------------------------
// Each is defined by the module of its type; the object model refers to
// them to classify words.

extern const ql_obj_type_t ql_type_type;
extern const ql_obj_type_t ql_type_NoneType;
extern const ql_obj_type_t ql_type_bool;
extern const ql_obj_type_t ql_type_int;
extern const ql_obj_type_t ql_type_float;
extern const ql_obj_type_t ql_type_complex;
extern const ql_obj_type_t ql_type_str;
extern const ql_obj_type_t ql_type_bytes;
extern const ql_obj_type_t ql_type_tuple;
extern const ql_obj_type_t ql_type_list;
extern const ql_obj_type_t ql_type_singleton;
extern const ql_obj_type_t ql_type_polymorph_iter;

extern const ql_obj_singleton_t ql_const_ellipsis_obj;
extern const ql_obj_singleton_t ql_const_notimplemented_obj;
extern const ql_obj_tuple_t ql_const_empty_tuple_obj;
#define QL_CONST_ELLIPSIS QL_OBJ_FROM_PTR(&ql_const_ellipsis_obj)
#define QL_CONST_NOTIMPLEMENTED QL_OBJ_FROM_PTR(&ql_const_notimplemented_obj)
#define QL_CONST_EMPTY_TUPLE QL_OBJ_FROM_PTR(&ql_const_empty_tuple_obj)

// ---- generic operations ------------------------------------------------------------

// The types of qstrs and immediates, by bits 4-3 of the word: a qstr has
// bit 3 clear.
extern const ql_obj_type_t *const ql_obj_immediate_types[4];
// The word classes are disjoint, so the order of the tests is free: the
// pointer test comes first as the most frequent.
inline const ql_obj_type_t *ql_obj_get_type(ql_obj_t o) {
    if (ql_obj_is_obj(o)) {
        return ((const ql_obj_base_t *)QL_OBJ_TO_PTR(o))->type;
    }
    if (ql_obj_is_small_int(o)) {
        return &ql_type_int;
    }
    if (ql_obj_is_qstr_or_immediate(o)) {
        return ql_obj_immediate_types[(o >> 3) & 3];
    }
    return &ql_type_float;
}
const char *ql_obj_get_type_str(ql_obj_t o);
// True for a pointer object whose type is exactly t; o must be an object
// (not QL_OBJ_VOID or QL_OBJ_SIGNAL).
inline bool ql_obj_is_exact_type(ql_obj_t o, const ql_obj_type_t *t) {
    return ql_obj_is_obj(o) && ((const ql_obj_base_t *)QL_OBJ_TO_PTR(o))->type == t;
}
inline bool ql_obj_is_str(ql_obj_t o) { return ql_obj_is_qstr(o) || ql_obj_is_exact_type(o, &ql_type_str); }
inline bool ql_obj_is_bool(ql_obj_t o) { return o == QL_CONST_FALSE || o == QL_CONST_TRUE; }
inline bool ql_obj_is_type(ql_obj_t o, const ql_obj_type_t *t) { return ql_obj_get_type(o) == t; }

// The truth of an object that is not a bool, None or a small int.
bool ql_obj_is_true_object(ql_obj_t o);
inline bool ql_obj_is_true(ql_obj_t o) {
    if (o == QL_CONST_TRUE) {
        return true;
    }
    if (o == QL_CONST_FALSE || o == QL_CONST_NONE) {
        return false;
    }
    if (ql_obj_is_small_int(o)) {
        return o != ql_obj_new_small_int(0);
    }
    return ql_obj_is_true_object(o);
}
bool ql_obj_is_callable(ql_obj_t o);
bool ql_obj_equal(ql_obj_t a, ql_obj_t b);
ql_obj_t ql_obj_equal_not_equal(ql_binary_op_t op, ql_obj_t a, ql_obj_t b);
ql_obj_t ql_obj_len_maybe(ql_obj_t o);
ql_obj_t ql_obj_len(ql_obj_t o);
// The hash as a small int, or TypeError for an unhashable object.
ql_obj_t ql_obj_hash(ql_obj_t o);
ql_obj_t ql_obj_id(ql_obj_t o);
ql_obj_t ql_obj_subscr(ql_obj_t o, ql_obj_t index, ql_obj_t value);
// The subscripts that need no slot call: an exact list or tuple with a
// small-int index in range, read (value QL_OBJ_SIGNAL) or, for the list,
// stored.  True with *result set when it was one of them; every other case,
// errors included, is left to the type's slot.
inline bool ql_obj_seq_subscr_fast(ql_obj_t o, ql_obj_t index, ql_obj_t value, ql_obj_t *result) {
    if (!ql_obj_is_obj(o) || !ql_obj_is_small_int(index) || value == QL_OBJ_VOID) {
        return false;
    }
    const ql_obj_type_t *type = ((const ql_obj_base_t *)QL_OBJ_TO_PTR(o))->type;
    ql_int_t i = ql_obj_small_int_value(index);
    if (type == &ql_type_list) {
        ql_obj_list_t *list = (ql_obj_list_t *)QL_OBJ_TO_PTR(o);
        if (i < 0) {
            i += (ql_int_t)list->len;
        }
        if ((ql_uint_t)i >= list->len) {
            return false;
        }
        if (value == QL_OBJ_SIGNAL) {
            *result = list->items[i];
        } else {
            list->items[i] = value;
            *result = QL_CONST_NONE;
        }
        return true;
    }
    if (type == &ql_type_tuple && value == QL_OBJ_SIGNAL) {
        const ql_obj_tuple_t *tuple = (const ql_obj_tuple_t *)QL_OBJ_TO_PTR(o);
        if (i < 0) {
            i += (ql_int_t)tuple->len;
        }
        if ((ql_uint_t)i >= tuple->len) {
            return false;
        }
        *result = tuple->items[i];
        return true;
    }
    return false;
}
// ql_obj_subscr with those cases inline, for the hottest call sites.
inline ql_obj_t ql_obj_subscr_fast(ql_obj_t o, ql_obj_t index, ql_obj_t value) {
    ql_obj_t result;
    if (ql_obj_seq_subscr_fast(o, index, value, &result)) {
        return result;
    }
    return ql_obj_subscr(o, index, value);
}
ql_obj_t ql_obj_generic_subscript_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf);

ql_int_t ql_obj_get_int(ql_obj_t o);
bool ql_obj_get_int_maybe(ql_obj_t o, ql_int_t *value);
ql_int_t ql_obj_get_int_truncated(ql_obj_t o);
ql_float_t ql_obj_get_float(ql_obj_t o);
bool ql_obj_get_float_maybe(ql_obj_t o, ql_float_t *value);
void ql_obj_get_complex(ql_obj_t o, ql_float_t *real, ql_float_t *imag);
bool ql_obj_get_complex_maybe(ql_obj_t o, ql_float_t *real, ql_float_t *imag);
void ql_obj_get_array(ql_obj_t o, size_t *len, ql_obj_t **items);
void ql_obj_get_array_fixed_n(ql_obj_t o, size_t n, ql_obj_t **items);
size_t ql_get_index(const ql_obj_type_t *type, size_t len, ql_obj_t index, bool is_slice);
bool ql_get_buffer(ql_obj_t o, ql_buffer_info_t *info, ql_uint_t flags);
void ql_get_buffer_raise(ql_obj_t o, ql_buffer_info_t *info, ql_uint_t flags);

void ql_obj_print_helper(const ql_print_t *print, ql_obj_t o, ql_print_kind_t kind);
void ql_obj_print(ql_obj_t o, ql_print_kind_t kind);

// Python's floor division and modulo for small ints: the remainder takes
// the divisor's sign, the quotient rounds toward minus infinity.
ql_int_t ql_small_int_floor_divide(ql_int_t num, ql_int_t denom);
ql_int_t ql_small_int_modulo(ql_int_t dividend, ql_int_t divisor);

// ---- provided by the type modules -------------------------------------------------

// Integers: an exact `int` object (big integer) as a machine word, raising
// OverflowError when it does not fit; the low bits of any integer; an
// unsigned machine value as an int object (small when it fits); the text of
// an integer (buf may be replaced by a larger heap buffer).
ql_int_t ql_obj_int_get_checked(ql_obj_t o);
ql_int_t ql_obj_int_get_truncated(ql_obj_t o);
ql_obj_t ql_obj_new_int(ql_int_t value);
ql_obj_t ql_obj_new_int_from_uint(ql_uint_t value);
int ql_obj_int_sign(ql_obj_t o);
ql_float_t ql_obj_int_as_float(ql_obj_t o);
char *ql_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ql_obj_t o, int base,
                           const char *prefix, char base_char, char comma);
// Floats: the text of f in the format 'e', 'f', 'g' (or upper case) with
// sign before non-negative numbers; returns the length.
int ql_format_float(ql_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);
// Complex numbers: the parts of an exact complex object.
void ql_obj_complex_get(ql_obj_t o, ql_float_t *real, ql_float_t *imag);
// Strings: equality of two str objects or qstrs.
bool ql_obj_str_equal(ql_obj_t a, ql_obj_t b);
// Tuples: the iterator every tuple-like type uses.
ql_obj_t ql_obj_tuple_getiter(ql_obj_t o, ql_obj_iter_buf_t *iter_buf);
// Runtime: operator dispatch and argument-count checks.
ql_obj_t ql_unary_op(ql_unary_op_t op, ql_obj_t o);
ql_obj_t ql_binary_op(ql_binary_op_t op, ql_obj_t lhs, ql_obj_t rhs);
// The signature word of native functions: min << 17 | max << 1 | takes_kw.
constexpr uint32_t ql_obj_fun_make_sig(uint32_t n_args_min, uint32_t n_args_max, bool takes_kw) {
    return n_args_min << 17 | n_args_max << 1 | (takes_kw ? 1 : 0);
}
void ql_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
// Classes: whether an instance of a Python class defines __call__.
bool ql_obj_instance_is_callable(ql_obj_t o);
