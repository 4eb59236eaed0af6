// The interpreter state: one global record, so that restarting the
// interpreter is a reset of one record.
//
// Everything from thread.dict_locals up to and including vm.vfs_mount_table
// is the root section: the collector scans those words for heap pointers
// (ql_state_root_start() ... ql_state_root_end()).  The fields after it are
// not roots; the run cycle's collector entry also scans the four words from
// vfs_mount_table on, which take in qstr_last_chunk.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/gc.h"
#include "py/mem.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"

struct ql_obj_dict_t;
struct ql_vfs_mount_t;

enum ql_warnings_action_t : uint8_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

inline constexpr size_t QL_READLINE_HIST_SIZE = 8;

struct ql_state_thread_t {
    char *stack_top;    // top of the C stack, recorded at start
    size_t stack_limit; // usable C stack bytes
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    // Bit 0: a collection runs; +2 per explicit lock.
    uint16_t gc_lock_depth;

    // ---- roots from here ----
    ql_obj_dict_t *dict_locals;
    ql_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    // Set from interrupt context (Ctrl-C), raised at the next check point.
    volatile ql_obj_t ql_pending_exception;
    ql_obj_t stop_iteration_arg; // value carried by the last end of iteration
    ql_warnings_action_t warnings_action;
};

struct ql_state_vm_t {
    const qstr_pool_t *last_pool;     // newest qstr pool
    m_tracked_node_t *m_tracked_head; // list of tracked allocations
    // Preallocated so that raising works when the heap is full.
    ql_obj_traceback_t ql_emergency_traceback_obj;
    ql_obj_exception_t ql_emergency_exception_obj;
    ql_obj_exception_t ql_kbd_exception;
    ql_obj_exception_t ql_reload_exception;
    ql_obj_dict_t *ql_loaded_modules_dict; // sys.modules
    ql_obj_dict_t *dict_main;              // globals of __main__
    ql_obj_dict_t *ql_module_builtins_override_dict;
    ql_obj_t cwd_path;
    ql_obj_t readline_hist[QL_READLINE_HIST_SIZE];
    ql_obj_list_t ql_sys_argv_obj;
    ql_obj_t sys_mutable[1]; // sys.path
    ql_obj_t wifi_monitor_singleton;
    ql_vfs_mount_t *vfs_cur;
    ql_vfs_mount_t *vfs_mount_table;
    // ---- roots end here ----

    byte *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;
    uint8_t ql_optimise_value; // compiler optimisation level
};

inline constexpr size_t QL_SYS_MUTABLE_PATH = 0;

// The run cycle's extra scan of four words from vfs_mount_table takes in
// qstr_last_chunk, so nothing may come between them.
static_assert(offsetof(ql_state_vm_t, qstr_last_chunk) == offsetof(ql_state_vm_t, vfs_mount_table) + sizeof(void *));

struct ql_state_ctx_t {
    ql_state_thread_t thread;
    ql_state_vm_t vm;
    ql_state_mem_t mem;
};

extern ql_state_ctx_t ql_state_ctx;

#define QL_STATE_THREAD(x) (ql_state_ctx.thread.x)
#define QL_STATE_VM(x) (ql_state_ctx.vm.x)
#define QL_STATE_MEM(x) (ql_state_ctx.mem.x)

// The root section as an array of words for the collector: the thread and
// VM parts are adjacent members of one record, both word-aligned.
inline void **ql_state_root_start() { return (void **)&ql_state_ctx.thread.dict_locals; }
inline void **ql_state_root_end() { return (void **)(&ql_state_ctx.vm.vfs_mount_table + 1); }
inline size_t ql_state_root_words() { return (size_t)(ql_state_root_end() - ql_state_root_start()); }
