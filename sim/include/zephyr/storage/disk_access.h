/* Disk access: calls on a registered disk, found by its name. */
#ifndef ZEPHYR_STORAGE_DISK_ACCESS_H
#define ZEPHYR_STORAGE_DISK_ACCESS_H

#include <stdint.h>

#include <zephyr/drivers/disk.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Each returns 0 (or a DISK_STATUS_* value) or a negative errno; -ENODEV
 * when no disk of that name is registered. */
int disk_access_init(const char *pdrv);
int disk_access_status(const char *pdrv);
int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf);

#ifdef __cplusplus
}
#endif

#endif
