// Message queues: a ring of fixed-size messages in a caller's buffer.
#include <cstring>

#include "sim/rtos/errno_translate.h"
#include "sim/rtos/kernel_core.h"

namespace {

// Copies messages through a ring: a put fills the write slot, a get empties the read slot, and
// each then advances its pointer, wrapping at the end of the buffer. The pointers are equal both
// when the ring is full and when it is empty, so used_msgs tells the two apart. Puts and gets wait
// on that count and notify after changing it, which wakes the other side.
char *next_slot(const k_msgq *msgq, char *slot) {
    slot += msgq->msg_size;
    return slot == msgq->buffer_end ? msgq->buffer_start : slot;
}

// Tells a caller that refused to wait from one whose wait ran out.
int timeout_error(k_timeout_t timeout) {
    return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -RTOS_ENOMSG : -RTOS_EAGAIN;
}

}  // namespace

extern "C" {

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    msgq->msg_size = msg_size;
    msgq->max_msgs = max_msgs;
    msgq->buffer_start = buffer;
    // One past the last slot: 4 messages of 8 bytes end at buffer + 32, so the caller's buffer
    // must be that large.
    msgq->buffer_end = buffer + msg_size * max_msgs;
    msgq->read_ptr = buffer;
    msgq->write_ptr = buffer;
    msgq->used_msgs = 0;
}

int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout) {
    sim::KernelWait wait;
    if (!wait.wait(timeout, [msgq] { return msgq->used_msgs < msgq->max_msgs; })) return timeout_error(timeout);
    // The kernel mutex is still held after the wait, so no other writer can take the free slot
    // before this copy.
    memcpy(msgq->write_ptr, data, msgq->msg_size);
    msgq->write_ptr = next_slot(msgq, msgq->write_ptr);
    ++msgq->used_msgs;
    sim::kernel_notify();
    return 0;
}

int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout) {
    sim::KernelWait wait;
    if (!wait.wait(timeout, [msgq] { return msgq->used_msgs > 0; })) return timeout_error(timeout);
    memcpy(data, msgq->read_ptr, msgq->msg_size);
    msgq->read_ptr = next_slot(msgq, msgq->read_ptr);
    --msgq->used_msgs;
    sim::kernel_notify();
    return 0;
}

int k_msgq_peek(struct k_msgq *msgq, void *data) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (msgq->used_msgs == 0) return -RTOS_ENOMSG;
    memcpy(data, msgq->read_ptr, msgq->msg_size);
    return 0;
}

void k_msgq_purge(struct k_msgq *msgq) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    // Moving the reader up to the writer drops what is queued; the notify below lets blocked
    // writers go on.
    msgq->read_ptr = msgq->write_ptr;
    msgq->used_msgs = 0;
    sim::kernel_notify();
}

uint32_t k_msgq_num_used_get(struct k_msgq *msgq) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return msgq->used_msgs;
}

uint32_t k_msgq_num_free_get(struct k_msgq *msgq) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    return msgq->max_msgs - msgq->used_msgs;
}

}
