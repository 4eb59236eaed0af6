// The simulated I2C bus of flexcomm2 (board.I2C()), seen from outside:
// targets attached at 7-bit addresses, faults injected per address, and a
// log of every transfer.
//
// A transfer is decoded as the wire carries it: a start (or repeated start)
// with the address and direction, which the target acknowledges or not,
// then data bytes (a written byte may be refused), then a stop.  A target
// that does not acknowledge its address fails the transfer with -EIO.
#pragma once

#include <zephyr/drivers/i2c.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SimI2cTarget {
public:
    virtual ~SimI2cTarget() = default;
    // A start addressed to this target; `read` is the direction bit.
    virtual void start(bool read) { (void)read; }
    // A byte written; false refuses it (no acknowledge).
    virtual bool write(uint8_t byte) = 0;
    virtual uint8_t read() = 0;
    virtual void stop() {}
};

// A 256-byte memory with a one-byte word address, like a small serial
// EEPROM: a write sets the address and stores the bytes after it; a read
// continues from the address; both wrap at 256.  Starts erased (0xFF).
std::unique_ptr<SimI2cTarget> sim_i2c_new_eeprom();
// A temperature sensor with a register pointer: register 0 is the
// temperature in 1/256 degrees C (signed 16 bits, most significant byte
// first), 1 a writable configuration byte, 7 the id 0xA5.  A write sets the
// pointer and then writes the configuration; reads go on from the pointer.
std::unique_ptr<SimI2cTarget> sim_i2c_new_temperature_sensor(double celsius);
void sim_i2c_set_temperature(SimI2cTarget *sensor, double celsius);

const struct device *sim_i2c_bus();
// False when the address is taken or outside 0x00-0x7F.
bool sim_i2c_attach(uint16_t address, std::unique_ptr<SimI2cTarget> target);
bool sim_i2c_detach(uint16_t address);
// The target at the address (still owned by the bus), or null.
SimI2cTarget *sim_i2c_target(uint16_t address);

// Queues a fault: after those already queued, the next `count` transfers to
// the address fail with -rtos_errno (EIO: the address is not acknowledged).
// An errno or count of 0 clears the address's queue.
void sim_i2c_inject_error(uint16_t address, int rtos_errno, unsigned count);

// Recent transfers as lines "TICKS ADDR PARTS RESULT": ADDR as 0x50, each
// message "W:hex" or "R:hex" (empty hex for an empty message), RESULT "ok"
// or "nack" or "error -N".
std::vector<std::string> sim_i2c_log();
void sim_i2c_log_clear();

// No targets, no faults, empty log.
void sim_i2c_reset();
