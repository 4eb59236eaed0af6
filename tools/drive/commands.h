// The tool's commands.  Each returns the exit status: 0 done, 1 failed (the
// reason printed to stderr).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/drive/block_device.h"

namespace drive_tool {

using DeviceOpener = std::function<std::unique_ptr<BlockDevice>(std::string *error)>;
using Args = std::vector<std::string>;

struct Command {
    const char *name;
    const char *usage;   // the arguments, for the help text
    size_t min_args;
    size_t max_args;
    int (*run)(const DeviceOpener &open, const Args &args);
};

// The table of commands, ending with a null name.
extern const Command kCommands[];

// Prints "ferrule drive: MESSAGE" and returns 1.
int fail(const std::string &message);

// watch: mirrors a folder onto the drive until interrupted.
int run_watch(const DeviceOpener &open, const Args &args);

// Copies `data` to `remote` on the volume (replacing it).  Empty on
// success, else the reason.
class Volume;
std::string write_remote_file(Volume &volume, const std::string &remote, const std::string &data);
// A drive path in the kit's form: starting with "/", no trailing "/".
std::string remote_path(const std::string &path);

}  // namespace drive_tool
