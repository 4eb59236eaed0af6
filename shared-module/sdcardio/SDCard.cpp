// The SD card protocol in SPI mode: command frames with CRC7, R1
// responses, data tokens, multi-block reads and streamed multi-block
// writes.  Every wait for a byte from the card is bounded in time.
#include <errno.h>
#include <string.h>

#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/sdcardio/SDCard.h"
#include "supervisor/shared/instance.h"
#include "supervisor/shared/tick.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 512;
constexpr uint8_t TOKEN_DATA = 0xFE;
constexpr uint8_t TOKEN_CMD25 = 0xFC;
constexpr uint8_t TOKEN_STOP = 0xFD;
constexpr uint32_t READY_TIMEOUT_MS = 300;
constexpr uint32_t RESPONSE_TIMEOUT_MS = 500;
constexpr uint32_t INIT_TIMEOUT_MS = 500;

// Computes the checksum bit by bit, most significant first. For CMD0 with argument 0 it gives
// 0x4A, which cmd shifts and completes with the end bit to 0x95.
uint8_t crc7(const uint8_t *data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; bit++) {
            crc <<= 1;
            if ((byte ^ crc) & 0x80) {
                crc ^= 0x09; // x^7 + x^3 + 1
            }
            byte <<= 1;
        }
    }
    return crc & 0x7F;
}

// Sends 0xFF while reading, which keeps the data line high so that the card sees no start of a
// command.
void read_bytes(sdcardio_sdcard_obj_t *self, uint8_t *buf, size_t length) {
    common_hal_busio_spi_read(self->bus, buf, length, 0xFF);
}

void write_bytes(sdcardio_sdcard_obj_t *self, const uint8_t *buf, size_t length) {
    common_hal_busio_spi_write(self->bus, buf, length);
}

enum wait_kind_t { WAIT_READY, WAIT_RESPONSE, WAIT_TOKEN, WAIT_NOT_BUSY, WAIT_DATA_RESPONSE };

// Reads bytes until one satisfies the wait; the byte, or -1 on time-out.
int wait_for(sdcardio_sdcard_obj_t *self, wait_kind_t kind, uint8_t token, uint32_t timeout_ms) {
    // The clock is checked after each byte, so at least one byte is read even if the deadline has
    // already passed.
    uint64_t deadline = supervisor_ticks_ms64() + timeout_ms;
    do {
        uint8_t b;
        read_bytes(self, &b, 1);
        bool done = false;
        switch (kind) {
            case WAIT_READY:
                done = b == 0xFF;
                break;
            case WAIT_RESPONSE:
                // R1 has its top bit clear, while an idle line reads 0xFF.
                done = (b & 0x80) == 0;
                break;
            case WAIT_TOKEN:
                done = b == token;
                break;
            case WAIT_NOT_BUSY:
                done = b != 0;
                break;
            case WAIT_DATA_RESPONSE:
                // A data response has the form xxx0sss1, so just bits 4 and 0 identify it; the
                // status in between is left to the caller.
                done = (b & 0x11) == 0x01;
                break;
        }
        if (done) {
            return b;
        }
    } while (supervisor_ticks_ms64() < deadline);
    return -1;
}

// Takes the bus and selects the card. Each true result must be matched by
// extraclock_and_unlock_bus; on false the bus is not held.
bool lock_and_configure_bus(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr || !common_hal_busio_spi_wait_for_lock(self->bus, 250)) {
        return false;
    }
    // Once the VM has stopped, only a card marked persistent_mount may still be used, and the lock
    // just taken has to be given back.
    if (!vm_is_running() && !self->persistent_mount) {
        common_hal_busio_spi_unlock(self->bus);
        return false;
    }
    // Other users of the bus may have changed its settings, so they are applied on every lock,
    // before the card is selected.
    common_hal_busio_spi_configure(self->bus, self->baudrate, 0, 0, 8);
    digitalinout_set_value(self->cs, false);
    return true;
}

void extraclock_and_unlock_bus(sdcardio_sdcard_obj_t *self) {
    // A card lets go of its output line only on clocks that follow deselection, so one more byte
    // is sent before others may use the bus.
    digitalinout_set_value(self->cs, true);
    static const uint8_t ones[1] = {0xFF};
    write_bytes(self, ones, 1);
    common_hal_busio_spi_unlock(self->bus);
}

