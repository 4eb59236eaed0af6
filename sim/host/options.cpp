/*
 * Turns the command line into settings through one table that maps each option to a function
 * checking and applying its value. Parsing, the search for where the options end, and the usage
 * text all walk that same table, so a new row serves all three. Some of these functions fill
 * HostConfig, whose strings point into argv and are not copied, while others call straight into
 * the device models. Parsing therefore has side effects, in command-line order, and options before
 * a bad one have already been applied when it fails.
 */
#include "sim/host/options.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/devices/control/control.h"
#include "sim/devices/flash/board_flash.h"
#include "sim/devices/hwinfo/sim_hwinfo.h"
#include "sim/devices/usb/usb_host_link.h"

namespace {

// Returns null when the value is accepted, else what is wrong with it.
using ApplyOption = const char *(*)(HostConfig &config, const char *value);

// The rows of kOptions are filled by position, so the field order here must match them.
struct HostOption {
    const char *name;
    const char *value_name;  // null for a flag
    const char *help;
    ApplyOption apply;
};

// `automatic` cannot be asked for by name; it is what remains when --console is absent, and
// host_console_mode() resolves it.
const char *set_console(HostConfig &config, const char *value) {
    if (strcmp(value, "tty") == 0) {
        config.console = ConsoleMode::tty;
    } else if (strcmp(value, "stdio") == 0) {
        config.console = ConsoleMode::stdio;
    } else if (strcmp(value, "pty") == 0) {
        config.console = ConsoleMode::pty;
    } else {
        return "expected tty, stdio or pty";
    }
    return nullptr;
}

const char *set_data(HostConfig &config, const char *value) {
    if (strcmp(value, "pty") != 0) return "expected pty";
    config.data_pty = true;
    return nullptr;
}

// The file is not opened here: main() does that after the whole command line is accepted.
const char *set_log(HostConfig &config, const char *value) {
    config.log_path = value;
    return nullptr;
}

const char *set_pin_log(HostConfig &config, const char *value) {
    config.pin_log_path = value;
    return nullptr;
}

// The device model does the hex check and takes the id at once; the config keeps only the text as
// given.
const char *set_device_id(HostConfig &config, const char *value) {
    if (!sim_hwinfo_set_device_id_hex(value)) return "expected 1 to 32 bytes in hex digits";
    config.device_id = value;
    return nullptr;
}

// A non-null drive_path also tells run mode to use this drive instead of making a scratch one.
const char *set_drive(HostConfig &config, const char *value) {
    sim_flash_configure(value);
    config.drive_path = value;
    return nullptr;
}

const char *set_power_cut(HostConfig &, const char *value) {
    char *end = nullptr;
    unsigned long changes = strtoul(value, &end, 10);
    // The empty string needs its own test, since strtoul gives 0 for it and leaves *end at the
    // terminator, just as for a valid number. A number too large for strtoul comes back as
    // ULONG_MAX, which the limit rejects; the limit also keeps the cast to uint32_t from losing
    // bits.
    if (*value == '\0' || *end != '\0' || changes > 0xFFFFFFF0UL) return "expected a count of flash writes and erases";
    sim_flash_power_cut_after((uint32_t)changes);
    return nullptr;
}

const char *set_usb(HostConfig &, const char *value) {
    if (*value == '\0') return "expected a socket path";
    sim_usb_configure(value);
    return nullptr;
}

// A size in bytes: decimal digits, optionally followed by k (KiB).
const char *parse_size(const char *value, size_t *size) {
    char *end = nullptr;
    unsigned long long n = strtoull(value, &end, 10);
    // No digits were read, which covers the empty string and a lone "k".
    if (end == value) return "expected a number of bytes";
    if (*end == 'k' || *end == 'K') {
        n *= 1024;
        ++end;
    }
    // The range is checked after scaling: "16k" becomes 16384 and passes, "255" is too small, and
    // "16kb" fails on the leftover 'b'. On each failure *size is untouched, so the config field
    // keeps its earlier value.
    if (*end != '\0' || n < 256 || n > 64ull * 1024 * 1024) return "expected 256 bytes to 64M, like 4096 or 16k";
    *size = (size_t)n;
    return nullptr;
}

const char *set_pystack(HostConfig &config, const char *value) {
    return parse_size(value, &config.pystack_size);
}

const char *set_heap(HostConfig &config, const char *value) {
    return parse_size(value, &config.heap_size);
}

// stat() follows symbolic links, so a link to a directory is accepted. Checking here stops a
// mistyped path before the start; later, the copy only logs what it cannot read.
const char *set_with(HostConfig &config, const char *value) {
    struct stat info;
    if (stat(value, &info) != 0 || !S_ISDIR(info.st_mode)) return "expected a directory";
    config.with_dir = value;
    return nullptr;
}

const char *set_heap_report(HostConfig &config, const char *) {
    config.heap_report = true;
    return nullptr;
}

const char *set_control(HostConfig &, const char *value) {
    if (*value == '\0') return "expected a socket path";
    sim_control_configure(value);
    return nullptr;
}

// --attach BUS:KIND:WHERE[:ARG] is the control request "BUS attach KIND WHERE [ARG]".
const char *attach_device(HostConfig &, const char *value) {
    // Traced for "i2c:eeprom:0x50": first is 3, the colons become spaces, and the insertion at 3
    // gives "i2c attach eeprom 0x50". Replacing characters one for one keeps `first` valid.
    std::string request = value;
    size_t first = request.find(':');
    if (first == std::string::npos) return "expected BUS:KIND:WHERE[:ARG]";
    for (char &c : request) {
        if (c == ':') c = ' ';
    }
    request.insert(first, " attach");
    // Static because the returned pointer must outlive this call. The next --attach overwrites it,
    // so the caller has to print it before applying another option.
    static std::string problem;
    problem = sim_control_execute(request);
    if (problem.starts_with("ok")) return nullptr;
    // Drops the reply's first word. With no space in the reply, npos + 1 wraps to 0 and the whole
    // text is kept.
    problem = problem.substr(problem.find(' ') + 1);
    if (!problem.empty() && problem.back() == '\n') problem.pop_back();
    return problem.c_str();
}

// Only sets the flag, so parsing goes on and a bad option after --help is still an error.
const char *set_help(HostConfig &config, const char *) {
    config.help = true;
    return nullptr;
}

// The usage text lists the rows in this order. Names include the leading dashes, because
// find_option() compares them with the word as typed.
constexpr HostOption kOptions[] = {
    {"--console", "tty|stdio|pty",
     "the console: this terminal (default when stdin is one), stdin/stdout, or a new pty",
     set_console},
    {"--data", "pty", "open the data channel on a new pty (its path is printed first)", set_data},
    {"--log", "FILE", "write the RTOS log to FILE (default: stderr, unless that is the console's terminal)", set_log},
    {"--pin-log", "FILE", "write every pin level change to FILE", set_pin_log},
    {"--drive", "PATH", "keep the board's drive in the file PATH (default ferrule-drive.img here)", set_drive},
    {"--power-cut-after", "N", "cut the power during the drive's N+1th flash write or erase (for tests)",
     set_power_cut},
    {"--usb", "PATH", "serve the drive as the USB host sees it on the Unix socket PATH (default: no USB host)",
     set_usb},
    {"--control", "PATH", "serve the control interface (pins, device models, logs) on the Unix socket PATH",
     set_control},
    {"--attach", "BUS:KIND:WHERE",
     "attach a device model at start, as the control request 'BUS attach KIND WHERE' "
     "(e.g. i2c:eeprom:0x50, i2c:temp:0x48:21.5, spi:recorder:P0_10); may be repeated",
     attach_device},
    {"--device-id", "HEX", "the chip's unique id (default 46455252554c45005257363132000001)", set_device_id},
    {"--pystack", "BYTES", "the Python-frame stack of each instance (default 2048; 16k = 16 KiB)", set_pystack},
    {"--heap", "BYTES", "the heap each instance starts with (default 8192; it grows on demand)", set_heap},
    {"--with", "DIR", "with run: copy DIR's files onto the program's drive (DIR is its root) first", set_with},
    {"--heap-report", nullptr, "with run: write the heap's peak size to the RTOS log at the end", set_heap_report},
    {"--help", nullptr, "show this help and exit", set_help},
};

// The length must match as well as the characters, so "--heap" does not find "--heap-report", and
// "--log=x" is looked up by its first 5 characters.
const HostOption *find_option(const char *arg, size_t name_length) {
    for (const HostOption &option : kOptions) {
        if (strlen(option.name) == name_length && strncmp(option.name, arg, name_length) == 0) return &option;
    }
    return nullptr;
}

}  // namespace

