/* The flash driver API: reading, programming and erasing a flash device,
 * and its page layout and parameters.  Offsets are from the start of the
 * device; results are 0 or a negative errno. */
#ifndef ZEPHYR_DRIVERS_FLASH_H
#define ZEPHYR_DRIVERS_FLASH_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <zephyr/device.h>

#ifdef __cplusplus
extern "C" {
#endif

struct flash_parameters {
    const size_t write_block_size; /* the unit of programming, in bytes */
    uint8_t erase_value;           /* what an erased byte reads as */
};

struct flash_pages_info {
    off_t start_offset; /* from the start of the device */
    size_t size;
    uint32_t index;
};

int flash_read(const struct device *dev, off_t offset, void *data, size_t len);
/* Programming can only turn erased bits into the other value. */
int flash_write(const struct device *dev, off_t offset, const void *data, size_t len);
/* offset and size must lie on page boundaries. */
int flash_erase(const struct device *dev, off_t offset, size_t size);

int flash_get_page_info_by_offs(const struct device *dev, off_t offset, struct flash_pages_info *info);
int flash_get_page_info_by_idx(const struct device *dev, uint32_t page_index, struct flash_pages_info *info);
size_t flash_get_page_count(const struct device *dev);
size_t flash_get_write_block_size(const struct device *dev);
const struct flash_parameters *flash_get_parameters(const struct device *dev);

#ifdef __cplusplus
}
#endif

#endif
