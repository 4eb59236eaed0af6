// Stand-ins for interfaces of other parts of the core that have not landed
// yet: the interpreter state, the raise functions, the port heap.  The heap
// is written against these exact names; this file goes once they exist.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/gc.h"
#include "py/mem.h"

typedef uintptr_t ql_obj_t;

struct ql_state_thread_t {
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;
    ql_obj_t dict_locals; // first root
    ql_obj_t dict_globals;
};
struct ql_state_vm_t {
    m_tracked_node_t *m_tracked_head;
    ql_obj_t vfs_mount_table; // last root
};
struct ql_state_ctx_t {
    ql_state_thread_t thread;
    ql_state_vm_t vm;
    ql_state_mem_t mem;
};
extern ql_state_ctx_t ql_state_ctx;
#define QL_STATE_THREAD(x) (ql_state_ctx.thread.x)
#define QL_STATE_VM(x) (ql_state_ctx.vm.x)
#define QL_STATE_MEM(x) (ql_state_ctx.mem.x)
#define QL_STATE_ROOT_START ((void **)&ql_state_ctx.thread.dict_locals)
#define QL_STATE_ROOT_END ((void **)(&ql_state_ctx.vm.vfs_mount_table + 1))

[[noreturn]] void m_malloc_fail(size_t num_bytes);
[[noreturn]] void ql_raise_recursion_depth();
[[noreturn]] void ql_raise_pystack_exhausted();
void gc_finalise(void *obj);

void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
size_t gc_get_max_new_split();

enum safe_mode_t { SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3 };
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
