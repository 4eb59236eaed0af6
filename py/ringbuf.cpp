/*
 * Queues bytes first in, first out: puts advance next_write, gets advance next_read, and both
 * adjust `used`, which decides whether either may proceed.
 */
#include "py/ringbuf.h"

bool ringbuf_init(ringbuf_t *r, uint8_t *buf, uint32_t size) {
    r->buf = buf;
    // Size 0 without storage makes the buffer both full and empty, so puts and gets return -1
    // before touching the null pointer.
    r->size = buf != nullptr ? size : 0;
    ringbuf_clear(r);
    return buf != nullptr;
}

int ringbuf_put(ringbuf_t *r, uint8_t byte) {
    if (r->used == r->size) {
        return -1;
    }
    r->buf[r->next_write] = byte;
    // Wraps by comparison, so any size works: with size 4, index 3 is followed by 0.
    r->next_write = r->next_write + 1 == r->size ? 0 : r->next_write + 1;
    r->used++;
    return 0;
}

int ringbuf_get(ringbuf_t *r) {
    if (r->used == 0) {
        return -1;
    }
    uint8_t byte = r->buf[r->next_read];
    r->next_read = r->next_read + 1 == r->size ? 0 : r->next_read + 1;
    r->used--;
    return byte;
}

uint32_t ringbuf_put_n(ringbuf_t *r, const uint8_t *data, uint32_t len) {
    uint32_t moved = 0;
    while (moved < len && ringbuf_put(r, data[moved]) == 0) {
        moved++;
    }
    return moved;
}

uint32_t ringbuf_get_n(ringbuf_t *r, uint8_t *data, uint32_t len) {
    uint32_t moved = 0;
    while (moved < len) {
        int byte = ringbuf_get(r);
        if (byte < 0) {
            break;
        }
        data[moved++] = uint8_t(byte);
    }
    return moved;
}

uint32_t ringbuf_num_filled(const ringbuf_t *r) {
    return r->used;
}

uint32_t ringbuf_num_empty(const ringbuf_t *r) {
    return r->size - r->used;
}

void ringbuf_clear(ringbuf_t *r) {
    r->used = 0;
    r->next_read = 0;
    r->next_write = 0;
}
