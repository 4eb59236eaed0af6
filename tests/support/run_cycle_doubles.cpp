// The run cycle's entries for unit programs that keep their objects where
// no collector looks: a collection does nothing, and a raise with no
// handler left stops the program at once.  Weak, like every double here:
// a program that links the real run cycle gets it.
#pragma once
#include <cstdlib>

#include "py/gc.h"
#include "py/nlr.h"

[[gnu::weak]] void gc_collect() {}
[[gnu::weak]] void nlr_jump_fail(void *) {
    std::abort();
}
