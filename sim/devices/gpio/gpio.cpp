// GPIO ports.  All pin state is guarded by the irq lock, so interrupt
// callbacks (which run with it held) see it consistent and may call back
// into the driver.
#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "sim/devices/gpio/sim_gpio.h"
#include "sim/rtos/errno_translate.h"
#include "sim/rtos/kernel_core.h"

namespace {

// The bits that belong to interrupt setup. gpio_pin_configure strips them from the pin's flags,
// and gpio_pin_interrupt_configure stores nothing but these.
constexpr gpio_flags_t kInterruptFlags = GPIO_INT_ENABLE | GPIO_INT_LEVELS_LOGICAL | GPIO_INT_EDGE |
                                         GPIO_INT_LOW_0 | GPIO_INT_HIGH_1;
constexpr size_t kLogMemory = 4096;

// A pin with all fields zero is undriven, reads low, and has no pulls, interrupt or injected
// errors; sim_gpio_reset relies on this.
struct Pin {
    gpio_flags_t flags;      // as configured, without the one-shot init bits
    gpio_flags_t interrupt;  // GPIO_INT_* while enabled, else 0
    int output;              // physical level the output latch drives
    bool driven;             // something outside drives the pin ...
    int outside;             // ... to this level
    int level;               // resolved physical level
    bool conflict;           // the pin drives one level while the outside drives the other
    uint32_t conflicts;      // how many times a conflict began
    int fail_errno[3];       // injected errors (positive RTOS errno, 0: none), by sim_gpio_op
};

// Callbacks hang on the port rather than on a pin; each one's pin_mask selects the pins it hears
// about.
struct Port {
    Pin pins[SIM_GPIO_PINS];
    sys_slist_t callbacks;
};

struct Watcher {
    const device *port;
    gpio_pin_t pin;
    sim_gpio_watch_fn fn;
    void *context;
};

// The history kept in memory is bounded, whereas the file, if one is set, receives each change as
// it is recorded.
struct ChangeLog {
    std::deque<sim_gpio_change> recent;
    FILE *file = nullptr;
    std::vector<Watcher> watchers;
};

Port g_ports[2];
device_state g_ready[2] = {{0, true}, {0, true}};

ChangeLog &change_log() {
    // Never freed, so pins can still be logged while static objects are destroyed.
    static ChangeLog &log = *new ChangeLog;
    return log;
}

// Guards nest: gpio_pin_set holds one while gpio_pin_set_raw takes another, so the irq lock has to
// be recursive.
class IrqGuard {
public:
    IrqGuard() { irq_lock(); }
    ~IrqGuard() { irq_unlock(0); }
};

Port *port_of(const device *dev) { return static_cast<Port *>(dev->data); }

bool drives_output(const Pin &pin) {
    if (!(pin.flags & GPIO_OUTPUT)) return false;
    if (!(pin.flags & GPIO_SINGLE_ENDED)) return true;
    // Open drain drives only low, open source only high.
    bool open_drain = pin.flags & GPIO_LINE_OPEN_DRAIN;
    // An open-drain pin whose latch is 1 lets go of the line, leaving the outside or a pull to set
    // the level.
    return open_drain ? pin.output == 0 : pin.output == 1;
}

// The order is the precedence: the pin's own driver, then the outside, then a pull resistor. A pin
// with none of these floats and keeps its last level.
int resolve_level(const Pin &pin) {
    if (drives_output(pin)) return pin.output;
    if (pin.driven) return pin.outside;
    if (pin.flags & GPIO_PULL_UP) return 1;
    if (pin.flags & GPIO_PULL_DOWN) return 0;
    return pin.level;
}

bool interrupt_fires(const Pin &pin, int level, bool changed) {
    if (!(pin.interrupt & GPIO_INT_ENABLE)) return false;
    // Logical interrupts look at the active state: on an active-low pin, a fall to 0 becomes level
    // 1 and matches GPIO_INT_HIGH_1.
    if ((pin.interrupt & GPIO_INT_LEVELS_LOGICAL) && (pin.flags & GPIO_ACTIVE_LOW)) level = !level;
    bool wanted = level ? (pin.interrupt & GPIO_INT_HIGH_1) : (pin.interrupt & GPIO_INT_LOW_0);
    // Level interrupts also fire when enabled while the level already holds.
    return wanted && (changed || !(pin.interrupt & GPIO_INT_EDGE));
}

void record(const device *dev, gpio_pin_t pin, int level, bool conflict) {
    ChangeLog &log = change_log();
    sim_gpio_change change{k_uptime_ticks(), dev, pin, level, conflict};
    // At 4096 entries the oldest is dropped to make room for the new one.
    if (log.recent.size() == kLogMemory) log.recent.pop_front();
    log.recent.push_back(change);
    if (log.file != nullptr) {
        fprintf(log.file, "%s\n", sim_gpio_format_change(change).c_str());
        // Flushed line by line, so another process can follow the log while the simulator runs.
        fflush(log.file);
    }
}

void fire_callbacks(const device *dev, gpio_port_pins_t pins) {
    sim::run_as_interrupt([&] {
        sys_snode_t *node = port_of(dev)->callbacks.head;
        while (node != nullptr) {
            sys_snode_t *next = node->next;  // a handler may remove itself
            auto *cb = CONTAINER_OF(node, struct gpio_callback, node);
            // The handler gets just those changed pins that are in its own mask.
            if (cb->pin_mask & pins) cb->handler(dev, cb, cb->pin_mask & pins);
            node = next;
        }
    });
}

// With the irq lock held: settle the pin after a change of its inputs.
void settle(const device *dev, gpio_pin_t number, bool interrupt_just_enabled = false) {
    Pin &pin = port_of(dev)->pins[number];
    int level = resolve_level(pin);
    bool changed = level != pin.level;
    // Two sources fighting: the pin's own driver and the outside disagree.
    // The pin's driver is taken to win; the fight is flagged in the log.
    bool conflict = drives_output(pin) && pin.driven && pin.outside != pin.output;
    bool conflict_began = conflict && !pin.conflict;
    // Stored before anyone is notified. Watchers and interrupt handlers may call back into the
    // driver and settle this pin again, and that nested call must compare with the new level, or
    // it would report the same change twice.
    pin.conflict = conflict;
    pin.level = level;
    if (conflict_began) {
        ++pin.conflicts;
        printk("gpio: %s pin %u drives %d against an outside %d\n", dev->name, number, pin.output, pin.outside);
    }
    // The start of a conflict is logged even if the level stays the same; its end is logged only
    // when the level moves with it.
    if (changed || conflict_began) record(dev, number, level, conflict);
    if (changed) {
        // The loop walks the live list, so a watcher function must not add or remove watchers.
        for (const Watcher &watcher : change_log().watchers) {
            if (watcher.port == dev && watcher.pin == number) watcher.fn(watcher.context, level);
        }
    }
    // Settling without a level change normally fires nothing. Enabling is the exception: a level
    // interrupt whose level already holds fires at once, while an edge interrupt still waits for a
    // change.
    if ((changed || interrupt_just_enabled) && interrupt_fires(pin, level, changed)) {
        fire_callbacks(dev, BIT(number));
    }
}

// Checked before the pin is looked up, because port_of dereferences the device and the pin number
// indexes a fixed array.
bool valid(const device *dev, gpio_pin_t pin) { return dev != nullptr && dev->data != nullptr && pin < SIM_GPIO_PINS; }

// Inverting twice gives the original value, so the same function converts logical levels to
// physical ones and back.
int logical(const Pin &pin, int physical) { return (pin.flags & GPIO_ACTIVE_LOW) ? !physical : physical; }

// The injected error for an operation on a pin, as a negative errno, or 0.
int injected(const device *dev, gpio_pin_t number, sim_gpio_op op) {
    // The stored error is not used up: the operation keeps failing until sim_gpio_inject_error
    // sets it to 0 or the ports are reset.
    return -port_of(dev)->pins[number].fail_errno[op];
}

}  // namespace

