// The I2C bus behind flexcomm2.  Transfers run on the caller's thread with
// the bus mutex held; targets are plain objects the bus owns.
#include <zephyr/drivers/i2c.h>
#include <zephyr/kernel.h>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

#include "sim/devices/i2c/sim_i2c.h"
#include "sim/rtos/errno_translate.h"

namespace {

constexpr size_t kLogMemory = 1024;

// The mutex guards the three containers and is held while targets run. It is not recursive, so a
// target's methods and destructor must not call back into the bus functions, which would lock it
// again.
struct Bus {
    std::mutex mutex;
    std::map<uint16_t, std::unique_ptr<SimI2cTarget>> targets;
    std::map<uint16_t, std::deque<int>> faults;  // errnos for the next transfers, in order
    std::deque<std::string> log;
};

// Never deleted, so the bus still works for code that runs during static destruction.
Bus &bus() {
    static Bus &b = *new Bus;
    return b;
}

device_state g_state = {0, true};

std::string hex(const uint8_t *data, size_t length) {
    std::string out;
    char byte[3];
    for (size_t i = 0; i < length; ++i) {
        snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
    }
    return out;
}

// Adds one line, such as "123 0x50 W:0010 ok", with the bus mutex already held. `parts` brings its
// own leading space.
void record(Bus &b, uint16_t address, const std::string &parts, int result) {
    char head[48];
    snprintf(head, sizeof head, "%lld 0x%02x", (long long)k_uptime_ticks(), address);
    std::string line = head + parts + " ";
    if (result == 0) {
        line += "ok";
    } else if (result == -RTOS_EIO) {
        line += "nack";
    } else {
        line += "error " + std::to_string(result);
    }
    if (b.log.size() == kLogMemory) b.log.pop_front();
    b.log.push_back(line);
}

// One transfer on the wire; returns 0 or a negative errno.
int run_transfer(Bus &b, i2c_msg *msgs, uint8_t count, uint16_t address, std::string &parts) {
    auto found = b.targets.find(address);
    SimI2cTarget *target = found == b.targets.end() ? nullptr : found->second.get();
    bool started = false;
    bool reading = false;
    int result = 0;
    for (uint8_t i = 0; i < count && result == 0; ++i) {
        i2c_msg &msg = msgs[i];
        bool read = (msg.flags & I2C_MSG_RW_MASK) == I2C_MSG_READ;
        // A start is due for the first message, after a stop, on the restart flag and when the
        // direction turns. So a write followed by a read without flags gets two starts, while two
        // plain writes run on as one.
        if (!started || (msg.flags & I2C_MSG_RESTART) || read != reading) {
            // With nothing at the address no data is touched, and the log shows the direction
            // without any bytes.
            if (target == nullptr) {
                parts += read ? " R:" : " W:";
                result = -RTOS_EIO;
                break;
            }
            target->start(read);
            started = true;
            reading = read;
        }
        parts += read ? " R:" : " W:";
        for (uint32_t n = 0; n < msg.len; ++n) {
            if (read) {
                msg.buf[n] = target->read();
            } else if (!target->write(msg.buf[n])) {
                // Up to and including the refused byte, so the log shows where the write broke
                // off.
                parts += hex(msg.buf, n + 1);
                result = -RTOS_EIO;
                break;
            }
        }
        if (result == 0) parts += hex(msg.buf, msg.len);
        // Reached after a refused byte too. Clearing `started` makes a following message open with
        // a new start.
        if (msg.flags & I2C_MSG_STOP) {
            target->stop();
            started = false;
        }
    }
    // Ends a transfer whose last message lacks the stop flag, so the target is not left open
    // between calls.
    if (started) target->stop();
    return result;
}

}  // namespace

extern "C" {

const struct device __device_dt_flexcomm2 = {"flexcomm@108000", nullptr, nullptr, &g_state, nullptr};

int i2c_configure(const struct device *dev, uint32_t) {
    return dev == &__device_dt_flexcomm2 ? 0 : -RTOS_EINVAL;
}

int i2c_transfer(const struct device *dev, struct i2c_msg *msgs, uint8_t num_msgs, uint16_t addr) {
    if (dev != &__device_dt_flexcomm2 || (num_msgs > 0 && msgs == nullptr)) return -RTOS_EINVAL;
    if (addr > 0x7F) return -RTOS_ENOTSUP;  // 10-bit addressing is not wired
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    std::string parts;
    int result;
    std::deque<int> &faults = b.faults[addr];
    // A queued fault takes the place of the transfer and is used up by it: the target sees
    // nothing, and the result is the same with no target attached.
    if (!faults.empty()) {
        result = -faults.front();
        faults.pop_front();
        parts = " (injected)";
    } else {
        result = run_transfer(b, msgs, num_msgs, addr, parts);
    }
    record(b, addr, parts, result);
    return result;
}

}

const struct device *sim_i2c_bus() { return &__device_dt_flexcomm2; }

// On false the target is destroyed with the parameter, as the caller has already given it up.
bool sim_i2c_attach(uint16_t address, std::unique_ptr<SimI2cTarget> target) {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (address > 0x7F || b.targets.count(address) != 0) return false;
    b.targets[address] = std::move(target);
    return true;
}

bool sim_i2c_detach(uint16_t address) {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.targets.erase(address) != 0;
}

// The pointer is used after the mutex is released, so it holds only until a detach or reset
// destroys the target.
SimI2cTarget *sim_i2c_target(uint16_t address) {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto found = b.targets.find(address);
    return found == b.targets.end() ? nullptr : found->second.get();
}

void sim_i2c_inject_error(uint16_t address, int rtos_errno, unsigned count) {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    std::deque<int> &faults = b.faults[address];
    if (rtos_errno == 0 || count == 0) {
        faults.clear();
        return;
    }
    // Stored positive and negated when used: on an empty queue, RTOS_EIO with a count of 2 makes
    // the next two transfers return -RTOS_EIO, logged as nack.
    faults.insert(faults.end(), count, rtos_errno);
}

std::vector<std::string> sim_i2c_log() {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    return {b.log.begin(), b.log.end()};
}

void sim_i2c_log_clear() {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.log.clear();
}

void sim_i2c_reset() {
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.targets.clear();
    b.faults.clear();
    b.log.clear();
}
