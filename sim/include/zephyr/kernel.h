/* The subset of the RTOS kernel API the firmware uses: time, threads,
 * events, timers, the system work queue, semaphores, mutexes, message
 * queues, poll signals and the kernel heap.
 *
 * Kernel objects are plain records so they can be statics with constant
 * initialisers; their fields are the kernel's business.  Blocking calls made
 * while holding irq_lock() give the lock up while they wait and take it back
 * (to the same depth) before they return, as a thread switch would on the
 * board. */
#ifndef ZEPHYR_KERNEL_H
#define ZEPHYR_KERNEL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <zephyr/irq.h>
#include <zephyr/sys/printk.h>
#include <zephyr/sys/util.h>
#include <zephyr/sys_clock.h>
#include <zephyr/toolchain.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Time ---------------------------------------------------------------
 * Uptime counts from the start of the simulator (a reboot starts again). */
int64_t k_uptime_ticks(void);
int64_t k_uptime_get(void); /* milliseconds */
uint32_t k_uptime_get_32(void);
/* Returns 0, or the milliseconds left if the thread was woken early. */
int32_t k_sleep(k_timeout_t timeout);
int32_t k_msleep(int32_t ms);
int32_t k_usleep(int32_t us);
/* Waits without giving up the processor (nor irq_lock). */
void k_busy_wait(uint32_t usec_to_wait);
void k_yield(void);

/* ---- Threads ------------------------------------------------------------ */
#define CONFIG_NUM_COOP_PRIORITIES 16
#define CONFIG_NUM_PREEMPT_PRIORITIES 15
#define K_PRIO_COOP(x) (-(CONFIG_NUM_COOP_PRIORITIES - (x)))
#define K_PRIO_PREEMPT(x) (x)
#define K_LOWEST_APPLICATION_THREAD_PRIO (CONFIG_NUM_PREEMPT_PRIORITIES - 1)

#define K_ESSENTIAL BIT(0)

struct _thread_stack_info {
    uintptr_t start; /* lowest address of the stack */
    size_t size;
    size_t delta;
};

struct _thread_base {
    int8_t prio;
};

struct k_thread {
    struct _thread_base base;
    /* Filled for every thread, also those the kernel did not create. */
    struct _thread_stack_info stack_info;
    void *sim_host; /* the stand-in's record of the host thread */
};
typedef struct k_thread *k_tid_t;

typedef void (*k_thread_entry_t)(void *p1, void *p2, void *p3);

struct z_thread_stack_element {
    char data;
};
typedef struct z_thread_stack_element k_thread_stack_t;

#define K_THREAD_STACK_DEFINE(sym, size) struct z_thread_stack_element __aligned(16) sym[size]
#define K_KERNEL_STACK_DEFINE(sym, size) K_THREAD_STACK_DEFINE(sym, size)
#define K_THREAD_STACK_SIZEOF(sym) sizeof(sym)

k_tid_t k_current_get(void);
k_tid_t k_thread_create(struct k_thread *new_thread, k_thread_stack_t *stack, size_t stack_size,
                        k_thread_entry_t entry, void *p1, void *p2, void *p3, int prio,
                        uint32_t options, k_timeout_t delay);
/* 0 once the thread has ended; -EBUSY (no wait) or -EAGAIN on timeout. */
int k_thread_join(struct k_thread *thread, k_timeout_t timeout);
int k_thread_name_set(k_tid_t thread, const char *name);
void k_thread_priority_set(k_tid_t thread, int prio);
int k_thread_priority_get(k_tid_t thread);

/* True while a timer expiry function or a simulated interrupt handler runs. */
bool k_is_in_isr(void);

/* Scheduler locking: in the simulator the same lock as irq_lock(). */
void k_sched_lock(void);
void k_sched_unlock(void);

/* ---- Events -------------------------------------------------------------- */
struct k_event {
    uint32_t events;
};

#define Z_EVENT_INITIALIZER(obj) {0}
#define K_EVENT_DEFINE(name) struct k_event name = Z_EVENT_INITIALIZER(name)

