/* Disk drivers: the operations a disk registers with the disk-access layer. */
#ifndef ZEPHYR_DRIVERS_DISK_H
#define ZEPHYR_DRIVERS_DISK_H

#include <stdint.h>

#include <zephyr/device.h>
#include <zephyr/sys/slist.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DISK_IOCTL_GET_SECTOR_COUNT 1
#define DISK_IOCTL_GET_SECTOR_SIZE 2
#define DISK_IOCTL_GET_ERASE_BLOCK_SZ 4
#define DISK_IOCTL_CTRL_SYNC 5
#define DISK_IOCTL_CTRL_INIT 6
#define DISK_IOCTL_CTRL_DEINIT 7

/* Zero means ready and the others are separate bits, so states can combine: 0x01 | 0x04 = 0x05 is
   uninitialised and write-protected. Test for OK by comparing with zero, not by masking. */
#define DISK_STATUS_OK 0x00
#define DISK_STATUS_UNINIT 0x01
#define DISK_STATUS_NOMEDIA 0x02
#define DISK_STATUS_WR_PROTECT 0x04

struct disk_operations;

/* The list node is embedded, so a record can be linked into only one list at a time. */
struct disk_info {
    sys_snode_t node;
    const char *name;
    const struct disk_operations *ops;
    const struct device *dev;
};

/* Each operation receives the disk's own record, so several disks can share one table. */
struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buff);
};

int disk_access_register(struct disk_info *disk);
int disk_access_unregister(struct disk_info *disk);

#ifdef __cplusplus
}
#endif

#endif