extern "C" {

const struct device __device_dt_gpio0 = {"gpio0", nullptr, nullptr, &g_ready[0], &g_ports[0]};
const struct device __device_dt_gpio1 = {"gpio1", nullptr, nullptr, &g_ready[1], &g_ports[1]};

int gpio_pin_configure(const struct device *port, gpio_pin_t number, gpio_flags_t flags) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    if ((flags & GPIO_PULL_UP) && (flags & GPIO_PULL_DOWN)) return -RTOS_EINVAL;
    if ((flags & GPIO_OUTPUT_INIT_LOW) && (flags & GPIO_OUTPUT_INIT_HIGH)) return -RTOS_EINVAL;
    IrqGuard guard;
    // Comes before any change, so an injected failure leaves the pin as it was.
    if (int error = injected(port, number, SIM_GPIO_CONFIGURE)) return error;
    Pin &pin = port_of(port)->pins[number];
    // The new flags replace the old ones entirely, but an interrupt already enabled on the pin
    // stays enabled.
    pin.flags = flags & ~(GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL | kInterruptFlags);
    if (flags & (GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_HIGH)) {
        int value = (flags & GPIO_OUTPUT_INIT_HIGH) ? 1 : 0;
        // The new flags are already stored, so logical uses the new polarity: a logical initial
        // high on an active-low pin sets the latch to 0. Without an init flag the latch keeps its
        // earlier value.
        pin.output = (flags & GPIO_OUTPUT_INIT_LOGICAL) ? logical(pin, value) : value;
    }
    // Settling once, after both the flags and the latch are set, keeps an intermediate level from
    // reaching the log or an interrupt.
    settle(port, number);
    return 0;
}

