/* Restarting the board. */
#ifndef ZEPHYR_SYS_REBOOT_H
#define ZEPHYR_SYS_REBOOT_H

#include <zephyr/toolchain.h>

/* Supplies the restart type codes and declares sys_reboot, which does not return to its caller. */
#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

#ifdef __cplusplus
extern "C" {
#endif

FUNC_NORETURN void sys_reboot(int type);

#ifdef __cplusplus
}
#endif

#endif