int exit_cmd25(sdcardio_sdcard_obj_t *self) {
    if (!self->in_cmd25) {
        return 0;
    }
    // Cleared before the outcome is known, so a failed stop is reported once and not repeated by
    // the next command.
    self->in_cmd25 = false;
    static const uint8_t stop[2] = {TOKEN_STOP, 0xFF};
    // The byte after the stop token gives the card time to signal busy; the 0x00 awaited next is
    // that signal.
    write_bytes(self, stop, 2);
    return wait_for(self, WAIT_TOKEN, 0x00, RESPONSE_TIMEOUT_MS) < 0 ? -EIO : 0;
}

// Sends a command; returns its R1 byte or a negative errno.  With a
// response buffer the bytes after R1 land there (after a data token when
// data_block is set, whose CRC is then skipped).
int cmd(sdcardio_sdcard_obj_t *self, uint8_t index, uint32_t arg, uint8_t *response, size_t response_length,
        bool data_block, bool wait) {
    // An open write stream accepts no ordinary command, so it is closed first. Callers therefore
    // need not end a stream before reading or before writing elsewhere.
    if (self->in_cmd25 && exit_cmd25(self) != 0) {
        return -EIO;
    }
    // The first byte is 0x40 plus the command number, so CMD17 is sent as 0x51; the argument
    // follows with its high byte first.
    uint8_t frame[6] = {(uint8_t)(0x40 | index), (uint8_t)(arg >> 24), (uint8_t)(arg >> 16), (uint8_t)(arg >> 8),
                        (uint8_t)arg, 0};
    frame[5] = (uint8_t)(crc7(frame, 5) << 1 | 1);
    // CMD12 skips this wait, because it interrupts a card that is still sending data and 0xFF
    // would not mean ready.
    if (wait && wait_for(self, WAIT_READY, 0, READY_TIMEOUT_MS) < 0) {
        return -ETIMEDOUT;
    }
    write_bytes(self, frame, sizeof frame);
    int r1 = wait_for(self, WAIT_RESPONSE, 0, RESPONSE_TIMEOUT_MS);
    if (r1 < 0) {
        return -EIO;
    }
    // Without a buffer the caller gets R1 alone and must read any following data itself, as
    // read_locked does.
    if (response == nullptr) {
        return r1;
    }
    if (data_block && wait_for(self, WAIT_TOKEN, TOKEN_DATA, RESPONSE_TIMEOUT_MS) < 0) {
        return -EIO;
    }
    read_bytes(self, response, response_length);
    if (data_block) {
        uint8_t crc[2];
        read_bytes(self, crc, 2);
    }
    return r1;
}

