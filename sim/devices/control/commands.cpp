// The control interface's commands: a table of names and handlers.  Each
// handler gets the request's words and returns the reply.  Pins are named
// as on the chip, "P0_12" (port 0, line 12).
#include <zephyr/kernel.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sim/devices/control/control.h"
#include "sim/devices/encoder/sim_encoder.h"
#include "sim/devices/gpio/sim_gpio.h"
#include "sim/devices/sdcard/sim_sdcard.h"
#include "sim/devices/i2c/sim_i2c.h"
#include "sim/devices/spi/sim_spi.h"
#include "sim/devices/uart/sim_board_uart.h"

namespace {

using Words = std::vector<std::string>;


// An empty result gives a bare "ok" with no trailing space, so a command with nothing to report
// needs no special case.
std::string ok(const std::string &result = "") { return result.empty() ? "ok\n" : "ok " + result + "\n"; }
std::string error(const std::string &message) { return "error " + message + "\n"; }
// The count comes first so that the reader knows how many lines follow: two entries give "list 2"
// and then two lines, none gives "list 0". An entry must not contain a newline, or the count no
// longer matches.
std::string ok_lines(const std::vector<std::string> &lines) {
    std::string out = "list " + std::to_string(lines.size()) + "\n";
    for (const std::string &line : lines) out += line + "\n";
    return out;
}

// A whole word as a number in [min, max]; base 0 takes 0x... as hex.
bool parse_int(const std::string &text, long min, long max, long *value, int base = 0) {
    // strtol skips leading blanks by itself, and for an empty text it would stop at the terminator
    // and look like a valid 0; both are refused here.
    if (text.empty() || isspace((unsigned char)text[0])) return false;
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old value would make a good number
    // look out of range.
    errno = 0;
    long v = strtol(text.c_str(), &end, base);
    // The whole word must be consumed: "12x" stops at the x and fails. A sign is accepted as long
    // as the result lies in the range. On failure *value is left untouched.
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *value = v;
    return true;
}

// Every number other than 0 selects gpio1, so callers first limit the number to 0 or 1.
const device *gpio_port(long number) {
    return number == 0 ? DEVICE_DT_GET(DT_NODELABEL(gpio0)) : DEVICE_DT_GET(DT_NODELABEL(gpio1));
}

// "P0_12" -> port gpio0, line 12.
bool parse_pin(const std::string &name, const device **port, gpio_pin_t *line) {
    long port_number, line_number;
    // The line takes exactly two digits, so "P0_7" is refused and "P0_07" is right. The digit test
    // keeps out a sign, which strtol would accept in "P0_+7". Base 10 is needed because base 0
    // would read "08" as octal and fail.
    if (name.size() != 5 || name[0] != 'P' || name[2] != '_' || !isdigit((unsigned char)name[3]) ||
        !parse_int(name.substr(1, 1), 0, 1, &port_number, 10) ||
        !parse_int(name.substr(3), 0, SIM_GPIO_PINS - 1, &line_number, 10)) {
        return false;
    }
    *port = gpio_port(port_number);
    *line = (gpio_pin_t)line_number;
    return true;
}

// The pin is parsed before the verb is looked at, so a bad pin is reported even when the verb is
// unknown too. A known verb with the wrong number of words matches no branch and ends at the usage
// text.
std::string pin_command(const Words &w) {
    const device *port;
    gpio_pin_t line;
    if (w.size() < 3) return error("usage: pin read|drive|release|fail PIN ...");
    if (!parse_pin(w[2], &port, &line)) return error("bad pin '" + w[2] + "' (expected P0_00 ... P1_31)");
    const std::string &verb = w[1];
    if (verb == "read" && w.size() == 3) {
        char result[64];
        snprintf(result, sizeof result, "%d 0x%x %u", sim_gpio_level(port, line), (unsigned)sim_gpio_flags(port, line),
                 (unsigned)sim_gpio_conflicts(port, line));
        return ok(result);
    }
    if (verb == "drive" && w.size() == 4) {
        long level;
        if (!parse_int(w[3], 0, 1, &level)) return error("bad level '" + w[3] + "' (expected 0 or 1)");
        sim_gpio_drive(port, line, (int)level);
        return ok();
    }
    if (verb == "release" && w.size() == 3) {
        // The level -1 means that nothing drives the pin from outside. The drive verb accepts only
        // 0 and 1, so a request can reach this value only through release.
        sim_gpio_drive(port, line, -1);
        return ok();
    }
    if (verb == "fail" && w.size() == 5) {
        // Indexed by sim_gpio_op, so the order must match the enumeration: "set" is found at index
        // 1 and that index is cast back to the operation. A new operation needs its name here and
        // a new upper bound in the loop.
        static const char *const ops[] = {"configure", "set", "get"};
        long errno_value;
        if (!parse_int(w[4], 0, 255, &errno_value)) return error("bad errno '" + w[4] + "'");
        for (int op = SIM_GPIO_CONFIGURE; op <= SIM_GPIO_GET; ++op) {
            if (w[3] == ops[op]) {
                sim_gpio_inject_error(port, line, (sim_gpio_op)op, (int)errno_value);
                return ok();
            }
        }
        return error("bad operation '" + w[3] + "' (expected configure, set or get)");
    }
    return error("usage: pin read PIN | pin drive PIN 0|1 | pin release PIN | pin fail PIN configure|set|get ERRNO");
}

// The first number is the port and the second its state: "port ready 1 0" makes gpio1 not ready.
std::string port_command(const Words &w) {
    long port_number, ready;
    if (w.size() != 4 || w[1] != "ready" || !parse_int(w[2], 0, 1, &port_number) || !parse_int(w[3], 0, 1, &ready)) {
        return error("usage: port ready 0|1 0|1");
    }
    sim_gpio_set_ready(gpio_port(port_number), ready != 0);
    return ok();
}

std::string log_command(const Words &w) {
    if (w.size() == 2 && w[1] == "clear") {
        sim_gpio_log_clear();
        return ok();
    }
    if (w.size() != 1) return error("usage: log | log clear");
    std::vector<std::string> lines;
    for (const sim_gpio_change &change : sim_gpio_log()) lines.push_back(sim_gpio_format_change(change));
    return ok_lines(lines);
}

// "log" / "log clear" for a bus log.
std::string bus_log(const Words &w, std::vector<std::string> (*read)(), void (*clear)()) {
    // The words still include the bus name and "log", so "i2c log clear" has three words with
    // "clear" at index 2. The log functions come in as pointers, which lets both buses share this
    // code.
    if (w.size() == 3 && w[2] == "clear") {
        clear();
        return ok();
    }
    if (w.size() != 2) return error("usage: " + w[0] + " log [clear]");
    return ok_lines(read());
}

std::string to_hex(const std::vector<uint8_t> &bytes) {
    std::string out;
    // Two digits and the terminator; a byte of 10 becomes "0a", so each byte always takes two
    // characters.
    char byte[3];
    for (uint8_t b : bytes) {
        snprintf(byte, sizeof byte, "%02x", b);
        out += byte;
    }
    return out;
}

// Appends to *bytes and does not undo on failure: "0azz" returns false with 0x0a already added.
// Callers pass a fresh vector and drop it when this fails. An empty text is valid and adds
// nothing.
bool from_hex(const std::string &text, std::vector<uint8_t> *bytes) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        long value;
        // Both characters are tested because strtol would also accept a sign, reading "+5" as one
        // byte.
        if (!isxdigit((unsigned char)text[i]) || !isxdigit((unsigned char)text[i + 1]) ||
            !parse_int(text.substr(i, 2), 0, 255, &value, 16)) {
            return false;
        }
        bytes->push_back((uint8_t)value);
    }
    return true;
}

