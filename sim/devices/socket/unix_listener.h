// A Unix-socket listener for the simulator's side channels (--control,
// --usb): one client at a time, served on a service thread of its own.
#pragma once

#include <functional>
#include <string>

namespace sim {

// Listens on a stream socket at `path`, replacing a file already there, and
// serves each accepted client with `serve_client` on a service thread named
// `thread_name`; the client's socket is closed when `serve_client` returns.
// The socket file is removed when the simulator ends.  False, with the
// reason on stderr naming `option`, when it cannot listen.
bool start_unix_listener(const std::string &path, const char *option, const char *thread_name,
                         std::function<void(int client)> serve_client);

}  // namespace sim