sdcard_init_result_t init_card(sdcardio_sdcard_obj_t *self) {
    // 80 clocks with the card deselected let it enter SPI mode.
    digitalinout_set_value(self->cs, true);
    uint8_t ones[10];
    memset(ones, 0xFF, sizeof ones);
    write_bytes(self, ones, sizeof ones);
    digitalinout_set_value(self->cs, false);
    // A card left inside a streamed write (by an object that went away
    // without closing it) waits for data tokens and ignores commands; the
    // stop token ends that stream and is ignored by an idle card.
    static const uint8_t stop[1] = {TOKEN_STOP};
    write_bytes(self, stop, 1);
    // Must be cleared before the first cmd, which would otherwise try to close a stream itself.
    self->in_cmd25 = false;

    bool idle = false;
    for (int attempt = 0; attempt < 5 && !idle; attempt++) {
        // 0x01 is the idle state alone, the proper answer to CMD0; up to five tries are made.
        idle = cmd(self, 0, 0, nullptr, 0, false, true) == 0x01;
    }
    if (!idle) {
        return SDCARD_INIT_NO_CARD;
    }

    uint8_t r7[4];
    int version = cmd(self, 8, 0x1AA, r7, sizeof r7, false, true);
    // CMD8 tells the generations apart: 0x01 means the command was accepted, while 0x05 adds the
    // illegal-command bit, as version 1 cards answer.
    if (version == 0x01) {
        uint64_t deadline = supervisor_ticks_ms64() + INIT_TIMEOUT_MS;
        for (;;) {
            ql_hal_delay_ms(50);
            uint8_t ocr[4];
            cmd(self, 58, 0, ocr, sizeof ocr, false, true);
            // CMD55 makes the next command an application command, so it must come directly before
            // CMD41. An answer of 0 means the card has left the idle state.
            cmd(self, 55, 0, nullptr, 0, false, true);
            if (cmd(self, 41, 0x40000000, nullptr, 0, false, true) == 0) {
                break;
            }
            if (supervisor_ticks_ms64() >= deadline) {
                return SDCARD_INIT_V2_TIMEOUT;
            }
        }
        uint8_t ocr[4];
        cmd(self, 58, 0, ocr, sizeof ocr, false, true);
        // This bit marks a high-capacity card, which is addressed by block and not by byte. With
        // cdv at 1, block 5 has address 5; with the initial 512 it has address 2560.
        if (ocr[0] & 0x40) {
            self->cdv = 1;
        }
    } else if (version == 0x05) {
        // A version 1 card takes ACMD41 too: CMD55, then CMD41.
        uint64_t deadline = supervisor_ticks_ms64() + INIT_TIMEOUT_MS;
        for (;;) {
            cmd(self, 55, 0, nullptr, 0, false, true);
            if (cmd(self, 41, 0, nullptr, 0, false, true) == 0) {
                break;
            }
            if (supervisor_ticks_ms64() >= deadline) {
                return SDCARD_INIT_V1_TIMEOUT;
            }
        }
    } else {
        return SDCARD_INIT_UNKNOWN_VERSION;
    }

    uint8_t csd[16];
    if (cmd(self, 9, 0, csd, sizeof csd, true, true) != 0) {
        return SDCARD_INIT_NO_CSD;
    }
    // Capacity in 64 bits: a field that claims more than 2^32 blocks is
    // refused rather than wrapped.
    uint64_t blocks;
    if (csd[0] & 0x80) {
        return SDCARD_INIT_CSD_VERSION;
    }
    if ((csd[0] & 0xC0) == 0x00) {
        // The size in bytes is (device_size + 1) * 2^(multiplier + 2) * 2^block_length. With 4095,
        // 7 and 9 that is 4096 << 18, or 2^30 bytes, which makes 2097152 blocks.
        uint32_t block_length = csd[5] & 0x0F;
        uint32_t device_size = (uint32_t)(csd[6] & 0x03) << 10 | (uint32_t)csd[7] << 2 | csd[8] >> 6;
        uint32_t multiplier = (uint32_t)(csd[9] & 0x03) << 1 | csd[10] >> 7;
        blocks = ((uint64_t)device_size + 1) << (multiplier + 2 + block_length);
        blocks /= BLOCK_SIZE;
    } else {
        // Here the unit is 512 KiB, or 1024 blocks: a field of 15159 gives 15523840 blocks. The
        // largest field, 0x3FFFFF, gives exactly 2^32 and is refused below.
        uint32_t device_size = (uint32_t)(csd[7] & 0x3F) << 16 | (uint32_t)csd[8] << 8 | csd[9];
        blocks = ((uint64_t)device_size + 1) * 1024;
    }
    if (blocks == 0 || blocks > UINT32_MAX) {
        return SDCARD_INIT_CAPACITY;
    }
    // Byte-addressed cards may default to another block length, while every transfer here moves
    // 512 bytes.
    if (cmd(self, 16, BLOCK_SIZE, nullptr, 0, false, true) != 0) {
        return SDCARD_INIT_BLOCK_SIZE;
    }
    // Set as the last step, so a card that failed on the way keeps 0 sectors and range_ok refuses
    // every block.
    self->sectors = (uint32_t)blocks;
    return SDCARD_INIT_OK;
}

bool range_ok(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint32_t nblocks) {
    // Subtracting avoids the wrap that start_block + nblocks could have. With 100 sectors, 10
    // blocks from 90 pass and 11 do not.
    return start_block < self->sectors && nblocks <= self->sectors - start_block;
}

