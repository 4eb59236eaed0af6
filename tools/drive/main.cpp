// ferrule-drive (run as `ferrule drive`): the host computer's view of the
// board's drive.  It reaches a running simulator through its USB socket
// (--usb PATH), or a board that is not running through its drive file
// (--drive PATH, default ferrule-drive.img); a drive file in use by a
// running simulator is refused.
//
// Exit status: 0 done, 1 failed (with a message), 2 bad command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/devices/flash/board_flash.h"
#include "tools/drive/commands.h"

namespace {

using namespace drive_tool;

void print_usage(FILE *out) {
    std::fputs("Usage: ferrule drive [--usb SOCKET | --drive FILE] COMMAND [ARGS]\n"
               "Works on the board's drive: through a running simulator's USB socket (--usb),\n"
               "or on the drive file of a board that is not running (--drive, default "
               "ferrule-drive.img).\n\nCommands:\n",
               out);
    for (const Command *command = kCommands; command->name != nullptr; ++command) {
        std::fprintf(out, "  %s %s\n", command->name, command->usage);
    }
}

int usage_error(const std::string &message) {
    std::fprintf(stderr, "ferrule drive: %s\nTry 'ferrule drive --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string usb_path;
    std::string drive_path = SIM_DRIVE_DEFAULT_PATH;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string option = argv[i];
        if (option == "--help") {
            print_usage(stdout);
            return 0;
        }
        if (option != "--usb" && option != "--drive") return usage_error("unknown option '" + option + "'");
        if (i + 1 >= argc) return usage_error(option + " needs a value");
        (option == "--usb" ? usb_path : drive_path) = argv[++i];
    }
    if (i >= argc) return usage_error("no command given");
    const Command *command = kCommands;
    while (command->name != nullptr && std::strcmp(command->name, argv[i]) != 0) ++command;
    if (command->name == nullptr) return usage_error(std::string("unknown command '") + argv[i] + "'");
    Args args(argv + i + 1, argv + argc);
    if (args.size() < command->min_args || args.size() > command->max_args) {
        return usage_error(std::string("usage: ferrule drive ") + command->name + " " + command->usage);
    }
    DeviceOpener open = [&](std::string *error) {
        return usb_path.empty() ? open_drive_file(drive_path, error) : open_usb_device(usb_path, error);
    };
    return command->run(open, args);
}
