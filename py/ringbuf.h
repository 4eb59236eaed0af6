// A byte ring buffer over caller-provided or heap storage.
//
// All `size` bytes are usable: the fill count `used`, not a gap slot, tells
// a full buffer from an empty one.  The indices wrap to 0 at `size`.  Not
// thread safe: a buffer shared with an interrupt is accessed with interrupts
// disabled on the other side.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct ringbuf_t {
    uint8_t *buf;
    uint32_t size;
    uint32_t used;
    uint32_t next_read;
    uint32_t next_write;
};

// Uses `buf` as storage and empties the buffer; false when there is none.
bool ringbuf_init(ringbuf_t *r, uint8_t *buf, uint32_t size);
// The same over new storage on the collected heap (kept alive by whatever
// holds r); false when the heap has no room.
bool ringbuf_alloc(ringbuf_t *r, uint32_t size);

// -1 when full, else 0.
int ringbuf_put(ringbuf_t *r, uint8_t byte);
// The oldest byte, or -1 when empty.
int ringbuf_get(ringbuf_t *r);
// Move bytes one at a time up to the first failure; return the count moved.
uint32_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, uint32_t len);
uint32_t ringbuf_get_n(ringbuf_t *r, uint8_t *data, uint32_t len);

uint32_t ringbuf_num_filled(const ringbuf_t *r);
uint32_t ringbuf_num_empty(const ringbuf_t *r);
void ringbuf_clear(ringbuf_t *r);