// Unlike parse_int, this writes *celsius even when it refuses the text, so a caller must not use
// the value after a false result.
bool parse_celsius(const std::string &text, double *celsius) {
    char *end = nullptr;
    *celsius = strtod(text.c_str(), &end);
    // The range includes -128 but not 128. strtod also understands "nan", which fails both
    // comparisons and is therefore refused.
    return !text.empty() && *end == '\0' && *celsius >= -128 && *celsius < 128;
}

std::string i2c_command(const Words &w) {
    const char *usage =
        "usage: i2c attach eeprom|temp ADDR [CELSIUS] | i2c detach ADDR | i2c temp ADDR CELSIUS | "
        "i2c fail ADDR ERRNO [COUNT] | i2c log [clear]";
    // The log is handled before the address is parsed, because its requests carry none.
    if (w.size() >= 2 && w[1] == "log") return bus_log(w, sim_i2c_log, sim_i2c_log_clear);
    long address;
    // attach has the kind of target before the address: "i2c attach eeprom 0x50" has it at index
    // 3, "i2c detach 0x50" at index 2.
    size_t address_at = w.size() >= 2 && w[1] == "attach" ? 3 : 2;
    // The size test must come first, as it protects the access to w[address_at]. It also
    // guarantees that w[1] exists for the tests below.
    if (w.size() <= address_at || !parse_int(w[address_at], 0, 0x7F, &address)) return error(usage);
    if (w[1] == "attach" && (w.size() == 4 || w.size() == 5)) {
        std::unique_ptr<SimI2cTarget> target;
        // Stays in force when the request names no temperature. A fifth word that does not parse
        // leads to the usage error, so a half-read value never reaches a sensor.
        double celsius = 20.0;
        if (w[2] == "eeprom" && w.size() == 4) {
            target = sim_i2c_new_eeprom();
        } else if (w[2] == "temp" && (w.size() == 4 || parse_celsius(w[4], &celsius))) {
            target = sim_i2c_new_temperature_sensor(celsius);
        } else {
            return error(usage);
        }
        // Ownership of the target is handed over here; the local pointer must not be used
        // afterwards.
        if (!sim_i2c_attach((uint16_t)address, std::move(target))) return error("address " + w[3] + " is taken");
        return ok();
    }
    if (w[1] == "detach" && w.size() == 3) {
        return sim_i2c_detach((uint16_t)address) ? ok() : error("nothing at " + w[2]);
    }
    if (w[1] == "temp" && w.size() == 4) {
        double celsius;
        SimI2cTarget *target = sim_i2c_target((uint16_t)address);
        if (target == nullptr) return error("nothing at " + w[2]);
        if (!parse_celsius(w[3], &celsius)) return error("bad temperature '" + w[3] + "'");
        sim_i2c_set_temperature(target, celsius);
        return ok();
    }
    if (w[1] == "fail" && (w.size() == 4 || w.size() == 5)) {
        // Without a COUNT a single failure is requested. The address is not looked up first, so
        // the request is accepted whether or not a target was attached there.
        long errno_value, count = 1;
        if (!parse_int(w[3], 0, 255, &errno_value) || (w.size() == 5 && !parse_int(w[4], 1, 1000000, &count))) {
            return error(usage);
        }
        sim_i2c_inject_error((uint16_t)address, (int)errno_value, (unsigned)count);
        return ok();
    }
    return error(usage);
}

