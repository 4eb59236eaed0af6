// Deferred work for the interpreter thread.
//
// Interrupts, RTOS threads and the interpreter queue records; the
// interpreter thread runs them at its check points, one at a time, with
// interrupts enabled.  Records belong to whoever queues them (mostly
// statics) and are linked intrusively, so queueing never allocates.
//
// Invariant: a record is queued exactly when it is the head of the queue or
// its `prev` is non-null, and it is never queued twice.  The links and the
// queue change only with interrupts disabled.
#pragma once

using background_callback_fun = void (*)(void *data);

struct background_callback_t {
    background_callback_fun fun; // skipped when null
    void *data;                  // kept alive by the collector while queued
    background_callback_t *next;
    background_callback_t *prev;
};

// Sets the job and queues the record.  Re-adding a queued record only
// changes what its pending job will do.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues the record with the job it holds.
void background_callback_add_core(background_callback_t *cb);

// Runs everything queued so far.  A job that queues its own record again
// runs in the next call, not this one; a call from inside a job does
// nothing.
void background_callback_run_all();

// Whether anything is queued: one read, no lock.
bool background_callback_pending();

// At the end of an interpreter run: drops the records that live on the
// collected heap or whose data does; the others keep their order.
void background_callback_reset();

// Marks the data of every queued record for the collector.
void background_callback_gc_collect();
