// Ring buffers whose storage lives on the collected heap.  Kept apart from
// ringbuf.cpp so that users with static storage (the console) do not pull the
// heap into their program.
#include "py/mem.h"
#include "py/ringbuf.h"

bool ringbuf_alloc(ringbuf_t *r, uint32_t size) {
    return ringbuf_init(r, m_new_maybe(uint8_t, size), size);
}