int read_locked(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf, uint32_t nblocks) {
    uint32_t address = start_block * self->cdv;
    // A card that refuses the command (address out of range, say) sends no
    // data: that is a failure, not an empty success.
    if (nblocks == 1) {
        // No buffer is passed, so that R1 can be checked before any wait for data.
        int r = cmd(self, 17, address, nullptr, 0, false, true);
        if (r != 0) {
            return r < 0 ? r : -EIO;
        }
        if (wait_for(self, WAIT_TOKEN, TOKEN_DATA, RESPONSE_TIMEOUT_MS) < 0) {
            return -EIO;
        }
        read_bytes(self, buf, BLOCK_SIZE);
        uint8_t crc[2];
        // The two checksum bytes must be clocked out to finish the block; their value is not
        // compared.
        read_bytes(self, crc, 2);
        return 0;
    }
    int result = cmd(self, 18, address, nullptr, 0, false, true);
    if (result > 0) {
        return -EIO;
    }
    // A failure inside the loop breaks out instead of returning, because the card must still be
    // told to stop. A negative result from the command also skips to that step.
    for (uint32_t i = 0; i < nblocks && result >= 0; i++) {
        if (wait_for(self, WAIT_TOKEN, TOKEN_DATA, RESPONSE_TIMEOUT_MS) < 0) {
            result = -EIO;
            break;
        }
        read_bytes(self, buf + i * BLOCK_SIZE, BLOCK_SIZE);
        uint8_t crc[2];
        read_bytes(self, crc, 2);
    }
    // Stop the stream; the card may send a few bytes first, but not for
    // ever.
    int stop = cmd(self, 12, 0, nullptr, 0, false, false);
    uint64_t deadline = supervisor_ticks_ms64() + RESPONSE_TIMEOUT_MS;
    // The first byte taken for R1 may be a leftover of the stream, so reading goes on until 0x00
    // or a byte with its top bit set. If time runs out, stop is still positive and becomes -EIO.
    while (stop > 0 && supervisor_ticks_ms64() < deadline) {
        uint8_t b;
        read_bytes(self, &b, 1);
        if (b & 0x80) {
            stop = 0;
            break;
        }
        stop = b;
    }
    // A failed read takes precedence over whatever the stop command returned.
    if (result < 0) {
        return result;
    }
    return stop < 0 ? stop : (stop > 0 ? -EIO : 0);
}

int write_locked(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf, uint32_t nblocks) {
    // A write that continues at next_block joins the open stream and needs no new command. Any
    // other start sends CMD25, and cmd closes the previous stream first.
    if (!self->in_cmd25 || start_block != self->next_block) {
        int r = cmd(self, 25, start_block * self->cdv, nullptr, 0, false, true);
        if (r != 0) {
            return r < 0 ? r : -EIO;
        }
        self->in_cmd25 = true;
    }
    for (uint32_t i = 0; i < nblocks; i++) {
        // Names the block in progress, so after a failure next_block shows where the transfer
        // stopped.
        self->next_block = start_block + i;
        if (wait_for(self, WAIT_READY, 0, READY_TIMEOUT_MS) < 0) {
            self->in_cmd25 = false;
            return -ETIMEDOUT;
        }
        static const uint8_t token[1] = {TOKEN_CMD25};
        static const uint8_t crc[2] = {0xFF, 0xFF};
        // Each block goes out as token, 512 data bytes and two checksum bytes. The checksum is a
        // filler, since cards in SPI mode do not check data CRCs by default.
        write_bytes(self, token, 1);
        write_bytes(self, buf + i * BLOCK_SIZE, BLOCK_SIZE);
        write_bytes(self, crc, 2);
        // A block the card refuses, or does not answer for, is not written.
        int response = wait_for(self, WAIT_DATA_RESPONSE, 0, RESPONSE_TIMEOUT_MS);
        // The low five bits carry the verdict: 0xE5 masks to 0x05, accepted, while 0x0B reports a
        // CRC error and 0x0D a write error.
        if (response < 0 || (response & 0x1F) != 0x05) {
            self->in_cmd25 = false;
            return -EIO;
        }
        // The card holds the line at 0x00 while it is busy with the block.
        if (wait_for(self, WAIT_NOT_BUSY, 0, RESPONSE_TIMEOUT_MS) < 0) {
            self->in_cmd25 = false;
            return -EIO;
        }
    }
    // in_cmd25 stays set on return, so the next sequential write can go on; sync, deinit or any
    // other command closes the stream.
    self->next_block = start_block + nblocks;
    return 0;
}

} // namespace