int gpio_pin_set_raw(const struct device *port, gpio_pin_t number, int value) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    IrqGuard guard;
    if (int error = injected(port, number, SIM_GPIO_SET)) return error;
    // The latch is stored even while the pin is an input; it shows on the line once the pin
    // becomes an output.
    port_of(port)->pins[number].output = value != 0;
    settle(port, number);
    return 0;
}

int gpio_pin_set(const struct device *port, gpio_pin_t number, int value) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    IrqGuard guard;
    Pin &pin = port_of(port)->pins[number];
    // Any nonzero value means active, which on an active-low pin drives the line to 0.
    return gpio_pin_set_raw(port, number, logical(pin, value != 0));
}

int gpio_pin_toggle(const struct device *port, gpio_pin_t number) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    IrqGuard guard;
    // Flips the latch, not the level on the line, so an open-drain pin held low from outside still
    // alternates between driving and releasing.
    return gpio_pin_set_raw(port, number, !port_of(port)->pins[number].output);
}

int gpio_pin_get_raw(const struct device *port, gpio_pin_t number) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    IrqGuard guard;
    if (int error = injected(port, number, SIM_GPIO_GET)) return error;
    return port_of(port)->pins[number].level;
}

int gpio_pin_get(const struct device *port, gpio_pin_t number) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    IrqGuard guard;
    if (int error = injected(port, number, SIM_GPIO_GET)) return error;
    const Pin &pin = port_of(port)->pins[number];
    return logical(pin, pin.level);
}

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t number, gpio_flags_t flags) {
    if (!valid(port, number)) return -RTOS_EINVAL;
    if ((flags & GPIO_INT_ENABLE) && (flags & GPIO_INT_DISABLE)) return -RTOS_EINVAL;
    IrqGuard guard;
    Pin &pin = port_of(port)->pins[number];
    // A request without GPIO_INT_ENABLE clears the whole setting, including the edge and level
    // choice.
    pin.interrupt = (flags & GPIO_INT_ENABLE) ? (flags & kInterruptFlags) : 0;
    settle(port, number, pin.interrupt != 0);
    return 0;
}

int gpio_add_callback(const struct device *port, struct gpio_callback *callback) {
    if (port == nullptr || port->data == nullptr || callback == nullptr) return -RTOS_EINVAL;
    IrqGuard guard;
    // Removing first means that adding a callback twice leaves it in the list once; a second entry
    // would link the node to itself. The error returned for a callback not yet in the list is
    // expected and ignored.
    gpio_remove_callback(port, callback);
    sys_slist_t &list = port_of(port)->callbacks;
    callback->node.next = list.head;
    // New callbacks go to the front, so the latest one added runs first.
    list.head = &callback->node;
    if (list.tail == nullptr) list.tail = &callback->node;
    return 0;
}

