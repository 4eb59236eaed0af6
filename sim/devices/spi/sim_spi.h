// The simulated SPI bus of flexcomm1 (board.SPI()), seen from outside:
// devices hang on the bus, each behind its chip-select line, and a transfer
// goes to the devices whose chip select is low at that moment.  With none
// selected the data line floats high (every byte reads 0xFF); with several,
// their outputs are AND-ed as open-drain lines would be, and the transfer
// is flagged in the log.
//
// Transfers take the time their bits need at the configured frequency:
// spi_transceive_signal returns at once and raises the signal when that
// time has passed (the data moves at the start, so a caller that gives up
// early never sees its buffers written later).
#pragma once

#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/spi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SimSpiDevice {
public:
    virtual ~SimSpiDevice() = default;
    // One byte each way while selected, in the bus's current mode.
    virtual uint8_t exchange(uint8_t mosi, uint32_t frequency, uint16_t operation) = 0;
    // Chip select went high.
    virtual void deselect() {}
};

// Records what it receives and answers from a queue of bytes (then 0xFF).
class SimSpiRecorder : public SimSpiDevice {
public:
    uint8_t exchange(uint8_t mosi, uint32_t frequency, uint16_t operation) override;
    void deselect() override { ++deselects; }
    std::vector<uint8_t> received;
    std::vector<uint8_t> replies;
    unsigned deselects = 0;
};

const struct device *sim_spi_bus();
// Puts a device on the bus behind the chip select gpio port/pin; the bus
// owns it.  False when that chip select already has one.
bool sim_spi_attach(const struct device *cs_port, gpio_pin_t cs_pin, std::unique_ptr<SimSpiDevice> device);
bool sim_spi_detach(const struct device *cs_port, gpio_pin_t cs_pin);
SimSpiDevice *sim_spi_device(const struct device *cs_port, gpio_pin_t cs_pin);

// The next `count` transfers fail to start with -rtos_errno.
void sim_spi_inject_error(int rtos_errno, unsigned count);

// Recent transfers as lines "TICKS FREQUENCY MODE BITS CS out=HEX in=HEX",
// CS the selected chip selects as P0_10 joined by "+" ("-" for none),
// with " conflict" appended when several were selected.
std::vector<std::string> sim_spi_log();
void sim_spi_log_clear();

// The duration of a transfer in RTOS ticks (rounded up).
int64_t sim_spi_transfer_ticks(size_t bytes, uint32_t bits_per_word, uint32_t frequency);

// No devices, no faults, empty log, no transfer in flight.
void sim_spi_reset();
