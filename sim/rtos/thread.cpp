// Threads: host threads behind k_thread records.  Every thread gets a
// record, also those the stand-in did not create (the interpreter thread,
// gtest's main thread), so k_current_get() and its stack bounds always work.
#include "sim/rtos/kernel_core.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "sim/rtos/errno_translate.h"

namespace {

// Below this a firmware-sized stack is too small for host code (the C
// library, sanitizers); such threads run on a stack of kHostStackSize.
constexpr size_t kMinHostStack = 64 * 1024;
constexpr size_t kHostStackSize = 256 * 1024;

struct HostThread {
    pthread_t id;
    k_thread_entry_t entry;
    void *p1, *p2, *p3;
    k_ticks_t start_tick;
    bool ended;  // guarded by the kernel mutex
};

thread_local k_thread *t_current;
thread_local k_thread t_unnamed;  // record of a thread the stand-in did not create

// Makes `thread` the record of the calling host thread, with its stack
// bounds.
void adopt_current_thread(k_thread *thread) {
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    thread->stack_info.start = reinterpret_cast<uintptr_t>(addr);
    thread->stack_info.size = size;
    thread->stack_info.delta = 0;
    t_current = thread;
}

void *thread_main(void *arg) {
    auto *thread = static_cast<k_thread *>(arg);
    auto *host = static_cast<HostThread *>(thread->sim_host);
    adopt_current_thread(thread);
    if (host->start_tick != 0) k_sleep(K_TIMEOUT_ABS_TICKS(host->start_tick));
    host->entry(host->p1, host->p2, host->p3);
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    host->ended = true;
    sim::kernel_notify();
    return nullptr;
}

}  // namespace

extern "C" {

k_tid_t k_current_get(void) {
    if (t_current == nullptr) adopt_current_thread(&t_unnamed);
    return t_current;
}

k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio,
                        uint32_t options, k_timeout_t delay) {
    (void)options;
    auto *host = new HostThread{{}, entry, p1, p2, p3, 0, false};
    if (!K_TIMEOUT_EQ(delay, K_NO_WAIT) && delay.ticks != K_TICKS_FOREVER) {
        host->start_tick = sim::deadline_of(delay);
    }
    new_thread->base.prio = (int8_t)prio;
    new_thread->sim_host = host;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size >= kMinHostStack) {
        pthread_attr_setstack(&attr, stack, stack_size);
    } else {
        pthread_attr_setstacksize(&attr, kHostStackSize);
    }
    int err = pthread_create(&host->id, &attr, thread_main, new_thread);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        printk("k_thread_create: no host thread (error %d)\n", sim_errno_to_rtos(err));
        abort();
    }
    return new_thread;
}

int k_thread_join(struct k_thread *thread, k_timeout_t timeout) {
    auto *host = static_cast<HostThread *>(thread->sim_host);
    if (host == nullptr) return -RTOS_EINVAL;
    sim::KernelWait wait;
    if (!wait.wait(timeout, [host] { return host->ended; })) {
        return K_TIMEOUT_EQ(timeout, K_NO_WAIT) ? -RTOS_EBUSY : -RTOS_EAGAIN;
    }
    return 0;
}

int k_thread_name_set(k_tid_t thread, const char *name) {
    auto *host = static_cast<HostThread *>(thread->sim_host);
    if (host == nullptr && thread != k_current_get()) return -RTOS_EINVAL;
    char shortened[16];  // the host's limit
    snprintf(shortened, sizeof shortened, "%s", name);
    if (host == nullptr) {
        pthread_setname_np(pthread_self(), shortened);
        return 0;
    }
    // The host thread is detached: its id is only good while it runs.
    std::lock_guard<std::mutex> lock(sim::kernel_mutex());
    if (!host->ended) pthread_setname_np(host->id, shortened);
    return 0;
}

void k_thread_priority_set(k_tid_t thread, int prio) { thread->base.prio = (int8_t)prio; }

int k_thread_priority_get(k_tid_t thread) { return thread->base.prio; }

}
