// An SD card in SPI mode on a shared bus: the card's addressing, capacity
// and the state of a streamed multi-block write, which stays open between
// calls so that consecutive blocks go out as one stream.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/busio/SPI.h"

struct sdcardio_sdcard_obj_t {
    ql_obj_base_t base;
    busio_spi_obj_t *bus; // null once deinitialised
    ql_obj_t cs;          // the chip-select DigitalInOut
    int cdv;              // 512: byte addresses (standard capacity); 1: block addresses
    int baudrate;
    uint32_t sectors;
    uint32_t next_block;
    bool in_cmd25;
    bool persistent_mount;
    bool own_cs;
};

// Why initialisation failed.
enum sdcard_init_result_t {
    SDCARD_INIT_OK = 0,
    SDCARD_INIT_BUS_BUSY,
    SDCARD_INIT_NO_CARD,
    SDCARD_INIT_V2_TIMEOUT,
    SDCARD_INIT_V1_TIMEOUT,
    SDCARD_INIT_UNKNOWN_VERSION,
    SDCARD_INIT_NO_CSD,
    SDCARD_INIT_CSD_VERSION,
    SDCARD_INIT_CAPACITY,
    SDCARD_INIT_BLOCK_SIZE,
};
