/* Interrupt masking.  In the simulator "interrupts disabled" is one
 * recursive lock: every stand-in thread that plays an interrupt or an RTOS
 * thread holds it while it runs firmware code, so holding it excludes them.
 * Calls nest; the key is only handed back to irq_unlock. */
#ifndef ZEPHYR_IRQ_H
#define ZEPHYR_IRQ_H

#ifdef __cplusplus
extern "C" {
#endif

unsigned int irq_lock(void);
void irq_unlock(unsigned int key);

#ifdef __cplusplus
}
#endif

#endif
