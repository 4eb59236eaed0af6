/* Flash partitions (areas) of the board's fixed partition table.  Offsets
 * given to the area calls are from the start of the area. */
#ifndef ZEPHYR_STORAGE_FLASH_MAP_H
#define ZEPHYR_STORAGE_FLASH_MAP_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>
#include <zephyr/devicetree.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_area {
    uint8_t fa_id;
    uint8_t fa_device_id;
    uint16_t pad16;
    off_t fa_off; /* from the start of the device */
    size_t fa_size;
    const struct device *fa_dev;
    const char *fa_label;
};

/* 0, or -ENOENT for an id the partition table does not have. */
int flash_area_open(uint8_t id, const struct flash_area **fa);
void flash_area_close(const struct flash_area *fa);
/* -EINVAL when the range leaves the area. */
int flash_area_read(const struct flash_area *fa, off_t off, void *dst, size_t len);
int flash_area_write(const struct flash_area *fa, off_t off, const void *src, size_t len);
int flash_area_erase(const struct flash_area *fa, off_t off, size_t len);
const struct device *flash_area_get_device(const struct flash_area *fa);
uint8_t flash_area_erased_val(const struct flash_area *fa);

/* Partition ids by node label. */
#define FIXED_PARTITION_ID(label) DT_FIXED_PARTITION_ID(DT_NODELABEL(label))
#define DT_FIXED_PARTITION_ID(node_id) Z_DT_FIXED_PARTITION_ID(node_id)
#define Z_DT_FIXED_PARTITION_ID(node_id) DT_FIXED_PARTITION_ID_##node_id

/* The board's partitions on the external NOR flash: the user's drive. */
#define DT_FIXED_PARTITION_ID_ferrule_partition 3

#ifdef __cplusplus
}
#endif

#endif
