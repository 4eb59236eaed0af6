// Register capture for the two processors the firmware runs on: x86-32 in
// the board simulator and the Cortex-M33 on the board.
#include "py/gc_regs.h"

#include "py/gc.h"
#include "py/state.h"

namespace {
#if defined(__i386__)
constexpr unsigned GC_REG_SP = 4;
#else
constexpr unsigned GC_REG_SP = 9;
#endif
} // namespace

__attribute__((noinline)) void gc_helper_get_regs(gc_helper_regs_t regs) {
#if defined(__i386__)
    // ebx, esi, edi and ebp survive calls; esp is where the stack scan of
    // the caller's frames begins.
    __asm__ volatile(
        "movl %%ebx, 0(%0)\n"
        "movl %%esi, 4(%0)\n"
        "movl %%edi, 8(%0)\n"
        "movl %%ebp, 12(%0)\n"
        "movl %%esp, 16(%0)\n"
        :
        : "r"(regs)
        : "memory");
    for (unsigned i = 5; i < GC_SAVED_REGS; ++i) {
        regs[i] = 0;
    }
#elif defined(__arm__) && defined(__thumb__)
    // r4-r11 survive calls, r12 is the scratch register, then sp.
    __asm__ volatile(
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "str r8, [%0, #16]\n"
        "str r9, [%0, #20]\n"
        "str r10, [%0, #24]\n"
        "str r11, [%0, #28]\n"
        "str r12, [%0, #32]\n"
        "mov r3, sp\n"
        "str r3, [%0, #36]\n"
        :
        : "r"(regs)
        : "r3", "memory");
#else
#error "no register capture for this processor"
#endif
}

namespace {

// Stack words include the sanitizers' red zones, which are read here on
// purpose.
__attribute__((no_sanitize("address"))) void collect_words(uintptr_t *from, uintptr_t *to) {
    // Only a block-aligned word inside the pools' bounds can point at an
    // allocation: most stack words (zeros, small numbers, return addresses)
    // are dismissed without a call.  Marking adds no area, so the bounds
    // hold for the whole scan.
    const uintptr_t low = QL_STATE_MEM(gc_mark_low);
    const size_t span = QL_STATE_MEM(gc_mark_span);
    for (uintptr_t *word = from; word < to; ++word) {
        uintptr_t value = *word;
        if ((value & (GC_BYTES_PER_BLOCK - 1)) == 0 && value - low < span) {
            gc_collect_ptr((void *)value);
        }
    }
}

} // namespace

__attribute__((noinline)) void gc_helper_collect_regs_and_stack() {
    gc_helper_regs_t regs;
    gc_helper_get_regs(regs);
    // The saved registers, then every word from the stack pointer up to the
    // recorded top, which covers every caller's frame.  (The array itself
    // may live off the stack when a sanitizer moves frames.)
    collect_words(regs, regs + GC_SAVED_REGS);
    collect_words((uintptr_t *)regs[GC_REG_SP], (uintptr_t *)QL_STATE_THREAD(stack_top));
}
