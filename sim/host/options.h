// The host program's command line: one table of options.
#pragma once

#include <cstddef>
#include <cstdio>

enum class ConsoleMode { automatic, tty, stdio, pty };

struct HostConfig {
    ConsoleMode console = ConsoleMode::automatic;
    bool data_pty = false;
    const char *log_path = nullptr;
    const char *pin_log_path = nullptr;
    const char *device_id = nullptr;
    const char *drive_path = nullptr;  // --drive, when given
    bool help = false;
    bool heap_report = false;
    const char *with_dir = nullptr;
    size_t pystack_size = 0;  // 0: the firmware's default
    size_t heap_size = 0;
};

// Fills `config` from argv.  On a bad command line prints the reason and a
// hint to `err` and returns false (the caller exits with status 2).
bool host_parse_options(int argc, char **argv, HostConfig &config, FILE *err);
void host_print_usage(FILE *out);
// Where the options end in argv (for `ferrule run FILE OPTIONS ARGS`): the
// index of the first word that is neither an option nor an option's value,
// or of "--", or argc.
int host_options_end(int argc, char **argv);