int gpio_remove_callback(const struct device *port, struct gpio_callback *callback) {
    if (port == nullptr || port->data == nullptr || callback == nullptr) return -RTOS_EINVAL;
    IrqGuard guard;
    sys_slist_t &list = port_of(port)->callbacks;
    sys_snode_t *previous = nullptr;
    for (sys_snode_t *node = list.head; node != nullptr; previous = node, node = node->next) {
        if (node != &callback->node) continue;
        (previous != nullptr ? previous->next : list.head) = node->next;
        // Removing the only entry leaves previous null, so both head and tail become null and the
        // list is empty.
        if (list.tail == node) list.tail = previous;
        node->next = nullptr;
        return 0;
    }
    return -RTOS_EINVAL;
}

}

void sim_gpio_drive(const struct device *port, gpio_pin_t number, int level) {
    if (!valid(port, number)) return;
    IrqGuard guard;
    Pin &pin = port_of(port)->pins[number];
    // A negative level releases the pin, 0 drives it low, and a positive value drives it high.
    pin.driven = level >= 0;
    pin.outside = level > 0;
    settle(port, number);
}

int sim_gpio_level(const struct device *port, gpio_pin_t number) {
    IrqGuard guard;
    return valid(port, number) ? port_of(port)->pins[number].level : 0;
}

gpio_flags_t sim_gpio_flags(const struct device *port, gpio_pin_t number) {
    IrqGuard guard;
    return valid(port, number) ? port_of(port)->pins[number].flags : 0;
}

std::vector<sim_gpio_change> sim_gpio_log() {
    IrqGuard guard;
    const auto &recent = change_log().recent;
    // Returns a copy, which later changes do not affect.
    return {recent.begin(), recent.end()};
}

void sim_gpio_log_clear() {
    IrqGuard guard;
    change_log().recent.clear();
}

bool sim_gpio_log_to_file(const char *path, bool append) {
    // Opened before the old file is closed, so on failure logging continues to the old one. The
    // "e" in the mode keeps the descriptor from passing to programs started with exec.
    FILE *file = fopen(path, append ? "ae" : "we");
    if (file == nullptr) return false;
    IrqGuard guard;
    if (change_log().file != nullptr) fclose(change_log().file);
    change_log().file = file;
    return true;
}

void sim_gpio_watch(const struct device *port, gpio_pin_t number, sim_gpio_watch_fn fn, void *context) {
    IrqGuard guard;
    change_log().watchers.push_back(Watcher{port, number, fn, context});
}

void sim_gpio_unwatch(sim_gpio_watch_fn fn, void *context) {
    IrqGuard guard;
    auto &watchers = change_log().watchers;
    // Function and context must both match, and every registration of that pair goes, even if it
    // was made for several pins.
    std::erase_if(watchers, [&](const Watcher &w) { return w.fn == fn && w.context == context; });
}

uint32_t sim_gpio_conflicts(const struct device *port, gpio_pin_t number) {
    IrqGuard guard;
    return valid(port, number) ? port_of(port)->pins[number].conflicts : 0;
}

void sim_gpio_inject_error(const struct device *port, gpio_pin_t number, sim_gpio_op op, int rtos_errno) {
    // The operation serves as an array index, hence its range check.
    if (!valid(port, number) || op < SIM_GPIO_CONFIGURE || op > SIM_GPIO_GET) return;
    IrqGuard guard;
    port_of(port)->pins[number].fail_errno[op] = rtos_errno;
}

void sim_gpio_set_ready(const struct device *port, bool ready) {
    // Affects only what device_is_ready reports; the pin functions do not check it.
    if (port == &__device_dt_gpio0) g_ready[0].initialized = ready;
    if (port == &__device_dt_gpio1) g_ready[1].initialized = ready;
}

std::string sim_gpio_format_change(const sim_gpio_change &change) {
    char line[96];
    // A change at tick 120 that takes gpio0 pin 5 high during a conflict reads "120 gpio0 5 1
    // conflict".
    snprintf(line, sizeof line, "%lld %s %u %d%s", (long long)change.ticks, change.port->name, change.pin,
             change.level, change.conflict ? " conflict" : "");
    return line;
}

void sim_gpio_reset() {
    IrqGuard guard;
    g_ready[0].initialized = g_ready[1].initialized = true;
    for (Port &port : g_ports) {
        // Assigned directly without settling, so levels drop to 0 with no log entry, watcher call
        // or interrupt.
        for (Pin &pin : port.pins) pin = Pin{};
        port.callbacks = sys_slist_t{nullptr, nullptr};
    }
    // The log file and the registered watchers survive a reset.
    change_log().recent.clear();
}
