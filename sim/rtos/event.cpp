// Event objects: a word of flags that threads wait on.
#include "sim/rtos/kernel_core.h"

namespace {

// Posting, setting and clearing share one masked update, which replaces the bits under the mask
// and notifies the waiters, who re-check their own condition under the kernel mutex. The mask
// picks the operation: the events themselves for a post, the full word for a set. Flags 0b0101
// with events 0b0010 and mask 0b0011 become 0b0110.
uint32_t change_events(k_event *event, uint32_t events, uint32_t mask) {
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    uint32_t previous = event->events;
    event->events = (previous & ~mask) | (events & mask);
    sim::kernel_notify();
    return previous;
}

uint32_t wait_events(k_event *event, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    sim::KernelWait wait;
    // Cleared under the same mutex hold as the first check: earlier flags do not count, and a post
    // cannot slip in between.
    if (reset) event->events = 0;
    auto matched = [event, events, all] {
        uint32_t set = event->events & events;
        return all ? set == events : set != 0;
    };
    // Matched flags stay set until someone clears them; a timeout gives 0.
    return wait.wait(timeout, matched) ? event->events & events : 0;
}

}  // namespace

extern "C" {

void k_event_init(struct k_event *event) { change_events(event, 0, UINT32_MAX); }

uint32_t k_event_post(struct k_event *event, uint32_t events) { return change_events(event, events, events); }

uint32_t k_event_set(struct k_event *event, uint32_t events) { return change_events(event, events, UINT32_MAX); }

uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t events_mask) {
    return change_events(event, events, events_mask);
}

uint32_t k_event_clear(struct k_event *event, uint32_t events) { return change_events(event, 0, events); }

uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait_events(event, events, reset, timeout, false);
}

uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait_events(event, events, reset, timeout, true);
}

}
