/*
 * Serves the kernel allocation calls from one TLSF heap inside a static arena. The allocation
 * calls and the usage count share one lock, and whichever runs first creates the heap through
 * instance(). Usage is summed by walking the blocks, so no counter has to be kept.
 */
#include "sim/devices/memory/kernel_heap.h"

#include <zephyr/kernel.h>

#include <cstring>
#include <mutex>

#include "lib/tlsf/tlsf.h"

namespace {

alignas(8) uint8_t arena[SIM_KERNEL_HEAP_BYTES];
std::mutex lock;
tlsf_t *heap;

// Call with the lock held.
tlsf_t *instance() {
    if (!heap) {
        heap = tlsf_create(arena, sizeof(arena));
    }
    return heap;
}

void add_used(void *, size_t size, bool used, void *user) {
    if (used) {
        *static_cast<size_t *>(user) += size;
    }
}

}  // namespace

void *k_malloc(size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    return tlsf_malloc(instance(), size);
}

void k_free(void *ptr) {
    std::lock_guard<std::mutex> guard(lock);
    tlsf_free(instance(), ptr);
}

void *k_calloc(size_t nmemb, size_t size) {
    size_t bytes;
    // A wrapped product would yield a block smaller than the caller will write to.
    if (__builtin_mul_overflow(nmemb, size, &bytes)) {
        return nullptr;
    }
    // k_malloc takes the lock itself, so it must not be held here.
    void *ptr = k_malloc(bytes);
    if (ptr) {
        memset(ptr, 0, bytes);
    }
    return ptr;
}

void *k_realloc(void *ptr, size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    return tlsf_realloc(instance(), ptr, size);
}

ferrule_ram_region_t sim_kernel_heap_arena() {
    return {arena, arena + sizeof(arena)};
}

size_t sim_kernel_heap_used() {
    std::lock_guard<std::mutex> guard(lock);
    size_t used = 0;
    tlsf_walk(instance(), add_used, &used);
    return used;
}
