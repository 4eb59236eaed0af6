// Starting and stopping an interpreter instance.
#include "supervisor/shared/instance.h"

#include <stdint.h>

#include "extmod/vfs.h"
#include "py/cstack.h"
#include "py/gc.h"
#include "py/objlist.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared/readline/readline.h"
#include "shared/runtime/sys_stdio.h"
#include "supervisor/port.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem_flush.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"

// Kept free below the usable stack, so that raising the recursion error
// itself has room.
static constexpr size_t C_STACK_RESERVE = 1024;

// sys finds the console streams through weak references, which link
// nothing in: every interpreter instance has them.
[[gnu::used]] static const void *const console_streams[] = {&ql_sys_stdin_obj, &ql_sys_stdout_obj,
                                                            &ql_sys_stderr_obj};

static void *heap_block;
static void *pystack_block;

static size_t pystack_request = FERRULE_PYSTACK_DEFAULT_SIZE;
static size_t heap_request = FERRULE_HEAP_DEFAULT_START_SIZE;

void supervisor_set_instance_sizes(size_t pystack_bytes, size_t heap_start_bytes) {
    pystack_request = pystack_bytes != 0 ? pystack_bytes : FERRULE_PYSTACK_DEFAULT_SIZE;
    heap_request = heap_start_bytes != 0 ? heap_start_bytes : FERRULE_HEAP_DEFAULT_START_SIZE;
}

// The block for one of the instance's memories: the size the setting asks
// for (outside safe mode, when it is a number above 0), else the size
// requested for this board; when that cannot be had, the default; without
// either the board cannot run Python at all.
static void *allocate_memory(safe_mode_t safe_mode, const char *key, size_t request, size_t default_size,
                             size_t *got) {
    size_t size = request;
    int32_t setting = 0;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &setting) == SETTINGS_OK && setting > 0) {
        size = (size_t)setting;
    }
    void *block = port_malloc(size, false);
    *got = size;
    if (block == nullptr && size != default_size) {
        block = port_malloc(default_size, false);
        *got = default_size;
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return block;
}

void start_ql(safe_mode_t safe_mode) {
    char *top = (char *)port_stack_get_top();
    ql_stack_set_top(top);
    ql_stack_set_limit((size_t)(top - (char *)port_stack_get_limit()) - C_STACK_RESERVE);
    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    pystack_block = allocate_memory(safe_mode, "FERRULE_PYSTACK_SIZE", pystack_request,
                                    FERRULE_PYSTACK_DEFAULT_SIZE, &pystack_size);
    ql_pystack_init(pystack_block, (char *)pystack_block + pystack_size);
    size_t heap_size;
    heap_block = allocate_memory(safe_mode, "FERRULE_HEAP_START_SIZE", heap_request,
                                 FERRULE_HEAP_DEFAULT_START_SIZE, &heap_size);
    gc_init(heap_block, (char *)heap_block + heap_size);

    ql_init();
    // A reload asked for while no program ran has been dealt with by the
    // run cycle; it must not stop this instance's first statement.
    reload_request_clear();
    const ql_obj_t path[] = {ql_obj_new_qstr(QL_QSTR_), ql_obj_new_qstr(qstr_from_str("/")),
                             ql_obj_new_qstr(qstr_from_str("/lib"))};
    QL_STATE_VM(sys_mutable)[QL_SYS_MUTABLE_PATH] = ql_obj_new_list(3, path);
    ql_vfs_start_run();
    supervisor_set_vm_running(true);
}

void stop_ql() {
    supervisor_set_vm_running(false);
    ql_vfs_end_run();
    background_callback_reset();
    qstr_reset();
    gc_deinit();  // closes the files left open
    filesystem_flush();
    port_free(heap_block);
    port_free(pystack_block);
    heap_block = nullptr;
    pystack_block = nullptr;
}