std::string spi_command(const Words &w) {
    const char *usage =
        "usage: spi attach recorder PIN | spi detach PIN | spi reply PIN HEX | spi received PIN | "
        "spi fail ERRNO [COUNT] | spi log [clear]";
    if (w.size() >= 2 && w[1] == "log") return bus_log(w, sim_spi_log, sim_spi_log_clear);
    // A failure is set for the bus as a whole and names no chip select, so it is handled before
    // the pin is parsed, like the log.
    if (w.size() >= 3 && w[1] == "fail") {
        long errno_value, count = 1;
        if (w.size() > 4 || !parse_int(w[2], 0, 255, &errno_value) ||
            (w.size() == 4 && !parse_int(w[3], 1, 1000000, &count))) {
            return error(usage);
        }
        sim_spi_inject_error((int)errno_value, (unsigned)count);
        return ok();
    }
    const device *port;
    gpio_pin_t line;
    // As with i2c, attach puts the kind before the pin: "spi attach recorder P0_12" has it at
    // index 3, the other verbs at index 2.
    size_t pin_at = w.size() >= 2 && w[1] == "attach" ? 3 : 2;
    if (w.size() <= pin_at || !parse_pin(w[pin_at], &port, &line)) return error(usage);
    if (w[1] == "attach" && w.size() == 4 && w[2] == "recorder") {
        if (!sim_spi_attach(port, line, std::make_unique<SimSpiRecorder>())) {
            return error("chip select " + w[3] + " is taken");
        }
        return ok();
    }
    if (w[1] == "detach" && w.size() == 3) {
        return sim_spi_detach(port, line) ? ok() : error("nothing behind " + w[2]);
    }
    // The cast gives null both when no device sits behind the pin and when the device is of
    // another type, so one check covers both cases. The pointer is only borrowed and must not be
    // kept after a detach.
    auto *recorder = dynamic_cast<SimSpiRecorder *>(sim_spi_device(port, line));
    if (w[1] == "reply" && w.size() == 4) {
        std::vector<uint8_t> bytes;
        if (recorder == nullptr) return error("no recorder behind " + w[2]);
        if (!from_hex(w[3], &bytes)) return error("bad hex '" + w[3] + "'");
        // Replies are added behind those still queued: sending 0102 and then 03 queues 01 02 03.
        recorder->replies.insert(recorder->replies.end(), bytes.begin(), bytes.end());
        return ok();
    }
    if (w[1] == "received" && w.size() == 3) {
        if (recorder == nullptr) return error("no recorder behind " + w[2]);
        return ok(to_hex(recorder->received) + " " + std::to_string(recorder->deselects));
    }
    return error(usage);
}

