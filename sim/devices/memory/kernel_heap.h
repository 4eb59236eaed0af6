// The simulator's kernel heap behind k_malloc, k_free, k_calloc and
// k_realloc: a TLSF instance over an arena of its own, as the RTOS's system
// heap has its own address range.  Thread-safe, as the kernel's is.
#pragma once

#include <stddef.h>

#include "supervisor/port_heap.h"

inline constexpr size_t SIM_KERNEL_HEAP_BYTES = 0x10000;

// Where the arena lies, and the usable bytes of its live blocks; for tests.
ferrule_ram_region_t sim_kernel_heap_arena();
size_t sim_kernel_heap_used();
