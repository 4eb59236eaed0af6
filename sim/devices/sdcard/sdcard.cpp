/*
 * Models an SD card in SPI mode whose blocks live in a host image file. Every exchanged byte takes
 * one answer byte from a queue and feeds the received byte to the command collector or, after a
 * write command, to the data receiver. A complete six-byte frame is checked and carried out, and
 * its response joins the queue for later exchanges. The functions at the end put a card on a
 * chip-select pin, and find it there again to set faults or read its command record.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "sim/devices/sdcard/sim_sdcard.h"
#include "sim/devices/spi/sim_spi.h"

namespace {

constexpr size_t kBlock = 512;
constexpr uint8_t R1_IDLE = 0x01, R1_ILLEGAL = 0x04, R1_CRC = 0x08, R1_ADDRESS = 0x20, R1_PARAMETER = 0x40;

class SdCard : public SimSpiDevice {
public:
    // Takes over `fd`, which the destructor closes. A c_size of 0 in the options means the
    // capacity follows from the image size.
    SdCard(int fd, uint64_t image_bytes, const SimSdOptions &options) : fd_(fd), options_(options) {
        c_size_ = options.c_size;
        if (c_size_ == 0) {
            // SDHC counts 512 KiB units; a standard card here 256 KiB units.
            uint64_t unit = options.kind == SimSdKind::sdhc ? 512 * 1024 : 256 * 1024;
            // One less than the number of units, as the next step adds it back: a 64 MiB sdhc
            // image has 128 units, so 127 here and 128 * 1024 = 131072 blocks. An image smaller
            // than one unit still counts as one.
            c_size_ = (uint32_t)(image_bytes / unit > 0 ? image_bytes / unit - 1 : 0);
        }
        blocks_ = options.kind == SimSdKind::sdhc ? ((uint64_t)c_size_ + 1) * 1024 : ((uint64_t)c_size_ + 1) * 512;
    }
    ~SdCard() override { close(fd_); }

    uint8_t exchange(uint8_t mosi, uint32_t, uint16_t) override {
        // Taken before the incoming byte is handled, because both cross the wire at once: an
        // answer can begin with the next exchange at the earliest. An empty queue reads as the
        // idle level 0xFF.
        uint8_t miso = out_.empty() ? 0xFF : pop();
        if (receiving_ != Receive::none) {
            receive_data(mosi);
        } else {
            collect_command(mosi);
        }
        // A multi-block read is refilled one block at a time, when the previous one has been
        // clocked out.
        if (out_.empty() && streaming_) queue_read_block();
        return miso;
    }

    // The card keeps its state across chip-select changes; only a command
    // frame in progress is dropped.
    void deselect() override { frame_.clear(); }

    // Write blocks still to be refused; counts down as they arrive.
    unsigned reject_writes = 0;
    // Command frames still to be recorded but left unanswered.
    unsigned mute = 0;
    std::string commands;

private:
    enum class Receive { none, single, multi };

    uint8_t pop() {
        uint8_t b = out_.front();
        out_.pop_front();
        return b;
    }

    // Just the first byte is tested for the start bits 01. The five after it are taken as they
    // come, so an argument byte of 0xFF is not mistaken for idle.
    void collect_command(uint8_t mosi) {
        if (frame_.empty() && (mosi & 0xC0) != 0x40) return;  // idle bytes between commands
        frame_.push_back(mosi);
        if (frame_.size() < 6) return;
        std::vector<uint8_t> frame;
        // Empties frame_ before the early returns below, so the next command starts afresh
        // whichever way this one ends.
        frame.swap(frame_);
        uint8_t index = frame[0] & 0x3F;
        uint32_t arg = (uint32_t)frame[1] << 24 | frame[2] << 16 | frame[3] << 8 | frame[4];
        char line[32];
        // Recorded ahead of the checks, so muted, ignored and damaged commands show up too. The
        // "A" marks a command that follows CMD55.
        snprintf(line, sizeof line, "%sCMD%u 0x%08x", app_ ? "A" : "", index, arg);
        commands += std::string(commands.empty() ? "" : "\n") + line;
        if (mute > 0) {
            --mute;
            app_ = false;
            return;
        }
        if (streaming_ && index != 12) return;  // only CMD12 ends a stream
        // Drops what the host left unread, or the new response would come out behind it.
        out_.clear();
        out_.push_back(0xFF);  // one byte of response delay
        // The last frame byte is the CRC7 shifted up with an end bit of 1: CMD0 with argument 0
        // has CRC 0x4A and so ends in 0x95.
        if ((sim_sd_crc7(frame.data(), 5) << 1 | 1) != frame[5]) {
            app_ = false;
            return respond(R1_CRC | state_bit());
        }
        bool app = app_;
        // Cleared before command() runs, since CMD55 sets it there for the next frame; clearing it
        // afterwards would lose the prefix.
        app_ = false;
        command(index, arg, app);
    }

    uint8_t state_bit() const { return ready_ ? 0 : R1_IDLE; }

    void respond(uint8_t r1) { out_.push_back(r1); }
    void respond32(uint8_t r1, uint32_t value) {
        out_.push_back(r1);
        for (int shift = 24; shift >= 0; shift -= 8) out_.push_back((uint8_t)(value >> shift));
    }

    bool v2() const { return options_.kind != SimSdKind::v1; }
    bool high_capacity() const { return options_.kind == SimSdKind::sdhc; }

    // The block an address names, or false when it is out of range.
    bool block_of(uint32_t arg, uint64_t *block) const {
        // sdhc addresses count blocks, the other kinds count bytes: argument 1024 names block 1024
        // on sdhc but block 2 elsewhere, where 1000 is refused as unaligned.
        if (high_capacity()) {
            *block = arg;
        } else {
            if (arg % kBlock != 0) return false;
            *block = arg / kBlock;
        }
        return *block < blocks_;
    }

    void command(uint8_t index, uint32_t arg, bool app) {
        // Until initialisation is complete just these commands are served; a CMD17, say, gets
        // 0x05, idle plus illegal.
        if (!ready_ && index != 0 && index != 8 && index != 55 && index != 58 && index != 41 && index != 59) {
            return respond(R1_IDLE | R1_ILLEGAL);
        }
        switch (index) {
            case 0:
                ready_ = false;
                streaming_ = false;
                receiving_ = Receive::none;
                // Initialisation starts over, with its full number of polls.
                polls_ = 0;
                return respond(R1_IDLE);
            case 8:
                if (!v2()) return respond(R1_IDLE | R1_ILLEGAL);
                // Echoes the low 12 bits, so 0x1AA comes back as 0x000001AA.
                return respond32(state_bit(), arg & 0xFFF);
            case 55:
                app_ = true;
                return respond(state_bit());
            case 41:
                if (!app) return respond(state_bit() | R1_ILLEGAL);
                // With init_polls at 2 the third ACMD41 reports ready. An sdhc card also needs
                // argument bit 30, the host's high-capacity support, and stays idle without it;
                // such polls still count.
                if (++polls_ > options_.init_polls && (!high_capacity() || (arg & 0x40000000))) ready_ = true;
                return respond(state_bit());
            case 58: {
                uint32_t ocr = 0x00FF8000;
                // Bit 31 says power-up is done and bit 30 that addresses count blocks, so a ready
                // sdhc card answers 0xC0FF8000.
                if (ready_) ocr |= 0x80000000u | (high_capacity() ? 0x40000000u : 0);
                return respond32(state_bit(), ocr);
            }
            case 59:
                return respond(state_bit());
            case 9:
                respond(0x00);
                return queue_data(csd(), 16);
            case 16:
                return respond(arg == kBlock ? 0x00 : R1_PARAMETER);
            case 13:
                // This response has two bytes: R1, then a status byte.
                out_.push_back(0x00);
                return out_.push_back(0x00);
            case 17:
            case 18: {
                uint64_t block;
                if (!block_of(arg, &block)) return respond(R1_ADDRESS);
                respond(0x00);
                next_block_ = block;
                // The first block follows the response directly; for CMD18 exchange() queues the
                // others.
                queue_read_block();
                streaming_ = index == 18;
                return;
            }
            case 12:
                streaming_ = false;
                // Cuts off the rest of the current block, along with the delay byte already queued
                // for this command.
                out_.clear();
                out_.push_back(0xFF);  // the stuff byte
                out_.push_back(0x00);
                for (int i = 0; i < 4; ++i) out_.push_back(0x00);  // busy
                return;
            case 24:
            case 25: {
                uint64_t block;
                if (!block_of(arg, &block)) return respond(R1_ADDRESS);
                respond(0x00);
                next_block_ = block;
                // From here on incoming bytes go to receive_data, and no command is recognised
                // until the write ends.
                receiving_ = index == 24 ? Receive::single : Receive::multi;
                data_.clear();
                return;
            }
            default:
                return respond(R1_ILLEGAL);
        }
    }

    std::vector<uint8_t> csd() const {
        std::vector<uint8_t> r(16, 0);
        if (v2() && high_capacity()) {
            r[0] = 0x40;  // CSD version 2
            r[5] = 0x59;  // READ_BL_LEN 9
            // C_SIZE has 22 bits here, and a host computes (C_SIZE + 1) * 512 KiB.
            r[7] = (uint8_t)((c_size_ >> 16) & 0x3F);
            r[8] = (uint8_t)(c_size_ >> 8);
            r[9] = (uint8_t)c_size_;
        } else {
            // Version 1: C_SIZE in 12 bits, C_SIZE_MULT 7, READ_BL_LEN 9.
            uint32_t c = c_size_ & 0xFFF;
            // A host computes (C_SIZE + 1) * 2^(7 + 2) * 512 bytes, the 256 KiB units of the
            // constructor. The 12 bits straddle three bytes: 0x3FF gives 0x00, 0xFF and 0xC0.
            r[5] = 0x59;
            r[6] = (uint8_t)(c >> 10);
            r[7] = (uint8_t)(c >> 2);
            r[8] = (uint8_t)((c & 3) << 6);
            r[9] = 0x03;  // C_SIZE_MULT high bits (7 = 0b111)
            r[10] = 0x80;
        }
        r[15] = (uint8_t)(sim_sd_crc7(r.data(), 15) << 1 | 1);
        return r;
    }

    // Frames the data as a gap byte, the start token 0xFE, the data and its CRC16, high byte
    // first; a 512-byte block takes 516 bytes.
    void queue_data(const std::vector<uint8_t> &data, size_t length) {
        out_.push_back(0xFF);
        out_.push_back(0xFE);
        out_.insert(out_.end(), data.begin(), data.begin() + length);
        uint16_t crc = sim_sd_crc16(data.data(), length);
        out_.push_back((uint8_t)(crc >> 8));
        out_.push_back((uint8_t)crc);
    }

    void queue_read_block() {
        if (next_block_ >= blocks_) {
            // Without this exchange() would queue the error token again and again.
            streaming_ = false;
            out_.push_back(0x08);  // data error token: out of range
            return;
        }
        std::vector<uint8_t> block(kBlock, 0);
        ssize_t got = pread(fd_, block.data(), kBlock, (off_t)(next_block_ * kBlock));
        (void)got;  // beyond the image the card reads zeros
        ++next_block_;
        queue_data(block, kBlock);
    }

    void receive_data(uint8_t mosi) {
        // Waits for a token and ignores other bytes. in_block_ is needed because data_ is still
        // empty when the first data byte arrives, and that byte may itself look like a token.
        if (data_.empty() && !in_block_) {
            if (mosi == 0xFE && receiving_ == Receive::single) in_block_ = true;
            if (mosi == 0xFC && receiving_ == Receive::multi) in_block_ = true;
            if (mosi == 0xFD && receiving_ == Receive::multi) {
                commands += "\nSTOP";
                receiving_ = Receive::none;
                out_.push_back(0xFF);
                for (int i = 0; i < options_.busy_bytes; ++i) out_.push_back(0x00);
            }
            return;
        }
        data_.push_back(mosi);
        // 512 data bytes and two CRC bytes, 514 in all; the first 512 go to the image.
        if (data_.size() < kBlock + 2) return;
        in_block_ = false;
        uint8_t response = 0xE5;  // accepted
        // A refused block leaves the image and next_block_ as they were.
        if (reject_writes > 0) {
            --reject_writes;
            response = 0xED;  // write error
        } else if (next_block_ >= blocks_ ||
                   pwrite(fd_, data_.data(), kBlock, (off_t)(next_block_ * kBlock)) != (ssize_t)kBlock) {
            response = 0xED;
        } else {
            ++next_block_;
        }
        data_.clear();
        out_.push_back(response);
        for (int i = 0; i < options_.busy_bytes; ++i) out_.push_back(0x00);
        // A failed block ends a multi-block write as well, so the card listens for commands again
        // without a stop token.
        if (receiving_ == Receive::single || response != 0xE5) receiving_ = Receive::none;
    }

    int fd_;
    SimSdOptions options_;
    uint32_t c_size_;
    uint64_t blocks_;
    std::deque<uint8_t> out_;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> data_;
    bool in_block_ = false;
    bool app_ = false;
    bool ready_ = false;
    bool streaming_ = false;
    int polls_ = 0;
    Receive receiving_ = Receive::none;
    // Shared by reads and writes; moves on after each block sent or stored.
    uint64_t next_block_ = 0;
};

// Null when the device on the pin is of another kind, which the callers below turn into false or
// an empty string.
SdCard *card_at(const struct device *cs_port, gpio_pin_t cs_pin) {
    return dynamic_cast<SdCard *>(sim_spi_device(cs_port, cs_pin));
}

}  // namespace

// Polynomial x^7 + x^3 + 1, most significant bit first. After the shift, bit 7 holds the bit
// leaving the 7-bit register, compared there with the data bit; the final mask drops it.
uint8_t sim_sd_crc7(const uint8_t *data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (((byte & 0x80) ^ (crc & 0x80)) != 0) crc ^= 0x09;
            byte <<= 1;
        }
    }
    return crc & 0x7F;
}

// Polynomial 0x1021 from a start value of 0, most significant bit first, so a block of zeros has
// CRC 0.
uint16_t sim_sd_crc16(const uint8_t *data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= (uint16_t)data[i] << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (uint16_t)(crc << 1 ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

bool sim_sd_insert(const struct device *cs_port, gpio_pin_t cs_pin, const std::string &image_path,
                   const SimSdOptions &options, std::string *problem) {
    // Opened for writing as well, so an image the host may only read is refused.
    int fd = open(image_path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *problem = "cannot open " + image_path + ": " + strerror(errno);
        // Closed after the message is built, as close() could change errno.
        if (fd >= 0) close(fd);
        return false;
    }
    // Whatever was on the pin is replaced, but not before the image has opened: a bad path leaves
    // the old device in place.
    sim_spi_detach(cs_port, cs_pin);
    return sim_spi_attach(cs_port, cs_pin, std::make_unique<SdCard>(fd, (uint64_t)st.st_size, options));
}

bool sim_sd_remove(const struct device *cs_port, gpio_pin_t cs_pin) {
    // The kind is checked first, so another sort of device on the pin is not detached.
    return card_at(cs_port, cs_pin) != nullptr && sim_spi_detach(cs_port, cs_pin);
}

bool sim_sd_reject_writes(const struct device *cs_port, gpio_pin_t cs_pin, unsigned count) {
    SdCard *card = card_at(cs_port, cs_pin);
    if (card == nullptr) return false;
    // Replaces the remaining count instead of adding to it; 0 ends the fault.
    card->reject_writes = count;
    return true;
}

bool sim_sd_mute(const struct device *cs_port, gpio_pin_t cs_pin, unsigned count) {
    SdCard *card = card_at(cs_port, cs_pin);
    if (card == nullptr) return false;
    card->mute = count;
    return true;
}

// Covers the time since this card was inserted, as a new card starts with an empty record.
std::string sim_sd_commands(const struct device *cs_port, gpio_pin_t cs_pin) {
    SdCard *card = card_at(cs_port, cs_pin);
    return card != nullptr ? card->commands : "";
}
