// An SD card in SPI mode behind a chip select on the SPI bus, its blocks
// kept in an image file.
//
// The card decodes the protocol by the card's own rules: six-byte command
// frames whose CRC7 it checks (a bad one answers "CRC error"), R1/R3/R7
// responses after one idle byte, data blocks framed by tokens with a CRC16,
// multi-block reads stopped by CMD12, single and streamed multi-block
// writes with data responses and busy periods.  Initialisation follows the
// card's version: a version 2 card answers CMD8 and needs ACMD41 with the
// high-capacity bit (SDHC cards then report block addressing in the OCR);
// a version 1 card rejects CMD8 and accepts only ACMD41, that is CMD41
// after CMD55.  ACMD41 reports "still initialising" a few times first.
#pragma once

#include <zephyr/drivers/gpio.h>

#include <cstdint>
#include <string>

enum class SimSdKind { v1, sdsc, sdhc };

struct SimSdOptions {
    SimSdKind kind = SimSdKind::sdhc;
    // The CSD's device-size field; 0 derives it from the image's size.
    uint32_t c_size = 0;
    int init_polls = 3;   // ACMD41 answers "idle" this many times first
    int busy_bytes = 8;   // a written block keeps the card busy this long
};

// Inserts a card behind the chip select (replacing one there); false with
// the reason in *problem when the image cannot be opened.
bool sim_sd_insert(const struct device *cs_port, gpio_pin_t cs_pin, const std::string &image_path,
                   const SimSdOptions &options, std::string *problem);
bool sim_sd_remove(const struct device *cs_port, gpio_pin_t cs_pin);

// Faults for the card behind the chip select: the next `count` written
// blocks are refused with a write-error data response; the next `count`
// commands get no response at all.
bool sim_sd_reject_writes(const struct device *cs_port, gpio_pin_t cs_pin, unsigned count);
bool sim_sd_mute(const struct device *cs_port, gpio_pin_t cs_pin, unsigned count);
// Commands seen so far, as "CMD17 0x00000000" lines ("ACMD41 ..." after
// CMD55, "STOP" for a stop-transmission token) joined by '\n'.
std::string sim_sd_commands(const struct device *cs_port, gpio_pin_t cs_pin);

// The SD CRC7 over a command's first five bytes, and the CRC16 of data.
uint8_t sim_sd_crc7(const uint8_t *data, size_t length);
uint16_t sim_sd_crc16(const uint8_t *data, size_t length);
