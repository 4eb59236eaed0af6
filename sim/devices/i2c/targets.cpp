// Models of I2C targets: a small EEPROM and a temperature sensor.
#include <cmath>
#include <cstring>

#include "sim/devices/i2c/sim_i2c.h"

namespace {

// The pointer outlives a stop, so a write of just the address followed by a read returns the bytes
// from there. Writing 10 AA BB (hex) stores AA at 0x10 and BB at 0x11 and leaves the pointer at
// 0x12.
class Eeprom : public SimI2cTarget {
public:
    Eeprom() { memset(memory_, 0xFF, sizeof memory_); }
    // A read carries no word address, so it counts as addressed from the start; a write start
    // makes the next byte the address.
    void start(bool read) override { addressed_ = read; }
    bool write(uint8_t byte) override {
        if (!addressed_) {
            pointer_ = byte;  // the first byte of a write is the word address
            addressed_ = true;
        } else {
            memory_[pointer_++] = byte;
        }
        return true;
    }
    uint8_t read() override { return memory_[pointer_++]; }

private:
    uint8_t memory_[256];
    uint8_t pointer_ = 0;  // wraps at 256
    bool addressed_ = false;
};

class TemperatureSensor : public SimI2cTarget {
public:
    explicit TemperatureSensor(double celsius) { set(celsius); }
    void set(double celsius) {
        // 25.5 degrees gives 6528 or 0x1980, read as 0x19 then 0x80. Values beyond the 16-bit
        // range are clamped before the cast, which could not represent them.
        double raw = std::round(celsius * 256);
        raw_ = (int16_t)std::fmax(-32768, std::fmin(32767, raw));
    }
    void start(bool read) override {
        pointer_set_ = read;
        // Each start goes back to the high byte, even when the previous read stopped after one.
        index_ = 0;
    }
    bool write(uint8_t byte) override {
        if (!pointer_set_) {
            if (byte != 0 && byte != 1 && byte != 7) return false;  // no such register
            pointer_ = byte;
            pointer_set_ = true;
            return true;
        }
        if (pointer_ != 1) return false;  // only the configuration is writable
        config_ = byte;
        return true;
    }
    uint8_t read() override {
        uint8_t value = 0;
        switch (pointer_) {
            case 0:
                value = index_ == 0 ? (uint8_t)((uint16_t)raw_ >> 8) : (uint8_t)raw_;
                break;
            case 1:
                value = config_;
                break;
            // Only 7 is left here, as write() refuses other register numbers.
            default:
                value = 0xA5;
                break;
        }
        index_ = (index_ + 1) % 2;
        return value;
    }

private:
    int16_t raw_ = 0;
    uint8_t pointer_ = 0;
    uint8_t config_ = 0;
    uint8_t index_ = 0;
    bool pointer_set_ = false;
};

}  // namespace

std::unique_ptr<SimI2cTarget> sim_i2c_new_eeprom() { return std::make_unique<Eeprom>(); }

std::unique_ptr<SimI2cTarget> sim_i2c_new_temperature_sensor(double celsius) {
    return std::make_unique<TemperatureSensor>(celsius);
}

void sim_i2c_set_temperature(SimI2cTarget *sensor, double celsius) {
    // The cast gives null for a target of another kind, which is then left alone.
    if (auto *t = dynamic_cast<TemperatureSensor *>(sensor)) t->set(celsius);
}
