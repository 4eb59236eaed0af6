// The collector's roots: the interpreter state's root section (taken in by
// gc_collect_start), the registers and the C stack, the mount table with
// the words after it (which take in the newest qstr chunk), and the queued
// background callbacks.
#include "py/gc.h"
#include "py/state.h"
#include "supervisor/shared/background_callback.h"

static constexpr size_t VFS_ROOT_WORDS = 4;

void gc_collect() {
    gc_collect_start();
    gc_helper_collect_regs_and_stack();
    gc_collect_root((void **)&QL_STATE_VM(vfs_mount_table), VFS_ROOT_WORDS);
    background_callback_gc_collect();
    gc_collect_end();
}
