// Allocation for everything that lives on the garbage-collected heap.
//
// Every allocation comes back zero-filled.  A request of 0 bytes gives null
// and never raises.  The raising forms raise MemoryError (m_malloc_fail) on
// exhaustion; the _maybe forms return null.  Sizes computed from a count of
// elements are checked for overflow: an impossible size is an exhausted heap.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ql_obj_type_t;

// Flags of m_malloc_helper.
enum : unsigned {
    M_MALLOC_FLAG_RAISE = 2,     // raise MemoryError instead of returning null
    M_MALLOC_FLAG_SCAN = 4,      // the contents hold pointers the collector must see
    M_MALLOC_FLAG_FINALISER = 8, // the object's __del__ runs when it dies
};

void *m_malloc_helper(size_t num_bytes, unsigned flags);
void *m_malloc(size_t num_bytes);                      // raise, scan
void *m_malloc0(size_t num_bytes);                     // same as m_malloc
void *m_malloc_maybe(size_t num_bytes);                // scan
void *m_malloc_without_collect(size_t num_bytes);      // raise, not scanned
void *m_malloc_maybe_without_collect(size_t num_bytes);
void *m_malloc_with_finaliser(size_t num_bytes);       // raise, scan, finaliser
// Moves when needed; raises on failure.  0 bytes frees and gives null.
void *m_realloc(void *ptr, size_t new_num_bytes);
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move);
void m_free(void *ptr);

// count * size in bytes, or SIZE_MAX when that does not fit (which no heap
// can satisfy, so the allocation fails as an exhausted heap would).
inline size_t m_array_bytes(size_t count, size_t size) {
    size_t bytes;
    return __builtin_mul_overflow(count, size, &bytes) ? SIZE_MAX : bytes;
}

// Objects: a record of num_bytes whose first word is set to type.
void *ql_obj_malloc_helper(size_t num_bytes, const ql_obj_type_t *type);
void *ql_obj_malloc_with_finaliser_helper(size_t num_bytes, const ql_obj_type_t *type);

// Typed forms.
#define m_new(type, num) ((type *)m_malloc(m_array_bytes((num), sizeof(type))))
#define m_new0(type, num) m_new(type, num)
#define m_new_maybe(type, num) ((type *)m_malloc_maybe(m_array_bytes((num), sizeof(type))))
#define m_new_without_collect(type, num) ((type *)m_malloc_without_collect(m_array_bytes((num), sizeof(type))))
#define m_renew(type, ptr, new_num) ((type *)m_realloc((ptr), m_array_bytes((new_num), sizeof(type))))
#define m_renew_maybe(type, ptr, new_num, allow_move) \
    ((type *)m_realloc_maybe((ptr), m_array_bytes((new_num), sizeof(type)), (allow_move)))
#define m_del(type, ptr, num) ((void)(num), m_free(ptr))
#define m_new_obj(type) m_new(type, 1)
#define m_new_obj_maybe(type) m_new_maybe(type, 1)
#define m_new_obj_with_finaliser(type) ((type *)m_malloc_with_finaliser(sizeof(type)))
// A record with a trailing array of num elements of var_type.
#define m_new_obj_var_bytes(type, var_type, num) \
    ((size_t)(num) > (SIZE_MAX - sizeof(type)) / sizeof(var_type) ? SIZE_MAX : sizeof(type) + sizeof(var_type) * (size_t)(num))
#define m_new_obj_var(type, var_type, num) ((type *)m_malloc(m_new_obj_var_bytes(type, var_type, num)))
#define m_new_obj_var_maybe(type, var_type, num) ((type *)m_malloc_maybe(m_new_obj_var_bytes(type, var_type, num)))

// Tracked allocations stay alive without any other reference until freed:
// they are linked into a list whose head (m_tracked_head) is a root.
struct m_tracked_node_t {
    m_tracked_node_t *prev;
    m_tracked_node_t *next;
    // the caller's data follows
};
void *m_tracked_calloc(size_t count, size_t size);
void m_tracked_free(void *ptr);
