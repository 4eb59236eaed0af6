// Stand-ins for interfaces of other parts of the firmware that have not
// landed yet: the port heap, safe mode and the finaliser call.  The heap is
// written against these exact names; this file goes once they exist.
#pragma once

#include <stddef.h>

void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
size_t gc_get_max_new_split();

enum safe_mode_t { SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3 };
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
