// A raise with no handler left: the interpreter's state is beyond repair,
// so the board restarts into safe mode.
#include "py/nlr.h"
#include "supervisor/shared/safe_mode.h"

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}