void k_event_init(struct k_event *event);
/* Each returns the events that were set before the call. */
uint32_t k_event_post(struct k_event *event, uint32_t events);
uint32_t k_event_set(struct k_event *event, uint32_t events);
uint32_t k_event_set_masked(struct k_event *event, uint32_t events, uint32_t events_mask);
uint32_t k_event_clear(struct k_event *event, uint32_t events);
/* Waits for any of `events` (all of them for _all); `reset` clears every
 * event first.  Returns the wanted events that are set, 0 on timeout.  The
 * events stay set. */
uint32_t k_event_wait(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);
uint32_t k_event_wait_all(struct k_event *event, uint32_t events, bool reset, k_timeout_t timeout);

/* ---- Timers ---------------------------------------------------------------
 * Expiry functions run in interrupt context (k_is_in_isr()); the stop
 * function runs in the caller of k_timer_stop, when the timer was running. */
struct k_timer;
typedef void (*k_timer_expiry_t)(struct k_timer *timer);
typedef void (*k_timer_stop_t)(struct k_timer *timer);

struct k_timer {
    k_timer_expiry_t expiry_fn;
    k_timer_stop_t stop_fn;
    k_ticks_t period;
    k_ticks_t due; /* uptime tick of the next expiry while active */
    uint32_t status;
    bool active;
    void *user_data;
    struct k_timer *sim_next; /* the kernel's list of active timers */
};

#define Z_TIMER_INITIALIZER(obj, expiry, stop) {(expiry), (stop), 0, 0, 0, false, NULL, NULL}
#define K_TIMER_DEFINE(name, expiry_fn, stop_fn) \
    struct k_timer name = Z_TIMER_INITIALIZER(name, expiry_fn, stop_fn)

void k_timer_init(struct k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn);
/* First expiry after `duration`, then every `period` (K_NO_WAIT or
 * K_FOREVER: once).  Periods are counted from the previous due time, so a
 * periodic timer does not drift. */
void k_timer_start(struct k_timer *timer, k_timeout_t duration, k_timeout_t period);
void k_timer_stop(struct k_timer *timer);
/* Expiries since the last call; resets the count. */
uint32_t k_timer_status_get(struct k_timer *timer);
k_ticks_t k_timer_remaining_ticks(const struct k_timer *timer);
void k_timer_user_data_set(struct k_timer *timer, void *user_data);
void *k_timer_user_data_get(const struct k_timer *timer);

/* ---- The system work queue ---------------------------------------------- */
struct k_work;
typedef void (*k_work_handler_t)(struct k_work *work);

enum {
    K_WORK_RUNNING = BIT(0),
    K_WORK_CANCELING = BIT(1),
    K_WORK_QUEUED = BIT(2),
    K_WORK_DELAYED = BIT(3),
};

struct k_work {
    k_work_handler_t handler;
    struct k_work *sim_next; /* the queue's list */
    uint32_t flags;          /* K_WORK_* */
};

struct k_work_delayable {
    struct k_work work;
    k_ticks_t sim_due;                          /* while K_WORK_DELAYED */
    struct k_work_delayable *sim_next_delayed; /* the queue's timer list */
};

#define Z_WORK_INITIALIZER(work_handler) {(work_handler), NULL, 0}
#define K_WORK_DEFINE(work, work_handler) struct k_work work = Z_WORK_INITIALIZER(work_handler)
#define K_WORK_DELAYABLE_DEFINE(work, work_handler) \
    struct k_work_delayable work = {Z_WORK_INITIALIZER(work_handler), 0, NULL}

void k_work_init(struct k_work *work, k_work_handler_t handler);
/* 1 when queued now, 0 when it was queued already, 2 when it was running
 * and has been queued again. */
int k_work_submit(struct k_work *work);
/* Returns the K_WORK_* state left after the attempt (0: idle). */
int k_work_cancel(struct k_work *work);
int k_work_busy_get(const struct k_work *work);
bool k_work_is_pending(const struct k_work *work);

void k_work_init_delayable(struct k_work_delayable *dwork, k_work_handler_t handler);
struct k_work_delayable *k_work_delayable_from_work(struct k_work *work);
/* Queues after `delay` unless already scheduled or queued (then 0). */
int k_work_schedule(struct k_work_delayable *dwork, k_timeout_t delay);
/* Like k_work_schedule, but replaces a pending schedule. */
int k_work_reschedule(struct k_work_delayable *dwork, k_timeout_t delay);
int k_work_cancel_delayable(struct k_work_delayable *dwork);
bool k_work_delayable_is_pending(const struct k_work_delayable *dwork);

