// sdcardio.SDCard and the operations of its implementation.  Block
// operations return 0 or a negative errno.
#pragma once

#include "py/obj.h"
#include "py/objdict.h"
#include "shared-module/sdcardio/SDCard.h"

extern const ql_obj_type_t sdcardio_sdcard_type;
extern const ql_obj_dict_t sdcardio_module_globals;

// `cs` is a DigitalInOut; own_cs says this card made it and releases it.
sdcard_init_result_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *spi,
                                                          ql_obj_t cs, bool own_cs, int baudrate);
void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self);
bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self);
uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self);
int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf,
                                          uint32_t nblocks);
int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf,
                                           uint32_t nblocks);
int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self);