std::string uart_command(const Words &w) {
    if (w.size() == 3 && w[1] == "send") {
        std::vector<uint8_t> bytes;
        if (!from_hex(w[2], &bytes)) return error("bad hex '" + w[2] + "'");
        // The reply is the count returned by the UART, not the length of the request, so a client
        // can tell when fewer bytes were taken.
        return ok(std::to_string(sim_board_uart_inject(bytes.data(), bytes.size())));
    }
    if (w.size() == 2 && w[1] == "output") {
        std::string hex = to_hex(sim_board_uart_take_output());
        // The dash marks empty output; without it the reply would be a bare "ok", the same as for
        // a command that has no result.
        return ok(hex.empty() ? "-" : hex);
    }
    if (w.size() == 2 && w[1] == "dropped") return ok(std::to_string(sim_board_uart_dropped()));
    return error("usage: uart send HEX | uart output | uart dropped");
}

// An encoder is addressed by its first pin alone; PIN_B appears only in attach. If PIN_B does not
// parse, the attach branch is skipped and the request ends at the usage error.
std::string encoder_command(const Words &w) {
    const char *usage = "usage: encoder attach PIN_A PIN_B | encoder turn PIN_A QUARTERS [BOUNCES] | encoder detach PIN_A";
    const device *port_a, *port_b;
    gpio_pin_t pin_a, pin_b;
    if (w.size() < 3 || !parse_pin(w[2], &port_a, &pin_a)) return error(usage);
    if (w[1] == "attach" && w.size() == 4 && parse_pin(w[3], &port_b, &pin_b)) {
        sim_encoder_attach(port_a, pin_a, port_b, pin_b);
        return ok();
    }
    if (w[1] == "turn" && (w.size() == 4 || w.size() == 5)) {
        // Bounces are optional and default to none; quarters may be negative.
        long quarters, bounces = 0;
        if (!parse_int(w[3], -100000, 100000, &quarters) || (w.size() == 5 && !parse_int(w[4], 0, 100, &bounces))) {
            return error(usage);
        }
        return sim_encoder_turn(port_a, pin_a, (int)quarters, (int)bounces) ? ok() : error("no encoder on " + w[2]);
    }
    if (w[1] == "detach" && w.size() == 3) {
        return sim_encoder_detach(port_a, pin_a) ? ok() : error("no encoder on " + w[2]);
    }
    return error(usage);
}

// A newline at the end adds no empty line: "a\nb\n" and "a\nb" both give two entries, and an empty
// text gives none.
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string sd_command(const Words &w) {
    const char *usage =
        "usage: sd insert|attach PIN IMAGE [v1|sdsc|sdhc] [CSIZE] | sd remove PIN | sd reject PIN COUNT | "
        "sd mute PIN COUNT | sd commands PIN";
    const device *port;
    gpio_pin_t line;
    if (w.size() < 3 || !parse_pin(w[2], &port, &line)) return error(usage);
    // insert and attach are synonyms. The optional words go by position, so CSIZE can be given
    // only after a card kind.
    if ((w[1] == "insert" || w[1] == "attach") && w.size() >= 4 && w.size() <= 6) {
        SimSdOptions options;
        // "sdhc" is accepted without setting anything: it gets the kind that SimSdOptions starts
        // with, just as a request without the word does. Changing that default would change what
        // "sdhc" means here.
        if (w.size() >= 5) {
            if (w[4] == "v1") {
                options.kind = SimSdKind::v1;
            } else if (w[4] == "sdsc") {
                options.kind = SimSdKind::sdsc;
            } else if (w[4] != "sdhc") {
                return error(usage);
            }
        }
        // 0 stands for a size that was not given; the lower bound of 1 keeps a request from
        // passing it explicitly.
        long c_size = 0;
        if (w.size() == 6 && !parse_int(w[5], 1, 0x3FFFFF, &c_size)) return error("bad CSIZE '" + w[5] + "'");
        options.c_size = (uint32_t)c_size;
        // Filled in by sim_sd_insert when it fails and sent back as the error text, so it has to
        // stay on one line.
        std::string problem;
        if (!sim_sd_insert(port, line, w[3], options, &problem)) return error(problem);
        return ok();
    }
    if (w[1] == "remove" && w.size() == 3) return sim_sd_remove(port, line) ? ok() : error("no card behind " + w[2]);
    long count;
    // A bad count makes this condition false instead of giving its own message; the request then
    // falls through to the usage error.
    if ((w[1] == "reject" || w[1] == "mute") && w.size() == 4 && parse_int(w[3], 0, 1000000, &count)) {
        bool found = w[1] == "reject" ? sim_sd_reject_writes(port, line, (unsigned)count)
                                      : sim_sd_mute(port, line, (unsigned)count);
        return found ? ok() : error("no card behind " + w[2]);
    }
    if (w[1] == "commands" && w.size() == 3) return ok_lines(split_lines(sim_sd_commands(port, line)));
    return error(usage);
}

