/* Device-tree node identifiers.  A node is named by its label token;
 * DEVICE_DT_GET (device.h) turns it into the device record the board (in the
 * simulator: sim/devices/) defines. */
#ifndef ZEPHYR_DEVICETREE_H
#define ZEPHYR_DEVICETREE_H

#define DT_NODELABEL(label) label
#define DT_CHOSEN(prop) DT_CHOSEN_##prop

/* Chosen nodes of the board. */
#define DT_CHOSEN_zephyr_console cdc_acm_uart0

#endif
