// The m_* allocation family over the collected heap.
#include "py/mem.h"

#include "py/gc.h"
#include "py/runtime_raise.h"
#include "py/state.h"

namespace {

// The state keeps the list head untyped.
m_tracked_node_t *tracked_head() {
    return (m_tracked_node_t *)QL_STATE_VM(m_tracked_head);
}

} // namespace

void *m_malloc_helper(size_t num_bytes, unsigned flags) {
    // A zero-byte request returns null even with the raise flag set, so null here does not mean
    // the heap is full.
    if (num_bytes == 0) {
        return nullptr;
    }
    unsigned gc_flags = 0;
    // The sense is inverted: leaving out the scan flag is what sets DO_NOT_COLLECT, so a flags
    // value of 0 asks for it.
    if (!(flags & M_MALLOC_FLAG_SCAN)) {
        gc_flags |= GC_ALLOC_FLAG_DO_NOT_COLLECT;
    }
    if (flags & M_MALLOC_FLAG_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && (flags & M_MALLOC_FLAG_RAISE)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_SCAN);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_SCAN);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_SCAN | M_MALLOC_FLAG_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    // Size zero frees the block and returns null as a normal result, ahead of the null check below
    // that raises.
    if (new_num_bytes == 0) {
        m_free(ptr);
        return nullptr;
    }
    void *moved = gc_realloc(ptr, new_num_bytes, true);
    if (moved == nullptr) {
        m_malloc_fail(new_num_bytes);
    }
    return moved;
}

// Unlike m_realloc, this hands a null result back to the caller and gives size zero no special
// handling.
void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

// num_bytes must cover at least a pointer, because the type goes into the first word; a size of
// zero would yield null.
void *ql_obj_malloc_helper(size_t num_bytes, const ql_obj_type_t *type) {
    void *obj = m_malloc_helper(num_bytes, M_MALLOC_FLAG_RAISE | M_MALLOC_FLAG_SCAN);
    *(const ql_obj_type_t **)obj = type;
    return obj;
}

void *ql_obj_malloc_with_finaliser_helper(size_t num_bytes, const ql_obj_type_t *type) {
    void *obj = m_malloc_with_finaliser(num_bytes);
    *(const ql_obj_type_t **)obj = type;
    return obj;
}

void *m_tracked_calloc(size_t count, size_t size) {
    size_t data_bytes = m_array_bytes(count, size);
    // Keeps the header from wrapping the sum: with 32-bit sizes and an 8-byte header, 0xFFFFFFFC
    // data bytes would otherwise request only 4.
    if (data_bytes > SIZE_MAX - sizeof(m_tracked_node_t)) {
        return nullptr;
    }
    m_tracked_node_t *node = (m_tracked_node_t *)m_malloc_maybe(sizeof(m_tracked_node_t) + data_bytes);
    if (node == nullptr) {
        return nullptr;
    }
    // New nodes go in at the head, so the head is the one linked node with a null prev;
    // m_tracked_free relies on this.
    node->prev = nullptr;
    node->next = tracked_head();
    if (node->next != nullptr) {
        node->next->prev = node;
    }
    QL_STATE_VM(m_tracked_head) = node;
    // The caller gets the address just past the header, and m_tracked_free steps back by one node
    // to find it.
    return node + 1;
}

void m_tracked_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    m_tracked_node_t *node = (m_tracked_node_t *)ptr - 1;
    if (node->prev == nullptr && tracked_head() != node) {
        return; // not a tracked allocation, or freed already
    }
    // In a list C, B, A, freeing B joins C to A, while freeing C makes B the head and gives it C's
    // null prev.
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        QL_STATE_VM(m_tracked_head) = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    m_free(node);
}