std::string uptime_command(const Words &w) {
    if (w.size() != 1) return error("usage: uptime");
    return ok(std::to_string((long long)k_uptime_ticks()));
}

// Declared ahead because the table below points to it while its body walks that same table.
std::string help_command(const Words &);

// The name is compared with the first word of a request and the usage is its line in the help
// reply. The handler receives all words, its own name included, so arguments start at index 1.
struct Command {
    const char *name;
    const char *usage;
    std::string (*run)(const Words &words);
};

// Adding an entry is enough to make a command both callable and listed by help, in this order.
// Most handlers hold their own usage text for errors, so a change of syntax has to be made in both
// places.
constexpr Command kCommands[] = {
    {"help", "help", help_command},
    {"uptime", "uptime: RTOS ticks (10 kHz) since start", uptime_command},
    {"pin", "pin read PIN: LEVEL FLAGS CONFLICTS | pin drive PIN 0|1 | pin release PIN | "
            "pin fail PIN configure|set|get ERRNO",
     pin_command},
    {"port", "port ready 0|1 0|1: make a GPIO controller (not) ready", port_command},
    {"log", "log: the pin changes, \"TICKS PORT LINE LEVEL[ conflict]\" | log clear", log_command},
    {"i2c", "i2c attach eeprom|temp ADDR [CELSIUS] | i2c detach ADDR | i2c temp ADDR CELSIUS | "
            "i2c fail ADDR ERRNO [COUNT] | i2c log [clear]",
     i2c_command},
    {"spi", "spi attach recorder PIN | spi detach PIN | spi reply PIN HEX | spi received PIN: HEX DESELECTS | "
            "spi fail ERRNO [COUNT] | spi log [clear]",
     spi_command},
    {"encoder", "encoder attach PIN_A PIN_B | encoder turn PIN_A QUARTERS [BOUNCES] | encoder detach PIN_A",
     encoder_command},
    {"sd", "sd insert PIN IMAGE [v1|sdsc|sdhc] [CSIZE] | sd remove PIN | sd reject PIN COUNT (written blocks) | "
           "sd mute PIN COUNT (commands) | sd commands PIN",
     sd_command},
    {"uart", "uart send HEX: bytes taken | uart output: HEX sent since last asked (- for none) | uart dropped",
     uart_command},
};

std::string help_command(const Words &) {
    std::vector<std::string> lines;
    for (const Command &command : kCommands) lines.push_back(command.usage);
    // "quit" has no table entry, and sim_control_execute would answer it as an unknown command; it
    // has to be acted on before a line gets there.
    lines.push_back("quit");
    return ok_lines(lines);
}

}  // namespace

// Words are split at any run of white space, so extra blanks or a trailing carriage return do no
// harm, but no argument can contain a space, not even an image path. Handlers can rely on w[0]
// being present.
std::string sim_control_execute(const std::string &line) {
    Words words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return error("empty request");
    // Names must match exactly, including case; abbreviations are not recognised.
    for (const Command &command : kCommands) {
        if (words[0] == command.name) return command.run(words);
    }
    return error("unknown command '" + words[0] + "' (try help)");
}
