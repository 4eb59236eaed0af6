// Walking the blocks of a pool or of a whole instance.
#include "lib/tlsf/tlsf.h"

#include "lib/tlsf/tlsf_block.h"

void tlsf_walk_pool(const tlsf_pool_t *pool, tlsf_walker_t walker, void *user) {
    for (tlsf_block_t *block = tlsf_first_block(pool); block != pool->sentinel; block = tlsf_next_phys(block)) {
        walker(tlsf_payload_of(block), tlsf_size_of(block), !tlsf_is_free(block), user);
    }
}

void tlsf_walk(const tlsf_t *tlsf, tlsf_walker_t walker, void *user) {
    for (const tlsf_pool_t *pool = tlsf->pools; pool; pool = pool->next) {
        tlsf_walk_pool(pool, walker, user);
    }
}