sdcard_init_result_t common_hal_sdcardio_sdcard_construct(sdcardio_sdcard_obj_t *self, busio_spi_obj_t *spi,
                                                          ql_obj_t cs, bool own_cs, int baudrate) {
    self->bus = spi;
    self->cs = cs;
    self->own_cs = own_cs;
    self->persistent_mount = false;
    // Byte addressing is assumed until init_card finds a high-capacity card.
    self->cdv = 512;
    // Cards must be initialised at no more than 400 kHz; the requested rate takes over once
    // init_card has succeeded.
    self->baudrate = 250000;
    self->sectors = 0;
    self->in_cmd25 = false;
    // The select line is driven high before the bus is touched, so the card ignores traffic until
    // it is addressed.
    digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    if (!lock_and_configure_bus(self)) {
        return SDCARD_INIT_BUS_BUSY;
    }
    sdcard_init_result_t result = init_card(self);
    extraclock_and_unlock_bus(self);
    if (result != SDCARD_INIT_OK) {
        self->sectors = 0;
        return result;
    }
    self->baudrate = baudrate;
    return SDCARD_INIT_OK;
}

bool common_hal_sdcardio_sdcard_deinited(sdcardio_sdcard_obj_t *self) {
    return self->bus == nullptr;
}

void common_hal_sdcardio_sdcard_deinit(sdcardio_sdcard_obj_t *self) {
    if (self->bus == nullptr) {
        return;
    }
    // Closing an open write stream needs the bus, so this comes before the pointer is cleared. Its
    // result is dropped, and deinit completes regardless.
    common_hal_sdcardio_sdcard_sync(self);
    self->bus = nullptr;
    // A select pin that belongs to the caller is left as it is.
    if (self->own_cs) {
        digitalinout_deinit(self->cs);
        self->own_cs = false;
    }
    self->cs = QL_CONST_NONE;
}

uint32_t common_hal_sdcardio_sdcard_get_blockcount(sdcardio_sdcard_obj_t *self) {
    return self->sectors;
}

// Runs a block transfer with the bus held.  No blocks is a no-op; a range
// that leaves the card is refused before the card is asked.
static int block_transfer(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint32_t nblocks,
                          int (*transfer)(sdcardio_sdcard_obj_t *, uint32_t, void *, uint32_t), void *buf) {
    // Tested first, so an empty transfer succeeds without a bus or a valid start block.
    if (nblocks == 0) {
        return 0;
    }
    if (!range_ok(self, start_block, nblocks)) {
        return -EINVAL;
    }
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT;
    }
    // Whatever the transfer returns, the card is deselected and the bus released before the result
    // is passed on.
    int result = transfer(self, start_block, buf, nblocks);
    extraclock_and_unlock_bus(self);
    return result;
}

int common_hal_sdcardio_sdcard_readblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, uint8_t *buf,
                                          uint32_t nblocks) {
    return block_transfer(
        self, start_block, nblocks,
        [](sdcardio_sdcard_obj_t *card, uint32_t start, void *data, uint32_t count) {
            return read_locked(card, start, (uint8_t *)data, count);
        },
        buf);
}

int common_hal_sdcardio_sdcard_writeblocks(sdcardio_sdcard_obj_t *self, uint32_t start_block, const uint8_t *buf,
                                           uint32_t nblocks) {
    // buf loses its const only to fit the shared transfer signature; the lambda restores it before
    // write_locked reads the data.
    return block_transfer(
        self, start_block, nblocks,
        [](sdcardio_sdcard_obj_t *card, uint32_t start, void *data, uint32_t count) {
            return write_locked(card, start, (const uint8_t *)data, count);
        },
        const_cast<uint8_t *>(buf));
}

int common_hal_sdcardio_sdcard_sync(sdcardio_sdcard_obj_t *self) {
    if (!lock_and_configure_bus(self)) {
        return -ETIMEDOUT;
    }
    // With no stream open this returns 0 without sending the stop token.
    int result = exit_cmd25(self);
    extraclock_and_unlock_bus(self);
    return result;
}
