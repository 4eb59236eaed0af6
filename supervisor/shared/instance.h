// One interpreter instance: its Python-frame stack and collected heap come
// from the port heap when it starts and go back when it stops, so nothing
// on the collected heap outlives a run.
#pragma once

#include <stddef.h>

#include "supervisor/shared/safe_mode.h"

inline constexpr size_t FERRULE_PYSTACK_DEFAULT_SIZE = 2048;
inline constexpr size_t FERRULE_HEAP_DEFAULT_START_SIZE = 8192;

// The sizes the next instances ask the port heap for (0 keeps a default);
// the simulator's run mode sets them from its command line.
void supervisor_set_instance_sizes(size_t pystack_bytes, size_t heap_start_bytes);

// Sets up the C-stack check, the frame stack, the heap and the interpreter
// state (sys.path, sys.argv, __main__).  Resets into safe mode when the port
// heap cannot give even the default sizes.
void start_ql(safe_mode_t safe_mode);
// Tears the instance down: pending background work, the interned strings,
// the heap, and the two blocks.
void stop_ql();
// True from the end of start_ql until stop_ql.  The flag lives in a file of
// its own (vm_running.cpp), so that code asking for it does not pull the
// whole instance set-up into a link.
bool vm_is_running();
void supervisor_set_vm_running(bool running);