/* ---- Semaphores ------------------------------------------------------------ */
struct k_sem {
    uint32_t count;
    uint32_t limit;
};

#define K_SEM_MAX_LIMIT UINT32_MAX
#define Z_SEM_INITIALIZER(obj, initial_count, count_limit) {(initial_count), (count_limit)}
#define K_SEM_DEFINE(name, initial_count, count_limit) \
    struct k_sem name = Z_SEM_INITIALIZER(name, initial_count, count_limit)

/* -EINVAL for a zero limit or an initial count above it. */
int k_sem_init(struct k_sem *sem, unsigned int initial_count, unsigned int limit);
/* 0, -EBUSY (K_NO_WAIT and not available) or -EAGAIN (timed out). */
int k_sem_take(struct k_sem *sem, k_timeout_t timeout);
void k_sem_give(struct k_sem *sem);
void k_sem_reset(struct k_sem *sem);
unsigned int k_sem_count_get(struct k_sem *sem);

/* ---- Mutexes (recursive, owned by a thread) ---------------------------------- */
struct k_mutex {
    struct k_thread *owner;
    uint32_t lock_count;
};

#define Z_MUTEX_INITIALIZER(obj) {NULL, 0}
#define K_MUTEX_DEFINE(name) struct k_mutex name = Z_MUTEX_INITIALIZER(name)

int k_mutex_init(struct k_mutex *mutex);
/* 0, -EBUSY (K_NO_WAIT and held by another thread) or -EAGAIN. */
int k_mutex_lock(struct k_mutex *mutex, k_timeout_t timeout);
/* 0, -EINVAL (not locked) or -EPERM (locked by another thread). */
int k_mutex_unlock(struct k_mutex *mutex);

/* ---- Message queues (fixed-size messages copied in and out) ------------------ */
struct k_msgq {
    size_t msg_size;
    uint32_t max_msgs;
    char *buffer_start;
    char *buffer_end;
    char *read_ptr;
    char *write_ptr;
    uint32_t used_msgs;
};

#define Z_MSGQ_INITIALIZER(obj, q_buffer, q_msg_size, q_max_msgs)                            \
    {(q_msg_size), (q_max_msgs), (q_buffer), (q_buffer) + (q_max_msgs) * (q_msg_size), (q_buffer), \
     (q_buffer), 0}
#define K_MSGQ_DEFINE(q_name, q_msg_size, q_max_msgs, q_align)                  \
    static char __aligned(q_align) _k_fifo_buf_##q_name[(q_max_msgs) * (q_msg_size)]; \
    struct k_msgq q_name = Z_MSGQ_INITIALIZER(q_name, _k_fifo_buf_##q_name, q_msg_size, q_max_msgs)

void k_msgq_init(struct k_msgq *msgq, char *buffer, size_t msg_size, uint32_t max_msgs);
/* 0, -ENOMSG (K_NO_WAIT and full / empty) or -EAGAIN (timed out). */
int k_msgq_put(struct k_msgq *msgq, const void *data, k_timeout_t timeout);
int k_msgq_get(struct k_msgq *msgq, void *data, k_timeout_t timeout);
int k_msgq_peek(struct k_msgq *msgq, void *data);
void k_msgq_purge(struct k_msgq *msgq);
uint32_t k_msgq_num_used_get(struct k_msgq *msgq);
uint32_t k_msgq_num_free_get(struct k_msgq *msgq);

/* ---- Poll signals ----------------------------------------------------------------- */
struct k_poll_signal {
    unsigned int signaled;
    int result;
};

#define K_POLL_SIGNAL_INITIALIZER(obj) {0, 0}

void k_poll_signal_init(struct k_poll_signal *sig);
void k_poll_signal_reset(struct k_poll_signal *sig);
void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result);
int k_poll_signal_raise(struct k_poll_signal *sig, int result);

/* ---- The kernel heap ----------------------------------------------------------------- */
void *k_malloc(size_t size);
void k_free(void *ptr);
void *k_calloc(size_t nmemb, size_t size);
void *k_realloc(void *ptr, size_t size);

#ifdef __cplusplus
}
#endif

#endif