// Applies nothing, only steps over words. For "FILE --heap 16k --help a b", i goes 1, 3, 4 and the
// result is 4, the index of "a". An unknown word starting with "--" counts as an option without a
// value, so host_parse_options() reports it instead of the program receiving it.
int host_options_end(int argc, char **argv) {
    int i = 1;
    while (i < argc && strncmp(argv[i], "--", 2) == 0 && strcmp(argv[i], "--") != 0) {
        const char *equals = strchr(argv[i], '=');
        const HostOption *option = find_option(argv[i], equals != nullptr ? (size_t)(equals - argv[i]) : strlen(argv[i]));
        // An option that takes a value and has none after '=' takes the next word.
        i += option != nullptr && option->value_name != nullptr && equals == nullptr ? 2 : 1;
    }
    // A last option that lacks its value steps to argc + 1; clamping leaves that option in the
    // range to be parsed, where the missing value is reported.
    return i < argc ? i : argc;
}

bool host_parse_options(int argc, char **argv, HostConfig &config, FILE *err) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // Only the first '=' splits the word, so "--log=a=b" has the value "a=b".
        const char *equals = strchr(arg, '=');
        size_t name_length = equals != nullptr ? (size_t)(equals - arg) : strlen(arg);
        const HostOption *option = strncmp(arg, "--", 2) == 0 ? find_option(arg, name_length) : nullptr;
        if (option == nullptr) {
            fprintf(err, "ferrule: unknown option '%s'\nTry 'ferrule --help'.\n", arg);
            return false;
        }
        const char *value = nullptr;
        if (option->value_name != nullptr) {
            if (equals != nullptr) {
                value = equals + 1;
            } else if (i + 1 < argc) {
                // The next word is taken whatever it looks like, even if it starts with "--".
                // host_options_end() steps in the same way, and the two must stay in agreement.
                value = argv[++i];
            } else {
                fprintf(err, "ferrule: %s needs a value (%s)\nTry 'ferrule --help'.\n", option->name,
                        option->value_name);
                return false;
            }
        } else if (equals != nullptr) {
            fprintf(err, "ferrule: %s takes no value\nTry 'ferrule --help'.\n", option->name);
            return false;
        }
        // For a flag, value is null. The flags' functions must not return a problem, because the
        // message below prints value as a string.
        if (const char *problem = option->apply(config, value)) {
            fprintf(err, "ferrule: bad value '%s' for %s: %s\n", value, option->name, problem);
            return false;
        }
    }
    return true;
}

void host_print_usage(FILE *out) {
    fputs("Usage: ferrule [OPTIONS]\n"
          "       ferrule run FILE [OPTIONS] [--] [ARGS...]\n"
          "Starts the simulated Brambling Ferrule board. Press Ctrl-] on a terminal console to leave.\n"
          "With run, the board runs the Python program FILE once, its console on stdin/stdout, and\n"
          "exits with 0, 1 after an uncaught exception, 130 after Ctrl-C (the byte 0x03 on stdin, or\n"
          "SIGINT, which the program sees as KeyboardInterrupt), or the code given to sys.exit().\n"
          "The options come right after FILE; the first word that is not one (or everything after\n"
          "'--') starts the program's arguments, which follow its name in sys.argv.\n\n"
          "Options:\n",
          out);
    for (const HostOption &option : kOptions) {
        // The longest name and value together take 23 characters, which fits both this buffer and
        // the 24-character column; snprintf would cut a text longer than 47.
        char left[48];
        snprintf(left, sizeof left, "%s%s%s", option.name, option.value_name != nullptr ? " " : "",
                 option.value_name != nullptr ? option.value_name : "");
        fprintf(out, "  %-24s %s\n", left, option.help);
    }
}
