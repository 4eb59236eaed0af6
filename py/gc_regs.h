// Capturing the processor's registers for the collector: a value held only
// in a register must keep its allocation alive like one on the stack.
#pragma once

#include <stdint.h>

// The callee-saved registers, the scratch register and the stack pointer.
inline constexpr unsigned GC_SAVED_REGS = 10;
typedef uintptr_t gc_helper_regs_t[GC_SAVED_REGS];

// Stores the registers into regs, which the caller keeps on its stack.
void gc_helper_get_regs(gc_helper_regs_t regs);
