// TEMPORARY: stand-ins for the interfaces of areas that have not landed on
// this branch yet (interned strings, the heap, the C-stack check, the
// message store, the console and background work).  Each block switches to
// the real header as soon as it exists; delete this file once all have.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// ---- interned strings -------------------------------------------------------------
#if __has_include("py/qstr.h")
#include "py/qstr.h"
#define QL_DEPS_FALLBACK_QSTR (0)
#else
#define QL_DEPS_FALLBACK_QSTR (1)
typedef size_t qstr;
typedef uint8_t qstr_hash_t;
typedef uint8_t qstr_len_t;
struct qstr_pool_t;
// The names this area uses, with their fixed ids where they have one.
#define QL_FALLBACK_QSTRS(X)                                                                 \
    X(_, 1, "") X(__hash__, 16, "__hash__") X(ArithmeticError, 30, "ArithmeticError")         \
    X(AssertionError, 31, "AssertionError") X(AttributeError, 32, "AttributeError")            \
    X(BaseException, 33, "BaseException") X(EOFError, 34, "EOFError") X(Ellipsis, 35, "Ellipsis") \
    X(Exception, 36, "Exception") X(GeneratorExit, 37, "GeneratorExit")                        \
    X(ImportError, 38, "ImportError") X(IndentationError, 39, "IndentationError")              \
    X(IndexError, 40, "IndexError") X(KeyError, 41, "KeyError")                                \
    X(KeyboardInterrupt, 42, "KeyboardInterrupt") X(LookupError, 43, "LookupError")            \
    X(MemoryError, 44, "MemoryError") X(NameError, 45, "NameError") X(NoneType, 46, "NoneType") \
    X(NotImplementedError, 47, "NotImplementedError") X(OSError, 48, "OSError")                \
    X(OverflowError, 49, "OverflowError") X(RuntimeError, 50, "RuntimeError")                  \
    X(StopIteration, 51, "StopIteration") X(SyntaxError, 52, "SyntaxError")                    \
    X(SystemExit, 53, "SystemExit") X(TypeError, 54, "TypeError") X(ValueError, 55, "ValueError") \
    X(ZeroDivisionError, 56, "ZeroDivisionError") X(args, 61, "args") X(bool, 62, "bool")      \
    X(bytes, 66, "bytes") X(index, 92, "index") X(int, 94, "int") X(list, 108, "list")         \
    X(str, 151, "str") X(tuple, 157, "tuple") X(type, 158, "type") X(value, 162, "value")      \
    X(BrokenPipeError, 1000, "BrokenPipeError") X(ConnectionError, 1001, "ConnectionError")    \
    X(FutureWarning, 1002, "FutureWarning") X(NotImplemented, 1003, "NotImplemented")          \
    X(ReloadException, 1004, "ReloadException") X(StopAsyncIteration, 1005, "StopAsyncIteration") \
    X(TimeoutError, 1006, "TimeoutError") X(UnicodeError, 1007, "UnicodeError")                \
    X(Warning, 1008, "Warning") X(float, 1009, "float") X(json, 1010, "json")                  \
    X(traceback, 1011, "traceback") X(complex, 1012, "complex")                                \
    X(__init__, 17, "__init__") X(__cause__, 1013, "__cause__") X(__context__, 1014, "__context__") \
    X(__traceback__, 1015, "__traceback__") X(__suppress_context__, 1016, "__suppress_context__") \
    X(errno, 1017, "errno") X(None, 1018, "None") X(strerror, 1019, "strerror") \
    X(filename, 1020, "filename") X(filename2, 1021, "filename2")
#define QL_FALLBACK_QSTR_ENUM(name, id, text) QL_QSTR_##name = id,
enum : qstr { QL_QSTRnull = 0, QL_FALLBACK_QSTRS(QL_FALLBACK_QSTR_ENUM) };
#undef QL_FALLBACK_QSTR_ENUM
inline const char *qstr_str(qstr q) {
    switch (q) {
#define QL_FALLBACK_QSTR_CASE(name, id, text) \
    case id:                                  \
        return text;
        QL_FALLBACK_QSTRS(QL_FALLBACK_QSTR_CASE)
#undef QL_FALLBACK_QSTR_CASE
    }
    return "";
}
inline qstr_hash_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint8_t h = 5;
    for (size_t i = 0; i < len; i++) {
        h = (uint8_t)((h * 33) ^ data[i]);
    }
    return h ? h : 1;
}
qstr qstr_from_str(const char *str);
inline size_t qstr_len(qstr q) { return strlen(qstr_str(q)); }
inline qstr_hash_t qstr_hash(qstr q) { return qstr_compute_hash((const uint8_t *)qstr_str(q), qstr_len(q)); }
inline const uint8_t *qstr_data(qstr q, size_t *len) {
    *len = qstr_len(q);
    return (const uint8_t *)qstr_str(q);
}
#endif

// ---- the heap ----------------------------------------------------------------------
#if __has_include("py/mem.h")
#include "py/gc.h"
#include "py/mem.h"
#define QL_DEPS_FALLBACK_MEM (0)
#else
#define QL_DEPS_FALLBACK_MEM (1)
struct ql_obj_type_t;
// The heap's part of the interpreter state goes here (py/gc.h).
struct ql_state_mem_t {
    int placeholder;
};
inline void *m_malloc_maybe(size_t n) { return n ? calloc(1, n) : nullptr; }
inline void *m_realloc_maybe(void *p, size_t n, bool allow_move) { return allow_move ? realloc(p, n) : nullptr; }
inline void m_free(void *p) { free(p); }
void *m_malloc(size_t n);
void *m_realloc(void *p, size_t n);
inline bool gc_alloc_possible() { return true; }
#define m_new(type, num) ((type *)m_malloc(sizeof(type) * (num)))
#define m_new_maybe(type, num) ((type *)m_malloc_maybe(sizeof(type) * (num)))
#define m_renew_maybe(type, ptr, num, allow_move) ((type *)m_realloc_maybe((ptr), sizeof(type) * (num), (allow_move)))
#define m_renew(type, ptr, num) ((type *)m_realloc((ptr), sizeof(type) * (num)))
#define m_del(type, ptr, num) m_free(ptr)
#define m_new_obj(type) m_new(type, 1)
#define m_new_obj_maybe(type) m_new_maybe(type, 1)
#endif

#if __has_include("py/cstack.h")
#include "py/cstack.h"
#else
inline void ql_cstack_check() {}
#endif

// ---- messages -----------------------------------------------------------------------
#if __has_include("supervisor/shared/translate/translate.h")
#include "supervisor/shared/translate/translate.h"
#else
// Plain texts until the message store lands: a handle is the text itself.
typedef const char *ql_rom_error_text_t;
#define QL_ERROR_TEXT(s) (s)
inline uint16_t decompress_length(ql_rom_error_text_t c) { return (uint16_t)(strlen(c) + 1); }
inline char *decompress(ql_rom_error_text_t c, char *buf) { return strcpy(buf, c); }
#endif

// ---- the console and background work -------------------------------------------------
#if __has_include("supervisor/shared/serial.h")
#include "supervisor/shared/serial.h"
#else
void ql_hal_stdout_tx_strn_cooked(const char *str, size_t len);
#endif

#if __has_include("supervisor/shared/background_callback.h")
#include "supervisor/shared/background_callback.h"
#else
inline void background_callback_run_all() {}
#endif
