// The drive as a USB mass-storage disk: the disk driver "FERRULE" that the
// RTOS's mass-storage class serves to the host computer.  Its callbacks run
// on the RTOS USB thread.
//
// Host writes hold auto-reload off (SUSPEND_FOR_USB_WRITE) until the host
// syncs; a sync after writes to the tables or data area triggers it.
#pragma once

#include <stdint.h>

#include <zephyr/drivers/disk.h>

inline constexpr const char *USB_DISK_NAME = "FERRULE";

// Registers the disk with the RTOS disk-access layer (once; later calls do
// nothing).  The mass-storage unit finds it by name.
void usb_disk_init(void);

int _zephyr_disk_init(struct disk_info *disk);
int _zephyr_disk_status(struct disk_info *disk);
int _zephyr_disk_read(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int _zephyr_disk_write(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector,
                       uint32_t num_sector);
int _zephyr_disk_ioctl(struct disk_info *disk, uint8_t cmd, void *buff);
